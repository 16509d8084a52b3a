/*
 * Gathers small reads and writes in one buffer that serves a single direction at a time. While
 * writing, the handle stands at FBufStart; while reading, it stands at FBufStart + FBufLen, ahead
 * of the caller. Each change of direction has to settle that first: Read writes out pending bytes,
 * and Write drops the read-ahead.
 */
#include "classlib/BufferedFileStream.h"

#include <algorithm>
#include <cstring>

// The buffer holds at least one byte, since with none the loop in Write could not advance.
TBufferedFileStream::TBufferedFileStream(const std::string& fileName, uint16_t mode, int32_t bufferSize)
    : TFileStream(fileName, mode), FBuffer(static_cast<size_t>(std::max<int32_t>(bufferSize, 1))) {
  int64_t pos = FileSeek(FHandle, 0, 1);
  FBufStart = pos < 0 ? 0 : pos;
}

TBufferedFileStream::~TBufferedFileStream() {
  try {
    FlushBuffer();
  } catch (...) {
    // Lost bytes cannot be reported from here; FlushBuffer reports them.
  }
}

void TBufferedFileStream::FlushBuffer() {
  if (!FWriting || FBufLen == 0) return;
  int32_t done = 0;
  while (done < FBufLen) {
    int32_t n = FileWrite(FHandle, FBuffer.data() + done, FBufLen - done);
    if (n <= 0) {
      // The code is fetched at once, before another call can replace it. Emptying the buffer
      // before raising keeps the destructor from writing the same bytes again.
      uint32_t code = n < 0 ? GetLastOSError() : 0;
      FBufStart += done;
      FBufLen = 0;
      if (n < 0) RaiseLastOSError(code);
      throw EWriteError(SWriteError);
    }
    done += n;
  }
  FBufStart += done;
  FBufLen = 0;
}

void TBufferedFileStream::Close() {
  try {
    FlushBuffer();
  } catch (...) {
    try {
      TFileStream::Close();
    } catch (...) {
      // The lost bytes are the failure to report.
    }
    throw;
  }
  TFileStream::Close();
}

void TBufferedFileStream::DropReadAhead() {
  if (FWriting) return;
  int64_t pos = FBufStart + FBufPos;
  // With 100 bytes read ahead from offset 0 and 30 handed out, the handle goes back from 100 to
  // 30.
  if (FBufLen != FBufPos && FileSeek(FHandle, pos, 0) < 0) RaiseLastOSError();
  FBufStart = pos;
  FBufLen = 0;
  FBufPos = 0;
}

int32_t TBufferedFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (FWriting) {
    FlushBuffer();
    FWriting = false;
    FBufLen = 0;
    FBufPos = 0;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t got = 0;
  while (got < count) {
    if (FBufPos == FBufLen) {
      FBufStart += FBufLen;
      FBufLen = 0;
      FBufPos = 0;
      int32_t n = FileRead(FHandle, FBuffer.data(), static_cast<int32_t>(FBuffer.size()));
      if (n < 0) RaiseLastOSError();
      if (n == 0) break;
      FBufLen = n;
    }
    int32_t k = std::min(count - got, FBufLen - FBufPos);
    std::memcpy(out + got, FBuffer.data() + FBufPos, static_cast<size_t>(k));
    FBufPos += k;
    got += k;
  }
  return got;
}

int32_t TBufferedFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (!FWriting) {
    DropReadAhead();
    FWriting = true;
  }
  auto* in = static_cast<const uint8_t*>(buffer);
  const int32_t size = static_cast<int32_t>(FBuffer.size());
  int32_t done = 0;
  while (done < count) {
    // A full buffer is written out only when more bytes arrive, so a Write that just fills it
    // leaves everything pending.
    if (FBufLen == size) FlushBuffer();
    int32_t k = std::min(count - done, size - FBufLen);
    std::memcpy(FBuffer.data() + FBufLen, in + done, static_cast<size_t>(k));
    FBufLen += k;
    done += k;
  }
  return count;
}

int64_t TBufferedFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t logical = FBufStart + (FWriting ? FBufLen : FBufPos);
  if (origin == TSeekOrigin::soCurrent && offset == 0) return logical;
  FlushBuffer();
  int64_t target;
  int method;
  // A relative move is worked out from the logical position and made absolute, because the handle
  // may be ahead by the unread bytes.
  if (origin == TSeekOrigin::soCurrent) {
    target = logical + offset;
    method = 0;
  } else {
    target = offset;
    method = origin == TSeekOrigin::soEnd ? 2 : 0;
  }
  int64_t r = FileSeek(FHandle, target, method);
  if (r < 0) RaiseLastOSError();
  FBufStart = r;
  FBufLen = 0;
  FBufPos = 0;
  return r;
}

void TBufferedFileStream::SetSize(int64_t newSize) {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  // This seek also writes out pending bytes, so they are in the file before it is cut.
  Seek(newSize, TSeekOrigin::soBeginning);
  if (!FileTruncate(FHandle)) RaiseLastOSError();
  Seek(std::min(pos, newSize), TSeekOrigin::soBeginning);
}
