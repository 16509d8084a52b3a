#include "runner/RunnerUnits.h"

#include "engine/checksums/NVCRC.h"
#include "engine/checksums/NVMD4.h"
#include "engine/checksums/NVMD5.h"
#include "engine/rsync/NVRSync.h"
#include "engine/streams/NVGenUtil.h"
#include "engine/streams/NVSortUtil.h"
#include "engine/streams/NVStreams.h"
#include "support/DateTimeUtils.h"
#include "support/FilenameUtils.h"
#include "support/FixedCS.h"
#include "support/InitErr.h"
#include "support/WindowsFS.h"
#include "support/WindowsInfo.h"

namespace {

// Only what applying a patch needs: no debug log, CPU monitor or stream
// retries. What each place relies on:
// - the error report starts before the units that report through it;
// - WindowsInfo (parent image) before FixedCS, and the cache-line size
//   before DateTimeUtils makes its padded lock;
// - DateTimeUtils before WindowsFS, and WindowsFS before the file names
//   (the window programs' order; the console program has them the other
//   way round);
// - the CRC unit before the rsync, MD5 and MD4 units.
const TUnitStartUp kUnits[] = {
    {"NVGenUtil", NVGenUtil_Init, NVGenUtil_Done},
    {"NVSortUtil", NVSortUtil_Init, NVSortUtil_Done},
    {"NVStreams", NVStreams_Init, NVStreams_Done},
    {"InitErr", InitErr_Init, InitErr_Done},
    {"WindowsInfo", WindowsInfo_Init, WindowsInfo_Done},
    {"FixedCS", FixedCS_Init, FixedCS_Done},
    {"DateTimeUtils", DateTimeUtils_Init, DateTimeUtils_Done},
    {"WindowsFS", WindowsFS_Init, WindowsFS_Done},
    {"FilenameUtils", FilenameUtils_Init, FilenameUtils_Done},
    {"NVCRC", NVCRC_Init, NVCRC_Done},
    {"NVRSync", NVRSync_Init, NVRSync_Done},
    {"NVMD5", NVMD5_Init, NVMD5_Done},
    {"NVMD4", NVMD4_Init, NVMD4_Done},
};

}  // namespace

TUnitTable RunnerUnits() { return kUnits; }
