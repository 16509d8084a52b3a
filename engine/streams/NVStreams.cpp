// The filter bases, the adapters over class-library streams, and the skip
// and copy routines.
#include "engine/streams/NVStreams.h"

#include <algorithm>

#include "engine/streams/NVStreamsInternal.h"

namespace nvstreams {

void RaiseClosed() { throw ENVValidation("NVStreams: operation not allowed on a closed stream"); }

// The low byte goes first whatever the host's own byte order, so U+20AC gives AC 20. Surrogates
// pass through as two separate units, and no terminator is added.
std::vector<uint8_t> Utf16LEBytes(const std::u16string& Text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(Text.size() * 2);
  for (char16_t c : Text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

}  // namespace nvstreams

using nvstreams::kSkipBufferSize;
using nvstreams::RaiseClosed;

namespace {

constexpr int32_t kCopyBufferSize = 16384;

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

  // Never raises for a short read itself: a closed adapter answers 0, like one at the end of its
  // data. With ReadFully it loops, since one Read may deliver less than asked; without it, a
  // negative result is turned into 0.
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
    // Tested before the closed check, so an empty read succeeds even on a closed stream.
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
    // Raises here, whereas TFilterInStream::ReadString treats a negative count as zero.
    if (Count < 0) throw ENVValidation("NVStreams.TInputStream.ReadString: parameter \"Count\" is negative");
    std::string s(static_cast<size_t>(Count), '\0');
    ReadBuffer(s.data(), Count);
    return s;
  }

  bool Closed() override { return FStream == nullptr; }
  void Close() override { CloseSelf(); }
  void CloseSelf() override {
    // An adapter that does not own its stream cannot be closed; it raises and stays usable. For an
    // owning one a second call is harmless, because FStream is already null and deleting null does
    // nothing.
    if (!FOwns) throw ENVValidation("NVStreams: unable to close stream");
    // Empty the field before freeing, so a failing destructor leaves us closed.
    TStream* s = FStream;
    FStream = nullptr;
    delete s;
  }

  bool ReadWillNotBlock() override {
    // Only memory streams are known to answer at once; other open streams are reported as possibly
    // blocking.
    return FStream == nullptr || dynamic_cast<TCustomMemoryStream*>(FStream) != nullptr;
  }
  IInputStreamArray SourceStreams() override { return {}; }

 protected:
  TStream* FStream;
  bool FOwns;
};

// Adds positioning to the plain adapter. Implementing IRandomInputStream is also what makes
// StreamSkip seek on this object instead of reading. Unlike ReadBytes, these operations raise once
// the stream is closed.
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
    // An exception that left the destructor would end the program, so it is swallowed.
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

// Goes through the virtual ReadBytes, so a descendant overriding only that one still sees the data
// of ReadBuffer and ReadString. On a short read the bytes already taken are not put back. A closed
// filter reads 0 bytes and so raises for a positive count.
void TFilterInStream::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count > 0 && ReadBytes(Buffer, Count, true) != Count) throw EReadError(SReadError);
}

// Passes this filter, not FStream, so that skipped bytes still run through a descendant's
// ReadBytes unless it offers random access.
int64_t TFilterInStream::Skip(int64_t Count) { return StreamSkip(static_cast<IInputStream*>(this), Count); }

std::string TFilterInStream::ReadString(int32_t Count) {
  if (Count < 0) Count = 0;
  std::string s(static_cast<size_t>(Count), '\0');
  ReadBuffer(s.data(), Count);
  return s;
}

bool TFilterInStream::Closed() { return FClosed; }

void TFilterInStream::Close() {
  // Our own part closes first, while the wrapped stream is still open for a descendant's CloseSelf
  // to use. If that raises, the wrapped stream is not closed.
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
    // A Count of 40000 is read as 16384, 16384 and 7232 bytes; the next request is for 0 bytes,
    // which yields nothing and ends the loop. Data that ends earlier gives a smaller total, not an
    // exception.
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
    // Must use ReadBytes and not Skip: TFilterInStream::Skip calls this routine, so the two would
    // call each other without end.
    int32_t n = Stream->ReadBytes(buf, static_cast<int32_t>(std::min<int64_t>(Count, kSkipBufferSize)), true);
    if (n <= 0) break;
    total += n;
    Count -= n;
  }
  return total;
}

// A positive Count copies exactly that many bytes, and the source's ReadBuffer raises if it ends
// early, with earlier blocks already written to Dest. A Count of zero or less copies up to the end
// of the data; ReadFully matters only in that case.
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
      // Without ReadFully, a partial block is passed on as soon as it arrives instead of waiting
      // for a full one.
      n = Source->ReadBytes(buf, kCopyBufferSize, ReadFully);
    }
    if (n <= 0) break;
    Dest->Write(buf, n);
    total += n;
    if (Count > 0) {
      Count -= n;
      // A Count of 20000 goes as 16384 and 3616, then stops here. Without this break the zero
      // Count would select the other branch and copy the rest of the source.
      if (Count == 0) break;
    }
  }
  return total;
}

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
  // Flushing a closed filter is ignored, while writing to it raises.
  if (FClosed) return;
  // Data held by a descendant must reach the wrapped stream before that one is flushed, or it
  // would stay behind there.
  FlushSelf();
  FStream->Flush();
}

// Nothing is held at this level; descendants that keep data override it.
void TFilterOutStream::FlushSelf() {}

int64_t TFilterOutStream::CopyFrom(IInputStream* Source, int64_t Count) {
  // Naming this filter as the destination sends each block through the virtual Write, so a
  // descendant's processing applies to copied data too.
  return CopyStream(Source, static_cast<IOutputStream*>(this), Count, false);
}

void TFilterOutStream::WriteString(const std::u16string& Text) {
  // Empty text causes no Write at all; other text goes out in a single one.
  if (Text.empty()) return;
  std::vector<uint8_t> bytes = nvstreams::Utf16LEBytes(Text);
  Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool TFilterOutStream::Closed() { return FClosed; }

void TFilterOutStream::Close() {
  // Closing our own part first lets a descendant write its last bytes while the wrapped stream
  // still accepts them.
  CloseSelf();
  FStream->Close();
}

void TFilterOutStream::CloseSelf() { FClosed = true; }

IOutputStreamArray TFilterOutStream::DestinationStreams() { return {FStream}; }

IOutputStreamPtr TFilterOutStream::FilteredStream() { return FStream; }
