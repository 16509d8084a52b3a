// The fixture of the tests of what a failed job leaves (leftovers_test*.cpp):
// an original "a", a modified file "b" and the patch "p" between them, and
// "wrong", the original with one bit changed, which -p refuses.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "ztc_fixture.h"

class LeftoversTest : public ZtcTest {
 protected:
  void SetUp() override {
    ZtcTest::SetUp();
    const std::string original = RandomBytes(1500000, 31);
    Write("a", original);
    Write("b", original.substr(0, 700000) + RandomBytes(300000, 32) + original.substr(700000));
    std::string wrong = original;
    wrong[100] = static_cast<char>(wrong[100] ^ 1);
    Write("wrong", wrong);
    ASSERT_EQ(Run({"-c", "a", "b", "p"}).Code, 0);
  }
  bool IsLink(const std::string& aName) const {
    std::error_code ec;
    return std::filesystem::is_symlink(P(aName), ec);
  }
  // Of the file that the name leads to; -1 when there is no such file.
  int64_t SizeOf(const std::string& aName) const {
    std::error_code ec;
    auto n = std::filesystem::file_size(P(aName), ec);
    return ec ? -1 : static_cast<int64_t>(n);
  }
};
