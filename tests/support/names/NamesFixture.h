// Test helpers: a clean banned list and file contents.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/FilenameUtils.h"
#include "tests/common/TempFolder.h"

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
