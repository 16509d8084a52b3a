/*
 * Swaps the file layer's close and read calls for faulty ones while a guard object lives, and puts
 * the earlier calls back when it goes. The replacements find the earlier call and the cut in
 * globals, so only one guard of each kind may live at a time.
 */
#include "FileFaults.h"

#include <algorithm>

#include "classlib/SysUtils.h"

namespace {
TFileCloseCall GClose = nullptr;

bool FailingClose(THandle h) {
  GClose(h);
  // Set after the real close, which could overwrite it.
  SetLastOSError(NetworkIoError());
  return false;
}

TFileReadCall GRead = nullptr;
THandle GCutHandle = INVALID_HANDLE_VALUE_T;
int64_t GCutAt = 0;
uint32_t GCutError = 0;

// Set before the reads begin and left alone while they run (the hash
// writer's workers read at offsets at once).
int32_t ReadEndingEarly(THandle h, int64_t aOffset, void* aBuffer, int32_t aCount) {
  if (h == GCutHandle) {
    const int64_t at = aOffset >= 0 ? aOffset : FileSeek(h, 0, 1);
    if (at < 0) return -1;
    // With GCutAt 100, 50 bytes asked at 80 become 20, and at 120 none.
    aCount = static_cast<int32_t>(std::clamp<int64_t>(GCutAt - at, 0, aCount));
    if (aCount == 0 && GCutError != 0) {
      SetLastOSError(GCutError);
      return -1;
    }
    if (aCount == 0) return 0;
  }
  return GRead(h, aOffset, aBuffer, aCount);
}
}  // namespace

TFailingCloses::TFailingCloses() { GClose = SetFileCloseCall(FailingClose); }

TFailingCloses::~TFailingCloses() { SetFileCloseCall(GClose); }

TReadsEndEarly::TReadsEndEarly(THandle aHandle, int64_t aEnd, uint32_t aError) {
  GCutHandle = aHandle;
  GCutAt = aEnd;
  GCutError = aError;
  GRead = SetFileReadCall(ReadEndingEarly);
}

TReadsEndEarly::~TReadsEndEarly() {
  SetFileReadCall(GRead);
  GCutHandle = INVALID_HANDLE_VALUE_T;
}
