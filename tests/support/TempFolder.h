// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/WinErrCallback.h"

inline std::string PathText(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

inline std::filesystem::path TextPath(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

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

// Removes a folder with everything in it, read-only entries and names beyond
// the plain length limit included.
void RemoveTree(const std::string& aFolder);

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    Root = std::filesystem::temp_directory_path() / ("zen_support_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(Root);
  }
  ~TempFolder() { RemoveTree(PathText(Root)); }
  // The name of an entry inside the folder, with the platform's delimiter.
  std::string Name(const std::string& aRelative) const {
    return PathText((Root / TextPath(aRelative)).make_preferred());
  }
  std::string MakeFile(const std::string& aRelative, const std::string& aContent = "x") const {
    std::ofstream(Root / TextPath(aRelative), std::ios::binary) << aContent;
    return Name(aRelative);
  }

  std::filesystem::path Root;
};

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
