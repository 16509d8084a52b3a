// Fixtures of the log tests: file contents, a stream that
// behaves like a disk with room for a given number of bytes, and the
// platform's error codes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "tests/common/TempFolder.h"

std::filesystem::path PathOf(const std::string& aUtf8);
std::string ReadAll(const std::string& aName);
// The lines of a file, split at CR LF (the last, unterminated piece too).
std::vector<std::string> SplitLines(const std::string& aText);

// A memory "disk" with room for FRoom bytes: a write reaching past it takes
// what fits and returns that count; the next one raises EOSError(FCode), or
// with FCode 0 returns 0 (a refusal without an error).
class TFullDiskStream : public TStream {
 public:
  TFullDiskStream(int64_t aRoom, uint32_t aCode, std::string aInitial = std::string())
      : FRoom(aRoom), FCode(aCode), FData(std::move(aInitial)), FPos(static_cast<int64_t>(FData.size())) {}
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  // Shared view of the bytes, readable after the writer has taken the stream.
  std::shared_ptr<std::string> Data() const { return FView; }

  int64_t FRoom;
  uint32_t FCode;

 private:
  std::string FData;
  int64_t FPos;
  std::shared_ptr<std::string> FView = std::make_shared<std::string>();
  void Publish() { *FView = FData; }
};

// The codes the log writer takes for a full disk, and one it does not.
std::vector<uint32_t> DiskFullCodes();
uint32_t AccessDeniedCode();
// The platform's name of the device that is always full.
std::string FullDeviceName();
// Holds an existing file open (Windows only; POSIX has no share modes):
// for reading with no sharing, or with aAllowRead as a writer that lets
// others read.
class TExclusiveHold {
 public:
  explicit TExclusiveHold(const std::string& aName, bool aAllowRead = false);
  ~TExclusiveHold();
  void Release();

 private:
  intptr_t FHandle;
};
