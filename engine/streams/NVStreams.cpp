#include "engine/streams/NVStreams.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/streams/NVHandleIO.h"

namespace {

constexpr int32_t kSkipBufferSize = 16384;
constexpr int32_t kCopyBufferSize = 16384;

[[noreturn]] void RaiseClosed() { throw ENVValidation("NVStreams: operation not allowed on a closed stream"); }

// Presents a class-library stream through IInputStream. Adds no buffering:
// every read goes straight to the wrapped stream.
class TInputStream : public virtual IInputStream {
 public:
  TInputStream(TStream* InStream, bool Owns) : FStream(InStream), FOwns(Owns) {
    if (!InStream) throw ENVValidation("NVStreams.TInputStream.Create: parameter \"InStream\" is nil");
  }
  ~TInputStream() override {
    if (FOwns) delete FStream;
  }

  int32_t ReadBytes(void* Buffer, int32_t Count, bool ReadFully) override {
    if (Count <= 0 || !FStream) return 0;
    auto* p = static_cast<uint8_t*>(Buffer);
    if (!ReadFully) return std::max<int32_t>(FStream->Read(p, Count), 0);
    int32_t total = 0;
    while (total < Count) {
      int32_t n = FStream->Read(p + total, Count - total);
      if (n <= 0) break;
      total += n;
    }
    return total;
  }

  void ReadBuffer(void* Buffer, int32_t Count) override {
    if (Count <= 0) return;
    if (!FStream) RaiseClosed();
    FStream->ReadBuffer(Buffer, Count);
  }

  int64_t Skip(int64_t Count) override {
    if (!FStream) {
      StreamSkip(static_cast<TStream*>(nullptr), Count);  // the negative check
      return 0;
    }
    return StreamSkip(FStream, Count);
  }

  std::string ReadString(int32_t Count) override {
    if (Count < 0) throw ENVValidation("NVStreams.TInputStream.ReadString: parameter \"Count\" is negative");
    std::string s(static_cast<size_t>(Count), '\0');
    ReadBuffer(s.data(), Count);
    return s;
  }

  bool Closed() override { return FStream == nullptr; }
  void Close() override { CloseSelf(); }
  void CloseSelf() override {
    if (!FOwns) throw ENVValidation("NVStreams: unable to close stream");
    // Empty the field before freeing, so a failing destructor leaves us closed.
    TStream* s = FStream;
    FStream = nullptr;
    delete s;
  }

  bool ReadWillNotBlock() override {
    return FStream == nullptr || dynamic_cast<TCustomMemoryStream*>(FStream) != nullptr;
  }
  IInputStreamArray SourceStreams() override { return {}; }

 protected:
  TStream* FStream;
  bool FOwns;
};

class TRandomInputStream : public TInputStream, public virtual IRandomInputStream {
 public:
  using TInputStream::TInputStream;

  int64_t Size() override {
    if (!FStream) RaiseClosed();
    return FStream->Size();
  }
  int64_t Position() override {
    if (!FStream) RaiseClosed();
    return FStream->Position();
  }
  void SetPosition(int64_t Position) override {
    if (!FStream) RaiseClosed();
    FStream->SetPosition(Position);
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (!FStream) RaiseClosed();
    return FStream->Seek(Offset, Origin);
  }
};

void CheckSkipCount(int64_t Count) {
  if (Count < 0) throw ENVValidation("NVStreams.StreamSkip: parameter \"Count\" is negative");
}

}  // namespace

IInputStreamPtr NewInputStream(TStream* Stream, bool Owns) { return std::make_shared<TInputStream>(Stream, Owns); }

IRandomInputStreamPtr NewRandomInputStream(TStream* Stream, bool Owns) {
  return std::make_shared<TRandomInputStream>(Stream, Owns);
}

// --- TFilterInStream ---

TFilterInStream::TFilterInStream(IInputStreamPtr WrappedStream) : FStream(std::move(WrappedStream)) {
  if (!FStream) throw ENVValidation("NVStreams.TFilterInStream.Create: parameter \"WrappedStream\" is nil");
}

TFilterInStream::~TFilterInStream() {
  // A descendant that overrides CloseSelf closes itself in its own
  // destructor; here only our own part can run. Never closes FStream.
  if (!FClosed) {
    try {
      TFilterInStream::CloseSelf();
    } catch (...) {
    }
  }
}

int32_t TFilterInStream::ReadBytes(void* Buffer, int32_t Count, bool ReadFully) {
  if (FClosed) return 0;
  return FStream->ReadBytes(Buffer, Count, ReadFully);
}

void TFilterInStream::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count > 0 && ReadBytes(Buffer, Count, true) != Count) throw EReadError(SReadError);
}

int64_t TFilterInStream::Skip(int64_t Count) { return StreamSkip(static_cast<IInputStream*>(this), Count); }

std::string TFilterInStream::ReadString(int32_t Count) {
  if (Count < 0) Count = 0;
  std::string s(static_cast<size_t>(Count), '\0');
  ReadBuffer(s.data(), Count);
  return s;
}

bool TFilterInStream::Closed() { return FClosed; }

void TFilterInStream::Close() {
  CloseSelf();
  FStream->Close();
}

void TFilterInStream::CloseSelf() { FClosed = true; }

bool TFilterInStream::ReadWillNotBlock() { return FClosed || FStream->ReadWillNotBlock(); }

IInputStreamArray TFilterInStream::SourceStreams() { return {FStream}; }

IInputStreamPtr TFilterInStream::FilteredStream() { return FStream; }

// --- free routines ---

int64_t StreamSkip(TStream* Stream, int64_t Count) {
  CheckSkipCount(Count);
  if (Count == 0 || !Stream) return 0;
  if (dynamic_cast<TCustomMemoryStream*>(Stream) || dynamic_cast<THandleStream*>(Stream)) {
    int64_t old = Stream->Position();
    return Stream->Seek(Count, TSeekOrigin::soCurrent) - old;
  }
  uint8_t buf[kSkipBufferSize];
  int64_t total = 0;
  for (;;) {
    int32_t n = Stream->Read(buf, static_cast<int32_t>(std::min<int64_t>(Count, kSkipBufferSize)));
    if (n <= 0) break;
    total += n;
    Count -= n;
  }
  return total;
}

int64_t StreamSkip(IInputStream* Stream, int64_t Count) {
  CheckSkipCount(Count);
  if (Count == 0 || !Stream) return 0;
  if (auto* r = dynamic_cast<IRandomInputStream*>(Stream)) {
    int64_t old = r->Position();
    return r->Seek(Count, TSeekOrigin::soCurrent) - old;
  }
  uint8_t buf[kSkipBufferSize];
  int64_t total = 0;
  for (;;) {
    int32_t n = Stream->ReadBytes(buf, static_cast<int32_t>(std::min<int64_t>(Count, kSkipBufferSize)), true);
    if (n <= 0) break;
    total += n;
    Count -= n;
  }
  return total;
}

int64_t CopyStream(IInputStream* Source, IOutputStream* Dest, int64_t Count, bool ReadFully) {
  if (!Source) throw ENVValidation("NVStreams.CopyStream: parameter \"Source\" is nil");
  if (!Dest) throw ENVValidation("NVStreams.CopyStream: parameter \"Dest\" is nil");
  uint8_t buf[kCopyBufferSize];
  int64_t total = 0;
  for (;;) {
    int32_t n;
    if (Count > 0) {
      n = static_cast<int32_t>(std::min<int64_t>(Count, kCopyBufferSize));
      Source->ReadBuffer(buf, n);
    } else {
      n = Source->ReadBytes(buf, kCopyBufferSize, ReadFully);
    }
    if (n <= 0) break;
    Dest->Write(buf, n);
    total += n;
    if (Count > 0) {
      Count -= n;
      if (Count == 0) break;
    }
  }
  return total;
}

// --- helpers of the output side ---

namespace {

std::vector<uint8_t> Utf16LEBytes(const std::u16string& Text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(Text.size() * 2);
  for (char16_t c : Text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}


// Each byte as the character of that code (0..255), as UTF-8.
std::string BytesAsText(const std::string& Bytes) {
  std::string out;
  out.reserve(Bytes.size());
  for (char ch : Bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

std::string ReadUntilBytes(IBufInStream* S, const TByteSet& StopChars) {
  std::string bytes;
  bytes.reserve(512);
  for (;;) {
    uint8_t b;
    if (S->ReadBytes(&b, 1, false) != 1) break;
    bytes.push_back(static_cast<char>(b));
    if (StopChars.test(b)) break;
  }
  return bytes;
}

}  // namespace

// --- TFilterOutStream ---

TFilterOutStream::TFilterOutStream(IOutputStreamPtr WrappedStream) : FStream(std::move(WrappedStream)) {
  if (!FStream) throw ENVValidation("NVStreams.TFilterOutStream.Create: parameter \"WrappedStream\" is nil");
}

TFilterOutStream::~TFilterOutStream() {
  if (!FClosed) {
    try {
      TFilterOutStream::CloseSelf();
    } catch (...) {
    }
  }
}

void TFilterOutStream::Write(const void* Buffer, int32_t Count) {
  if (FClosed) throw Exception("Attempt to write to a closed stream");
  FStream->Write(Buffer, Count);
}

void TFilterOutStream::Flush() {
  if (FClosed) return;
  FlushSelf();
  FStream->Flush();
}

void TFilterOutStream::FlushSelf() {}

int64_t TFilterOutStream::CopyFrom(IInputStream* Source, int64_t Count) {
  return CopyStream(Source, static_cast<IOutputStream*>(this), Count, false);
}

void TFilterOutStream::WriteString(const std::u16string& Text) {
  if (Text.empty()) return;
  std::vector<uint8_t> bytes = Utf16LEBytes(Text);
  Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool TFilterOutStream::Closed() { return FClosed; }

void TFilterOutStream::Close() {
  CloseSelf();
  FStream->Close();
}

void TFilterOutStream::CloseSelf() { FClosed = true; }

IOutputStreamArray TFilterOutStream::DestinationStreams() { return {FStream}; }

IOutputStreamPtr TFilterOutStream::FilteredStream() { return FStream; }

// --- TInStreamBuf ---

TInStreamBuf::TInStreamBuf(int32_t BufSize) : FMaxBufSize(BufSize) {
  if (BufSize < 1) throw ENVValidation("NVStreams.TInStreamBuf.Create: parameter \"BufSize\" is not positive");
  FBuffer.resize(static_cast<size_t>(BufSize));
}

void TInStreamBuf::Consume(int64_t n) {
  FPos += n;
  FSize -= n;
  if (FSize == 0) FPos = 0;
}

int32_t TInStreamBuf::ReadBytes(IInputStream* Stream, void* Buffer, int32_t Count, TReadBuffMode ReadMode) {
  if (Count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  if (FSize >= Count) {
    std::memcpy(out, FBuffer.data() + FPos, static_cast<size_t>(Count));
    Consume(Count);
    return Count;
  }
  const int32_t k = static_cast<int32_t>(FSize);
  if (k > 0) {
    std::memcpy(out, FBuffer.data() + FPos, static_cast<size_t>(k));
    ClearBuffer();
    if (ReadMode == rmAvailable) return k;
  }
  const int32_t rest = Count - k;
  if (rest >= FMaxBufSize) {
    int32_t n = Stream->ReadBytes(out + k, rest, ReadMode == rmAll);
    return k + std::max<int32_t>(n, 0);
  }
  if (ReadMode == rmAvailable) {
    FSize = std::max<int32_t>(Stream->ReadBytes(FBuffer.data(), FMaxBufSize, false), 0);
  } else {
    while (FSize < rest) {
      int32_t n = Stream->ReadBytes(FBuffer.data() + FSize, FMaxBufSize - static_cast<int32_t>(FSize), false);
      if (n <= 0) break;
      FSize += n;
    }
  }
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(rest, FSize));
  std::memcpy(out + k, FBuffer.data() + FPos, static_cast<size_t>(n));
  Consume(n);
  return k + n;
}

int64_t TInStreamBuf::Skip(IInputStream* Stream, int64_t Count) {
  if (Count <= 0) return 0;
  if (FSize >= Count) {
    Consume(Count);
    return Count;
  }
  const int64_t k = FSize;
  ClearBuffer();
  return k + Stream->Skip(Count - k);
}

int64_t TInStreamBuf::Available(IInputStream* Stream) {
  if (FSize == 0) {
    FPos = 0;
    FSize = std::max<int32_t>(Stream->ReadBytes(FBuffer.data(), FMaxBufSize, false), 0);
  }
  return FSize;
}

bool TInStreamBuf::Peek(IInputStream* Stream, char16_t& NextChar) {
  if (Available(Stream) <= 0) return false;
  NextChar = static_cast<char16_t>(FBuffer[static_cast<size_t>(FPos)]);
  return true;
}

// --- TBufInStream ---

TBufInStream::TBufInStream(IInputStreamPtr Stream, int32_t BufSize)
    : TFilterInStream(std::move(Stream)), FBuffer(BufSize) {}

TBufInStream::~TBufInStream() {
  if (!FClosed) {
    try {
      TBufInStream::CloseSelf();
    } catch (...) {
    }
  }
}

// A closed stream reads nothing, whatever is still open behind it.
int32_t TBufInStream::ReadBytes(void* Buffer, int32_t Count, bool ReadFully) {
  if (FClosed) return 0;
  return FBuffer.ReadBytes(FStream.get(), Buffer, Count, ReadFully ? rmAll : rmAvailable);
}

int64_t TBufInStream::Skip(int64_t Count) {
  if (FClosed) return 0;
  return FBuffer.Skip(FStream.get(), Count);
}

void TBufInStream::Close() {
  CloseSelf();
  TFilterInStream::Close();
}

void TBufInStream::CloseSelf() {
  FBuffer.ClearBuffer();
  TFilterInStream::CloseSelf();
}

bool TBufInStream::ReadWillNotBlock() {
  return FClosed || FBuffer.ReadWillNotBlock() || FStream->ReadWillNotBlock();
}

int64_t TBufInStream::Available() { return FClosed ? 0 : FBuffer.Available(FStream.get()); }

bool TBufInStream::Eof() { return Available() == 0; }

bool TBufInStream::Peek(char16_t& NextChar) { return !FClosed && FBuffer.Peek(FStream.get(), NextChar); }

std::string TBufInStream::ReadUntil(const TByteSet& StopChars) { return ::ReadUntil(this, StopChars); }

std::string TBufInStream::Readln() { return ::Readln(this); }

std::string ReadUntil(IBufInStream* S, const TByteSet& StopChars) { return BytesAsText(ReadUntilBytes(S, StopChars)); }

std::string Readln(IBufInStream* S) {
  TByteSet stops;
  stops.set(10);
  stops.set(13);
  std::string line = ReadUntilBytes(S, stops);
  if (line.empty()) return line;
  if (line.back() == '\n') {
    line.pop_back();
  } else if (line.back() == '\r') {
    line.pop_back();
    char16_t next;
    if (S->Peek(next) && next == u'\n') {
      uint8_t b;
      S->ReadBuffer(&b, 1);
    }
  }
  return BytesAsText(line);
}

IBufInStreamPtr NewBufInStream(IInputStreamPtr Stream, int32_t BufSize) {
  return std::make_shared<TBufInStream>(std::move(Stream), BufSize);
}

// --- TPrintStream ---

TPrintStream::TPrintStream(IOutputStreamPtr Stream) : TFilterOutStream(std::move(Stream)) {
  SetLineBreakStyle(DefaultTextLineBreakStyle());
}

void TPrintStream::SetLineBreakStyle(TTextLineBreakStyle Style) {
  switch (Style) {
    case tlbsLF: FNewLine = std::u16string(1, u'\n'); break;
    case tlbsCRLF: FNewLine = std::u16string({u'\r', u'\n'}); break;
    default: throw ENVValidation("NVStreams.TPrintStream.SetLineBreakStyle: unknown line-break style");
  }
  FLineBreakStyle = Style;
}

// Straight to the wrapped stream, as one write.
void TPrintStream::Emit(const std::u16string& Text, bool NewLine) {
  std::vector<uint8_t> bytes = Utf16LEBytes(NewLine ? Text + FNewLine : Text);
  FStream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TPrintStream::Emit(const std::string& Text, bool NewLine) { Emit(Utf8ToUtf16(Text), NewLine); }

void TPrintStream::Print(const std::string& Text) { Emit(Text, false); }
void TPrintStream::Print(const char* Text) { Emit(std::string(Text ? Text : ""), false); }
void TPrintStream::Print(char16_t Ch) { Emit(std::u16string(1, Ch), false); }
void TPrintStream::Print(int64_t Value) { Emit(std::to_string(Value), false); }
void TPrintStream::Print(int32_t Value) { Print(static_cast<int64_t>(Value)); }
void TPrintStream::Print(double Value) { Emit(TVarText::Float(Value), false); }
void TPrintStream::Print(TCurrency Value) { Emit(TVarText::Currency(Value), false); }
void TPrintStream::Print(bool Value) { Emit(std::string(Value ? "True" : "False"), false); }
void TPrintStream::PrintDateTime(TDateTime Value) { Emit(TVarText::DateTime(Value), false); }
void TPrintStream::PrintDateTime(TDateTime Value, const std::string& Pattern) {
  Emit(TVarText::FormatDateTime(Pattern, Value), false);
}
void TPrintStream::Print(const TVariant& Value) { Emit(Value.ToWide(), false); }
void TPrintStream::Printf(const char* Pattern, ...) {
  va_list ap;
  va_start(ap, Pattern);
  std::string text = FormatV(Pattern, ap);
  va_end(ap);
  Emit(text, false);
}

void TPrintStream::Println() { Emit(std::u16string(), true); }
void TPrintStream::Println(const std::string& Text) { Emit(Text, true); }
void TPrintStream::Println(const char* Text) { Emit(std::string(Text ? Text : ""), true); }
void TPrintStream::Println(char16_t Ch) { Emit(std::u16string(1, Ch), true); }
void TPrintStream::Println(int64_t Value) { Emit(std::to_string(Value), true); }
void TPrintStream::Println(int32_t Value) { Println(static_cast<int64_t>(Value)); }
void TPrintStream::Println(double Value) { Emit(TVarText::Float(Value), true); }
void TPrintStream::Println(TCurrency Value) { Emit(TVarText::Currency(Value), true); }
void TPrintStream::Println(bool Value) { Emit(std::string(Value ? "True" : "False"), true); }
void TPrintStream::PrintlnDateTime(TDateTime Value) { Emit(TVarText::DateTime(Value), true); }
void TPrintStream::PrintlnDateTime(TDateTime Value, const std::string& Pattern) {
  Emit(TVarText::FormatDateTime(Pattern, Value), true);
}
void TPrintStream::Println(const TVariant& Value) { Emit(Value.ToWide(), true); }
void TPrintStream::Printfln(const char* Pattern, ...) {
  va_list ap;
  va_start(ap, Pattern);
  std::string text = FormatV(Pattern, ap);
  va_end(ap);
  Emit(text, true);
}

IPrintStreamPtr NewPrintStream(IOutputStreamPtr Stream) { return std::make_shared<TPrintStream>(std::move(Stream)); }

// --- open sets ---

uint32_t FileAccessBits(TFileAccess Access) {
  static const uint32_t kBits[] = {0, 0x80000000u, 0x40000000u, 0xC0000000u, 0x20000000u, 0x10000000u};
  uint32_t r = 0;
  for (unsigned i = 0; i < 64; ++i)
    if ((Access.Bits() >> i) & 1) {
      if (i >= std::size(kBits)) throw Exception("Invalid file access level");
      r |= kBits[i];
    }
  return r;
}

uint32_t FileShareBits(TFileShare Share) {
  static const uint32_t kBits[] = {0, 1, 2, 3, 4};
  uint32_t r = 0;
  for (unsigned i = 0; i < 64; ++i)
    if ((Share.Bits() >> i) & 1) {
      if (i >= std::size(kBits)) throw Exception("Invalid file share mode");
      r |= kBits[i];
    }
  return r;
}

uint32_t FileDistribValue(TFileDistrib Distrib) {
  if (Distrib > fdTruncateExisting) throw Exception("Invalid file creation distribution");
  return static_cast<uint32_t>(Distrib) + 1;
}

uint32_t FileFlagBits(TFileFlags Flags) {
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
  TExposedFileStream fs(FileName, Mode, Rights);
  FHandle = fs.TakeHandle();
  FOwns = true;
  FIsFile = true;
  FIsConsole = false;
}

TSafeHandleStream::TSafeHandleStream(const std::string& FileName, TFileAccess Access, TFileShare Share,
                                     TFileDistrib Distrib, TFileFlags Flags, void* Security) {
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
  if (FOwns && FHandle >= 0) nvhandle::Close(FHandle);
}

void TSafeHandleStream::CloseSelf() {
  if (!FOwns) throw ENVValidation("NVStreams: unable to close stream");
  if (FHandle >= 0) {
    THandle h = FHandle;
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
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

void TSafeHandleStream::SetSize(int64_t NewSize) {
  if (Closed()) RaiseClosed();
  if (FIsConsole) throw ENVValidation("NVStreams.TSafeHandleStream.SetSize: cannot set the size of the console");
  int64_t old = Seek(0, TSeekOrigin::soCurrent);
  Seek(NewSize, TSeekOrigin::soBeginning);
  if (!nvhandle::SetEndOfFile(FHandle)) {
    uint32_t code = GetLastOSError();
    nvhandle::Seek(FHandle, old, TSeekOrigin::soBeginning);
    RaiseLastOSError(code);
  }
}

void TSafeHandleStream::WriteChecked(const void* Buffer, int32_t Count) {
  if (Count < 0) throw ENVValidation("NVStreams.TSafeHandleStream.WriteChecked: parameter \"Count\" is negative");
  if (Count == 0) return;
  if (Closed()) RaiseClosed();
  int32_t written = 0;
  OSCheck(nvhandle::Write(FHandle, Buffer, Count, written));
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
    if (!(got > 0 && result < Count && ReadFully)) break;
  }
  if (FIsConsole) {
    if (result == 0) {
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
  if (Count > 0 && ReadBytes(Buffer, Count, true) != Count) throw EReadError(SReadError);
}

int64_t TSafeHandleStream_I::Skip(int64_t Count) { return SkipHandle(Count); }

std::string TSafeHandleStream_I::ReadString(int32_t Count) {
  if (Count < 0) throw ENVValidation("NVStreams.TSafeHandleStream.ReadString: parameter \"Count\" is negative");
  std::string s(static_cast<size_t>(Count), '\0');
  ReadBuffer(s.data(), Count);
  return s;
}

TSafeHandleStream_O::TSafeHandleStream_O(const std::string& FileName, uint16_t Mode, bool StartAtEnd)
    : TSafeHandleStream(FileName, Mode, 0u) {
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
  std::vector<uint8_t> bytes = Utf16LEBytes(Text);
  Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// --- TStdFlushingStream ---

TStdFlushingStream::TStdFlushingStream(IOutputStreamPtr WrappedStream, TWhichStdFile WhichStdFile)
    : TFilterOutStream(std::move(WrappedStream)), FWhichStdFile(WhichStdFile) {}

void TStdFlushingStream::Write(const void* Buffer, int32_t Count) {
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
  if (gStreamsInitCount++ > 0) return;
  StdInStream = NewBufInStream(NewHandleInputStream(nvhandle::StdHandle(0), false), 8192);
  StdOutStream = NewPrintStream(NewStdFlushingStream(NewHandleOutputStream(nvhandle::StdHandle(1), false), wsfStdOut));
  StdErrStream = NewPrintStream(NewStdFlushingStream(NewHandleOutputStream(nvhandle::StdHandle(2), false), wsfStdErr));
}

void NVStreams_Done() {
  if (gStreamsInitCount <= 0 || --gStreamsInitCount > 0) return;
  StdErrStream.reset();
  StdOutStream.reset();
  StdInStream.reset();
}
