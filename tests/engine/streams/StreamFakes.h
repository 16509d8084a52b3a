// Test doubles shared by the stream suites.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/streams/NVStreams.h"

// A class-library stream that cannot seek and hands out at most Chunk bytes
// per read.
class TChunkStream : public TStream {
 public:
  TChunkStream(std::string data, int32_t chunk) : FData(std::move(data)), FChunk(chunk) {}
  int32_t Read(void* buffer, int32_t count) override {
    ++Reads;
    // The smallest of the request, the chunk and what is left; a negative request counts as 0. Ten
    // bytes in chunks of 3 come as 3, 3, 3, 1 and then 0 for the end.
    int32_t n = static_cast<int32_t>(std::min<size_t>({static_cast<size_t>(std::max(count, 0)),
                                                       static_cast<size_t>(FChunk), FData.size() - FPos}));
    std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
    FPos += static_cast<size_t>(n);
    return n;
  }
  int32_t Write(const void*, int32_t) override { throw EWriteError(SWriteError); }
  int64_t Seek(int64_t, TSeekOrigin) override { throw EStreamError("no seek"); }
  size_t Consumed() const { return FPos; }
  int Reads = 0;

 private:
  std::string FData;
  int32_t FChunk;
  size_t FPos = 0;
};

// An input filter that notes the count of every ReadBytes call.
class TRecordingFilter : public TFilterInStream {
 public:
  using TFilterInStream::TFilterInStream;
  int32_t ReadBytes(void* Buffer, int32_t Count, bool ReadFully) override {
    // Noted before the call is passed on, so that a test sees the size requested, not the size
    // delivered.
    Counts.push_back(Count);
    return TFilterInStream::ReadBytes(Buffer, Count, ReadFully);
  }
  std::vector<int32_t> Counts;
};

// An output stream that collects what is written.
class TSinkStream : public virtual IOutputStream {
 public:
  void Write(const void* Buffer, int32_t Count) override {
    // One entry per call, which lets a test tell a single write from several that leave the same
    // data.
    Writes.push_back(Count);
    Data.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
  }
  void Flush() override { ++Flushes; }
  void FlushSelf() override { ++Flushes; }
  int64_t CopyFrom(IInputStream* Source, int64_t Count) override { return CopyStream(Source, this, Count); }
  // Text is dropped here, so a wrapping stream's strings show up in Data only if it sends them
  // through Write.
  void WriteString(const std::u16string&) override {}
  // Closing only sets the flag; Write does not look at it, so refusing writes after a close is up
  // to the stream under test.
  bool Closed() override { return FClosed; }
  void Close() override { FClosed = true; }
  void CloseSelf() override { FClosed = true; }
  IOutputStreamArray DestinationStreams() override { return {}; }

  std::string Data;
  std::vector<int32_t> Writes;
  int Flushes = 0;
  bool FClosed = false;
};

// The step of 7 is odd, so the bytes repeat only after 256 positions and data from a wrong offset
// shows up: 3, 10, 17 and so on.
inline std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}
