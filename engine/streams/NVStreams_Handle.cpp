// Handle streams over a Windows handle or a POSIX file descriptor, the
// flushing stream in front of the standard output, and the process's
// standard streams.
#include <algorithm>
#include <cstdio>

#include "engine/streams/NVHandleIO.h"
#include "engine/streams/NVStreams.h"
#include "engine/streams/NVStreamsInternal.h"

using nvstreams::kSkipBufferSize;
using nvstreams::RaiseClosed;

// --- open sets ---

uint32_t FileAccessBits(TFileAccess Access) {
  using namespace nvhandle::win;
  static const uint32_t kBits[] = {0, kGenericRead, kGenericWrite, kGenericRead | kGenericWrite, kGenericExecute,
                                   kGenericAll};
  uint32_t r = 0;
  for (unsigned i = 0; i < 64; ++i)
    if ((Access.Bits() >> i) & 1) {
      // The loop runs over all 64 bits rather than the table's six entries, so a stray high bit
      // raises here instead of being dropped.
      if (i >= std::size(kBits)) throw Exception("Invalid file access level");
      r |= kBits[i];
    }
  return r;
}

uint32_t FileShareBits(TFileShare Share) {
  using namespace nvhandle::win;
  static const uint32_t kBits[] = {0, kShareRead, kShareWrite, kShareRead | kShareWrite, kShareDelete};
  uint32_t r = 0;
  for (unsigned i = 0; i < 64; ++i)
    if ((Share.Bits() >> i) & 1) {
      // Entry 0 adds nothing to the mask, so a set holding just bit 0 asks for no sharing, as the
      // empty set does.
      if (i >= std::size(kBits)) throw Exception("Invalid file share mode");
      r |= kBits[i];
    }
  return r;
}

uint32_t FileDistribValue(TFileDistrib Distrib) {
  // The Win32 creation values start at 1 and the enumeration at 0, hence the added 1. The range
  // check comes first because the cast would let an out-of-range value through.
  if (Distrib > fdTruncateExisting) throw Exception("Invalid file creation distribution");
  return static_cast<uint32_t>(Distrib) + 1;
}

uint32_t FileFlagBits(TFileFlags Flags) {
  // The position in this table is the set's element number, so entries must keep the order of the
  // enumeration. Elements 1 and 3 give 0x20 | 0x2 = 0x22.
  static const uint32_t kBits[] = {0x80,        0x20,        0x800,       0x2,         0x1000,      0x1,
                                   0x4,         0x100,       0x80000000u, 0x40000000u, 0x20000000u, 0x10000000u,
                                   0x08000000u, 0x04000000u, 0x02000000u, 0x01000000u};
  uint32_t r = 0;
  for (unsigned i = 0; i < 64; ++i)
    if ((Flags.Bits() >> i) & 1) {
      if (i >= std::size(kBits)) throw Exception("Invalid file flag/attribute");
      r |= kBits[i];
    }
  return r;
}

// --- TSafeHandleStream ---

namespace {

// The class library's file stream, made to give up its handle.
class TExposedFileStream : public TFileStream {
 public:
  using TFileStream::TFileStream;
  THandle TakeHandle() {
    THandle h = FHandle;
    // Forgetting comes after the copy: from here the caller has the handle, and the destructor of
    // this stream must not close it.
    ForgetHandle();
    return h;
  }
};

constexpr int32_t kConsoleEof = 26;  // Ctrl+Z

}  // namespace

TSafeHandleStream::TSafeHandleStream(THandle AHandle, bool Owns)
    : FHandle(AHandle), FOwns(Owns), FIsFile(false), FIsConsole(AHandle >= 0 && IsConsoleHandle(AHandle)) {}

TSafeHandleStream::TSafeHandleStream(const std::string& FileName, uint16_t Mode)
    : TSafeHandleStream(FileName, Mode, 0u) {}

TSafeHandleStream::TSafeHandleStream(const std::string& FileName, uint16_t Mode, uint32_t Rights) {
  // The class library's stream does the opening and raises on failure, before any field here is
  // set. It is destroyed at the end of this constructor, by which time it has given up the handle.
  TExposedFileStream fs(FileName, Mode, Rights);
  FHandle = fs.TakeHandle();
  FOwns = true;
  FIsFile = true;
  FIsConsole = false;
}

TSafeHandleStream::TSafeHandleStream(const std::string& FileName, TFileAccess Access, TFileShare Share,
                                     TFileDistrib Distrib, TFileFlags Flags, void* Security) {
  // The four sets are checked and converted before the file is touched, so an invalid value raises
  // with nothing opened or created.
  uint32_t access = FileAccessBits(Access), share = FileShareBits(Share);
  uint32_t distrib = FileDistribValue(Distrib), flags = FileFlagBits(Flags);
  THandle h = nvhandle::CreateNamed(FileName, access, share, distrib, flags, Security);
  OSCheckFmt(h != INVALID_HANDLE_VALUE_T, "NVStreams.TSafeHandleStream.Create: Unable to create file \"%s\"",
             FileName.c_str());
  FHandle = h;
  FOwns = true;
  FIsFile = true;
  FIsConsole = IsConsoleHandle(h);
}

TSafeHandleStream::~TSafeHandleStream() {
  // The result of closing is ignored because a destructor must not raise. Callers who need to
  // learn of a failed close use CloseSelf.
  if (FOwns && FHandle >= 0) nvhandle::Close(FHandle);
}

void TSafeHandleStream::CloseSelf() {
  if (!FOwns) throw ENVValidation("NVStreams: unable to close stream");
  if (FHandle >= 0) {
    THandle h = FHandle;
    // The field is invalidated before the close, so if the close fails and raises, the stream
    // already counts as closed and the destructor does not close the same handle again.
    FHandle = INVALID_HANDLE_VALUE_T;
    OSCheck(nvhandle::Close(h));
  }
}

int64_t TSafeHandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (Closed()) RaiseClosed();
  if (FIsConsole) throw ENVValidation("NVStreams.TSafeHandleStream.Seek: cannot seek on the console");
  int64_t r = nvhandle::Seek(FHandle, Offset, Origin);
  OSCheck(r >= 0);
  return r;
}

int64_t TSafeHandleStream::Size() {
  // The size is found by moving to the end and back, so the position changes for a moment and
  // nothing else may use the handle meanwhile. A closed stream or a console raises in the first
  // Seek.
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

void TSafeHandleStream::SetSize(int64_t NewSize) {
  if (Closed()) RaiseClosed();
  if (FIsConsole) throw ENVValidation("NVStreams.TSafeHandleStream.SetSize: cannot set the size of the console");
  int64_t old = Seek(0, TSeekOrigin::soCurrent);
  // The end of the file is set at the current position, so the position has to move first. On
  // success it stays at NewSize.
  Seek(NewSize, TSeekOrigin::soBeginning);
  if (!nvhandle::SetEndOfFile(FHandle)) {
    // The error code is saved before the position is restored, as that call may replace it. The
    // restoring seek is the unchecked one, so its own failure cannot hide the first error.
    uint32_t code = GetLastOSError();
    nvhandle::Seek(FHandle, old, TSeekOrigin::soBeginning);
    RaiseLastOSError(code);
  }
}

void TSafeHandleStream::WriteChecked(const void* Buffer, int32_t Count) {
  if (Count < 0) throw ENVValidation("NVStreams.TSafeHandleStream.WriteChecked: parameter \"Count\" is negative");
  // An empty write returns before the closed check, so it succeeds on a closed stream too.
  if (Count == 0) return;
  if (Closed()) RaiseClosed();
  int32_t written = 0;
  OSCheck(nvhandle::Write(FHandle, Buffer, Count, written));
  // The system may report success for fewer bytes than asked; that is raised as a write error, not
  // retried.
  if (written < Count) throw EWriteError(SWriteError);
}

void TSafeHandleStream::Flush() { FlushSelf(); }

void TSafeHandleStream::FlushSelf() {
  if (Closed() || FIsConsole) return;
  OSCheck(nvhandle::Flush(FHandle));
}

// A system error raises unless bytes came in this call (they are returned;
// the next call meets the error again), so an error never looks like the end.
int32_t TSafeHandleStream::ReadHandle(void* Buffer, int32_t Count, bool ReadFully) {
  if (Count < 0)
    throw ENVValidation("NVStreams.TSafeHandleStream.ReadBytes: parameter \"Count\" cannot be negative");
  int32_t result = 0;
  // A closed stream reads as ended and returns 0, where Seek and WriteChecked raise. FEof is
  // sticky: once set, the handle is not read again.
  if (FEof || Count == 0 || Closed()) return 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  for (;;) {
    int32_t got = 0;
    nvhandle::TReadResult r = nvhandle::Read(FHandle, p + result, Count - result, got);
    if (r == nvhandle::TReadResult::BrokenPipe) {
      FEof = true;
      break;
    }
    if (r == nvhandle::TReadResult::Failed) {
      if (result == 0) RaiseLastOSError();
      break;
    }
    result += got;
    // Goes on only when ReadFully is set, the last read brought something and room is left. With
    // Count 10, pieces of 4 and 6 return 10; a piece of 4 followed by an empty read returns 4.
    if (!(got > 0 && result < Count && ReadFully)) break;
  }
  if (FIsConsole) {
    if (result == 0) {
      // An empty console read is remembered as the end, so that the next call does not wait for
      // the keyboard again.
      FEof = true;
    } else {
      for (int32_t i = result - 1; i >= 0; --i)
        if (p[i] == kConsoleEof) {
          result = i;
          FEof = true;
          break;
        }
    }
  }
  return result;
}

int64_t TSafeHandleStream::SkipHandle(int64_t Count) {
  if (Count < 0) throw ENVValidation("NVStreams.TSafeHandleStream.Skip: parameter \"Count\" is negative");
  if (Count == 0 || Closed()) return 0;
  // A stream opened by name skips by seeking and stops at the end: at position 90 of 100 bytes, a
  // Count of 25 moves 10 and returns 10.
  if (FIsFile) {
    int64_t pos = Position();
    // Never backwards, also when the position is past the end.
    int64_t n = std::min<int64_t>(Count, std::max<int64_t>(Size() - pos, 0));
    Seek(n, TSeekOrigin::soCurrent);
    return n;
  }
  uint8_t buf[kSkipBufferSize];
  int64_t total = 0;
  for (;;) {
    // When Count has run down to 0, ReadHandle returns 0 and the loop ends by the same test as at
    // the end of the data.
    int32_t n = ReadHandle(buf, static_cast<int32_t>(std::min<int64_t>(Count, kSkipBufferSize)), false);
    if (n <= 0) break;
    total += n;
    Count -= n;
  }
  return total;
}

int32_t TSafeHandleStream_I::ReadBytes(void* Buffer, int32_t Count, bool ReadFully) {
  return ReadHandle(Buffer, Count, ReadFully);
}

void TSafeHandleStream_I::ReadBuffer(void* Buffer, int32_t Count) {
  // A short read raises, but the bytes that did come have been taken from the stream and lie in
  // Buffer.
  if (Count > 0 && ReadBytes(Buffer, Count, true) != Count) throw EReadError(SReadError);
}

int64_t TSafeHandleStream_I::Skip(int64_t Count) { return SkipHandle(Count); }

std::string TSafeHandleStream_I::ReadString(int32_t Count) {
  // Must precede the cast to size_t below, which would turn a negative count into a huge length.
  if (Count < 0) throw ENVValidation("NVStreams.TSafeHandleStream.ReadString: parameter \"Count\" is negative");
  std::string s(static_cast<size_t>(Count), '\0');
  ReadBuffer(s.data(), Count);
  return s;
}

TSafeHandleStream_O::TSafeHandleStream_O(const std::string& FileName, uint16_t Mode, bool StartAtEnd)
    : TSafeHandleStream(FileName, Mode, 0u) {
  // The base is fully constructed here, so if this Seek raises, its destructor still closes the
  // file.
  if (StartAtEnd) Seek(0, TSeekOrigin::soEnd);
}

TSafeHandleStream_O::TSafeHandleStream_O(const std::string& FileName, TFileAccess Access, TFileShare Share,
                                         TFileDistrib Distrib, TFileFlags Flags, void* Security, bool StartAtEnd)
    : TSafeHandleStream(FileName, Access, Share, Distrib, Flags, Security) {
  if (StartAtEnd) Seek(0, TSeekOrigin::soEnd);
}

void TSafeHandleStream_O::FlushSelf() { TSafeHandleStream::FlushSelf(); }

int64_t TSafeHandleStream_O::CopyFrom(IInputStream* Source, int64_t Count) {
  return CopyStream(Source, static_cast<IOutputStream*>(this), Count, false);
}

void TSafeHandleStream_O::WriteString(const std::u16string& Text) {
  if (Text.empty()) return;
  std::vector<uint8_t> bytes = nvstreams::Utf16LEBytes(Text);
  Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// --- TStdFlushingStream ---

TStdFlushingStream::TStdFlushingStream(IOutputStreamPtr WrappedStream, TWhichStdFile WhichStdFile)
    : TFilterOutStream(std::move(WrappedStream)), FWhichStdFile(WhichStdFile) {}

void TStdFlushingStream::Write(const void* Buffer, int32_t Count) {
  // Text waiting in the stdio buffer goes out first; otherwise output printed earlier would appear
  // after these bytes, which bypass stdio.
  FlushSelf();
  TFilterOutStream::Write(Buffer, Count);
}

void TStdFlushingStream::FlushSelf() {
  if (FClosed) return;
  // The run time's text output is C stdio; the iostreams, kept in step with
  // it, hold no buffer of their own, so flushing stdio flushes both (and the
  // small runner need not carry the iostream library).
  std::fflush(FWhichStdFile == wsfStdErr ? stderr : stdout);
}

// --- factories and the standard streams ---

IHandleInputStreamPtr NewHandleInputStream(THandle AHandle, bool Owns) {
  return std::make_shared<TSafeHandleStream_I>(AHandle, Owns);
}

IHandleOutputStreamPtr NewHandleOutputStream(THandle AHandle, bool Owns) {
  return std::make_shared<TSafeHandleStream_O>(AHandle, Owns);
}

IOutputStreamPtr NewStdFlushingStream(IOutputStreamPtr WrappedStream, TWhichStdFile WhichStdFile) {
  return std::make_shared<TStdFlushingStream>(std::move(WrappedStream), WhichStdFile);
}

// Constant-initialised (empty) until NVStreams_Init.
IBufInStreamPtr StdInStream;
IPrintStreamPtr StdOutStream;
IPrintStreamPtr StdErrStream;

namespace {
int gStreamsInitCount = 0;
}

void NVStreams_Init() {
  // Calls are counted: the first one makes the streams, and the matching last NVStreams_Done
  // releases them.
  if (gStreamsInitCount++ > 0) return;
  // The standard handles belong to the process, so none of the three streams owns its handle and
  // releasing them leaves the handles open.
  StdInStream = NewBufInStream(NewHandleInputStream(nvhandle::StdHandle(0), false), 8192);
  StdOutStream = NewPrintStream(NewStdFlushingStream(NewHandleOutputStream(nvhandle::StdHandle(1), false), wsfStdOut));
  StdErrStream = NewPrintStream(NewStdFlushingStream(NewHandleOutputStream(nvhandle::StdHandle(2), false), wsfStdErr));
}

void NVStreams_Done() {
  // The first test keeps a surplus call from driving the count below zero, which would make a
  // later NVStreams_Init miscount.
  if (gStreamsInitCount <= 0 || --gStreamsInitCount > 0) return;
  StdErrStream.reset();
  StdOutStream.reset();
  StdInStream.reset();
}
