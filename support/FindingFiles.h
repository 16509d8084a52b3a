// Directory search on long paths: the found entries with their sizes, times
// and link kinds, a retry when Windows asks for one, a listing of all volumes
// under a pseudo pattern, and on request a search that runs ahead on a worker
// thread (ParallelFind.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/DateTimeUtils.h"  // FILETIME

// The kind of a reparse point (support/ReparseData.h).
enum TWinFSLinkType : uint8_t;

enum TFSLinkType : uint8_t {
  EFSLT_None,
  EFSLT_RelativeSymLink,
  EFSLT_AbsoluteSymLink,
  EFSLT_JunctionPoint,
  EFSLT_PlaceHolder
};

// One found entry.
struct TFindingFilesDetails {
  std::string Name;  // the entry's name within its folder
  uint32_t Attr = 0;
  FILETIME LastWriteTime{};  // UTC
  FILETIME CreationTime{};
  FILETIME LastAccessTime{};
  int64_t Size = 0;
  std::string LinkTo;  // the target of a link, as far as known
  TFSLinkType LinkType = EFSLT_None;
  uint32_t LastError = 0;  // 0 after a found entry, else the error that ended or failed the search
};

class TParallelFind;

// The state of one search, owned by the caller, who ends every search with
// TFindingFiles::FindClose. It owns a search handle or a worker thread, so it
// cannot be copied.
class TFindingFilesRec {
 public:
  TFindingFilesDetails Details;

  TFindingFilesRec();
  ~TFindingFilesRec();  // closes a search the caller left open
  TFindingFilesRec(const TFindingFilesRec&) = delete;
  TFindingFilesRec& operator=(const TFindingFilesRec&) = delete;

 private:
  friend class TFindingFiles;
  static constexpr uint64_t kNoSearch = ~uint64_t(0);

  void Init(const std::string& aPattern, bool aDoNotFollowFileSymLinks, bool aDoNotFollowDirLinks);

  uint64_t SearchHandle = kNoSearch;
  std::string FindFirstBase;
  std::unique_ptr<TParallelFind> PFind;
  bool FDoNotFollowFileSymLinks = false;
  bool FDoNotFollowDirLinks = false;
  std::unique_ptr<std::vector<std::string>> FDrives;
  int FCurrentDrive = -1;
};

class TFindingFiles {
 public:
  TFindingFiles() = delete;

  // First entry for the pattern aFilename; false with Details.LastError set
  // when there is none (1 when an exception was trapped). "\\?\*.*" lists the
  // volumes instead.
  static bool FindFirst(const std::string& aFilename, TFindingFilesRec& aFindData, bool aFastFind, bool aParallelFind,
                        bool aDiskOnly, bool aDoNotFollowFileSymLink, bool aDoNotFollowDirLink);
  // The same with the oldest search call of the platform.
  static bool FindFirstLegacy(const std::string& aFilename, TFindingFilesRec& aFindData, bool aParallelFind,
                              bool aDoNotFollowFileSymLink, bool aDoNotFollowDirLink);
  // Next entry; false with LastError 18 at the end, else with the error.
  static bool FindNext(TFindingFilesRec& aFindData);
  // Ends the search; the found entry stays readable.
  static void FindClose(TFindingFilesRec& aFindData);

  static std::string AllVolumesBase() { return "\\\\?\\"; }
  static bool IsAllVolumes(const std::string& aFilename);
  // Whether aFilename is the pattern that lists all volumes.
  static bool IsVolumeListing(const std::string& aFilename);

  // Wait before attempt aAttempt + 1 after an ERROR_RETRY (aAttempt from 1);
  // 0 when no further attempt is made.
  static constexpr int kSearchAttempts = 5;
  static uint32_t RetryDelayMs(int aAttempt) {
    return aAttempt >= 1 && aAttempt < kSearchAttempts ? 250u * static_cast<uint32_t>(aAttempt) : 0u;
  }

  // How a found link is reported: its kind, whether the reader's target is
  // kept (else LinkTo is a lone quotation mark: target not known), and
  // whether its target may supply the entry's data.
  struct TLinkClass {
    TFSLinkType LinkType = EFSLT_None;
    bool TargetKnown = true;
    bool MayFollow = true;
  };
  static TLinkClass ClassifyLink(bool aIsDir, TWinFSLinkType aKind, uint32_t aReparseTag);

  // The volume entry of a volume listing.
  static void FillVolumeEntry(TFindingFilesDetails& aDetails, const std::string& aVolume);

 private:
  friend class TFindingFilesRec;
  static bool StartVolumeListing(TFindingFilesRec& aFindData);
  static bool NextVolume(TFindingFilesRec& aFindData);
  static bool StartParallel(const std::string& aFilename, TFindingFilesRec& aFindData, bool aFastFind, bool aLegacy,
                            bool aDiskOnly, bool aDoNotFollowFileSymLink, bool aDoNotFollowDirLink);
  // Platform parts.
  static bool FindFirstDirect(const std::string& aFilename, TFindingFilesRec& aFindData, bool aFastFind, bool aLegacy,
                              bool aDiskOnly);
  static bool FindNextDirect(TFindingFilesRec& aFindData);
  static void CloseSearchHandle(TFindingFilesRec& aFindData) noexcept;
#if defined(_WIN32)
  // One Windows search result into aRec.Details: links classified, and
  // followed to their target unless told not to.
  static void FillFindingFilesDetails(TFindingFilesRec& aRec, const struct _WIN32_FIND_DATAW& aData);
#endif
  // Volume names without "\\?\" and the trailing backslash; nullptr with
  // aErr when the enumeration cannot start.
  static std::unique_ptr<std::vector<std::string>> ListVolumes(uint32_t& aErr);
};
