/*
 * Does the direct search and the volume enumeration with the Win32 calls. FindFirstDirect opens
 * the search and FindNextDirect advances it; both pass the raw find data to
 * FillFindingFilesDetails and repeat the call after a pause when Windows answers ERROR_RETRY. For
 * a link, that method reads the target and, if following is allowed, takes size, times and
 * attributes from the target, falling back to the link's own data when the target cannot be
 * opened. The handle is kept in the record as an integer until CloseSearchHandle gives it back.
 */
#include <windows.h>

#include <cwchar>
#include <exception>

#include "classlib/SysUtils.h"
#include "classlib/WinText.h"
#include "support/FilenameUtils.h"
#include "support/FindingFiles.h"
#include "support/ReparseData.h"
#include "support/WindowsFS.h"
#include "support/WindowsInfo.h"

namespace {

constexpr DWORD kFindFirstExOnDiskEntriesOnly = 4;
constexpr DWORD kFindFirstExLargeFetch = 2;

// The minor number counts only when the major ones are equal: 10.0 passes a test for 6.4 because
// 10 is greater than 6, while 6.3 fails it.
bool VersionAtLeast(uint32_t aMajor, uint32_t aMinor) {
  uint32_t major = 0, minor = 0;
  WindowsInfoPlatform::RealWindowsVersion(major, minor);
  return major > aMajor || (major == aMajor && minor >= aMinor);
}

// Fixed arrays of the find data are read only within their size.
std::string CutName(const wchar_t* aName, size_t aSize) {
  size_t n = 0;
  while (n < aSize && aName[n] != 0) ++n;
  return FromWide(std::wstring(aName, n));
}

constexpr DWORD kAttrRecallOnDataAccess = 0x400000;

// The plain fill from the find data.
void FillPlain(TFindingFilesDetails& aDetails, const std::string& aBase, const WIN32_FIND_DATAW& aData,
               bool aPlaceHolder) {
  aDetails.Attr = aData.dwFileAttributes;
  if (aPlaceHolder) {
    aDetails.LinkType = EFSLT_PlaceHolder;
    // A placeholder is shown as an ordinary file or folder: without these two bits callers do not
    // take it for a link or a sparse file. LinkType still tells what it is.
    aDetails.Attr &= ~static_cast<uint32_t>(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_SPARSE_FILE);
  }
  // The high half must be widened before the shift, or its bits would be lost. High 1 and low 5
  // give 4294967301.
  aDetails.Size = static_cast<int64_t>((static_cast<uint64_t>(aData.nFileSizeHigh) << 32) | aData.nFileSizeLow);
  aDetails.Name = CutName(aData.cFileName, MAX_PATH);
  // An entry without a name is unusable, so this throws; the direct find methods catch it and
  // report error 1.
  if (aDetails.Name.empty())
    throw Exception(Format("FindFirst (%s) returned an empty filename: [%s], %lld, %u", aBase.c_str(),
                           CutName(aData.cAlternateFileName, 14).c_str(), static_cast<long long>(aDetails.Size),
                           static_cast<unsigned>(aDetails.Attr)));
  aDetails.LastWriteTime = aData.ftLastWriteTime;
  aDetails.CreationTime = aData.ftCreationTime;
  aDetails.LastAccessTime = aData.ftLastAccessTime;
  aDetails.LastError = 0;
}

// The target's own data for a followed link; false when it cannot be opened.
bool FillFromTarget(TFindingFilesDetails& aDetails, const std::string& aFull, bool aIsDir,
                    const WIN32_FIND_DATAW& aData) {
  // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so Windows resolves the link and the handle
  // belongs to the target. A directory can be opened only with FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE h = ::CreateFileW(ToWide(aFull).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           aIsDir ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  // Nothing in aDetails has been changed up to here, so after false the caller can still do the
  // plain fill.
  if (!ok) return false;
  aDetails.Attr = info.dwFileAttributes;
  // The target directory usually lacks this bit. It is put back so that callers still see that the
  // folder was reached through a link.
  if (aIsDir) aDetails.Attr |= FILE_ATTRIBUTE_REPARSE_POINT;
  aDetails.Size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  // The name stays that of the link, since this is the name the entry has in the searched folder.
  aDetails.Name = CutName(aData.cFileName, MAX_PATH);
  aDetails.CreationTime = info.ftCreationTime;
  aDetails.LastWriteTime = info.ftLastWriteTime;
  aDetails.LastAccessTime = info.ftLastAccessTime;
  aDetails.LastError = 0;
  std::string real = TFilenameUtils::ExcludeTrailingPathDelimiter(TWindowsFS::WhereFileReallyIsEx(aFull, false));
  // Replaces the access time taken from the handle with the one looked up by the resolved path; if
  // that path is unknown, the handle's time stays.
  if (!real.empty()) aDetails.LastAccessTime = TWindowsFS::GetFileLastAccessFT(real, {}, true);
  return true;
}

}  // namespace

void TFindingFiles::FillFindingFilesDetails(TFindingFilesRec& aRec, const WIN32_FIND_DATAW& aData) {
  TFindingFilesDetails& d = aRec.Details;
  DWORD attr = aData.dwFileAttributes;
  bool isReparse = (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // The reparse tag is in the find data only for reparse points.
  uint32_t tag = isReparse ? aData.dwReserved0 : 0;
  bool ph = TWindowsFS::IsPlaceHolder(attr, tag);
  // Placeholders and entries marked offline or recall-on-access are described from the find data
  // alone; their target is not opened for its attributes.
  bool follow = (attr & (FILE_ATTRIBUTE_OFFLINE | kAttrRecallOnDataAccess)) == 0 && !ph;
  d.LinkTo.clear();
  d.LinkType = EFSLT_None;
  if (isReparse && !ph) {
    std::string name = CutName(aData.cFileName, MAX_PATH);
    std::string folder = aRec.FindFirstBase;
    // The find data holds a bare name, so the folder comes from the search pattern: "C:\dir\*.txt"
    // gives "C:\dir\". The separator is kept, and a pattern without one gives an empty folder.
    size_t at = folder.find_last_of("\\/");
    folder = at == std::string::npos ? std::string() : folder.substr(0, at + 1);
    std::string full = TFilenameUtils::WideFilename(folder + name);
    bool isDir = (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    TWinFSLinkType kind = EWFSLT_None;
    std::string target =
        isDir ? TWindowsFS::WhereJunctionPointDir(full, kind) : TWindowsFS::WhereJunctionPointFile(full, kind);
    TLinkClass c = ClassifyLink(isDir, kind, tag);
    d.LinkType = c.LinkType;
    // A quotation mark cannot occur in a Windows file name, so it cannot be confused with a real
    // target.
    d.LinkTo = c.TargetKnown ? target : std::string("\"");
    if (!c.MayFollow) follow = false;
    if ((isDir && aRec.FDoNotFollowDirLinks) || (!isDir && aRec.FDoNotFollowFileSymLinks)) follow = false;
    // On success only LinkTo and LinkType come from the code above, the rest from the target. A
    // dangling link fails here and gets the plain fill, so it is still listed.
    if (follow && !name.empty() && FillFromTarget(d, full, isDir, aData)) return;
  }
  FillPlain(d, aRec.FindFirstBase, aData, ph);
}

namespace {

HANDLE AsHandle(uint64_t aHandle) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(aHandle)); }

}  // namespace

bool TFindingFiles::FindFirstDirect(const std::string& aFilename, TFindingFilesRec& aFindData, bool aFastFind,
                                    bool aLegacy, bool aDiskOnly) {
  // The on-disk-only flag is passed from version 6.4 on and otherwise left out, so on older
  // systems the request has no effect. Together with large fetch the flags are 4 + 2 = 6.
  DWORD extra = aDiskOnly && VersionAtLeast(6, 4) ? kFindFirstExOnDiskEntriesOnly : 0;
  // FindExInfoBasic and large fetch exist from version 6.1 on; older systems and legacy searches
  // use the plain call.
  bool useEx = !aLegacy && VersionAtLeast(6, 1);
  for (int attempt = 1;; ++attempt) {
    // Declared outside the try block so that the handler can close a search that was opened before
    // the fill threw.
    HANDLE h = INVALID_HANDLE_VALUE;
    try {
      WIN32_FIND_DATAW data;
      std::wstring name = ToWide(TFilenameUtils::WideFilename(aFilename));
      if (useEx)
        h = ::FindFirstFileExW(name.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                               aFastFind ? extra + kFindFirstExLargeFetch : extra);
      else
        h = ::FindFirstFileW(name.c_str(), &data);
      if (h != INVALID_HANDLE_VALUE) {
        aFindData.SearchHandle = reinterpret_cast<uintptr_t>(h);
        FillFindingFilesDetails(aFindData, data);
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
    // The waits are 250, 500, 750 and 1000 ms. After the fifth attempt the delay is 0 and
    // ERROR_RETRY is returned as the final error.
    uint32_t delay = RetryDelayMs(attempt);
    if (aFindData.Details.LastError != ERROR_RETRY || delay == 0) return false;
    ::Sleep(delay);
  }
}

// Needs an open SearchHandle, which FindNext checks. A failure leaves the handle open, so
// FindClose is still required.
bool TFindingFiles::FindNextDirect(TFindingFilesRec& aFindData) {
  for (int attempt = 1;; ++attempt) {
    WIN32_FIND_DATAW data;
    if (::FindNextFileW(AsHandle(aFindData.SearchHandle), &data)) {
      try {
        FillFindingFilesDetails(aFindData, data);
      } catch (const std::exception&) {
        // An entry without a name ends the listing as a failure, as in FindFirst.
        aFindData.Details.LastError = 1;
        return false;
      }
    } else {
      aFindData.Details.LastError = ::GetLastError();
    }
    uint32_t delay = RetryDelayMs(attempt);
    if (aFindData.Details.LastError != ERROR_RETRY || delay == 0) break;
    ::Sleep(delay);
  }
  // A successful fill has set LastError to 0; at the end of the listing it holds 18 from Windows.
  return aFindData.Details.LastError == 0;
}

void TFindingFiles::CloseSearchHandle(TFindingFilesRec& aFindData) noexcept {
  ::FindClose(AsHandle(aFindData.SearchHandle));
  aFindData.SearchHandle = TFindingFilesRec::kNoSearch;
}

std::unique_ptr<std::vector<std::string>> TFindingFiles::ListVolumes(uint32_t& aErr) {
  aErr = ERROR_NO_MORE_FILES;
  wchar_t buf[MAX_PATH + 1];
  HANDLE h = ::FindFirstVolumeW(buf, MAX_PATH);
  if (h == INVALID_HANDLE_VALUE) {
    aErr = ::GetLastError();
    return nullptr;
  }
  auto list = std::make_unique<std::vector<std::string>>();
  for (;;) {
    // Ensures a terminator in the extra last element, which the calls are not told about, as they
    // get MAX_PATH for the size.
    buf[MAX_PATH] = 0;
    std::wstring name(buf, wcsnlen(buf, MAX_PATH));
    // \\?\Volume{...}\ becomes Volume{...}
    if (name.size() > 5) list->push_back(FromWide(name.substr(4, name.size() - 5)));
    if (!::FindNextVolumeW(h, buf, MAX_PATH)) {
      DWORD err = ::GetLastError();
      // Reaching the end is the normal way out and becomes 0. Another error is passed on along
      // with the names collected so far.
      aErr = err == ERROR_NO_MORE_FILES ? 0 : err;
      break;
    }
  }
  ::FindVolumeClose(h);
  return list;
}
