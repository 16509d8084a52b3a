#include <cerrno>
#include <exception>

#include "support/FindingFiles.h"
#include "support/PosixFS.h"
#include "support/WinErrors.h"

// Names are plain here (no patterns), so the probe is a stat of the name.
bool TFindingFiles::FindFirstLegacy(const std::string& aFilename, TFindingFilesRec& aFindData, bool /*aParallelFind*/,
                                    bool aDoNotFollowFileSymLink, bool aDoNotFollowDirLink) {
  aFindData.Init(aFilename, aDoNotFollowFileSymLink, aDoNotFollowDirLink);
  try {
    struct stat st;
    if (!StatEntry(aFilename, st)) {
      aFindData.Details.LastError = WinErrorFromErrno(errno);
      return false;
    }
    std::string name = aFilename;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos && name.size() > 1) name.erase(0, slash + 1);
    aFindData.Details.Name = name;
    aFindData.Details.Attr = WinAttributesFromStat(st);
    aFindData.Details.LastError = 0;
    aFindData.SearchHandle = 0;
    return true;
  } catch (const std::exception&) {
    aFindData.SearchHandle = TFindingFilesRec::kNoSearch;
    aFindData.Details.LastError = 1;
    return false;
  }
}

void TFindingFiles::FindClose(TFindingFilesRec& aFindData) { aFindData.Init(std::string(), false, false); }
