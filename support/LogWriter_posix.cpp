#include <unistd.h>

#include <cerrno>

#include "support/LogWriter.h"

bool LogWriterDetail::IsDiskFullError(uint32_t aCode) { return aCode == ENOSPC; }

void LogWriterDetail::FlushSystemBuffers(TStream* aStream) {
  // Devices and pipes refuse the request; that loses nothing already written.
  if (auto* h = dynamic_cast<THandleStream*>(aStream)) ::fsync(static_cast<int>(h->Handle()));
}

// Names are the platform's own here: only runs of '/' are collapsed.
std::string LogWriterDetail::CollapseDelimiters(const std::string& aFilename) {
  std::string out;
  for (char c : aFilename) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}
