// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the object goes; and the removal of a tree.
#pragma once

#include <filesystem>
#include <string>

// UTF-8 text of a path, and the path of UTF-8 text.
inline std::string PathText(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

inline std::filesystem::path TextPath(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// Removes a folder with everything in it, read-only entries and names beyond
// the plain length limit included. Links and junctions inside are removed,
// never entered, so nothing outside the folder is touched.
void RemoveTree(const std::string& aFolder);

class TempFolder {
 public:
  explicit TempFolder(const std::string& aPrefix = "zen_test_");
  ~TempFolder() { RemoveTree(PathText(Root)); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The name of an entry inside the folder ('/'-separated parts allowed),
  // with the platform's delimiter.
  std::string Name(const std::string& aRelative) const {
    return PathText((Root / TextPath(aRelative)).make_preferred());
  }
  std::string MakeFile(const std::string& aRelative, const std::string& aContent = "x") const;

  std::filesystem::path Root;
};
