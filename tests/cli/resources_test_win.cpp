// The resources of ZTC.exe: the string table, a version that agrees with
// the banner, and a manifest that declares Windows 10.
#include <windows.h>

#include <gtest/gtest.h>

#include "classlib/WinText.h"
#include "support/WindowsInfo.h"

namespace {

// The cut keeps the separator, so the program name can follow directly; with no separator, npos +
// 1 wraps to 0 and the bare name is left.
std::wstring ZtcBesideMe() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  std::wstring path(buf, n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"ZTC.exe";
}

TEST(Resources, StringTableVersionAndManifest) {
  std::wstring exe = ZtcBesideMe();
  // Mapped as data, so no code of the program runs.
  HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(m, nullptr);
  const char* words[] = {"seconds", "minutes", "hours", "days"};
  for (int i = 0; i < 4; ++i) {
    wchar_t text[64] = {};
    // A missing string gives 0, which then compares as empty text and fails against the word.
    int n = LoadStringW(m, 65048 + i, text, 64);
    EXPECT_EQ(FromWide(std::wstring_view(text, n > 0 ? n : 0)), words[i]);
  }
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(r, nullptr);
  const char* data = static_cast<const char*>(LockResource(LoadResource(m, r)));
  // The length comes from the resource itself, and the copy outlives FreeLibrary.
  std::string manifest(data, SizeofResource(m, r));
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
  EXPECT_NE(manifest.find("asInvoker"), std::string::npos);
  FreeLibrary(m);

  int32_t major, minor, release, build;
  ASSERT_TRUE(FileVersionNumbers(FromWide(exe), major, minor, release, build));
  // The build number is read but not compared, as the banner text has three parts.
  EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release), ZEN_VERSION_TEXT);
}

}  // namespace
