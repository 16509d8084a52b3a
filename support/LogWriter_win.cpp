#include <windows.h>

#include "support/FilenameUtils.h"
#include "support/LogWriter.h"

bool LogWriterDetail::IsDiskFullError(uint32_t aCode) {
  return aCode == ERROR_DISK_FULL || aCode == ERROR_HANDLE_DISK_FULL;
}

void LogWriterDetail::FlushSystemBuffers(TStream* aStream) {
  // Devices and pipes refuse the request; that loses nothing already written.
  if (auto* h = dynamic_cast<THandleStream*>(aStream)) ::FlushFileBuffers(reinterpret_cast<HANDLE>(h->Handle()));
}

std::string LogWriterDetail::CollapseDelimiters(const std::string& aFilename) {
  return TFilenameUtils::RemoveDoubleBackslashes(aFilename, false);
}
