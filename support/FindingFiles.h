// Directory search on long paths. For now the single-entry probe that the
// file-system operations use when Windows refuses to describe a file.
#pragma once

#include <cstdint>
#include <string>

// One found entry.
struct TFindingFilesDetails {
  std::string Name;  // the entry's name within its folder
  uint32_t Attr = 0;
  uint32_t LastError = 0;  // 0 after a found entry, else the error that ended or failed the search
};

// The state of one search, owned by the caller, who ends every search with
// TFindingFiles::FindClose.
class TFindingFilesRec {
 public:
  TFindingFilesDetails Details;

 private:
  friend class TFindingFiles;
  static constexpr uint64_t kNoSearch = ~uint64_t(0);

  void Init(const std::string& aPattern, bool aDoNotFollowFileSymLinks, bool aDoNotFollowDirLinks);

  uint64_t SearchHandle = kNoSearch;
  std::string FindFirstBase;
  bool FDoNotFollowFileSymLinks = false;
  bool FDoNotFollowDirLinks = false;
};

class TFindingFiles {
 public:
  TFindingFiles() = delete;

  // First entry for aFilename with the oldest search call of the platform;
  // false with Details.LastError set when there is none (1 when an exception
  // was trapped). The parallel form runs the same search directly.
  static bool FindFirstLegacy(const std::string& aFilename, TFindingFilesRec& aFindData, bool aParallelFind,
                              bool aDoNotFollowFileSymLink, bool aDoNotFollowDirLink);
  // Ends the search; the found entry stays readable.
  static void FindClose(TFindingFilesRec& aFindData);
};
