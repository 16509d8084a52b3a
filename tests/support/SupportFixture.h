// Fixtures of the support tests: folder listings, file contents, the current
// folder for a test and a record of error reports.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/WinErrCallback.h"
#include "tests/common/TempFolder.h"

inline std::vector<std::string> FolderListing(const std::filesystem::path& aFolder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(aFolder)) names.push_back(PathText(e.path().filename()));
  return names;
}

inline std::string FileContent(const std::string& aName) {
  std::ifstream in(TextPath(aName), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Wine stands in for Windows in the Windows test runs; the few things it does
// differently are told apart with this.
bool RunningUnderWine();

// Makes a folder the current one for a test and puts the old one back.
class TCurrentFolder {
 public:
  explicit TCurrentFolder(const std::filesystem::path& aFolder) : FOld(std::filesystem::current_path()) {
    std::filesystem::current_path(aFolder);
  }
  ~TCurrentFolder() { std::filesystem::current_path(FOld); }
  TCurrentFolder(const TCurrentFolder&) = delete;
  TCurrentFolder& operator=(const TCurrentFolder&) = delete;

 private:
  std::filesystem::path FOld;
};

// Records every report of an error callback.
struct TReport {
  uint32_t WinErr;
  std::string Filename, Msg1, Msg2;
};

struct TReportLog {
  std::vector<TReport> Reports;
  TWinFileErrCallback Callback() {
    return [this](void* aCaller, uint32_t aWinErr, const std::string& aFilename, const std::string& aMsg1,
                  const std::string& aMsg2) {
      EXPECT_EQ(aCaller, nullptr);
      Reports.push_back({aWinErr, aFilename, aMsg1, aMsg2});
    };
  }
};
