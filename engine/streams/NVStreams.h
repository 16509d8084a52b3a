// The stream interfaces of the NV library and the filter base classes.
//
// Conventions: objects are held by std::shared_ptr (the reference count);
// free functions and checksum inputs that only use a stream for the length
// of the call take a raw pointer (nullptr is "nil"); objects that keep a
// stream take a shared_ptr.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/Variants.h"
#include "engine/streams/NVGenUtil.h"

class IInputStream;
class IOutputStream;
using IInputStreamPtr = std::shared_ptr<IInputStream>;
using IOutputStreamPtr = std::shared_ptr<IOutputStream>;
using IInputStreamArray = std::vector<IInputStreamPtr>;
using IOutputStreamArray = std::vector<IOutputStreamPtr>;

class IInputStream : public virtual IInterface {
 public:
  virtual int32_t ReadBytes(void* Buffer, int32_t Count, bool ReadFully) = 0;
  virtual void ReadBuffer(void* Buffer, int32_t Count) = 0;
  virtual int64_t Skip(int64_t Count) = 0;
  virtual std::string ReadString(int32_t Count) = 0;
  virtual bool Closed() = 0;
  virtual void Close() = 0;
  virtual void CloseSelf() = 0;
  virtual bool ReadWillNotBlock() = 0;
  virtual IInputStreamArray SourceStreams() = 0;
};

class IFixedInputStream : public virtual IInputStream {
 public:
  virtual int64_t Size() = 0;
  virtual int64_t Position() = 0;
};

class IRandomInputStream : public virtual IFixedInputStream {
 public:
  virtual void SetPosition(int64_t Position) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
};
using IFixedInputStreamPtr = std::shared_ptr<IFixedInputStream>;
using IRandomInputStreamPtr = std::shared_ptr<IRandomInputStream>;

class IOutputStream : public virtual IInterface {
 public:
  virtual void Write(const void* Buffer, int32_t Count) = 0;
  virtual void Flush() = 0;
  virtual void FlushSelf() = 0;
  virtual int64_t CopyFrom(IInputStream* Source, int64_t Count) = 0;
  virtual void WriteString(const std::u16string& Text) = 0;
  virtual bool Closed() = 0;
  virtual void Close() = 0;
  virtual void CloseSelf() = 0;
  virtual IOutputStreamArray DestinationStreams() = 0;
};

// Base of every input filter: keeps the wrapped stream alive and forwards
// to it. Descendants override the virtual operations; one that overrides
// CloseSelf calls it from its own destructor when still open (a base
// destructor can only run its own).
class TFilterInStream : public virtual IInputStream {
 public:
  explicit TFilterInStream(IInputStreamPtr WrappedStream);
  ~TFilterInStream() override;

  int32_t ReadBytes(void* Buffer, int32_t Count, bool ReadFully) override;
  void ReadBuffer(void* Buffer, int32_t Count) override;
  int64_t Skip(int64_t Count) override;
  std::string ReadString(int32_t Count) override;
  bool Closed() override;
  void Close() override;
  void CloseSelf() override;
  bool ReadWillNotBlock() override;
  IInputStreamArray SourceStreams() override;
  virtual IInputStreamPtr FilteredStream();

 protected:
  IInputStreamPtr FStream;
  bool FClosed = false;
};

// Base of every output filter: keeps the wrapped stream alive and forwards
// to it. A descendant that overrides CloseSelf calls it from its own
// destructor when still open (a base destructor can only run its own).
class TFilterOutStream : public virtual IOutputStream {
 public:
  explicit TFilterOutStream(IOutputStreamPtr WrappedStream);
  ~TFilterOutStream() override;

  void Write(const void* Buffer, int32_t Count) override;
  void Flush() override;
  void FlushSelf() override;
  int64_t CopyFrom(IInputStream* Source, int64_t Count) override;
  void WriteString(const std::u16string& Text) override;
  bool Closed() override;
  void Close() override;
  void CloseSelf() override;
  IOutputStreamArray DestinationStreams() override;
  virtual IOutputStreamPtr FilteredStream();

 protected:
  IOutputStreamPtr FStream;
  bool FClosed = false;
};

// Adapters over class-library streams.
IInputStreamPtr NewInputStream(TStream* Stream, bool Owns);
IRandomInputStreamPtr NewRandomInputStream(TStream* Stream, bool Owns);

int64_t StreamSkip(TStream* Stream, int64_t Count);
int64_t StreamSkip(IInputStream* Stream, int64_t Count);
int64_t CopyStream(IInputStream* Source, IOutputStream* Dest, int64_t Count, bool ReadFully = false);

// ---------------------------------------------------------------------------
// Buffered input and print streams.

// A set of 8-bit character codes.
using TByteSet = std::bitset<256>;

class IBufInStream : public virtual IInputStream {
 public:
  virtual int64_t Available() = 0;
  virtual bool Eof() = 0;
  // The next byte as a character of that code (0..255), not consumed; false
  // (NextChar unchanged) at the end of the data.
  virtual bool Peek(char16_t& NextChar) = 0;
  // Bytes up to and including the first stop byte, each as the character of
  // that code (0..255), as UTF-8 text.
  virtual std::string ReadUntil(const TByteSet& StopChars) = 0;
  // A line without its LF, CR or CR LF; empty at the end of the data.
  virtual std::string Readln() = 0;
};
using IBufInStreamPtr = std::shared_ptr<IBufInStream>;

enum TReadBuffMode : uint8_t { rmAvailable = 0, rmAll = 1 };

// The read buffer of TBufInStream: allocated once at full capacity.
class TInStreamBuf {
 public:
  explicit TInStreamBuf(int32_t BufSize);
  int32_t ReadBytes(IInputStream* Stream, void* Buffer, int32_t Count, TReadBuffMode ReadMode);
  int64_t Skip(IInputStream* Stream, int64_t Count);
  int64_t Available(IInputStream* Stream);
  bool Eof(IInputStream* Stream) { return Available(Stream) == 0; }
  bool Peek(IInputStream* Stream, char16_t& NextChar);
  bool ReadWillNotBlock() const { return FSize > 0; }
  void ClearBuffer() {
    FSize = 0;
    FPos = 0;
  }
  int32_t BufSize() const { return FMaxBufSize; }

 private:
  void Consume(int64_t n);
  std::unique_ptr<uint8_t[]> FBuffer;
  int32_t FMaxBufSize;
  int64_t FSize = 0;  // buffered bytes not yet consumed
  int64_t FPos = 0;   // offset of the next of them
};

class TBufInStream : public TFilterInStream, public virtual IBufInStream {
 public:
  TBufInStream(IInputStreamPtr Stream, int32_t BufSize);
  ~TBufInStream() override;

  int32_t ReadBytes(void* Buffer, int32_t Count, bool ReadFully) override;
  int64_t Skip(int64_t Count) override;
  void Close() override;
  void CloseSelf() override;
  bool ReadWillNotBlock() override;

  int64_t Available() override;
  bool Eof() override;
  bool Peek(char16_t& NextChar) override;
  std::string ReadUntil(const TByteSet& StopChars) override;
  std::string Readln() override;

 private:
  TInStreamBuf FBuffer;
};

std::string ReadUntil(IBufInStream* S, const TByteSet& StopChars);
std::string Readln(IBufInStream* S);

enum TTextLineBreakStyle : uint8_t { tlbsLF = 0, tlbsCRLF = 1 };
// The run time's default: CRLF on Windows, LF elsewhere.
TTextLineBreakStyle DefaultTextLineBreakStyle();

// Texts are written as UTF-16LE code units, each print call as one Write of
// the wrapped stream.
class IPrintStream : public virtual IOutputStream {
 public:
  virtual void Print(const std::string& Text) = 0;
  virtual void Print(const char* Text) = 0;
  virtual void Print(char16_t Ch) = 0;
  virtual void Print(int64_t Value) = 0;
  virtual void Print(int32_t Value) = 0;
  virtual void Print(double Value) = 0;
  virtual void Print(TCurrency Value) = 0;
  virtual void Print(bool Value) = 0;
  virtual void PrintDateTime(TDateTime Value) = 0;
  virtual void PrintDateTime(TDateTime Value, const std::string& Pattern) = 0;
  virtual void Print(const TVariant& Value) = 0;
  virtual void Printf(const char* Pattern, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      = 0;
  virtual void Println() = 0;
  virtual void Println(const std::string& Text) = 0;
  virtual void Println(const char* Text) = 0;
  virtual void Println(char16_t Ch) = 0;
  virtual void Println(int64_t Value) = 0;
  virtual void Println(int32_t Value) = 0;
  virtual void Println(double Value) = 0;
  virtual void Println(TCurrency Value) = 0;
  virtual void Println(bool Value) = 0;
  virtual void PrintlnDateTime(TDateTime Value) = 0;
  virtual void PrintlnDateTime(TDateTime Value, const std::string& Pattern) = 0;
  virtual void Println(const TVariant& Value) = 0;
  virtual void Printfln(const char* Pattern, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      = 0;
  virtual TTextLineBreakStyle LineBreakStyle() = 0;
  virtual void SetLineBreakStyle(TTextLineBreakStyle Style) = 0;
};
using IPrintStreamPtr = std::shared_ptr<IPrintStream>;

class TPrintStream : public TFilterOutStream, public virtual IPrintStream {
 public:
  explicit TPrintStream(IOutputStreamPtr Stream);

  void Print(const std::string& Text) override;
  void Print(const char* Text) override;
  void Print(char16_t Ch) override;
  void Print(int64_t Value) override;
  void Print(int32_t Value) override;
  void Print(double Value) override;
  void Print(TCurrency Value) override;
  void Print(bool Value) override;
  void PrintDateTime(TDateTime Value) override;
  void PrintDateTime(TDateTime Value, const std::string& Pattern) override;
  void Print(const TVariant& Value) override;
  void Printf(const char* Pattern, ...) override;
  void Println() override;
  void Println(const std::string& Text) override;
  void Println(const char* Text) override;
  void Println(char16_t Ch) override;
  void Println(int64_t Value) override;
  void Println(int32_t Value) override;
  void Println(double Value) override;
  void Println(TCurrency Value) override;
  void Println(bool Value) override;
  void PrintlnDateTime(TDateTime Value) override;
  void PrintlnDateTime(TDateTime Value, const std::string& Pattern) override;
  void Println(const TVariant& Value) override;
  void Printfln(const char* Pattern, ...) override;
  TTextLineBreakStyle LineBreakStyle() override { return FLineBreakStyle; }
  void SetLineBreakStyle(TTextLineBreakStyle Style) override;

 private:
  void Emit(const std::u16string& Text, bool NewLine);
  void Emit(const std::string& Text, bool NewLine);
  TTextLineBreakStyle FLineBreakStyle = tlbsCRLF;
  std::u16string FNewLine;
};

IBufInStreamPtr NewBufInStream(IInputStreamPtr Stream, int32_t BufSize);
IPrintStreamPtr NewPrintStream(IOutputStreamPtr Stream);

// ---------------------------------------------------------------------------
// Handle streams: a Windows handle or, on POSIX, a file descriptor.

// A small set over an enumeration (bit i stands for the member of value i).
template <typename E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> members) {
    for (E m : members) FBits |= uint64_t(1) << static_cast<unsigned>(m);
  }
  constexpr bool Contains(E m) const { return (FBits >> static_cast<unsigned>(m)) & 1; }
  constexpr uint64_t Bits() const { return FBits; }
  static constexpr TEnumSet FromBits(uint64_t bits) {
    TEnumSet s;
    s.FBits = bits;
    return s;
  }

 private:
  uint64_t FBits = 0;
};

enum TFileAccessLevel : uint8_t { faQuery, faRead, faWrite, faReadWrite, faExecute, faAll };
enum TFileShareFlag : uint8_t { fsNone, fsRead, fsWrite, fsReadWrite, fsDelete };
enum TFileDistrib : uint8_t { fdCreateNew, fdCreateAlways, fdOpenExisting, fdOpenAlways, fdTruncateExisting };
enum TFileFlag : uint8_t {
  ffNormal, ffArchive, ffCompressed, ffHidden, ffOffLine, ffReadOnly, ffSystem, ffTemporary,
  ffWriteThrough, ffOverlapped, ffNoBuffering, ffRandomAccess, ffSequentialScan, ffDeleteOnClose,
  ffBackupSemantics, ffPosixSemantics
};
using TFileAccess = TEnumSet<TFileAccessLevel>;
using TFileShare = TEnumSet<TFileShareFlag>;
using TFileFlags = TEnumSet<TFileFlag>;

// The CreateFileW words of the open sets; a member outside its list raises
// Exception ("Invalid file access level" and so on).
uint32_t FileAccessBits(TFileAccess Access);
uint32_t FileShareBits(TFileShare Share);
uint32_t FileDistribValue(TFileDistrib Distrib);
uint32_t FileFlagBits(TFileFlags Flags);

class IHandleInputStream : public virtual IInputStream {
 public:
  virtual THandle Handle() = 0;
  virtual bool Owns() = 0;
  virtual void SetOwns(bool Value) = 0;
};
class IHandleOutputStream : public virtual IOutputStream {
 public:
  virtual THandle Handle() = 0;
  virtual bool Owns() = 0;
  virtual void SetOwns(bool Value) = 0;
};
using IHandleInputStreamPtr = std::shared_ptr<IHandleInputStream>;
using IHandleOutputStreamPtr = std::shared_ptr<IHandleOutputStream>;

// Unbuffered: each read step and each write is one system call. A negative
// handle marks a closed stream.
class TSafeHandleStream {
 public:
  TSafeHandleStream(THandle AHandle, bool Owns);
  TSafeHandleStream(const std::string& FileName, uint16_t Mode);
  TSafeHandleStream(const std::string& FileName, uint16_t Mode, uint32_t Rights);
  TSafeHandleStream(const std::string& FileName, TFileAccess Access, TFileShare Share, TFileDistrib Distrib,
                    TFileFlags Flags, void* Security);
  virtual ~TSafeHandleStream();
  TSafeHandleStream(const TSafeHandleStream&) = delete;
  TSafeHandleStream& operator=(const TSafeHandleStream&) = delete;

  virtual void WriteChecked(const void* Buffer, int32_t Count);
  virtual void Flush();
  virtual void FlushSelf();
  virtual void SetSize(int64_t NewSize);

  bool Closed() const { return FHandle < 0; }
  void CloseSelf();
  THandle Handle() const { return FHandle; }
  bool Owns() const { return FOwns; }
  void SetOwns(bool Value) { FOwns = Value; }
  bool IsFile() const { return FIsFile; }
  bool IsConsole() const { return FIsConsole; }
  bool EofSeen() const { return FEof; }

  int64_t Seek(int64_t Offset, TSeekOrigin Origin);
  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  int64_t Size();
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }

 protected:
  int32_t ReadHandle(void* Buffer, int32_t Count, bool ReadFully);
  int64_t SkipHandle(int64_t Count);

  THandle FHandle = INVALID_HANDLE_VALUE_T;
  bool FOwns = false;
  bool FIsFile = false;
  bool FIsConsole = false;
  bool FEof = false;
};

class TSafeHandleStream_I : public TSafeHandleStream, public virtual IHandleInputStream {
 public:
  using TSafeHandleStream::TSafeHandleStream;

  int32_t ReadBytes(void* Buffer, int32_t Count, bool ReadFully) override;
  void ReadBuffer(void* Buffer, int32_t Count) override;
  int64_t Skip(int64_t Count) override;
  std::string ReadString(int32_t Count) override;
  bool Closed() override { return TSafeHandleStream::Closed(); }
  void Close() override { TSafeHandleStream::CloseSelf(); }
  void CloseSelf() override { TSafeHandleStream::CloseSelf(); }
  bool ReadWillNotBlock() override { return TSafeHandleStream::Closed(); }
  IInputStreamArray SourceStreams() override { return {}; }
  THandle Handle() override { return FHandle; }
  bool Owns() override { return FOwns; }
  void SetOwns(bool Value) override { FOwns = Value; }
};

class TSafeHandleStream_O : public TSafeHandleStream, public virtual IHandleOutputStream {
 public:
  using TSafeHandleStream::TSafeHandleStream;
  // StartAtEnd: positioned at the end of the file, so that writes append.
  TSafeHandleStream_O(const std::string& FileName, uint16_t Mode, bool StartAtEnd);
  TSafeHandleStream_O(const std::string& FileName, TFileAccess Access, TFileShare Share, TFileDistrib Distrib,
                      TFileFlags Flags, void* Security, bool StartAtEnd);

  void Write(const void* Buffer, int32_t Count) override { WriteChecked(Buffer, Count); }
  void Flush() override { FlushSelf(); }
  void FlushSelf() override;
  int64_t CopyFrom(IInputStream* Source, int64_t Count) override;
  void WriteString(const std::u16string& Text) override;
  bool Closed() override { return TSafeHandleStream::Closed(); }
  void Close() override { TSafeHandleStream::CloseSelf(); }
  void CloseSelf() override { TSafeHandleStream::CloseSelf(); }
  IOutputStreamArray DestinationStreams() override { return {}; }
  THandle Handle() override { return FHandle; }
  bool Owns() override { return FOwns; }
  void SetOwns(bool Value) override { FOwns = Value; }
};

enum TWhichStdFile : uint8_t { wsfStdOut = 0, wsfStdErr = 1 };

// Flushes the run time's own buffered standard output (or error) before each
// write, so text printed there earlier comes out first.
class TStdFlushingStream : public TFilterOutStream {
 public:
  TStdFlushingStream(IOutputStreamPtr WrappedStream, TWhichStdFile WhichStdFile);
  void Write(const void* Buffer, int32_t Count) override;
  void FlushSelf() override;

 private:
  TWhichStdFile FWhichStdFile;
};

IHandleInputStreamPtr NewHandleInputStream(THandle AHandle, bool Owns);
IHandleOutputStreamPtr NewHandleOutputStream(THandle AHandle, bool Owns);
IOutputStreamPtr NewStdFlushingStream(IOutputStreamPtr WrappedStream, TWhichStdFile WhichStdFile);

// The process's standard streams, made by NVStreams_Init (not owning the
// standard handles) and released by NVStreams_Done.
extern IBufInStreamPtr StdInStream;
extern IPrintStreamPtr StdOutStream;
extern IPrintStreamPtr StdErrStream;

void NVStreams_Init();
void NVStreams_Done();
