/*
 * Checks the stream that rebuilds a modified file from a delta and the original. DeltaBuilder
 * writes the delta record by record, well formed or broken on purpose, and both inputs are served
 * from memory. Reading drives everything: records are processed as bytes are asked for, and the
 * end record's size and checksum are compared with the result. Only after that proof do the totals
 * answer; before it, or after a failure, they raise. Tests of failures compare the exact exception
 * text, mostly through ReadError.
 */
#include "RSyncTestUtil.h"

#include <climits>
#include "tests/common/ExceptionText.h"

namespace {

// Compared as whole strings, so a changed wording or method name in the engine's messages fails
// these tests.
const char kOverflow[] = "NVRSync.TReconstructStream.FillInternalBuffer: internal error (buffer overflow)";
const char kNegative[] = "NVRSync.TReconstructStream.FillInternalBuffer: internal error (negative position)";
const char kSumNotYet[] = "NVRSync.TReconstructStream.CheckSum: RSync reconstruction is not yet complete.";
const char kSizeNotYet[] = "NVRSync.TReconstructStream.TotalSize: RSync reconstruction is not yet complete.";

// Builds delta streams by hand.
struct DeltaBuilder {
  Bytes D;
  // An empty b would write length 0, which a reader takes for the end record.
  DeltaBuilder& Literal(const Bytes& b) {
    PutI64(D, static_cast<int64_t>(b.size()));
    D.insert(D.end(), b.begin(), b.end());
    return *this;
  }
  // The sign tells a copy from a literal: Copy(1000, 99000) writes -1000, then 99000.
  DeltaBuilder& Copy(int64_t length, int64_t offset) {
    PutI64(D, -length);
    PutI64(D, offset);
    return *this;
  }
  // Writes a bare number, which allows a length without its bytes, a length out of range or a cut
  // end record.
  DeltaBuilder& Raw(int64_t v) {
    PutI64(D, v);
    return *this;
  }
  // Size and checksum are written as given, so a test can state false totals.
  DeltaBuilder& End(int64_t size, const Bytes& sum) {
    PutI64(D, 0);
    PutI64(D, size);
    D.insert(D.end(), sum.begin(), sum.end());
    return *this;
  }
  // States the true size and CRC128 of the expected result, so the delta passes the proof only if
  // the stream rebuilds exactly these bytes.
  DeltaBuilder& End(const Bytes& result) {
    return End(static_cast<int64_t>(result.size()),
               Card128Bytes(SharedCRC128()->CheckSum(result.data(), static_cast<int32_t>(result.size()))));
  }
};

// The text of the exception that reading the whole stream raises.
template <class E>
std::string ReadError(const Bytes& delta, const Bytes& original) {
  // Built outside the guarded call, so the text can only come from reading, not from creating the
  // stream.
  auto r = NewReconstructStream(MemIn(delta), MemRandomIn(original));
  return MessageOf<E>([&] { ReadAll(*r); });
}

// A delta stream and the text that reading it raises.
struct TextCase {
  Bytes Delta;
  const char* Text;
};


}  // namespace

TEST(ReconstructStream, EndRecordAloneGivesEmptyResult) {
  // The checksum of an empty result is 16 zero bytes; with another one the end record would not
  // match.
  auto r = NewReconstructStream(MemIn(DeltaBuilder().End(0, Bytes(16, 0)).D), MemRandomIn({}));
  EXPECT_TRUE(ReadAll(*r).empty());
  EXPECT_EQ(r->CheckSumText(), std::string(32, '0'));
  EXPECT_EQ(r->TotalSize(), 0);
  EXPECT_EQ(r->Bits(), 128);
}

TEST(ReconstructStream, LiteralsAndCopies) {
  Bytes orig = RandomBytes(100000, 30);
  Bytes lit = RandomBytes(65537, 31);  // the longest record accepted
  // The three records in order: 65537 literal bytes, the original's last 1000 bytes and its first
  // 65537, 132074 bytes in all.
  Bytes expected = lit;
  expected.insert(expected.end(), orig.begin() + 99000, orig.end());
  expected.insert(expected.end(), orig.begin(), orig.begin() + 65537);
  Bytes delta = DeltaBuilder().Literal(lit).Copy(1000, 99000).Copy(65537, 0).End(expected).D;
  auto r = NewReconstructStream(MemIn(delta), MemRandomIn(orig));
  // Nothing has been read yet, so both checksum forms and the size must refuse, while Bits needs
  // no result.
  EXPECT_EQ(MessageOf<ENVValidation>([&] { r->CheckSum(); }), kSumNotYet);
  EXPECT_EQ(MessageOf<ENVValidation>([&] { r->CheckSumText(); }), kSumNotYet);
  EXPECT_EQ(MessageOf<ENVValidation>([&] { r->TotalSize(); }), kSizeNotYet);
  EXPECT_EQ(r->Bits(), 128);
  // Records are longer than a read: 65537 bytes fill 16 reads of 4096 and leave one byte for the
  // next, so a record's rest must carry over between calls.
  EXPECT_EQ(ReadAll(*r, 4096), expected);
  EXPECT_EQ(r->TotalSize(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(r->CheckSumText(), Crc128Text(expected));
}

TEST(ReconstructStream, OnlyCopiesThatDoNotFollowOnMoveTheOriginal) {
  // Counts the absolute positionings of the original.
  class TSeekCounter : public TMemoryStream {
   public:
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
      // Relative seeks are left out, since only a move to an absolute place shows that the stream
      // repositioned the original.
      if (origin == TSeekOrigin::soBeginning) ++Moves;
      return TMemoryStream::Seek(offset, origin);
    }
    int Moves = 0;
  };
  Bytes orig = RandomBytes(5000, 39), lit = RandomBytes(30, 40);
  auto* counter = new TSeekCounter;
  counter->WriteBuffer(orig.data(), static_cast<int32_t>(orig.size()));
  counter->Seek(0, TSeekOrigin::soCurrent);  // left at the end: the first copy must still move it
  // Discards whatever the setup counted.
  counter->Moves = 0;
  Bytes expected(orig.begin(), orig.begin() + 1000);
  expected.insert(expected.end(), lit.begin(), lit.end());
  expected.insert(expected.end(), orig.begin() + 1000, orig.begin() + 2000);
  expected.insert(expected.end(), orig.begin() + 200, orig.begin() + 1000);
  // The first copy moves to 0. The literal leaves the original alone, so the copy at 1000 follows
  // on from 0 + 1000. The copy at 200 jumps back, and the one at 700 follows on from 200 + 500.
  Bytes delta =
      DeltaBuilder().Copy(1000, 0).Literal(lit).Copy(1000, 1000).Copy(500, 200).Copy(300, 700).End(expected).D;
  auto r = NewReconstructStream(MemIn(delta), NewRandomInputStream(counter, true));
  EXPECT_EQ(ReadAll(*r), expected);
  // Read through the bare pointer while r, which holds the stream, is still in scope.
  EXPECT_EQ(counter->Moves, 2);  // to 0 and back to 200
}

TEST(ReconstructStream, EveryReadSizeGivesTheSameResult) {
  // Copies that follow on in the original (and are read together), copies
  // that do not, literals between them, and records longer than a read.
  const Bytes orig = RandomBytes(300000, 41), lit = RandomBytes(65537, 42), small = RandomBytes(7, 43);
  Bytes expected;
  // These calls must mirror the delta's records below one for one, because the end record's size
  // and checksum are taken from expected.
  auto add = [&](const Bytes& from, size_t at, size_t n) {
    expected.insert(expected.end(), from.begin() + at, from.begin() + at + n);
  };
  add(orig, 0, 65536), add(orig, 65536, 65536), add(orig, 131072, 1000), add(small, 0, 7);
  add(orig, 132072, 65537), add(orig, 10, 5), add(orig, 15, 65536), add(lit, 0, 65537), add(orig, 299990, 10);
  const Bytes delta = DeltaBuilder()
                          .Copy(65536, 0)
                          .Copy(65536, 65536)
                          .Copy(1000, 131072)
                          .Literal(small)
                          .Copy(65537, 132072)
                          .Copy(5, 10)
                          .Copy(65536, 15)
                          .Literal(lit)
                          .Copy(10, 299990)
                          .End(expected)
                          .D;
  // The sizes lie below, at and just above 65536, the longest record being 65537. The result has
  // 328704 bytes, so 0x40000 needs two reads and 0x100000 takes it all in one, end record
  // included. Each size needs a fresh stream, as reading uses it up.
  for (int32_t part : {1, 7, 1000, 65536, 65537, 131072, 0x40000, 0x100000}) {
    SCOPED_TRACE(part);
    auto r = NewReconstructStream(MemIn(delta), MemRandomIn(orig));
    EXPECT_EQ(ReadAll(*r, part), expected);
    EXPECT_EQ(r->TotalSize(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(r->CheckSumText(), Crc128Text(expected));
  }
}

TEST(ReconstructStream, FirstFailingRecordGivesTheError) {
  // A copy beyond the original's end comes before a later record's fault,
  // also when the copy follows on from one that is still good.
  const Bytes orig = RandomBytes(5000, 44);
  // The original has 5000 bytes, so a copy of 100 from 4950 runs 50 bytes past its end. What
  // follows it would raise a different text if it were judged first, as 65538 does after two good
  // copies.
  const TextCase cases[] = {
      {DeltaBuilder().Copy(100, 4950).Raw(65538).D, "Stream read error"},
      {DeltaBuilder().Copy(50, 4900).Copy(100, 4950).Copy(10, -1).D, "Stream read error"},
      {DeltaBuilder().Copy(100, 4950).End(100, Bytes(16, 0)).D, "Stream read error"},
      {DeltaBuilder().Copy(100, 4950).Raw(100).D, "Stream read error"},
      {DeltaBuilder().Copy(100, 0).Copy(100, 100).Raw(65538).D, kOverflow},
      {DeltaBuilder().Copy(100, 0).Copy(10, -1).D, kNegative},
      // A run that ends near INT64_MAX: the next offset is checked without
      // adding the run's length to it.
      {DeltaBuilder().Copy(100, INT64_MAX - 50).Copy(100, 0).D, "Stream read error"},
  };
  // Caught as std::exception because the cases mix read errors with validation errors; the text
  // tells them apart.
  for (const TextCase& c : cases) EXPECT_EQ(ReadError<std::exception>(c.Delta, orig), c.Text);
}

TEST(ReconstructStream, RecordLimits) {
  const Bytes orig = RandomBytes(70000, 32);
  // 65538 is one more than the longest record accepted, tried as literal and as copy. Raw supplies
  // no literal bytes, so the length must be refused before they are read, or a read error would
  // come instead.
  const TextCase cases[] = {
      {DeltaBuilder().Raw(65538).D, kOverflow},
      {DeltaBuilder().Copy(65538, 0).D, kOverflow},
      {DeltaBuilder().Raw(INT64_MIN).Raw(0).D, kOverflow},  // must not pass as its own negation
      {DeltaBuilder().Raw(INT64_MAX).D, kOverflow},
      {DeltaBuilder().Copy(10, -1).D, kNegative},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ReadError<ENVValidation>(c.Delta, orig), c.Text);
}

TEST(ReconstructStream, MismatchTexts) {
  Bytes lit = RandomBytes(999, 33);
  // The literal has 999 bytes and the end record states 1000. The zero checksum is no match
  // either, so the expected text also fixes that the size is compared first.
  EXPECT_EQ(ReadError<ENVValidationPatchMismatch>(DeltaBuilder().Literal(lit).End(1000, Bytes(16, 0)).D, {}),
            "NVRSync.TReconstructStream.FillInternalBuffer: RSync total size from diff (1000) does not match result "
            "(999)");

  Bytes sum = Card128Bytes(SharedCRC128()->CheckSum(lit.data(), 999));
  Bytes wrong = sum;
  // Changes one bit and keeps the size right, so only the checksum comparison can fail.
  wrong[7] ^= 0x01;
  TCardinal128 w{};
  // The reverse of Card128Bytes: byte 7 goes to the top 8 bits of w[1]. The words are needed to
  // print the wrong checksum as the message does.
  for (int k = 0; k < 16; ++k) w[k / 4] |= uint32_t(wrong[k]) << (8 * (k % 4));
  auto r = NewReconstructStream(MemIn(DeltaBuilder().Literal(lit).End(999, wrong).D), MemRandomIn({}));
  Bytes buf(2000);
  try {
    // Asks for more than the 999 bytes, so this one call reaches the end record.
    r->ReadBytes(buf.data(), 2000, false);
    ADD_FAILURE() << "checksum mismatch not raised";
  } catch (const ENVValidationPatchMismatch& e) {
    EXPECT_EQ(std::string(e.what()), "NVRSync.TReconstructStream.FillInternalBuffer: RSync total checksum from diff (" +
                                         Cardinal128ToStr(w) + ") does not match result (" + Crc128Text(lit) + ")");
  }
  // A failed proof leaves the totals refused.
  EXPECT_EQ(MessageOf<ENVValidation>([&] { r->CheckSumText(); }), kSumNotYet);
  EXPECT_EQ(MessageOf<ENVValidation>([&] { r->TotalSize(); }), kSizeNotYet);
  // The unproved bytes are not handed out afterwards: a further read gives 0 and does not raise
  // again.
  EXPECT_EQ(r->ReadBytes(buf.data(), 2000, false), 0);
}

TEST(ReconstructStream, TruncatedDeltaRaisesReadError) {
  Bytes orig = RandomBytes(5000, 34);
  Bytes lit = RandomBytes(100, 35);
  const Bytes cases[] = {
      DeltaBuilder().Raw(100).D,                                 // cut after a record's length
      DeltaBuilder().Literal(lit).D,                             // no end record
      DeltaBuilder().Copy(100, 4950).End(Bytes(100, 0)).D,       // copy beyond the original's end
      DeltaBuilder().Literal(lit).Raw(0).Raw(100).D,             // end record without checksum
  };
  // The first, second and fourth run out of delta, the third out of original; type and text are
  // the same for both inputs.
  for (const Bytes& d : cases) EXPECT_EQ(ReadError<EReadError>(d, orig), "Stream read error");
}

TEST(ReconstructStream, FailedRecordReadLeavesNothingToRead) {
  // The record announces 100 bytes, but only 50 follow.
  Bytes part = DeltaBuilder().Raw(100).D;
  Bytes some = RandomBytes(50, 36);
  part.insert(part.end(), some.begin(), some.end());
  auto r = NewReconstructStream(MemIn(part), MemRandomIn({}));
  Bytes buf(200);
  EXPECT_THROW(r->ReadBytes(buf.data(), 200, false), EReadError);
  // No stale buffer contents may come out after the failure: a read of
  // exactly the record's length must not be served from the buffer.
  EXPECT_THROW(r->ReadBytes(buf.data(), 100, false), EReadError);
}

TEST(ReconstructStream, CloseSelfEndsRecordReading) {
  Bytes a = RandomBytes(100, 37), b = RandomBytes(100, 38);
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  auto r = NewReconstructStream(MemIn(DeltaBuilder().Literal(a).Literal(b).End(all).D), MemRandomIn({}));
  Bytes buf(300);
  // Takes 40 bytes of the first record, which leaves 60 of its 100 already buffered.
  ASSERT_EQ(r->ReadBytes(buf.data(), 40, false), 40);
  r->CloseSelf();
  EXPECT_TRUE(r->Closed());
  // Closing keeps what is buffered but fetches no further record: the 60 bytes come out, and
  // nothing of b.
  EXPECT_EQ(r->ReadBytes(buf.data(), 300, false), 60);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 60), Bytes(a.begin() + 40, a.end()));
  EXPECT_EQ(r->ReadBytes(buf.data(), 300, false), 0);
  // The end record was never reached, so the size stays refused although reading has ended without
  // an error.
  EXPECT_EQ(MessageOf<ENVValidation>([&] { r->TotalSize(); }), kSizeNotYet);
}
