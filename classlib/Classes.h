// The class-library stream roles: TStream and its file, handle and memory
// streams. Platform code for the handle streams lives in Classes_win.cpp and
// Classes_posix.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Open modes of the file stream, with their usual values (a mode is one access
// value or'ed with one share value; fmCreate creates or truncates).
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

// A Windows HANDLE or a POSIX descriptor, held as a pointer-sized integer.
using THandle = intptr_t;
inline constexpr THandle INVALID_HANDLE_VALUE_T = -1;

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to count bytes. Returns fewer only at the end of the data; a
  // system error raises (it never looks like the end).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Write contract of the file streams (THandleStream, TFileStream; the
  // buffered file stream of classlib/BufferedFileStream.h keeps the same
  // outcomes but may report them from a later call):
  // - returns the bytes the system accepted: count, or fewer when it took
  //   only part (a disk that has just filled up); 0 for count <= 0, or when
  //   the system accepted nothing and reported no error;
  // - a system error raises EOSError whose ErrorCode is the system's code
  //   (GetLastError on Windows, errno elsewhere), so a caller can tell a full
  //   disk from other failures; bytes accepted before it stay written and the
  //   position is after them.
  // WriteBuffer turns any shortfall into an exception; callers that act on
  // a partial or refused write call Write.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int64_t newSize);
  // Reads at an offset, as Read does, without using the position, and may be
  // called from several threads at once; only where CanReadAt. On Windows
  // the handle's position moves with each such read: a caller that goes on
  // reading in turn sets the position first.
  virtual bool CanReadAt() { return false; }
  virtual int32_t ReadAt(int64_t offset, void* buffer, int32_t count);

  int64_t Size();
  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

  // Exact transfers: EReadError "Stream read error" / EWriteError
  // "Stream write error" unless every byte moves.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from source (count 0: all of source from position 0).
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over an open handle that it does not close.
class THandleStream : public TStream {
 public:
  explicit THandleStream(THandle handle) : FHandle(handle) {}
  THandle Handle() const { return FHandle; }
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  // Files and block devices (on Windows: disk files).
  bool CanReadAt() override;
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override;

 protected:
  THandle FHandle;
};

// The text of EFCreateError: Cannot create file "NAME". REASON
std::string CannotCreateText(const std::string& fileName, const std::string& aReason);

// A stream over a file opened by name with one of the fm* modes; closes its
// handle when freed. Raises EFOpenError / EFCreateError with the system text.
class TFileStream : public THandleStream {
 public:
  TFileStream(const std::string& fileName, uint16_t mode, uint32_t rights = 0);
  // Takes over a handle that is already open on fileName (closed when freed).
  TFileStream(THandle handle, const std::string& fileName) : THandleStream(handle), FFileName(fileName) {}
  ~TFileStream() override;
  const std::string& FileName() const { return FFileName; }
  // A failed read names the file: EOSError with the system's code and the
  // text Cannot read file "NAME": REASON.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override;
  // Closes the file now and reports the close as a write: a network or FUSE
  // file system may tell only here that bytes it took were lost. Raises
  // EOSError with the system's code and text; the handle is gone either
  // way, and a second call does nothing. Freeing the stream closes it
  // without a word.
  virtual void Close();

 protected:
  // Lets a subclass hand the handle to another owner before the destructor.
  void ForgetHandle() { FHandle = INVALID_HANDLE_VALUE_T; }

 private:
  std::string FFileName;
};

// Memory streams (the family the NV library treats as non-blocking and
// skips by seeking).
class TCustomMemoryStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  const uint8_t* Memory() const { return FData.data(); }
  uint8_t* Memory() { return FData.data(); }

 protected:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  int32_t Write(const void* buffer, int32_t count) override;
  void SetSize(int64_t newSize) override;
  void Clear() {
    FData.clear();
    FPosition = 0;
  }
};

class TStringStream : public TMemoryStream {
 public:
  explicit TStringStream(const std::string& data = std::string());
  std::string DataString() const { return std::string(FData.begin(), FData.end()); }
};

// Low-level file functions behind the handle streams (platform files).
// FileOpen/FileCreate return INVALID_HANDLE_VALUE_T on failure with the
// system error set. FileRead/FileWrite return -1 on failure.
THandle FileOpen(const std::string& fileName, uint32_t mode);
THandle FileCreate(const std::string& fileName, uint32_t mode, uint32_t rights);
int32_t FileRead(THandle h, void* buffer, int32_t count);
// At offset; on Windows the handle's position moves as it does for
// ReadFile with an offset, elsewhere it stays.
int32_t FileReadAt(THandle h, int64_t offset, void* buffer, int32_t count);
bool FileCanReadAt(THandle h);
int32_t FileWrite(THandle h, const void* buffer, int32_t count);
int64_t FileSeek(THandle h, int64_t offset, int origin);  // -1 on failure
bool FileTruncate(THandle h);                            // at the current position
// False, with the system error set, when the system reports a failure; the
// handle is gone either way.
bool FileClose(THandle h);

// The calls behind FileClose and behind FileRead and FileReadAt (aOffset
// below 0: at the handle's position), which a test replaces to make the
// system do what a network file system may: fail a close, or end reads
// early while the size stays. Each returns the call it replaces (nullptr
// puts the system's back).
using TFileCloseCall = bool (*)(THandle h);
TFileCloseCall SetFileCloseCall(TFileCloseCall aCall);
using TFileReadCall = int32_t (*)(THandle h, int64_t aOffset, void* aBuffer, int32_t aCount);
TFileReadCall SetFileReadCall(TFileReadCall aCall);
