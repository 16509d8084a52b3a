/*
 * Checks the input stream adapters, the filter base class, StreamSkip and CopyStream over
 * in-memory sources. Most tests read through Chunked, whose source hands out a limited number of
 * bytes per read, so that code which takes one short read for the end of the data fails. Others
 * use seekable memory streams, where skipping and positioning behave differently. Recording
 * filters and sinks show which counts were asked for and which bytes arrived.
 */
#include <gtest/gtest.h>

#include "StreamFakes.h"
#include "tests/common/ExceptionText.h"

namespace {

// The returned stream owns the source, so the pointer stored through raw is valid only while that
// stream keeps it alive.
IInputStreamPtr Chunked(const std::string& data, int32_t chunk, TChunkStream** raw = nullptr) {
  auto* s = new TChunkStream(data, chunk);
  if (raw) *raw = s;
  return NewInputStream(s, true);
}


}  // namespace

TEST(InputStream, ReadFullyLoopsOverShortReads) {
  TChunkStream* raw;
  auto in = Chunked(Pattern(25), 10, &raw);
  char buf[100];
  EXPECT_EQ(in->ReadBytes(buf, 0, true), 0);
  // A request for 0 bytes must return without touching the source.
  EXPECT_EQ(raw->Reads, 0);
  // The source gives 10, 10 and 5, then nothing: a full read goes on until the end and returns 25.
  EXPECT_EQ(in->ReadBytes(buf, 100, true), 25);
  EXPECT_EQ(std::string(buf, 25), Pattern(25));
  EXPECT_EQ(in->ReadBytes(buf, 100, true), 0);

  auto once = Chunked(Pattern(25), 10);
  EXPECT_EQ(once->ReadBytes(buf, 100, false), 10);
}

TEST(InputStream, ReadBufferShortRaisesReadErrorAndConsumes) {
  TChunkStream* raw;
  auto in = Chunked("12345", 3, &raw);
  char buf[8];
  try {
    in->ReadBuffer(buf, 8);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  // The 3 + 2 bytes read before the end was met are gone from the source; the failure does not put
  // them back.
  EXPECT_EQ(raw->Consumed(), 5u);
}

TEST(InputStream, ClosingAndClosedErrors) {
  TMemoryStream mem;
  auto notOwned = NewRandomInputStream(&mem, false);
  EXPECT_EQ(MessageOf([&] { notOwned->CloseSelf(); }), "NVStreams: unable to close stream");
  EXPECT_FALSE(notOwned->Closed());

  auto owned = NewRandomInputStream(new TStringStream("abc"), true);
  EXPECT_TRUE(owned->ReadWillNotBlock());
  owned->Close();
  EXPECT_TRUE(owned->Closed());
  char b[4];
  // After Close, ReadBytes and Skip return 0 as at an end of data, while ReadBuffer, Size and
  // SetPosition raise.
  EXPECT_EQ(owned->ReadBytes(b, 3, true), 0);
  EXPECT_EQ(owned->Skip(10), 0);
  const std::string closed = "NVStreams: operation not allowed on a closed stream";
  EXPECT_EQ(MessageOf([&] { owned->ReadBuffer(b, 1); }), closed);
  EXPECT_EQ(MessageOf([&] { owned->Size(); }), closed);
  EXPECT_EQ(MessageOf([&] { owned->SetPosition(0); }), closed);

  EXPECT_EQ(MessageOf([] { NewInputStream(nullptr, true); }),
            "NVStreams.TInputStream.Create: parameter \"InStream\" is nil");
  EXPECT_EQ(MessageOf([] { TFilterInStream f(nullptr); }),
            "NVStreams.TFilterInStream.Create: parameter \"WrappedStream\" is nil");
  auto s = Chunked("abc", 3);
  EXPECT_EQ(MessageOf([&] { s->ReadString(-1); }),
            "NVStreams.TInputStream.ReadString: parameter \"Count\" is negative");
  EXPECT_EQ(s->ReadString(3), "abc");
  EXPECT_FALSE(s->ReadWillNotBlock());
}

TEST(InputStream, RandomAccessFollowsTheStream) {
  auto in = NewRandomInputStream(new TStringStream("0123456789"), true);
  EXPECT_EQ(in->Size(), 10);
  in->SetPosition(4);
  EXPECT_EQ(in->ReadString(2), "45");
  // One before the end of 10 bytes is 9, wherever the read above left the position.
  EXPECT_EQ(in->Seek(-1, TSeekOrigin::soEnd), 9);
  EXPECT_EQ(in->Position(), 9);
}

TEST(StreamSkip, SeeksOnMemoryAndReadsOtherwise) {
  TMemoryStream mem;
  mem.WriteBuffer(Pattern(50).data(), 50);
  mem.SetPosition(0);
  // On a memory stream the skip is a seek and is not cut at the end: 50 bytes are there, yet 100
  // is returned and becomes the position.
  EXPECT_EQ(StreamSkip(&mem, 100), 100);
  EXPECT_EQ(mem.Position(), 100);

  TChunkStream chunks(Pattern(50), 7);
  // A source that has to be read gives the true count, 50.
  EXPECT_EQ(StreamSkip(&chunks, 100), 50);

  auto random = NewRandomInputStream(new TStringStream(Pattern(50)), true);
  EXPECT_EQ(StreamSkip(random.get(), 100), 100);
  auto plain = Chunked(Pattern(50000), 1000);
  EXPECT_EQ(StreamSkip(plain.get(), 40000), 40000);
  // 40000 of the 50000 bytes are already skipped, so 10000 remain.
  EXPECT_EQ(plain->Skip(100000), 10000);

  const std::string negative = "NVStreams.StreamSkip: parameter \"Count\" is negative";
  // The count is checked before the pointer: null with -1 raises, while null with 5 below skips
  // nothing and returns 0.
  EXPECT_EQ(MessageOf([] { StreamSkip(static_cast<TStream*>(nullptr), -1); }), negative);
  EXPECT_EQ(MessageOf([] { StreamSkip(static_cast<IInputStream*>(nullptr), -1); }), negative);
  EXPECT_EQ(MessageOf([&] { plain->Skip(-1); }), negative);
  EXPECT_EQ(StreamSkip(static_cast<TStream*>(nullptr), 5), 0);
}

TEST(CopyStream, ExactCountReadsInPiecesAndZeroCopiesAll) {
  const std::string data = Pattern(40000);
  auto filter = std::make_shared<TRecordingFilter>(Chunked(data, 5000));
  TSinkStream sink;
  EXPECT_EQ(CopyStream(filter.get(), &sink, 40000), 40000);
  // 40000 = 16384 + 16384 + 7232. The requests keep this size although the source gives at most
  // 5000 bytes at a time.
  EXPECT_EQ(filter->Counts, (std::vector<int32_t>{16384, 16384, 7232}));
  EXPECT_EQ(sink.Data, data);

  TSinkStream all;
  auto rest = Chunked(data, 5000);
  char skip[1000];
  rest->ReadBuffer(skip, 1000);
  // A count of 0 copies from the current position to the end, without rewinding: 40000 - 1000 =
  // 39000.
  EXPECT_EQ(CopyStream(rest.get(), &all, 0, true), 39000);
  EXPECT_EQ(all.Data, data.substr(1000));

  TSinkStream partial;
  auto tooShort = Chunked(data, 5000);
  // An exact count that the source cannot meet raises instead of returning a short total.
  EXPECT_THROW(CopyStream(tooShort.get(), &partial, 50000), EReadError);

  EXPECT_EQ(MessageOf([&] { CopyStream(nullptr, nullptr, 0); }),
            "NVStreams.CopyStream: parameter \"Source\" is nil");
  EXPECT_EQ(MessageOf([&] { CopyStream(rest.get(), nullptr, 0); }),
            "NVStreams.CopyStream: parameter \"Dest\" is nil");
}

TEST(FilterInStream, CloseChainAndClosedState) {
  TStringStream mem("hello");
  auto adapter = NewInputStream(&mem, false);
  auto filter = std::make_shared<TFilterInStream>(adapter);
  EXPECT_EQ(filter->SourceStreams(), IInputStreamArray{adapter});
  EXPECT_EQ(MessageOf([&] { filter->Close(); }), "NVStreams: unable to close stream");
  // The filter is closed even though closing its source was refused, since the adapter does not
  // own mem.
  EXPECT_TRUE(filter->Closed());
  char b[5];
  EXPECT_EQ(filter->ReadBytes(b, 5, true), 0);
  EXPECT_TRUE(filter->ReadWillNotBlock());
  EXPECT_EQ(filter->FilteredStream(), adapter);
  EXPECT_THROW(filter->ReadBuffer(b, 1), EReadError);

  auto owned = NewInputStream(new TStringStream("x"), true);
  TFilterInStream outer(std::make_shared<TFilterInStream>(owned));
  // The close passes through both filters down to the adapter, which owns its stream and so can
  // close.
  outer.Close();
  EXPECT_TRUE(owned->Closed());
}

TEST(FilterInStream, ReadBufferSkipAndStringGoThroughOwnReadBytes) {
  TRecordingFilter filter(Chunked(Pattern(100), 9));
  char b[30];
  filter.ReadBuffer(b, 30);
  EXPECT_EQ(std::string(b, 30), Pattern(30));
  EXPECT_EQ(filter.Skip(20), 20);
  // A negative count gives an empty string here, where TInputStream raises, and consumes nothing.
  EXPECT_EQ(filter.ReadString(-5), "");
  EXPECT_EQ(filter.ReadString(3), Pattern(53).substr(50));
  // 30 + 20 + 3 = 53 bytes are used up, which leaves 47 of the 100.
  EXPECT_EQ(filter.Skip(1000), 47);
}
