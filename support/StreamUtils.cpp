/*
 * Opens file streams with repeated attempts and growing random waits, and holds a few small string
 * helpers. Both TStreamUtils functions convert the name with WideFilename, wrap a single open in a
 * lambda and give it to OpenWithRetries, which returns the first stream that opens or lets the
 * last exception out. The writing side first prepares the folder and the read-only attribute; the
 * reading side can fall back to a weaker share mode within one try.
 */
#include "support/StreamUtils.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <random>
#include <thread>

#include "classlib/BufferedFileStream.h"
#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"
#include "support/WinErrors.h"
#include "support/WindowsFS.h"

namespace {

std::atomic<int> gInitCount{0};

int32_t RandomBelow(int32_t aRange) {
  // One generator per thread: the waits of threads that retry together
  // should not line up.
  thread_local std::minstd_rand gen(std::random_device{}());
  // Both bounds are inclusive, so a range of 250 gives 0 to 249. aRange must be at least 1.
  return std::uniform_int_distribution<int32_t>(0, aRange - 1)(gen);
}

void SleepMs(int32_t aMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(aMilliseconds)); }

std::unique_ptr<TFileStream> OpenOnce(const std::string& aLongName, uint16_t aMode, bool aBuffered) {
  if (aBuffered) return std::make_unique<TBufferedFileStream>(aLongName, aMode, TBufferedFileStream::kDefaultBufferSize);
  return std::make_unique<TFileStream>(aLongName, aMode);
}

// All bits of fmCreate must be set; a mode that shares only some of them is not a create.
bool IsCreateMode(uint16_t aMode) { return (aMode & fmCreate) == fmCreate; }

}  // namespace

std::unique_ptr<TFileStream> StreamUtilsDetail::OpenWithRetries(const TOpenTry& aOpen, int32_t aRetries,
                                                                const TWait& aWait, const TDraw& aDraw) {
  // Zero or a negative count still means one try.
  const int32_t tries = aRetries >= 1 ? aRetries : 1;
  for (int32_t i = 1;; ++i) {
    try {
      return aOpen();
    } catch (const Exception&) {
      // Only Exception and its descendants are retried; anything else leaves at once. After the
      // last try the error goes out without another wait.
      if (i >= tries) throw;
    }
    // With RandomBelow the first wait is 250 to 499 ms and the second 500 to 998 ms. Three tries
    // therefore wait at most 1497 ms in all.
    aWait((aDraw(250) + 250) * i);
  }
}

std::unique_ptr<TFileStream> TStreamUtils::CreateFileStreamForWriting(const std::string& AFileName, uint16_t Mode,
                                                                      int32_t aRetries, bool aBuffered) {
  std::string folder = ExtractFilePath(AFileName);
  // The old file is not deleted: only a read-only attribute that would stop
  // the create is cleared, and it goes back when the file cannot be opened.
  uint32_t clearedAttrs = INVALID_FILE_ATTRIBUTES;
  if (!folder.empty() && !TWindowsFS::DirectoryExists(folder)) {
    // In a folder that was missing there is no old file, so the attribute check is skipped.
    TWindowsFS::ForceDirectories(folder, false);
  } else if (IsCreateMode(Mode)) {
    uint32_t attrs = TWindowsFS::GetFileAttr(AFileName);
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (attrs & FILE_ATTRIBUTE_READONLY) != 0 &&
        TWindowsFS::SetFileAttr(AFileName, attrs & ~FILE_ATTRIBUTE_READONLY) == 0)
      clearedAttrs = attrs;
  }
  const std::string longName = TFilenameUtils::WideFilename(AFileName);
  try {
    return StreamUtilsDetail::OpenWithRetries([&] { return OpenOnce(longName, Mode, aBuffered); }, aRetries, SleepMs,
                                              RandomBelow);
  } catch (...) {
    // Runs only after the last try has failed, and puts back the full old attributes, not just the
    // read-only bit.
    if (clearedAttrs != INVALID_FILE_ATTRIBUTES) TWindowsFS::SetFileAttr(AFileName, clearedAttrs);
    throw;
  }
}

std::unique_ptr<TFileStream> TStreamUtils::CreateFileStreamForReading(const std::string& AFileName, uint16_t Mode,
                                                                      bool aDenyWrite, int32_t aRetries,
                                                                      bool aBuffered) {
  const std::string longName = TFilenameUtils::WideFilename(AFileName);
  auto tryOpen = [&]() -> std::unique_ptr<TFileStream> {
    try {
      return OpenOnce(longName, Mode, aBuffered);
    } catch (const Exception&) {
      // The fallback needs exactly this mode and a caller that does not insist on denying writers;
      // otherwise the error goes straight to the retry loop.
      if (aDenyWrite || Mode != (fmOpenRead | fmShareDenyWrite)) throw;
      // Kept so that the caller sees why the requested mode failed, not why the fallback did. Both
      // opens count as one try.
      std::exception_ptr first = std::current_exception();
      try {
        return OpenOnce(longName, fmOpenRead | fmShareDenyNone, aBuffered);
      } catch (const Exception&) {
        std::rethrow_exception(first);
      }
    }
  };
  return StreamUtilsDetail::OpenWithRetries(tryOpen, aRetries, SleepMs, RandomBelow);
}

std::string ReplaceChar(const std::string& S, char aFrom, char aTo) {
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    // A zero aTo removes the character: "a/b" with '/' becomes "ab".
    if (c != aFrom)
      out.push_back(c);
    else if (aTo != '\0')
      out.push_back(aTo);
  }
  return out;
}

std::string LastChar(const std::string& S) {
  if (S.empty()) return std::string();
  // One character, not one byte: step back over UTF-8 continuation bytes.
  size_t i = S.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(S[i]) & 0xC0) == 0x80) --i;
  // For "aé", bytes 61 C3 A9, the loop steps back from A9 to C3 and both bytes are returned. It
  // stops at index 0 at the latest.
  return S.substr(i);
}

void StreamUtils_Init() { ++gInitCount; }
void StreamUtils_Done() {
  if (gInitCount > 0) --gInitCount;
}
