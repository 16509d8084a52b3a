// Buffered input and the print streams.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "engine/streams/NVStreams.h"
#include "engine/streams/NVStreamsInternal.h"

namespace {

// Each byte as the character of that code (0..255), as UTF-8.
std::string BytesAsText(const std::string& Bytes) {
  std::string out;
  out.reserve(Bytes.size());
  for (char ch : Bytes) {
    auto b = static_cast<unsigned char>(ch);
    // Codes below 0x80 are the same single byte in UTF-8; the others need two. For example E9
    // becomes C3 A9: its top two bits go into the first byte and the low six into the second.
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// Takes single bytes so that nothing after the stop byte is consumed. The stop byte stays at the
// end of the result, which lets Readln tell a line break from the end of the data. The bytes stay
// raw here; callers convert them.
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

// --- TInStreamBuf ---

TInStreamBuf::TInStreamBuf(int32_t BufSize) : FMaxBufSize(BufSize) {
  // With no room, each refill would bring 0 bytes and look like the end of the data.
  if (BufSize < 1) throw ENVValidation("NVStreams.TInStreamBuf.Create: parameter \"BufSize\" is not positive");
  // Left unfilled: only the bytes that the stream has put in are read.
  FBuffer.reset(new uint8_t[static_cast<size_t>(BufSize)]);
}

// Callers pass n no greater than FSize. Going back to offset 0 once the buffer is empty matters,
// because refills store from the start of the buffer.
void TInStreamBuf::Consume(int64_t n) {
  FPos += n;
  FSize -= n;
  if (FSize == 0) FPos = 0;
}

int32_t TInStreamBuf::ReadBytes(IInputStream* Stream, void* Buffer, int32_t Count, TReadBuffMode ReadMode) {
  if (Count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  // Served from the buffer alone, without touching the stream.
  if (FSize >= Count) {
    std::memcpy(out, FBuffer.get() + FPos, static_cast<size_t>(Count));
    Consume(Count);
    return Count;
  }
  const int32_t k = static_cast<int32_t>(FSize);
  if (k > 0) {
    std::memcpy(out, FBuffer.get() + FPos, static_cast<size_t>(k));
    ClearBuffer();
    // Something has been delivered, so this mode returns instead of risking a wait on the stream.
    if (ReadMode == rmAvailable) return k;
  }
  const int32_t rest = Count - k;
  // A remainder that would fill the buffer goes straight to the caller's memory. With a 4096-byte
  // buffer holding 100 bytes, a full read of 5000 copies 100 and reads 4900 directly; a read of
  // 1000 leaves 900, which goes through the buffer.
  if (rest >= FMaxBufSize) {
    int32_t n = Stream->ReadBytes(out + k, rest, ReadMode == rmAll);
    return k + std::max<int32_t>(n, 0);
  }
  // The buffer is empty at this point on either path, with FSize and FPos both 0.
  if (ReadMode == rmAvailable) {
    FSize = std::max<int32_t>(Stream->ReadBytes(FBuffer.get(), FMaxBufSize, false), 0);
  } else {
    // Asks for all the free space but stops once the remainder is covered; surplus bytes stay for
    // later reads. Since rest is below the capacity, there is room for at least one byte at each
    // step.
    while (FSize < rest) {
      int32_t n = Stream->ReadBytes(FBuffer.get() + FSize, FMaxBufSize - static_cast<int32_t>(FSize), false);
      if (n <= 0) break;
      FSize += n;
    }
  }
  // The stream may have ended early, so fewer than rest bytes can be there.
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(rest, FSize));
  std::memcpy(out + k, FBuffer.get() + FPos, static_cast<size_t>(n));
  Consume(n);
  return k + n;
}

// Buffered bytes are dropped first and only the remainder is skipped in the stream: with 100
// buffered, a Count of 250 skips 150 there. A negative Count gives 0.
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

// Counts the bytes in the buffer, not all that the stream still holds. It reads, and so may wait,
// only when the buffer is empty; 0 then means that the stream delivered nothing.
int64_t TInStreamBuf::Available(IInputStream* Stream) {
  if (FSize == 0) {
    FPos = 0;
    FSize = std::max<int32_t>(Stream->ReadBytes(FBuffer.get(), FMaxBufSize, false), 0);
  }
  return FSize;
}

bool TInStreamBuf::Peek(IInputStream* Stream, char16_t& NextChar) {
  if (Available(Stream) <= 0) return false;
  // FPos stays put, so the next read returns this same byte.
  NextChar = static_cast<char16_t>(FBuffer[static_cast<size_t>(FPos)]);
  return true;
}

// --- TBufInStream ---

TBufInStream::TBufInStream(IInputStreamPtr Stream, int32_t BufSize)
    : TFilterInStream(std::move(Stream)), FBuffer(BufSize) {}

TBufInStream::~TBufInStream() {
  if (!FClosed) {
    try {
      // Sets FClosed, so the base destructor does not close again.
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
  // Calls the virtual CloseSelf a second time, which changes nothing, and then closes the wrapped
  // stream.
  TFilterInStream::Close();
}

void TBufInStream::CloseSelf() {
  // Bytes read ahead are lost here: they have already left the wrapped stream, so anyone reading
  // it directly continues after them.
  FBuffer.ClearBuffer();
  TFilterInStream::CloseSelf();
}

bool TBufInStream::ReadWillNotBlock() {
  return FClosed || FBuffer.ReadWillNotBlock() || FStream->ReadWillNotBlock();
}

int64_t TBufInStream::Available() { return FClosed ? 0 : FBuffer.Available(FStream.get()); }

bool TBufInStream::Eof() { return Available() == 0; }

bool TBufInStream::Peek(char16_t& NextChar) { return !FClosed && FBuffer.Peek(FStream.get(), NextChar); }

// The leading :: selects the free routine; without it the name would find this member.
std::string TBufInStream::ReadUntil(const TByteSet& StopChars) { return ::ReadUntil(this, StopChars); }

std::string TBufInStream::Readln() { return ::Readln(this); }

std::string ReadUntil(IBufInStream* S, const TByteSet& StopChars) { return BytesAsText(ReadUntilBytes(S, StopChars)); }

std::string Readln(IBufInStream* S) {
  TByteSet stops;
  stops.set(10);
  stops.set(13);
  std::string line = ReadUntilBytes(S, stops);
  // Only the end of the data gives no bytes at all; an empty line still holds its break. Both
  // return empty text, so callers need Eof to tell them apart.
  if (line.empty()) return line;
  if (line.back() == '\n') {
    line.pop_back();
  } else if (line.back() == '\r') {
    line.pop_back();
    char16_t next;
    // The LF is consumed only if it directly follows the CR. Both "a\r\nb" and "a\rb" thus give
    // "a" and then "b"; an LF left behind would be read as an extra empty line.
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
  // Needed to fill FNewLine, which has no default of its own.
  SetLineBreakStyle(DefaultTextLineBreakStyle());
}

void TPrintStream::SetLineBreakStyle(TTextLineBreakStyle Style) {
  switch (Style) {
    case tlbsLF: FNewLine = std::u16string(1, u'\n'); break;
    case tlbsCRLF: FNewLine = std::u16string({u'\r', u'\n'}); break;
    default: throw ENVValidation("NVStreams.TPrintStream.SetLineBreakStyle: unknown line-break style");
  }
  // Reached only for a known style, so a rejected one leaves both fields as they were.
  FLineBreakStyle = Style;
}

// Straight to the wrapped stream, as one write.
void TPrintStream::Emit(const std::u16string& Text, bool NewLine) {
  // The break is joined to the text first so that both travel in one write: "Hi" with CRLF is 48
  // 00 69 00 0D 00 0A 00.
  std::vector<uint8_t> bytes = nvstreams::Utf16LEBytes(NewLine ? Text + FNewLine : Text);
  FStream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TPrintStream::Emit(const std::string& Text, bool NewLine) { Emit(Utf8ToUtf16(Text), NewLine); }

void TPrintStream::Print(const std::string& Text) { Emit(Text, false); }
// A null pointer prints as empty text.
void TPrintStream::Print(const char* Text) { Emit(std::string(Text ? Text : ""), false); }
// One UTF-16 unit; a character beyond U+FFFF takes two calls.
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
  // The argument list is released before anything is written, so an exception from the stream
  // cannot leave it open.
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
