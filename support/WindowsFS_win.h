// The optional ntdll placeholder functions that the start-up of WindowsFS
// looks up; nullptr when not found.
#pragma once

#include <windows.h>

#include <cstdint>

using TRtlSetPlaceholderCompatibilityMode = CHAR(NTAPI*)(CHAR Mode);
using TRtlQueryPlaceholderCompatibilityMode = CHAR(NTAPI*)();
using TRtlIsPlaceholder = BOOLEAN(NTAPI*)(ULONG FileAttributes, ULONG ReparseTag);

extern TRtlSetPlaceholderCompatibilityMode GRtlSetThreadPlaceholderCompatibilityMode;
extern TRtlSetPlaceholderCompatibilityMode GRtlSetProcessPlaceholderCompatibilityMode;
extern TRtlQueryPlaceholderCompatibilityMode GRtlQueryThreadPlaceholderCompatibilityMode;
extern TRtlQueryPlaceholderCompatibilityMode GRtlQueryProcessPlaceholderCompatibilityMode;
extern TRtlIsPlaceholder GRtlIsCloudFilesPlaceholder;
extern TRtlIsPlaceholder GRtlIsPartialPlaceholder;

// Owns a handle and closes it on every way out; a handle of 0 counts as none.
class THandleHolder {
 public:
  explicit THandleHolder(HANDLE h) : FHandle(h) {}
  ~THandleHolder() {
    if (Valid()) ::CloseHandle(FHandle);
  }
  THandleHolder(const THandleHolder&) = delete;
  THandleHolder& operator=(const THandleHolder&) = delete;
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }
  HANDLE Get() const { return FHandle; }

 private:
  HANDLE FHandle;
};

// Keeps Windows from asking for a disk while a probe touches a drive that
// may be empty; the calling thread's previous mode comes back on every way out.
class TCriticalErrorsOff {
 public:
  TCriticalErrorsOff();
  ~TCriticalErrorsOff();
  TCriticalErrorsOff(const TCriticalErrorsOff&) = delete;
  TCriticalErrorsOff& operator=(const TCriticalErrorsOff&) = delete;

 private:
  bool FSet = false;
  uint32_t FOldMode = 0;
};
