// Test helpers: a fresh folder removed afterwards, and a clean banned list.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#include "support/FilenameUtils.h"

inline std::filesystem::path TextPath(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

inline std::string PathText(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    Root = std::filesystem::temp_directory_path() / ("zen_names_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(Root);
  }
  ~TempFolder() {
    std::error_code ec;
    // Read-only entries would stop the removal on Windows.
    for (const auto& e : std::filesystem::recursive_directory_iterator(Root, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                   ec);
    std::filesystem::remove_all(Root, ec);
  }
  std::string Name(const std::string& aRelative) const { return PathText((Root / TextPath(aRelative)).make_preferred()); }
  std::string MakeFile(const std::string& aRelative, const std::string& aContent) const {
    std::ofstream(Root / TextPath(aRelative), std::ios::binary) << aContent;
    return Name(aRelative);
  }

  std::filesystem::path Root;
};

// Each test starts and ends without a list, whatever the one before did.
class BannedListTest : public ::testing::Test {
 protected:
  void SetUp() override { GBlockedExt.reset(); }
  void TearDown() override { GBlockedExt.reset(); }
};

inline const char* const kBuiltInText =
    "ADE,ADP,BAS,BAT,BCA,CHM,CMD,COM,CPL,CRT,DLL,EXE,EXX,HLP,HTA,INF,INS,ISP,JBC,JSE,KBB,LNK,MDB,MDE,MSC,MSI,MSP,"
    "MST,OCX,PCD,PIF,POT,PPT,REG,SCR,SCT,SHB,SHS,SYS,URL,VBE,VBS,VMX,WSC,WSF,WSH";

inline std::string FileContentOf(const std::string& aName) {
  std::ifstream in(TextPath(aName), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
