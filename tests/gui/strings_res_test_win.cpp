// On Windows the texts come from the program's resources, which carry the
// whole built-in table.
#include <windows.h>

#include <gtest/gtest.h>

#include "classlib/WinText.h"
#include "gui/ZentorStrings.h"

TEST(ZentorStringResources, EveryEntryIsInTheResources) {
  for (const auto& [id, text] : ZentorStringTable()) {
    const wchar_t* p = nullptr;
    int n = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&p), 0);
    ASSERT_GT(n, 0) << id;
    EXPECT_EQ(FromWide(std::wstring_view(p, static_cast<size_t>(n))), text) << id;
  }
}
