// The reference model of the delta writer (tests/common/ReferenceDelta.h)
// against the engine's TDiffCalcStream: byte-identical delta streams on
// varied pairs, in both of the model's forms.
#include <functional>
#include <string>

#include "RSyncTestUtil.h"
#include "engine/checksums/NVMD4.h"
#include "engine/checksums/NVMD5.h"
#include "tests/common/ReferenceDelta.h"

namespace {

using reference_delta::ReferenceDelta;
using reference_delta::ReferenceDeltaOfSignature;
using reference_delta::SignatureOf;

Bytes EngineSignature(const Bytes& original, const ICheckSum128Ptr& strong) {
  auto s = NewSumCalcStream(MemIn(original), strong);
  return ReadAll(*s);
}

Bytes EngineDelta(const Bytes& signature, const Bytes& modified, const ICheckSum128Ptr& strong,
                  int64_t* saved = nullptr) {
  auto sig = MemIn(signature);
  auto d = NewDiffCalcStream(sig.get(), MemIn(modified), strong);
  Bytes out = ReadAll(*d);
  if (saved) *saved = std::dynamic_pointer_cast<IEffectiveness>(d)->BytesSaved();
  return out;
}

Bytes Rebuilt(const Bytes& delta, const Bytes& original, const ICheckSum128Ptr& strong) {
  auto r = NewReconstructStream(MemIn(delta), MemRandomIn(original), strong);
  return ReadAll(*r);
}

void Append(Bytes& to, const Bytes& from, size_t at, size_t n) {
  to.insert(to.end(), from.begin() + static_cast<ptrdiff_t>(at), from.begin() + static_cast<ptrdiff_t>(at + n));
}

Bytes Periodic(const Bytes& period, size_t n) {
  Bytes b(n);
  for (size_t k = 0; k < n; ++k) b[k] = period[k % period.size()];
  return b;
}

// A run of the given period in the middle of random bytes, and an original
// whose blocks are weak twins of some of the run's windows (same weak sum,
// other bytes) and, when matchPhase >= 0, one block equal to the window at
// that phase.
struct TPair {
  Bytes Original, Modified;
};

TPair CollidingRun(size_t period, size_t blockSize, size_t runLength, int64_t matchPhase, uint32_t seed) {
  TPair p;
  const size_t runAt = 3001;
  p.Modified = RandomBytes(runAt, seed);
  Bytes pattern = RandomBytes(period, seed + 1);
  if (period == 1) pattern[0] = 'A';
  const Bytes run = Periodic(pattern, runLength);
  p.Modified.insert(p.Modified.end(), run.begin(), run.end());
  const Bytes tail = RandomBytes(5000, seed + 2);
  p.Modified.insert(p.Modified.end(), tail.begin(), tail.end());
  const std::vector<size_t> phases = {0, 1, period / 2, period - 1, period, period + 1};
  for (size_t ph : phases) {
    if (static_cast<int64_t>(ph) == matchPhase || runAt + ph + blockSize > p.Modified.size()) continue;
    Bytes twin;
    EXPECT_TRUE(reference_delta::WeakTwin(&p.Modified[runAt + ph], blockSize, twin)) << "no twin";
    p.Original.insert(p.Original.end(), twin.begin(), twin.end());
  }
  if (matchPhase >= 0) Append(p.Original, p.Modified, runAt + static_cast<size_t>(matchPhase), blockSize);
  // Filled up to a size whose block size is the one asked for.
  const Bytes filler = RandomBytes(blockSize, seed + 3);
  while (reference_delta::BlockSizeOf(static_cast<int64_t>(p.Original.size())) < static_cast<int64_t>(blockSize) ||
         p.Original.size() < 16 * blockSize - blockSize)
    p.Original.insert(p.Original.end(), filler.begin(), filler.end());
  EXPECT_EQ(reference_delta::BlockSizeOf(static_cast<int64_t>(p.Original.size())), static_cast<int64_t>(blockSize));
  return p;
}

struct TCase {
  std::string Name;
  std::function<TPair()> Make;
  // Long colliding runs cost a strong sum at every position in the
  // signature form: they are checked with CRC128 alone.
  bool EverySum = true;
};

std::vector<TCase> Cases() {
  std::vector<TCase> c;
  c.push_back({"random with edits", [] {
                 TPair p{RandomBytes(200000, 1), {}};
                 p.Modified.push_back('!');  // one byte in front
                 Append(p.Modified, p.Original, 0, 50000);
                 Bytes lit = RandomBytes(777, 2);
                 p.Modified.insert(p.Modified.end(), lit.begin(), lit.end());
                 Append(p.Modified, p.Original, 90000, 40000);
                 Append(p.Modified, p.Original, 8192 * 3, 8192);  // a block twice
                 Append(p.Modified, p.Original, 8192 * 3, 8192);
                 Append(p.Modified, p.Original, 150000, 50000);
                 return p;
               }});
  c.push_back({"unchanged 200000 bytes", [] {
                 TPair p{RandomBytes(200000, 3), {}};
                 p.Modified = p.Original;
                 return p;
               }});
  c.push_back({"repeated blocks give the last offset", [] {
                 TPair p{RandomBytes(100000, 4), {}};
                 for (int k : {1, 4, 9}) std::memcpy(&p.Original[8192 * k], &p.Original[0], 8192);
                 Append(p.Modified, p.Original, 0, 8192);
                 Append(p.Modified, p.Original, 8192 * 4, 3 * 8192);
                 return p;
               }});
  c.push_back({"modified of exactly 65536 bytes, no blocks", [] {
                 return TPair{RandomBytes(100000, 5), RandomBytes(65536, 6)};
               }});
  c.push_back({"modified of exactly 65536 bytes, blocks across the refill", [] {
                 TPair p{RandomBytes(100000, 7), {}};
                 Bytes lit = RandomBytes(100, 8);
                 p.Modified = lit;
                 Append(p.Modified, p.Original, 1000, 65536 - 100);
                 return p;
               }});
  c.push_back({"modified smaller than a block", [] {
                 TPair p{RandomBytes(100000, 9), {}};
                 Append(p.Modified, p.Original, 0, 100);
                 return p;
               }});
  c.push_back({"modified of exactly one block", [] {
                 TPair p{RandomBytes(100000, 9), {}};
                 Append(p.Modified, p.Original, 8192 * 2, 8192);
                 return p;
               }});
  c.push_back({"original under 512 bytes", [] {
                 TPair p{RandomBytes(511, 10), {}};
                 for (int k = 0; k < 300; ++k) Append(p.Modified, p.Original, 0, 511);
                 return p;
               }});
  c.push_back({"original of 512 bytes, one block", [] {
                 TPair p{RandomBytes(512, 11), RandomBytes(1000, 12)};
                 Append(p.Modified, p.Original, 0, 512);
                 Append(p.Modified, p.Original, 0, 512);
                 return p;
               }});
  c.push_back({"empty original", [] { return TPair{{}, RandomBytes(70000, 13)}; }});
  c.push_back({"empty modified", [] { return TPair{RandomBytes(70000, 14), {}}; }});
  for (size_t b : {512, 1024, 2048, 4096, 8192}) {
    c.push_back({"blocks of " + std::to_string(b) + " moved and cut", [b] {
                   TPair p{RandomBytes(b * 15 + 77, static_cast<uint32_t>(b)), {}};
                   for (size_t k = 0; k < 12; ++k) Append(p.Modified, p.Original, (k * 7 % 15) * b + (k % 3), b);
                   Append(p.Modified, p.Original, 0, p.Original.size());
                   return p;
                 }});
  }
  // Runs whose windows collide with blocks of the original, one phase of
  // which matches: the first, the last, one past (the window that reaches a
  // byte out of the run), none.
  for (size_t period : {1, 3, 64, 65, 132, 1000, 512}) {
    for (size_t b : {512, 2048}) {
      const size_t p = period == 512 ? b : period;
      for (int64_t phase : {int64_t{0}, static_cast<int64_t>(p) - 1, int64_t{-1}}) {
        // Short, and across the first refill.
        for (size_t len : {p + b + 200, size_t{80000}}) {
          c.push_back({"period " + std::to_string(p) + ", blocks of " + std::to_string(b) + ", phase " +
                           std::to_string(phase) + ", run of " + std::to_string(len),
                       [=] { return CollidingRun(p, b, len, phase, static_cast<uint32_t>(p * 7 + b + len)); },
                       len < 10000});
        }
      }
      c.push_back({"period " + std::to_string(p) + ", blocks of " + std::to_string(b) + ", one past",
                   [=] { return CollidingRun(p, b, p + b - 1, static_cast<int64_t>(p), static_cast<uint32_t>(p + b)); }});
    }
  }
  c.push_back({"three mebibytes, runs across refills", [] {
                 TPair p{RandomBytes(300000, 20), RandomBytes(3 << 20, 21)};
                 std::fill(p.Original.begin() + 8192 * 5, p.Original.begin() + 8192 * 6, 0);
                 std::fill(p.Modified.begin() + 100000, p.Modified.begin() + 900000, 0);
                 for (size_t k = 1000000; k < 1300000; ++k) p.Modified[k] = static_cast<uint8_t>(k % 3 ? ' ' : 0);
                 std::memcpy(&p.Modified[2000000], &p.Original[0], 300000);
                 return p;
               },
               false});
  return c;
}

const std::pair<const char*, ICheckSum128Ptr> kSums[] = {
    {"CRC128", SharedCRC128()}, {"MD5", SharedMD5()}, {"MD4", SharedMD4()}};

}  // namespace

// Of an original: the model's stream is the engine's over the writer's
// signature, and so is the model's of that signature.
TEST(ReferenceDelta, OfAnOriginalEqualsTheEngine) {
  for (const TCase& c : Cases()) {
    const TPair p = c.Make();
    for (const auto& [name, strong] : kSums) {
      if (name != std::string("CRC128") && !c.EverySum) continue;
      const Bytes sig = EngineSignature(p.Original, strong);
      int64_t engineSaved = -1, modelSaved = -2, sigSaved = -3;
      const Bytes engine = EngineDelta(sig, p.Modified, strong, &engineSaved);
      const Bytes model = ReferenceDelta(p.Original, p.Modified, *strong, &modelSaved);
      EXPECT_EQ(reference_delta::FirstDifference(engine, model), "") << c.Name << ", " << name;
      EXPECT_EQ(engineSaved, modelSaved) << c.Name << ", " << name;
      const auto fromSig = ReferenceDeltaOfSignature(sig, p.Modified, *strong, &sigSaved);
      ASSERT_TRUE(fromSig.has_value()) << c.Name;
      EXPECT_EQ(reference_delta::FirstDifference(*fromSig, model), "") << c.Name << ", " << name << ", signature";
      EXPECT_EQ(sigSaved, modelSaved) << c.Name << ", " << name;
      EXPECT_EQ(Rebuilt(model, p.Original, strong), p.Modified) << c.Name;
    }
  }
}

// The model's signature is the writer's for the block sizes the writer
// chooses.
TEST(ReferenceDelta, HandMadeSignatureIsTheWritersForItsBlockSize) {
  for (size_t size : {0, 100, 1023, 1024, 8191, 8192, 65535, 65536, 131072, 131073, 300000}) {
    const Bytes o = RandomBytes(size, static_cast<uint32_t>(size));
    for (const auto& [name, strong] : kSums)
      EXPECT_EQ(SignatureOf(o, reference_delta::BlockSizeOf(static_cast<int64_t>(size)), *strong),
                EngineSignature(o, strong))
          << size << ", " << name;
  }
}

// Block sizes no writer chooses (512 to 32767), from hand-made signatures.
TEST(ReferenceDelta, OfAHandMadeSignatureEqualsTheEngine) {
  const Bytes original = [] {
    Bytes o = RandomBytes(400000, 30);
    std::fill(o.begin() + 100000, o.begin() + 170000, 'A');
    return o;
  }();
  for (int64_t b : {512, 777, 1000, 4096, 8192, 12345, 20000, 32767}) {
    Bytes mod;
    Append(mod, original, 5, 60000);
    const Bytes run = Periodic({'A'}, 90000);
    mod.insert(mod.end(), run.begin(), run.end());
    Append(mod, original, 200000, 150000);
    Append(mod, original, 0, static_cast<size_t>(b));  // the first block
    Append(mod, original, 0, static_cast<size_t>(b) - 1);  // not quite
    for (const auto& [name, strong] : kSums) {
      const Bytes sig = SignatureOf(original, b, *strong);
      int64_t engineSaved = -1, modelSaved = -2;
      const Bytes engine = EngineDelta(sig, mod, strong, &engineSaved);
      const auto model = ReferenceDeltaOfSignature(sig, mod, *strong, &modelSaved);
      ASSERT_TRUE(model.has_value());
      EXPECT_EQ(reference_delta::FirstDifference(engine, *model), "") << b << ", " << name;
      EXPECT_EQ(engineSaved, modelSaved) << b << ", " << name;
      EXPECT_GT(modelSaved, 0) << b;
      EXPECT_EQ(Rebuilt(*model, original, strong), mod) << b;
    }
  }
}

// Count bytes of 128 to 255 carry no records; a block size under 512 (also
// a negative one) matches nothing; a signature cut before its totals loads
// in neither.
TEST(ReferenceDelta, OddSignatures) {
  const Bytes original = RandomBytes(50000, 40);
  Bytes mod;
  Append(mod, original, 4096, 20000);
  const ICheckSum128Ptr crc = SharedCRC128();
  Bytes sig = SignatureOf(original, 4096, *crc);
  sig.insert(sig.begin() + 2, {0x80, 0xFF, 0x90});
  for (const Bytes& s : {sig, SignatureOf(original, 511, *crc), SignatureOf(original, 1, *crc)}) {
    const Bytes engine = EngineDelta(s, mod, crc);
    const auto model = ReferenceDeltaOfSignature(s, mod, *crc);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(reference_delta::FirstDifference(engine, *model), "");
  }
  Bytes negative = SignatureOf(original, 4096, *crc);
  negative[0] = 0x00, negative[1] = 0x80;  // -32768
  EXPECT_EQ(reference_delta::FirstDifference(EngineDelta(negative, mod, crc), *ReferenceDeltaOfSignature(negative, mod, *crc)),
            "");
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{30}, sig.size() - 1}) {
    const Bytes s(sig.begin(), sig.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_FALSE(ReferenceDeltaOfSignature(s, mod, *crc).has_value()) << cut;
    EXPECT_ANY_THROW(EngineDelta(s, mod, crc)) << cut;
  }
}

// What a lost match looks like to the comparison.
TEST(ReferenceDelta, FirstDifferenceNamesTheRecord) {
  const Bytes original = RandomBytes(20000, 50);
  Bytes mod = RandomBytes(100, 51);
  Append(mod, original, 2048, 2048);  // a block: the original's are of 2048 bytes
  const Bytes model = ReferenceDelta(original, mod, *SharedCRC128());
  Bytes lost;
  PutI64(lost, 100 + 2048);
  lost.insert(lost.end(), mod.begin(), mod.end());
  lost.insert(lost.end(), model.end() - 32, model.end());
  EXPECT_EQ(reference_delta::FirstDifference(lost, model),
            "record 0, at byte 0 of the modified file: engine literal of 2148 bytes, model literal of 100 bytes");
  EXPECT_EQ(reference_delta::FirstDifference(model, model), "");
}

// Strong sums kept from call to call serve only the bytes and the sums they
// were made of: the same modified file under other strong sums and block
// sizes (more of them than the cache keeps, so that tables are made again in
// place of others), then the file with one byte changed in a block that
// matched, then the first file again.
TEST(ReferenceDelta, KeptStrongSumsServeOnlyTheirBytes) {
  const Bytes original = RandomBytes(60000, 60);
  Bytes mod = RandomBytes(300, 61);
  Append(mod, original, 0, 30000);
  Bytes changed = mod;
  changed[300 + 100] ^= 1;
  struct TStep {
    const Bytes* Modified;
    int64_t B;
    int Sum;
  };
  std::vector<TStep> steps = {{&mod, 4096, 0}, {&mod, 4096, 1}, {&mod, 2048, 0}, {&mod, 4096, 0}};
  for (int64_t b = 512; b < 512 + 10 * 100; b += 100) steps.push_back({&mod, b, 2});
  steps.push_back({&mod, 4096, 1});
  steps.push_back({&changed, 4096, 1});
  steps.push_back({&changed, 512, 2});
  steps.push_back({&mod, 4096, 1});
  reference_delta::TStrongSums kept;
  for (const TStep& s : steps) {
    const auto& [name, strong] = kSums[s.Sum];
    const Bytes sig = SignatureOf(original, s.B, *strong);
    Bytes model;
    ASSERT_TRUE(ReferenceDeltaOfSignature(sig.data(), sig.size(), s.Modified->data(), s.Modified->size(), *strong,
                                          model, nullptr, &kept));
    EXPECT_EQ(reference_delta::FirstDifference(EngineDelta(sig, *s.Modified, strong), model), "")
        << s.B << ", " << name << (s.Modified == &changed ? ", changed" : "");
  }
}
