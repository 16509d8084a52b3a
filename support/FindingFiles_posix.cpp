#include <cerrno>
#include <exception>

#include "support/FindingFiles.h"
#include "support/PosixFS.h"
#include "support/WinErrors.h"

// Names are plain here (no patterns), so a search is a stat of the name and
// finds at most that one entry.
bool TFindingFiles::FindFirstDirect(const std::string& aFilename, TFindingFilesRec& aFindData, bool /*aFastFind*/,
                                    bool /*aLegacy*/, bool /*aDiskOnly*/) {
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
    aFindData.Details.Size = static_cast<int64_t>(st.st_size);
    aFindData.Details.LinkTo.clear();
    aFindData.Details.LinkType = EFSLT_None;
    aFindData.Details.LastError = 0;
    aFindData.SearchHandle = 0;
    return true;
  } catch (const std::exception&) {
    aFindData.SearchHandle = TFindingFilesRec::kNoSearch;
    aFindData.Details.LastError = 1;
    return false;
  }
}

bool TFindingFiles::FindNextDirect(TFindingFilesRec& aFindData) {
  aFindData.Details.LastError = 18;  // ERROR_NO_MORE_FILES
  return false;
}

void TFindingFiles::CloseSearchHandle(TFindingFilesRec& aFindData) noexcept {
  aFindData.SearchHandle = TFindingFilesRec::kNoSearch;
}

std::unique_ptr<std::vector<std::string>> TFindingFiles::ListVolumes(uint32_t& aErr) {
  aErr = 50;  // ERROR_NOT_SUPPORTED: there are no volume names here
  return nullptr;
}
