#include <windows.h>

#include <exception>

#include "classlib/SysUtils.h"
#include "classlib/WinText.h"
#include "support/FilenameUtils.h"
#include "support/FindingFiles.h"

namespace {

constexpr int kSearchAttempts = 5;

void FillFindingFilesDetails(TFindingFilesDetails& aDetails, const std::string& aBase, const WIN32_FIND_DATAW& aData) {
  aDetails.Attr = aData.dwFileAttributes;
  aDetails.Name = FromWide(aData.cFileName);
  if (aDetails.Name.empty()) {
    uint64_t size = (static_cast<uint64_t>(aData.nFileSizeHigh) << 32) | aData.nFileSizeLow;
    throw Exception(Format("FindFirst (%s) returned an empty filename: [%s], %lld, %u", aBase.c_str(),
                           FromWide(aData.cAlternateFileName).c_str(), static_cast<long long>(size),
                           static_cast<unsigned>(aData.dwFileAttributes)));
  }
  aDetails.LastError = 0;
}

}  // namespace

bool TFindingFiles::FindFirstLegacy(const std::string& aFilename, TFindingFilesRec& aFindData, bool /*aParallelFind*/,
                                    bool aDoNotFollowFileSymLink, bool aDoNotFollowDirLink) {
  aFindData.Init(aFilename, aDoNotFollowFileSymLink, aDoNotFollowDirLink);
  for (int attempt = 1;; ++attempt) {
    HANDLE h = INVALID_HANDLE_VALUE;
    try {
      WIN32_FIND_DATAW data;
      h = ::FindFirstFileW(ToWide(TFilenameUtils::WideFilename(aFilename)).c_str(), &data);
      if (h != INVALID_HANDLE_VALUE) {
        aFindData.SearchHandle = reinterpret_cast<uintptr_t>(h);
        FillFindingFilesDetails(aFindData.Details, aFindData.FindFirstBase, data);
        return true;
      }
      aFindData.SearchHandle = TFindingFilesRec::kNoSearch;
      aFindData.Details.LastError = ::GetLastError();
    } catch (const std::exception&) {
      // Leave no search open behind a record that says there is none.
      if (h != INVALID_HANDLE_VALUE) ::FindClose(h);
      aFindData.SearchHandle = TFindingFilesRec::kNoSearch;
      aFindData.Details.LastError = 1;
      return false;
    }
    if (aFindData.Details.LastError != ERROR_RETRY || attempt == kSearchAttempts) return false;
    ::Sleep(static_cast<DWORD>(250 * attempt));
  }
}

void TFindingFiles::FindClose(TFindingFilesRec& aFindData) {
  if (aFindData.SearchHandle != TFindingFilesRec::kNoSearch) {
    ::FindClose(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(aFindData.SearchHandle)));
    aFindData.SearchHandle = TFindingFilesRec::kNoSearch;
  }
  aFindData.Init(std::string(), false, false);
}
