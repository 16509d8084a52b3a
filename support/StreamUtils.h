// File streams opened with retries (a failed open is tried again after a
// growing, randomised wait), and two small string helpers of the path forms.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "classlib/Classes.h"

class TStreamUtils {
 public:
  TStreamUtils() = delete;

  // Opens AFileName (its long-path form) with one of the fm* modes, making
  // the missing folders first. A create mode on an existing file clears a
  // read-only attribute before the first try and puts it back when every try
  // fails, so a failed open leaves the file as it was. Raises the last
  // failure; never returns null.
  static std::unique_ptr<TFileStream> CreateFileStreamForWriting(const std::string& AFileName, uint16_t Mode,
                                                                 int32_t aRetries, bool aBuffered);
  // With Mode read-deny-write and aDenyWrite false, a file that another
  // holds open for writing is opened deny-nothing at once instead.
  static std::unique_ptr<TFileStream> CreateFileStreamForReading(const std::string& AFileName, uint16_t Mode,
                                                                 bool aDenyWrite, int32_t aRetries, bool aBuffered);
};

// Every aFrom in S replaced by aTo; aTo '\0' removes them.
std::string ReplaceChar(const std::string& S, char aFrom, char aTo);
// The last character of S, or empty.
std::string LastChar(const std::string& S);

void StreamUtils_Init();
void StreamUtils_Done();

namespace StreamUtilsDetail {

using TOpenTry = std::function<std::unique_ptr<TFileStream>()>;
using TWait = std::function<void(int32_t aMilliseconds)>;
// Draws 0..aRange-1.
using TDraw = std::function<int32_t(int32_t aRange)>;

// The retry loop: tries aOpen up to max(aRetries, 1) times, waiting
// (r + 250) * i ms after the i-th failure; raises the last failure.
std::unique_ptr<TFileStream> OpenWithRetries(const TOpenTry& aOpen, int32_t aRetries, const TWait& aWait,
                                             const TDraw& aDraw);

}  // namespace StreamUtilsDetail
