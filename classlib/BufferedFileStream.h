// A file stream that gathers reads and writes in a buffer of its own, for
// callers that move many small pieces (log lines, records).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/Classes.h"

// Write contract (buffered): Write copies into the buffer and returns count.
// The bytes reach the system when the buffer fills, on FlushBuffer, Seek (other
// than asking the position), SetSize, Read and when the stream is freed. A
// failure while writing out raises from the call that wrote out, which may be
// a later Write than the one whose bytes were lost:
// - a system error raises EOSError whose ErrorCode is the system's code
//   (GetLastError on Windows, errno elsewhere);
// - a system that accepts nothing and reports no error raises EWriteError.
// Either way the bytes not written are dropped, and the position afterwards
// is the end of the bytes that did reach the file, so the caller can seek and
// go on. The destructor writes out what is left and closes the file, and
// swallows a failure (a destructor must not throw): call Close (or
// FlushBuffer) first to learn of it.
class TBufferedFileStream : public TFileStream {
 public:
  static constexpr int32_t kDefaultBufferSize = 65536;

  TBufferedFileStream(const std::string& fileName, uint16_t mode, int32_t bufferSize = kDefaultBufferSize);
  ~TBufferedFileStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  // Pending bytes live in the buffer, not in the file.
  bool CanReadAt() override { return false; }

  // Writes out the pending bytes; raises as described above.
  void FlushBuffer();
  // Writes out the pending bytes, then closes the file; raises what either
  // reports (the file is closed either way).
  void Close() override;

 private:
  // Drops read-ahead bytes and puts the handle at the logical position.
  void DropReadAhead();

  std::vector<uint8_t> FBuffer;
  int64_t FBufStart = 0;  // file offset of FBuffer[0]
  int32_t FBufLen = 0;    // pending bytes (writing) or bytes read ahead (reading)
  int32_t FBufPos = 0;    // reading: next byte to hand out
  bool FWriting = false;
};
