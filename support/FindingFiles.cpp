/*
 * Runs a file search in one of three ways behind one record: directly on a platform search handle,
 * over a list of volume names fetched at the start, or through a parallel finder that hands over
 * entries. FindFirst and FindFirstLegacy reset the record, pick the way and deliver the first
 * entry in Details. FindNext then tells from the record's own fields which way is running, and
 * FindClose ends it and empties the record again. The direct calls and the volume enumeration come
 * from the platform sources.
 */
#include "support/FindingFiles.h"

#include <exception>
#include <system_error>

#include "support/ParallelFind.h"
#include "support/ReparseData.h"

namespace {

// Windows error numbers written out, as no Windows header is included here; callers see these same
// values in Details.LastError on other platforms too.
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kAttrDirectory = 0x10;

// Folds only a to z, by subtracting 32 ('a' 97 becomes 'A' 65). Other bytes, such as those of
// UTF-8 sequences, must match exactly.
bool SameAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

TFindingFilesRec::TFindingFilesRec() = default;

// The worker goes first, then a direct search handle still open. After FindClose both are already
// gone, so nothing is closed twice.
TFindingFilesRec::~TFindingFilesRec() {
  PFind.reset();
  if (SearchHandle != kNoSearch) TFindingFiles::CloseSearchHandle(*this);
}

// Forgets SearchHandle without closing it, so a record with a direct search still open must go
// through FindClose before it is used again. Of Details only LastError is reset; the other fields
// keep their old values until an entry is filled in.
void TFindingFilesRec::Init(const std::string& aPattern, bool aDoNotFollowFileSymLinks, bool aDoNotFollowDirLinks) {
  FindFirstBase = aPattern;
  SearchHandle = kNoSearch;
  Details.LastError = 0;
  PFind.reset();
  FDoNotFollowFileSymLinks = aDoNotFollowFileSymLinks;
  FDoNotFollowDirLinks = aDoNotFollowDirLinks;
  FDrives.reset();
  FCurrentDrive = -1;
}

bool TFindingFiles::IsAllVolumes(const std::string& aFilename) {
  return SameAscii(aFilename, "\\\\?\\") || SameAscii(aFilename, "\\\\?");
}

bool TFindingFiles::IsVolumeListing(const std::string& aFilename) {
  return SameAscii(aFilename, AllVolumesBase() + "*.*");
}

// Sets each field of the entry, because the record may still hold the size, times or link of an
// earlier search.
void TFindingFiles::FillVolumeEntry(TFindingFilesDetails& aDetails, const std::string& aVolume) {
  aDetails.Name = aVolume;
  aDetails.Attr = kAttrDirectory;
  aDetails.LastWriteTime = FILETIME{};
  aDetails.CreationTime = FILETIME{};
  aDetails.LastAccessTime = FILETIME{};
  aDetails.Size = 0;
  aDetails.LinkTo.clear();
  aDetails.LinkType = EFSLT_None;
  aDetails.LastError = 0;
}

TFindingFiles::TLinkClass TFindingFiles::ClassifyLink(bool aIsDir, TWinFSLinkType aKind, uint32_t aReparseTag) {
  TLinkClass c;
  switch (aKind) {
    case EWFSLT_RelativeSym:
      c.LinkType = EFSLT_RelativeSymLink;
      return c;
    case EWFSLT_AbsoluteSym:
      c.LinkType = EFSLT_AbsoluteSymLink;
      return c;
    case EWFSLT_Cloud:
      c.LinkType = EFSLT_PlaceHolder;
      c.MayFollow = false;
      return c;
    case EWFSLT_Unknown:
      c.LinkType = EFSLT_None;
      c.MayFollow = false;
      return c;
    case EWFSLT_JunctionPoint:
      if (aIsDir) {
        c.LinkType = EFSLT_JunctionPoint;
        return c;
      }
      // A junction reported for something that is not a directory is treated like an unknown link
      // below.
      break;
    case EWFSLT_None:
      break;
  }
  // The reader found nothing it knows: a link whose target is not known.
  c.TargetKnown = false;
  c.MayFollow = false;
  // The reparse tag is the only hint left. A directory with the mount point tag counts as a
  // junction; a file with that same tag, or a directory with another one, counts as an absolute
  // symbolic link.
  c.LinkType = aIsDir && aReparseTag == kReparseTagMountPoint ? EFSLT_JunctionPoint : EFSLT_AbsoluteSymLink;
  return c;
}

bool TFindingFiles::StartVolumeListing(TFindingFilesRec& aFindData) {
  uint32_t err = 0;
  aFindData.FDrives = ListVolumes(err);
  // A null list means the enumeration did not start, an empty one that it gave no usable name.
  // Either way FDrives is dropped, so FindNext does not take the record for a running listing.
  if (!aFindData.FDrives || aFindData.FDrives->empty()) {
    aFindData.FDrives.reset();
    aFindData.Details.LastError = err;
    return false;
  }
  aFindData.FCurrentDrive = 0;
  FillVolumeEntry(aFindData.Details, (*aFindData.FDrives)[0]);
  return true;
}

// Needs FDrives to be set, which FindNext checks. With three volumes the index goes 0, 1, 2; the
// step to 3 drops the list and reports error 18. A further call to FindNext then finds no search
// and returns false with that 18 still in place.
bool TFindingFiles::NextVolume(TFindingFilesRec& aFindData) {
  ++aFindData.FCurrentDrive;
  if (aFindData.FCurrentDrive < static_cast<int>(aFindData.FDrives->size())) {
    FillVolumeEntry(aFindData.Details, (*aFindData.FDrives)[static_cast<size_t>(aFindData.FCurrentDrive)]);
    return true;
  }
  aFindData.FDrives.reset();
  aFindData.FCurrentDrive = -1;
  aFindData.Details.LastError = kErrorNoMoreFiles;
  return false;
}

bool TFindingFiles::StartParallel(const std::string& aFilename, TFindingFilesRec& aFindData, bool aFastFind,
                                  bool aLegacy, bool aDiskOnly, bool aDoNotFollowFileSymLink,
                                  bool aDoNotFollowDirLink) {
  try {
    // The source gets the same choices as a direct search, so the worker can run the find itself.
    // Both creating the source and starting the finder may throw, hence the one try block around
    // them.
    aFindData.PFind = std::make_unique<TParallelFind>(
        aFilename, NewFindingFilesSource(aFastFind, aLegacy, aDiskOnly, aDoNotFollowFileSymLink, aDoNotFollowDirLink));
  } catch (const std::exception&) {
    // No worker: nothing was started, so nothing to stop.
    aFindData.PFind.reset();
    aFindData.Details.LastError = kErrorNotEnoughMemory;
    return false;
  }
  bool result = aFindData.PFind->Pop(aFindData);
  // With no first entry the finder is released at once, and a later FindNext does not ask it
  // again.
  if (!result) aFindData.PFind.reset();
  return result;
}

bool TFindingFiles::FindFirst(const std::string& aFilename, TFindingFilesRec& aFindData, bool aFastFind,
                              bool aParallelFind, bool aDiskOnly, bool aDoNotFollowFileSymLink,
                              bool aDoNotFollowDirLink) {
  aFindData.Init(aFilename, aDoNotFollowFileSymLink, aDoNotFollowDirLink);
  // Tested before the volume pattern, so a parallel request for the volume listing goes to the
  // worker's source and does not fill FDrives here.
  if (aParallelFind)
    return StartParallel(aFilename, aFindData, aFastFind, false, aDiskOnly, aDoNotFollowFileSymLink,
                         aDoNotFollowDirLink);
  if (IsVolumeListing(aFilename)) return StartVolumeListing(aFindData);
  return FindFirstDirect(aFilename, aFindData, aFastFind, false, aDiskOnly);
}

bool TFindingFiles::FindFirstLegacy(const std::string& aFilename, TFindingFilesRec& aFindData, bool aParallelFind,
                                    bool aDoNotFollowFileSymLink, bool aDoNotFollowDirLink) {
  aFindData.Init(aFilename, aDoNotFollowFileSymLink, aDoNotFollowDirLink);
  if (aParallelFind)
    return StartParallel(aFilename, aFindData, false, true, false, aDoNotFollowFileSymLink, aDoNotFollowDirLink);
  if (IsVolumeListing(aFilename)) return StartVolumeListing(aFindData);
  // Fast find and disk-only are passed as false, as the legacy call has no flags to carry them.
  return FindFirstDirect(aFilename, aFindData, false, true, false);
}

bool TFindingFiles::FindNext(TFindingFilesRec& aFindData) {
  // The order matters: a parallel search leaves FDrives and SearchHandle unset in this record, so
  // PFind has to be asked first.
  if (aFindData.PFind) return aFindData.PFind->Pop(aFindData);
  if (aFindData.FDrives && aFindData.FCurrentDrive >= 0) return NextVolume(aFindData);
  // LastError is left alone, so the reason the search ended or failed can still be read.
  if (aFindData.SearchHandle == TFindingFilesRec::kNoSearch) return false;
  return FindNextDirect(aFindData);
}

void TFindingFiles::FindClose(TFindingFilesRec& aFindData) {
  if (aFindData.PFind)
    aFindData.PFind.reset();
  else if (aFindData.SearchHandle != TFindingFilesRec::kNoSearch)
    CloseSearchHandle(aFindData);
  aFindData.FDrives.reset();
  // Name, size and the other found values survive this, but LastError becomes 0, so a caller who
  // needs the error must read it before closing.
  aFindData.Init(std::string(), false, false);
}
