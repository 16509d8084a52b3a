#include "support/WindowsFS.h"

#include <exception>
#include <mutex>
#include <vector>

#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"
#include "support/FindingFiles.h"
#include "support/SpecialFolders.h"

std::string GWindowsFolder;
std::atomic<bool> GPlaceHolderApiMissing{true};

namespace {

std::atomic<int> gInitCount{0};

struct TAttrLetter {
  uint32_t Bit;
  char Letter;
};

constexpr TAttrLetter kAttrLetters[] = {
    {0x1, 'R'},    {0x2, 'H'},    {0x4, 'S'},     {0x10, 'D'},    {0x20, 'A'},     {0x80, 'N'},
    {0x100, 'T'},  {0x800, 'C'},  {0x1000, 'O'},  {0x200, 'P'},   {0x400, 'J'},    {0x2000, 'I'},
    {0x4000, 'E'}, {0x8000, 'V'}, {0x20000, 'X'}, {0x400000, 'a'}, {0x80000, 'p'}, {0x100000, 'u'},
};

// Errors that mean that a network path cannot be reached.
constexpr uint32_t kNetworkDownErrors[] = {
    53,    // ERROR_BAD_NETPATH
    54,    // ERROR_NETWORK_BUSY
    55,    // ERROR_DEV_NOT_EXIST
    57,    // ERROR_ADAP_HDW_ERR
    59,    // ERROR_UNEXP_NET_ERR
    64,    // ERROR_NETNAME_DELETED
    88,    // ERROR_NET_WRITE_FAULT
    117,   // ERROR_INVALID_CATEGORY
    121,   // ERROR_SEM_TIMEOUT
    123,   // ERROR_INVALID_NAME
    1222,  // ERROR_NO_NETWORK
    1225,  // ERROR_CONNECTION_REFUSED
    1226,  // ERROR_GRACEFUL_DISCONNECT
    1231,  // ERROR_NETWORK_UNREACHABLE
    1232,  // ERROR_HOST_UNREACHABLE
    1236,  // ERROR_CONNECTION_ABORTED
    1326,  // ERROR_LOGON_FAILURE
    2250,  // ERROR_NOT_CONNECTED
};

}  // namespace

std::string TWindowsFS::FileAttrToStr(int64_t aAttrs, const std::string& aInvalid, const std::string& aNone,
                                      bool aBrackets, bool aPad, bool aShowUnknown) {
  std::string text;
  if (aAttrs < 0 || aAttrs == 0xFFFFFFFFll) {
    text = aInvalid;
  } else if (aAttrs == 0) {
    text = aNone;
  } else {
    int64_t rest = aAttrs;
    for (const TAttrLetter& l : kAttrLetters) {
      if ((rest & l.Bit) != 0) {
        text += l.Letter;
        rest &= ~static_cast<int64_t>(l.Bit);
      } else if (aPad) {
        text += '-';
      }
    }
    if (aShowUnknown && rest > 0) text += Format(" (Unknown: %llX)", static_cast<unsigned long long>(rest));
  }
  return aBrackets ? "(" + text + ")" : text;
}

uint32_t TWindowsFS::CompressNTFSFile(const std::string& aFileName, const TWinFileErrCallback& aErrCallback) {
  return SetNTFSCompression(aFileName, true, aErrCallback);
}

uint32_t TWindowsFS::DecompressNTFSFile(const std::string& aFileName, const TWinFileErrCallback& aErrCallback) {
  return SetNTFSCompression(aFileName, false, aErrCallback);
}

bool TWindowsFS::NetworkIsDown(uint32_t LastErr, const TWinFileErrCallback& aErrCallback) {
  for (uint32_t code : kNetworkDownErrors) {
    if (code == LastErr) {
      ReportWinFileErr(aErrCallback, LastErr, "NetDown");
      return true;
    }
  }
  return false;
}

bool TWindowsFS::FileExistsImpl(const std::string& aFileName, bool* aNetworkDown,
                                const TWinFileErrCallback& aErrCallback, bool aIgnoreDirs) {
  if (aNetworkDown) *aNetworkDown = false;
  uint32_t err = 0;
  uint32_t attrs = QueryAttributes(TFilenameUtils::WideFilename(aFileName), err);
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (aIgnoreDirs && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      ReportWinFileErr(aErrCallback, 0, aFileName, "Is folder, not file");
      return false;
    }
    return true;
  }
  // Windows says plainly that there is nothing; for a network path the
  // overload that tells of the network looks closer.
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME ||
      (err == ERROR_BAD_NETPATH && aNetworkDown == nullptr))
    return false;

  // Access denied, sharing violation and the like: the directory search may
  // still see the entry.
  TFindingFilesRec rec;
  bool found = TFindingFiles::FindFirstLegacy(aFileName, rec, false, true, true);
  // Closing starts the record afresh, error included.
  uint32_t searchErr = rec.Details.LastError;
  TFindingFiles::FindClose(rec);
  if (found) {
    if (aIgnoreDirs && (rec.Details.Attr & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      ReportWinFileErr(aErrCallback, 0, aFileName, "Is folder, not file");
      return false;
    }
    return true;
  }
  if (aNetworkDown) *aNetworkDown = NetworkIsDown(searchErr, aErrCallback);
  ReportWinFileErr(aErrCallback, searchErr, aFileName);
  return false;
}

bool TWindowsFS::FileExists(const std::string& aFileName, const TWinFileErrCallback& aErrCallback, bool aIgnoreDirs) {
  return FileExistsImpl(aFileName, nullptr, aErrCallback, aIgnoreDirs);
}

bool TWindowsFS::FileExists(const std::string& aFileName, bool& aNetworkDown, const TWinFileErrCallback& aErrCallback,
                            bool aIgnoreDirs) {
  return FileExistsImpl(aFileName, &aNetworkDown, aErrCallback, aIgnoreDirs);
}

uint32_t TWindowsFS::DeleteFileEx(const std::string& aFilename, const TWinFileErrCallback& aErrCallback,
                                  bool aKnowExists) {
  return DeleteFileExImpl(aFilename, aErrCallback, aKnowExists, true);
}

uint32_t TWindowsFS::DeleteFileExImpl(const std::string& aFilename, const TWinFileErrCallback& aErrCallback,
                                      bool aKnowExists, bool aMayRetry) {
  if (!aKnowExists) {
    // A folder counts as existing here, so that it is refused rather than
    // reported as gone.
    bool networkDown = false;
    if (aFilename.empty() || !FileExists(aFilename, networkDown, aErrCallback, false)) {
      ReportWinFileErr(aErrCallback, 0, aFilename, "Does not exist");
      return 0;
    }
  }
  uint32_t r = 0;
  try {
    r = DeleteFile(aFilename, aErrCallback);
    if (r == 0) return 0;
    if (r == ERROR_FILE_NOT_FOUND || r == ERROR_PATH_NOT_FOUND) {
      ReportWinFileErr(aErrCallback, r, aFilename);
      return 0;
    }
    uint32_t attrs = GetFileAttr(aFilename, aErrCallback);
    // One retry only: once the read-only bit is cleared, a second failure has
    // another cause.
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0 && aMayRetry) {
      uint32_t e = SetFileAttr(aFilename, attrs & ~FILE_ATTRIBUTE_READONLY, aErrCallback);
      if (e == 0) {
        r = DeleteFileExImpl(aFilename, aErrCallback, false, false);
        if (r != 0) {
          ReportWinFileErr(aErrCallback, r, aFilename);
          SetFileAttr(aFilename, attrs, aErrCallback);
        }
      } else {
        ReportWinFileErr(aErrCallback, e, aFilename, "Cannot remove read-only attr");
      }
    }
    return r;
  } catch (const std::exception& e) {
    r = LastWinError();
    ReportWinFileErr(aErrCallback, r, aFilename, e.what());
    return r;
  }
}

uint32_t TWindowsFS::RenameFile(const std::string& aOldName, const std::string& aNewName,
                                const TWinFileErrCallback& aErrCallback) {
  if (TFilenameUtils::SameFilename(aOldName, aNewName, true)) return 0;
  uint32_t r =
      MoveNoReplace(TFilenameUtils::WideFilename(aOldName), TFilenameUtils::WideFilename(aNewName), false);
  if (r != 0) ReportWinFileErr(aErrCallback, r, aOldName, aNewName);
  return r;
}

uint32_t TWindowsFS::RenameFile2Step(const std::string& aOldName, const std::string& aNewName,
                                     const TWinFileErrCallback& aErrCallback) {
  if (TFilenameUtils::SameFilename(aOldName, aNewName, true)) return 0;
  std::string oldLong = TFilenameUtils::WideFilename(aOldName);
  std::string newLong = TFilenameUtils::WideFilename(aNewName);
  std::string temp = newLong;
  if (!temp.empty() && IsPathDelimiter(temp.back())) temp.pop_back();
  temp += "_$$$QXR";
  uint32_t r = MoveNoReplace(oldLong, temp, true);
  if (r != 0) {
    ReportWinFileErr(aErrCallback, r, aOldName, aNewName);
    return r;
  }
  r = MoveNoReplace(temp, newLong, true);
  if (r == 0) return 0;
  ReportWinFileErr(aErrCallback, r, aOldName, aNewName);
  MoveNoReplace(temp, oldLong, true);
  return r;
}

bool TWindowsFS::Requires2StepCaseRename(TFileSystemType aFSType) {
  return aFSType == EFST_FAT || aFSType == EFST_FAT32 || aFSType == EFST_EXFAT;
}

bool TWindowsFS::DirectoryExists(const std::string& aDir, const TWinFileErrCallback& aErrCallback) {
  uint32_t err = 0;
  uint32_t attrs = QueryAttributes(TFilenameUtils::WideDirectory(aDir), err);
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  ReportWinFileErr(aErrCallback, 0, aDir, "File, not folder");
  return false;
}

uint32_t TWindowsFS::CreateDirectory(const std::string& aDir, bool NTFSCompress,
                                     const TWinFileErrCallback& aErrCallback) {
  bool made = false;
  return CreateDirectory(aDir, NTFSCompress, aErrCallback, made);
}

uint32_t TWindowsFS::CreateDirectory(const std::string& aDir, bool NTFSCompress,
                                     const TWinFileErrCallback& aErrCallback, bool& aMade) {
  uint32_t r = CreateOneDirectory(TFilenameUtils::WideDirectory(aDir));
  aMade = r == 0;
  if (r == ERROR_ALREADY_EXISTS) {
    std::string name = aDir;
    if (!name.empty() && IsPathDelimiter(name.back())) name.pop_back();
    // The name may be held by a file rather than by the folder.
    r = FileExists(name, aErrCallback, true) ? ERROR_FILE_EXISTS : 0;
  }
  if (r != 0) ReportWinFileErr(aErrCallback, r, aDir);
  if (NTFSCompress && r == 0) {
    try {
      std::string folder = aDir;
      if (folder.empty() || !IsPathDelimiter(folder.back())) folder += PathDelimiter();
      CompressNTFSFile(folder, aErrCallback);
    } catch (const std::exception&) {
      // Compression is a wish, not a condition of the folder's creation.
    }
  }
  return r;
}

uint32_t TWindowsFS::ForceDirectories(std::string aDir, bool NTFSCompress, const TWinFileErrCallback& aErrCallback,
                                      std::vector<std::string>* aMade) {
  if (aDir.empty()) return 0;
  std::string name;
  // A run of delimiters separates as one does ("x//sub" is x/sub).
  auto dropTrailingDelimiters = [](std::string& aName) {
    while (!aName.empty() && IsPathDelimiter(aName.back())) aName.pop_back();
  };
  try {
    name = aDir;
    dropTrailingDelimiters(name);
    // Walk up to the first folder that exists (or to the root), then create
    // the missing ones from the root down: a loop, however deep the name.
    std::vector<std::string> missing;
    while (!IsCreationRoot(name) && !DirectoryExists(name, aErrCallback)) {
      missing.push_back(name);
      while (!name.empty() && !IsPathDelimiter(name.back())) name.pop_back();
      dropTrailingDelimiters(name);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      name = *it;
      // Only what this mkdir made is the caller's to take away: not "." or
      // "..", nor a folder that another process made since the walk.
      bool made = false;
      uint32_t r = CreateDirectory(name, NTFSCompress, aErrCallback, made);
      // A file that holds the name leaves no path through it: the folder's
      // failure is the one the system gives for such a path (a create below
      // the file fails so), not that a file exists.
      if (r == ERROR_FILE_EXISTS) return ERROR_PATH_NOT_FOUND;
      if (r != 0) return r;
      if (made && aMade) aMade->push_back(name);
    }
    return 0;
  } catch (const std::exception& e) {
    uint32_t r = LastWinError();
    ReportWinFileErr(aErrCallback, r, name, e.what());
    return r;
  }
}

namespace {

constexpr int64_t kFileTimeEpochMs = 109205LL * MSecsPerDay;  // 1601-01-01 before 1899-12-30
constexpr int64_t kTicksPerMs = 10000;
// The last file time Windows turns into a date: 30827-12-31 23:59:59.999.
constexpr int64_t kMaxFileTime = 0x7FFF35F4F06C7FFFLL;

std::mutex gZoneGuard;
WindowsFSDetail::TZoneRulesForYear gZoneRules;

}  // namespace

bool WindowsFSDetail::LocalToFileTime(TDateTime aLocal, const TZoneRulesForYear& aRules, int64_t& aFileTime) {
  // Only dates of the years 1600 to 9999 are taken apart (NaN fails too).
  if (!(aLocal > -109572.0 && aLocal < 2958466.0)) return false;
  int y, m, d;
  DecodeDate(aLocal, y, m, d);
  TTimeZoneRules rules;
  if (!aRules || !aRules(y, rules)) return false;
  int32_t bias = 0;
  if (TDateTimeUtils::ClassifyLocalTime(rules, aLocal, bias) == ELTK_Invalid)
    throw Exception(Format("The local time %s does not exist in this time zone",
                           FormatDateTime("yyyy-mm-dd hh:nn:ss", aLocal).c_str()));
  int64_t ms = DateTimeToMilliseconds(aLocal) + static_cast<int64_t>(bias) * 60000 + kFileTimeEpochMs;
  if (ms < 0 || ms > kMaxFileTime / kTicksPerMs) return false;
  aFileTime = ms * kTicksPerMs;
  return true;
}

TDateTime WindowsFSDetail::FileTimeToLocal(int64_t aFileTime, const TZoneRulesForYear& aRules) {
  if (aFileTime <= 0 || aFileTime > kMaxFileTime || !aRules) return 1.0;
  int64_t utcMs = aFileTime / kTicksPerMs - kFileTimeEpochMs;
  TTimeZoneRules rules;
  int y, m, d;
  DecodeDate(MillisecondsToDateTime(utcMs), y, m, d);
  if (!aRules(y, rules)) return 1.0;
  // The instant is in daylight time when its daylight reading is one the
  // rules give to daylight time: inside the period, or the first pass of the
  // repeated hour.
  int32_t unused = 0;
  int64_t standardMs = utcMs - static_cast<int64_t>(rules.Bias + rules.StandardBias) * 60000;
  int64_t daylightMs = utcMs - static_cast<int64_t>(rules.Bias + rules.DaylightBias) * 60000;
  TLocalTimeKind kind = TDateTimeUtils::ClassifyLocalTime(rules, MillisecondsToDateTime(daylightMs), unused);
  bool daylight = kind == ELTK_Daylight || kind == ELTK_Ambiguous;
  TDateTime local = MillisecondsToDateTime(daylight ? daylightMs : standardMs);
  return local <= 1.0 ? 1.0 : local;
}

void WindowsFSDetail::SetZoneRulesSource(TZoneRulesForYear aRules) {
  std::lock_guard<std::mutex> g(gZoneGuard);
  gZoneRules = std::move(aRules);
}

WindowsFSDetail::TZoneRulesForYear WindowsFSDetail::ZoneRulesSource() {
  std::lock_guard<std::mutex> g(gZoneGuard);
  if (gZoneRules) return gZoneRules;
  return SystemZoneRules;
}

void WindowsFS_Init() {
  if (gInitCount.fetch_add(1) != 0) return;
  TWindowsFS::LoadPlaceHolderApi();
  std::string folder;
  try {
    folder = GetSpecialFolder(36, false);  // CSIDL_WINDOWS
  } catch (const std::exception&) {
    folder.clear();
  }
  // A text that begins no real file name, so that no name is taken to lie in
  // the Windows folder.
  GWindowsFolder = folder.empty() ? std::string("*NOTVALID*") : folder;
}

void WindowsFS_Done() {
  int n = gInitCount.load();
  while (n > 0 && !gInitCount.compare_exchange_weak(n, n - 1)) {
  }
  if (n == 1) {
    GWindowsFolder.clear();
    GWindowsFolder.shrink_to_fit();
  }
}
