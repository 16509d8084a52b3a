/*
 * Implements the stream classes over two kinds of storage: system file handles and a byte vector.
 * The base class builds its whole-buffer and copying helpers on the virtual Read, Write and Seek.
 * Handle streams turn a negative result from the file functions into an exception, and TFileStream
 * adds the file name to read errors. Reads and closes pass through two replaceable function
 * pointers at the end, so a replacement affects every handle stream that uses them.
 */
#include "classlib/Classes.h"

#include <algorithm>
#include <cstring>

#include "classlib/FileCalls.h"

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be set"); }

int32_t TStream::ReadAt(int64_t, void*, int32_t) { throw EStreamError("Stream cannot be read at an offset"); }

// Finds the size by moving to the end and back. On a buffered file stream with pending bytes this
// writes them out.
int64_t TStream::Size() {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count <= 0) return;
  int32_t got = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (got < count) {
    int32_t n = Read(p + got, count - got);
    // Reaching the end early raises, though the bytes read so far are already in the buffer and
    // the position has moved past them.
    if (n <= 0) throw EReadError(SReadError);
    got += n;
  }
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count <= 0) return;
  int32_t done = 0;
  auto* p = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    int32_t n = Write(p + done, count - done);
    if (n <= 0) throw EWriteError(SWriteError);
    done += n;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 means the whole source from its start, not nothing. Any other count copies from
  // the source's current position, and a negative one copies nothing.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  int64_t total = 0;
  // The buffer is at most 1 MiB, so 2.5 MiB goes over in pieces of 1, 1 and 0.5 MiB.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 1), 0x100000)));
  while (count > 0) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(buf.size())));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
    total += n;
  }
  return total;
}

namespace {
// Loops over short reads: only a read of 0 bytes is the end of the file.
// aRead(at, count) reads at aBuffer + at, the bytes got so far.
template <class TRead>
int32_t ReadWhole(void* aBuffer, int32_t aCount, TRead aRead) {
  if (aCount <= 0) return 0;
  int32_t got = 0;
  auto* p = static_cast<uint8_t*>(aBuffer);
  while (got < aCount) {
    // The callback gets the target address, the bytes got so far and the bytes still wanted. Read
    // ignores the middle one because the handle moves by itself; ReadAt needs it to advance its
    // offset.
    int32_t n = aRead(p + got, got, aCount - got);
    if (n < 0) RaiseLastOSError();
    if (n == 0) break;
    got += n;
  }
  return got;
}
}  // namespace

int32_t THandleStream::Read(void* buffer, int32_t count) {
  return ReadWhole(buffer, count, [&](void* to, int32_t, int32_t n) { return FileRead(FHandle, to, n); });
}

bool THandleStream::CanReadAt() { return FileCanReadAt(FHandle); }

int32_t THandleStream::ReadAt(int64_t offset, void* buffer, int32_t count) {
  // If a read of 100 bytes at offset 1000 brings only 60, the next asks for 40 at 1060.
  return ReadWhole(buffer, count,
                   [&](void* to, int32_t got, int32_t n) { return FileReadAt(FHandle, offset + got, to, n); });
}

// May write fewer bytes than asked and returns how many; WriteBuffer repeats the call until all
// are written.
int32_t THandleStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int32_t n = FileWrite(FHandle, buffer, count);
  if (n < 0) RaiseLastOSError();
  return n;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  // The origin goes through as its number, so the enum's values have to match the methods FileSeek
  // takes.
  int64_t r = FileSeek(FHandle, offset, static_cast<int>(origin));
  if (r < 0) RaiseLastOSError();
  return r;
}

void THandleStream::SetSize(int64_t newSize) {
  // The file is cut or extended at the handle's position, which therefore stays at the new size
  // afterwards.
  Seek(newSize, TSeekOrigin::soBeginning);
  if (!FileTruncate(FHandle)) RaiseLastOSError();
}

std::string CannotCreateText(const std::string& fileName, const std::string& aReason) {
  return Format("Cannot create file \"%s\". %s", fileName.c_str(), aReason.c_str());
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode, uint32_t rights)
    : THandleStream(INVALID_HANDLE_VALUE_T), FFileName(fileName) {
  if ((mode & fmCreate) == fmCreate) {
    FHandle = FileCreate(fileName, mode & 0x00FF, rights);
    if (FHandle == INVALID_HANDLE_VALUE_T) {
      // The code is taken before any text is built, since the calls for that could change the last
      // error.
      uint32_t code = GetLastOSError();
      throw EFCreateError(CannotCreateText(fileName, SysErrorMessage(code)));
    }
  } else {
    FHandle = FileOpen(fileName, mode);
    if (FHandle == INVALID_HANDLE_VALUE_T) {
      uint32_t code = GetLastOSError();
      throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName.c_str(), SysErrorMessage(code).c_str()));
    }
  }
}

namespace {
// Which input failed, and that it was a read; the system's code stays.
[[noreturn]] void RaiseReadError(const std::string& aFileName, const EOSError& e) {
  throw EOSError(e.ErrorCode, Format("Cannot read file \"%s\": %s", aFileName.c_str(), e.what()));
}
}  // namespace

int32_t TFileStream::Read(void* buffer, int32_t count) {
  try {
    return THandleStream::Read(buffer, count);
  } catch (const EOSError& e) {
    RaiseReadError(FFileName, e);
  }
}

int32_t TFileStream::ReadAt(int64_t offset, void* buffer, int32_t count) {
  try {
    return THandleStream::ReadAt(offset, buffer, count);
  } catch (const EOSError& e) {
    RaiseReadError(FFileName, e);
  }
}

TFileStream::~TFileStream() {
  if (FHandle != INVALID_HANDLE_VALUE_T) FileClose(FHandle);
}

void TFileStream::Close() {
  if (FHandle == INVALID_HANDLE_VALUE_T) return;
  THandle h = FHandle;
  // Cleared before the close, so that the destructor does not close the handle a second time even
  // when this raises. The system may have given that number to another file by then.
  FHandle = INVALID_HANDLE_VALUE_T;
  if (!FileClose(h)) RaiseLastOSError();
}

int32_t TCustomMemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int64_t size = static_cast<int64_t>(FData.size());
  // Seek allows positions past the end; reading there gives 0 bytes.
  if (FPosition >= size) return 0;
  int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size - FPosition));
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = static_cast<int64_t>(FData.size()) + offset; break;
  }
  if (FPosition < 0) FPosition = 0;
  return FPosition;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || FPosition < 0) return 0;
  int64_t end = FPosition + count;
  // Writing past the end fills the gap with zeros: with 10 bytes held and the position at 15,
  // writing 5 makes 20 bytes, of which 10 to 14 are zero.
  if (end > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

void TMemoryStream::SetSize(int64_t newSize) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
  if (FPosition > newSize) FPosition = newSize;
}

TStringStream::TStringStream(const std::string& data) { FData.assign(data.begin(), data.end()); }

namespace {
TFileReadCall GReadCall = file_calls::SystemRead;
TFileCloseCall GCloseCall = file_calls::SystemClose;

// Returns the former call so that the caller can put it back later; a null call restores the
// system's own.
template <class TCall>
TCall Replace(TCall& aSlot, TCall aCall, TCall aSystem) {
  TCall old = aSlot;
  aSlot = aCall ? aCall : aSystem;
  return old;
}
}  // namespace

// An offset of -1 stands for the handle's current position, so a replacement call has to handle
// both this and the real offsets from FileReadAt.
int32_t FileRead(THandle h, void* buffer, int32_t count) { return GReadCall(h, -1, buffer, count); }

int32_t FileReadAt(THandle h, int64_t offset, void* buffer, int32_t count) {
  return GReadCall(h, offset, buffer, count);
}

TFileReadCall SetFileReadCall(TFileReadCall aCall) { return Replace(GReadCall, aCall, file_calls::SystemRead); }

TFileCloseCall SetFileCloseCall(TFileCloseCall aCall) { return Replace(GCloseCall, aCall, file_calls::SystemClose); }

// Closing the invalid handle counts as success and never reaches the replaceable call.
bool FileClose(THandle h) { return h == INVALID_HANDLE_VALUE_T || GCloseCall(h); }
