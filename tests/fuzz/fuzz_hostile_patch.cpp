// A hostile patch built from a recipe and applied to its original.
//
// The input is not a file but a small program: it describes an original, a
// delta of literal and copy records (some of them lying), an end record, a
// patch header, the compressed blocks of the body and a self-executing
// wrapping, each of which may tell the truth or lie. The harness builds the
// patch, applies it through the applier's own loop, and compares the outcome
// with a small applier of its own written from the file format: the same
// result code, and on success the same bytes and checksum text. A recipe in
// which every field and record is true must rebuild exactly the file that its
// records describe.
//
// Input (numbers little-endian, missing bytes read as 0):
//   byte 0  bits 0-1 strong sum byte (CRC128, MD5, MD4, an unknown one);
//           bit 2 zlib blocks; bits 3-4 body: as it is, compressed (flag 1),
//           compressed (flag 0x80), compressed at another deflate level;
//           bits 5-7 magic: 0-2 current, 3 current with unknown method
//           bytes, 4 the older one (CRC128, raw deflate), 5 the refused one,
//           6 none, 7 current but the file ends inside the header
//   byte 1  bits 0-3 the header's output size (true, larger, smaller,
//           negative: the table `sizes` in Build); bits 4-7 where a cut
//           header ends
//   byte 2  bits 0-1 form: plain, self-executing, self-executing with a
//           lying trailer (found as the runner finds it), self-executing
//           found at its true place but given a lying length; bits 2-5 the
//           lie (the table `lies`); bits 6-7 the runner stand-in's length
//   byte 3  bits 0-2 block size (kBlockSizes); bits 3-4 deflate level
//   bytes 4-5 the original's length in units of 4; byte 6 its seed
//   then operations, an opcode byte each (low 3 bits):
//   0 literal: 16-bit length (plus one)
//   1 copy: 24-bit offset (modulo the original's length), 16-bit length
//     (plus one), cut to the original's end
//   2 literal of a length from kLiteralLengths (one byte)
//   3 copy of a length from kCopyLengths at an offset from the table
//     `offsets` (at or past the original's end, -1, INT64_MIN, INT64_MAX...;
//     two bytes)
//   4 end record (a byte: modulo 11, 0-1 true, 2-6 a lying size, 7 a lying
//     checksum byte, 8 missing, 9 cut, 10 the sum of another method); records
//     after it are junk that is never read
//   5 ends the current block, with a lie of TFrameLie (a byte) and where a
//     cut falls (a byte)
//   6 noise bytes in the delta (a length byte, plus one)
//   7 copy near where the last copy ended: a signed byte added to that end,
//     16-bit length (plus one); at 0 it reads on without repositioning
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/checksums/NVCRC.h"
#include "engine/checksums/NVMD4.h"
#include "engine/checksums/NVMD5.h"
#include "engine/delta/DeltaPatch.h"
#include "fuzz_common.h"
#include "fuzz_noise.h"

namespace {

// The file format's constants and the model of the applier are shared with
// the hash-and-apply harness (fuzz_common.h).
using namespace fuzz_patch;
using Sum = TSum;

constexpr size_t kMaxModified = 1 << 20;
constexpr size_t kMaxDelta = 3 << 20;

class TRecipe {
 public:
  TRecipe(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  bool More() const { return FPos < FSize; }
  uint64_t Get(int bytes) {
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k, ++FPos) v |= uint64_t(FPos < FSize ? FData[FPos] : 0) << (8 * k);
    return v;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

void Put(std::vector<uint8_t>& b, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

libdeflate_compressor* Compressor(int level) {
  static libdeflate_compressor* c[13] = {};
  if (!c[level]) c[level] = libdeflate_alloc_compressor(level);
  return c[level];
}

void Deflate(bool zlib, int level, const uint8_t* src, size_t n, std::vector<uint8_t>& out) {
  libdeflate_compressor* c = Compressor(level);
  out.resize(libdeflate_zlib_compress_bound(c, n));
  const size_t got = zlib ? libdeflate_zlib_compress(c, src, n, out.data(), out.size())
                          : libdeflate_deflate_compress(c, src, n, out.data(), out.size());
  if (got == 0) FuzzFail("libdeflate could not compress a block");
  out.resize(got);
}

constexpr int64_t kLiteralLengths[] = {65536, 65537, 65538, 65539, 1 << 20, INT32_MAX, int64_t{1} << 32, INT64_MAX};
constexpr int64_t kCopyLengths[] = {-1, -512, -65536, -65537, -65538, -(1 << 20), -INT64_MAX, INT64_MIN};
constexpr uint32_t kBlockSizes[] = {0x40000, 0x80000, 0x10000, 4096, 1, 777, 100000, 0x3FFFF};
constexpr int kLevels[] = {6, 1, 9, 0};

// Frame lies: none, R + 1, R - 1, R = 0, R = 0x80001, R = 0xFFFFFFFF,
// S + 1 with a byte more, S + 1 alone, S - 1, S = 0, S = 0x80001,
// S = 0xFFFFFFFF, kept raw as a hash file keeps a block, coded with the other
// method, the file cut inside the frame.
enum TFrameLie { kTrueFrame, kRPlus, kRMinus, kRZero, kRHuge, kRAll, kSPlusByte, kSPlus, kSMinus, kSZero, kSHuge,
                 kSAll, kKeptRaw, kOtherMethod, kCutFrame, kFrameLies };

struct TFlush {
  size_t end;
  int lie;
  uint32_t arg;
};

// A memory stream over a vector that it lends back when it goes, so that the
// large buffers of one run serve the next without being made again.
class TLentStream : public TMemoryStream {
 public:
  explicit TLentStream(std::vector<uint8_t>& v) : FOwner(v) { FData.swap(v); }
  ~TLentStream() override { FData.swap(FOwner); }

 private:
  std::vector<uint8_t>& FOwner;
};

// What the harness hands to the applier, and what it meant.
struct TCase {
  std::vector<uint8_t> original;
  std::vector<uint8_t> file;
  int64_t start = 0;
  int64_t patchLength = -1;
  bool truthful = true;            // every field, frame and record read is true
  std::vector<uint8_t> modified;   // what the records describe
  TKnownSums sums;                 // the end record's, which the model's check of a true patch sums again
};

void Build(const uint8_t* data, size_t size, TCase& c) {
  TRecipe in(data, size);
  c.original.clear();
  c.file.clear();
  c.modified.clear();
  c.start = 0;
  c.patchLength = -1;
  c.truthful = true;
  const uint32_t opts = static_cast<uint32_t>(in.Get(1));
  const uint32_t sizeOpts = static_cast<uint32_t>(in.Get(1));
  const uint32_t formOpts = static_cast<uint32_t>(in.Get(1));
  const uint32_t blockOpts = static_cast<uint32_t>(in.Get(1));
  const size_t length = in.Get(2) * 4;
  const uint32_t seed = static_cast<uint32_t>(in.Get(1));

  const uint32_t magicKind = opts >> 5;
  const bool older = magicKind == 4;
  // The strong sum byte as written; an unknown one means CRC128, and an
  // unknown compression byte (2) raw deflate.
  static const uint8_t kMethodBytes[] = {0, 1, 2, 200};
  const uint8_t method = older ? 0 : magicKind == 3 ? static_cast<uint8_t>(3 + (opts & 3) * 60) : kMethodBytes[opts & 3];
  const bool zlib = !older && (opts & 4);
  const uint32_t body = (opts >> 3) & 3;
  const bool compressed = body != 0;
  const int level = body == 3 ? kLevels[(blockOpts >> 3) & 3] : 6;

  c.original.resize(length);
  FillNoise(c.original.data(), length, 0, seed);

  static std::vector<uint8_t> delta, p;
  delta.clear();
  p.clear();
  std::vector<TFlush> flushes;
  bool ended = false, stop = false;
  int64_t lastCopyEnd = 0;
  uint64_t noise = 0;  // literals and junk draw from one sequence
  auto literal = [&](uint64_t n, bool keep) {
    const size_t at = delta.size();
    delta.resize(at + n);
    FillNoise(delta.data() + at, n, noise, seed ^ 0x5A5A5A5Au);
    noise += n;
    if (keep) c.modified.insert(c.modified.end(), delta.begin() + static_cast<ptrdiff_t>(at), delta.end());
  };
  auto copy = [&](int64_t l, int64_t off, bool valid) {
    Put(delta, static_cast<uint64_t>(l), 8);
    Put(delta, static_cast<uint64_t>(off), 8);
    if (valid && !ended) {
      c.modified.insert(c.modified.end(), c.original.begin() + off, c.original.begin() + off - l);
      lastCopyEnd = off - l;
    }
    if (!valid && !ended) c.truthful = false;
  };
  while (in.More() && !stop && c.modified.size() < kMaxModified && delta.size() < kMaxDelta) {
    const uint32_t op = static_cast<uint32_t>(in.Get(1)) & 7;
    if (op == 0) {
      const uint64_t n = in.Get(2) + 1;
      Put(delta, n, 8);
      literal(n, !ended);
    } else if (op == 1 || op == 7) {
      const uint64_t off = op == 1 ? in.Get(3) : 0;
      const int64_t near = op == 7 ? lastCopyEnd + static_cast<int8_t>(in.Get(1)) : 0;
      const uint64_t len = in.Get(2) + 1;
      if (length == 0) continue;
      if (op == 7 && (near < 0 || near >= static_cast<int64_t>(length))) continue;
      const size_t from = op == 1 ? off % length : static_cast<size_t>(near);
      const uint64_t n = std::min<uint64_t>(len, length - from);
      copy(-static_cast<int64_t>(n), static_cast<int64_t>(from), true);
    } else if (op == 2) {
      const int64_t l = kLiteralLengths[in.Get(1) % std::size(kLiteralLengths)];
      Put(delta, static_cast<uint64_t>(l), 8);
      const bool valid = l <= kLongestRecord;
      if (!valid && !ended) c.truthful = false;
      literal(std::min<int64_t>(l, 70000), valid && !ended);
    } else if (op == 3) {
      const int64_t l = kCopyLengths[in.Get(1) % std::size(kCopyLengths)];
      const uint32_t offKind = static_cast<uint32_t>(in.Get(1));
      const uint64_t n = uint64_t(0) - uint64_t(l);
      const int64_t size = static_cast<int64_t>(length);
      const int64_t fits = n <= length ? size - static_cast<int64_t>(n) : -1;  // last offset that fits
      const int64_t offsets[] = {fits >= 0 ? static_cast<int64_t>(Noise(offKind, seed)) * (fits + 1) / 256 : 0,
                                 fits, fits + 1, size, size + 1, -1, INT64_MIN, INT64_MAX,
                                 static_cast<int64_t>(uint64_t(INT64_MAX) - n + 1), 0};
      const int64_t off = offsets[offKind % std::size(offsets)];
      const bool valid = n <= uint64_t(kLongestRecord) && off >= 0 && off <= fits;
      copy(l, off, valid);
    } else if (op == 4) {
      const uint32_t kind = static_cast<uint32_t>(in.Get(1));
      const uint32_t variant = kind % 11;
      const bool lie = variant >= 2 && !ended;
      if (variant == 8) {  // missing: the delta just ends
        if (!ended) c.truthful = false;
        stop = true;
        continue;
      }
      const int64_t size = static_cast<int64_t>(c.modified.size());
      // Junk after the end needs no true sum.
      Sum sum = ended ? Sum{} : c.sums.Of(method, c.modified);
      const int64_t sizes[] = {size, size, size + 1, size - 1, size == 0 ? 1 : 0, -1, INT64_MIN};
      const int64_t total = variant < std::size(sizes) ? sizes[variant] : size;
      if (variant == 7) sum[(kind >> 4) % 16] ^= static_cast<uint8_t>(1 + (kind >> 4));
      if (variant == 10) sum = c.sums.Of(method == 1 ? 2 : 1, c.modified);
      std::vector<uint8_t> end;
      Put(end, 0, 8);
      Put(end, static_cast<uint64_t>(total), 8);
      end.insert(end.end(), sum.begin(), sum.end());
      if (variant == 9) {  // cut inside the end record
        end.resize(1 + (kind >> 4) % 31);
        stop = true;
      }
      delta.insert(delta.end(), end.begin(), end.end());
      if (lie) c.truthful = false;
      ended = true;
    } else if (op == 5) {
      const int lie = static_cast<int>(in.Get(1) % kFrameLies);
      flushes.push_back({delta.size(), lie, static_cast<uint32_t>(in.Get(1))});
    } else {
      const uint64_t n = in.Get(1) + 1;
      if (!ended) c.truthful = false;
      literal(n, false);
    }
  }
  if (!ended && !stop) {
    Put(delta, 0, 8);
    Put(delta, c.modified.size(), 8);
    const Sum sum = c.sums.Of(method, c.modified);
    delta.insert(delta.end(), sum.begin(), sum.end());
  }

  // The header.
  const int64_t total = static_cast<int64_t>(c.modified.size());
  const int64_t sizes[] = {total, total, total, total + 1, total + 65536, INT64_MAX, int64_t{1} << 40, total - 1,
                           0, total / 2, -1, INT64_MIN, -total - 1, total, total + kStep, total - kStep};
  const int64_t outputSize = sizes[sizeOpts & 15];
  if (outputSize != total || (compressed && static_cast<int64_t>(delta.size()) > UnpackBound(outputSize)))
    c.truthful = false;
  const uint32_t magics[] = {kCurrentMagic, kCurrentMagic, kCurrentMagic, kCurrentMagic,
                             kOlderMagic,   kRefusedMagic, 0x001FEBECu,   kCurrentMagic};
  Put(p, magics[magicKind], 4);
  if (!older) {
    p.push_back(method);
    p.push_back(zlib ? 1 : magicKind == 3 ? 2 : 0);
  }
  Put(p, static_cast<uint64_t>(outputSize), 8);
  static const uint8_t kFlags[] = {0, 1, 0x80, 1};
  p.push_back(kFlags[body]);
  if (magicKind >= 5) c.truthful = false;
  if (magicKind == 7) {
    p.resize((sizeOpts >> 4) % p.size());
    c.truthful = false;
  }

  // The body, as it is or in framed blocks.
  size_t lastFrame = 0;
  if (magicKind != 7 && !compressed) {
    p.insert(p.end(), delta.begin(), delta.end());
  } else if (magicKind != 7) {
    // Tiny blocks only while they stay few: every block costs the applier a
    // write of its own, and a run should take milliseconds.
    const size_t blockSize = std::max<size_t>(kBlockSizes[blockOpts & 7], delta.size() / 512 + 1);
    std::sort(flushes.begin(), flushes.end(), [](const TFlush& a, const TFlush& b) { return a.end < b.end; });
    flushes.push_back({delta.size(), kTrueFrame, 0});
    size_t from = 0;
    bool cut = false;
    for (const TFlush& fl : flushes) {
      while (from < fl.end && !cut) {
        const size_t n = std::min<size_t>(blockSize, fl.end - from);
        const bool last = from + n == fl.end;
        const int lie = last ? fl.lie : kTrueFrame;
        static std::vector<uint8_t> s;
        Deflate(lie == kOtherMethod ? !zlib : zlib, level, delta.data() + from, n, s);
        // A full block of data that does not shrink codes to more than a
        // frame may hold: no writer makes such a frame.
        if (s.size() > kLargestFrame) c.truthful = false;
        uint32_t r = static_cast<uint32_t>(n), sl = static_cast<uint32_t>(s.size());
        switch (lie) {
          case kRPlus: ++r; break;
          case kRMinus: --r; break;
          case kRZero: r = 0; break;
          case kRHuge: r = kLargestFrame + 1; break;
          case kRAll: r = 0xFFFFFFFFu; break;
          case kSPlusByte: ++sl, s.push_back(Noise(from, seed)); break;
          case kSPlus: ++sl; break;
          case kSMinus: --sl, s.pop_back(); break;
          case kSZero: sl = 0; break;
          case kSHuge: sl = kLargestFrame + 1; break;
          case kSAll: sl = 0xFFFFFFFFu; break;
          case kKeptRaw: sl = r + 1, s.assign(delta.begin() + from, delta.begin() + from + n); break;
          default: break;
        }
        if (lie != kTrueFrame) c.truthful = false;
        const size_t at = p.size();
        Put(p, r, 4);
        Put(p, sl, 4);
        p.insert(p.end(), s.begin(), s.end());
        lastFrame = p.size() - at;
        if (lie == kCutFrame) {
          p.resize(at + 1 + fl.arg % (p.size() - at - 1));
          cut = true;
        }
        from += n;
      }
    }
  }

  // Plain, or behind a runner stand-in with the 8-byte trailer.
  const uint32_t form = formOpts & 3;
  if (form == 0) {
    c.file.swap(p);
    return;
  }
  static const size_t kStandIns[] = {0, 1, 512, 4099};
  const size_t standIn = kStandIns[formOpts >> 6];
  for (size_t i = 0; i < standIn; ++i) c.file.push_back(i < 2 ? "MZ"[i] : static_cast<uint8_t>(i * 7 + 3));
  c.file.insert(c.file.end(), p.begin(), p.end());
  const int64_t n = static_cast<int64_t>(p.size());
  const int64_t header = magicKind == 4 ? 13 : 15;
  const int64_t lies[] = {n + 1, n - 1, n + 7, n - 8, 1, 0, -1, INT64_MAX, INT64_MIN,
                          n + static_cast<int64_t>(standIn), n - header, n - static_cast<int64_t>(lastFrame),
                          n + static_cast<int64_t>(lastFrame), 2 * n, header, n - 4};
  const int64_t told = form == 1 ? n : lies[(formOpts >> 2) & 15];
  Put(c.file, static_cast<uint64_t>(form == 3 ? n : told), 8);
  if (told != n) c.truthful = false;
  if (form == 3) {
    c.start = static_cast<int64_t>(standIn);
    c.patchLength = told;
    return;
  }
  // As the runner does: the trailer names the patch's length, the patch
  // ends where the trailer begins, and a length that cannot be is refused
  // before any engine runs.
  const int64_t fileSize = static_cast<int64_t>(c.file.size());
  if (told < 1 || told > fileSize - 8) {
    c.start = -1;
    return;
  }
  c.start = fileSize - 8 - told;
  c.patchLength = told;
}

 // Stops the run, telling both outcomes.
[[noreturn]] void Differs(const char* what, const TDeltaPatch& a, int expected) {
  std::fprintf(stderr, "engine: result %d \"%s\"; model: result %d\n", static_cast<int>(a.LastResult()),
               a.LastErrMsg().c_str(), expected);
  FuzzFail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNextRun();
  static TCase c;
  static TOutcome m;
  static std::vector<uint8_t> rebuilt;
  Build(data, size, c);
  if (c.start < 0) {
    if (c.truthful) FuzzFail("the runner refused a true trailer");
    return 0;
  }
  ApplyModel(c.original, c.file, c.start, c.patchLength, m, &c.sums);
  if (c.truthful && (m.code != kSuccess || m.out != c.modified))
    FuzzFail("the model did not rebuild a patch that tells the truth");

  rebuilt.clear();
  TLentStream orig(c.original), patch(c.file), out(rebuilt);
  patch.SetPosition(c.start);
  TDeltaPatch a(&orig, &patch, &out, c.patchLength);
  if (!a.Prepare()) {
    if (m.prepared) Differs("Prepare failed on a patch whose header and blocks are good", a, m.code);
    if (static_cast<int>(a.LastResult()) != m.code) Differs("Prepare failed with another result code", a, m.code);
    return 0;
  }
  if (!m.prepared) Differs("Prepare took a bad header or block", a, m.code);
  int32_t r;
  while ((r = a.PatchFile()) > 0) {
  }
  const uint8_t* got = out.Memory();
  const size_t written = static_cast<size_t>(out.Size());
  if (m.code == kSuccess) {
    if (r != 0 || a.LastResult() != kSuccess) Differs("the applier failed on a good patch", a, m.code);
    if (written != m.out.size() || !std::equal(m.out.begin(), m.out.end(), got))
      FuzzFail("the rebuilt file differs from the model's");
    if (a.OutputHash() != Hex(m.sum)) FuzzFail("the checksum text differs from the end record's");
    return 0;
  }
  if (r != -1) Differs("the applier finished a bad patch", a, m.code);
  if (static_cast<int>(a.LastResult()) != StepCode(m))
    Differs("the applier failed with another result code", a, StepCode(m));
  if (written > m.out.size() || !std::equal(got, got + written, m.out.begin()))
    FuzzFail("the applier wrote bytes that the records do not hold");
  return 0;
}
