// Hash, patch and apply through the three engines: the input chooses the
// methods and levels and describes an original and an edit script that
// builds the modified file from it; the patch's delta stream must be the
// one the reference model of the delta writer makes (so that a match the
// scan passes over is found, not only a file that is not rebuilt), and the
// rebuilt file must equal the modified file exactly.
//
// Input: byte 0 options (bits 0-1 strong sum, modulo 3; bit 2 zlib blocks;
// bits 3-4 hash level; bits 5-6 patch level; bit 7 self-executing form);
// byte 1 a noise mask; bytes 2-3 the original's length in units of 4
// (16-bit); bytes 4-5 a pattern length P (16-bit), then P pattern bytes: the
// original's byte i is pattern[i mod P] xor (a mix of i and the mask). Then
// edit operations, each an opcode byte whose low two bits say:
//   0 copy from the original: 24-bit offset (modulo its length), 16-bit length
//   1 literal: a length byte (plus one), then that many bytes
//   2 copy from the modified file so far: 24-bit distance back (modulo its
//     length, plus one), 16-bit length; the copy may overlap itself
//   3 run: 16-bit length, then the byte
// All numbers are little-endian; missing bytes read as 0.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/delta/DeltaDiff.h"
#include "engine/delta/DeltaHashing.h"
#include "engine/delta/DeltaPatch.h"
#include "fuzz_common.h"
#include "tests/common/ReferenceDelta.h"

namespace {

class TReader {
 public:
  TReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  bool More() const { return FPos < FSize; }
  uint32_t Get(int bytes) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k, ++FPos) v |= uint32_t(FPos < FSize ? FData[FPos] : 0) << (8 * k);
    return v;
  }
  const uint8_t* Take(size_t& n) {
    n = std::min(n, FSize - std::min(FPos, FSize));
    const uint8_t* p = FData + std::min(FPos, FSize);
    FPos += n;
    return p;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

constexpr size_t kMaxModified = 1 << 20;

std::vector<uint8_t> Runner() {
  std::vector<uint8_t> r(512);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 7 + 3);
  r[0] = 'M', r[1] = 'Z';
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNextRun();
  TReader in(data, size);
  const uint32_t opts = in.Get(1);
  const auto method = static_cast<TBDHashing>((opts & 3) % 3);
  const bool zlib = opts & 4;
  const auto hashLevel = static_cast<TCompLevel>((opts >> 3) & 3);
  const auto patchLevel = static_cast<TCompLevel>((opts >> 5) & 3);
  const bool selfExecuting = opts & 0x80;
  const uint8_t noise = static_cast<uint8_t>(in.Get(1));
  const size_t length = size_t(in.Get(2)) * 4;
  size_t patternLen = in.Get(2);
  const uint8_t* pattern = in.Take(patternLen);

  TFuzzBytes originalBytes(length);
  std::vector<uint8_t>& original = originalBytes.V;
  original.resize(length);
  // The pattern over and over, then the noise mixed in.
  for (size_t i = 0; patternLen && i < length; i += patternLen)
    std::memcpy(original.data() + i, pattern, std::min(patternLen, length - i));
  for (size_t i = 0; noise && i < length; ++i)
    original[i] ^= static_cast<uint8_t>(((i + 1) * 2654435761u >> 13) & noise);
  TFuzzBytes modifiedBytes(kMaxModified + 0x10000);
  std::vector<uint8_t>& modified = modifiedBytes.V;
  while (in.More() && modified.size() < kMaxModified) {
    const uint32_t op = in.Get(1) & 3;
    if (op == 0) {
      const size_t off = in.Get(3), len = in.Get(2);
      if (original.empty()) continue;
      const size_t from = off % original.size();
      const size_t n = std::min(len, original.size() - from);
      modified.insert(modified.end(), original.begin() + from, original.begin() + from + n);
    } else if (op == 1) {
      size_t n = in.Get(1) + 1;
      const uint8_t* p = in.Take(n);
      modified.insert(modified.end(), p, p + n);
    } else if (op == 2) {
      const size_t back = in.Get(3), len = in.Get(2);
      if (modified.empty()) continue;
      const size_t from = modified.size() - 1 - back % modified.size();
      // In pieces no longer than the distance back, so that every piece is
      // there before it is copied.
      for (size_t k = 0; k < len;) {
        const size_t at = modified.size();
        const size_t n = std::min(len - k, at - (from + k));
        modified.resize(at + n);
        std::memcpy(modified.data() + at, modified.data() + from + k, n);
        k += n;
      }
    } else {
      const size_t len = in.Get(2);
      modified.insert(modified.end(), len, static_cast<uint8_t>(in.Get(1)));
    }
  }

  TFuzzInput orig(original.data(), original.size());
  TFuzzOutput hash;
  {
    TDeltaHashing h(method, zlib, hashLevel, &orig, &hash);
    if (!h.Prepare()) FuzzFail("the hash writer did not prepare");
    int64_t saved = 0;
    int32_t r;
    while ((r = h.ProduceHashValues(saved)) > 0) {
    }
    if (r < 0) FuzzFail("the hash writer failed");
  }

  const std::vector<uint8_t> runner = selfExecuting ? Runner() : std::vector<uint8_t>();
  TFuzzInput hashIn(hash.Data().data(), hash.Data().size());
  TFuzzInput mod(modified.data(), modified.size());
  TFuzzInput runnerIn(runner.data(), runner.size());
  TFuzzOutput patch(modified.size());
  std::string modifiedHash;
  int64_t saved = 0;
  {
    TDeltaDiff d(true, patchLevel, &mod, &hashIn, &patch, selfExecuting ? &runnerIn : nullptr, EBD_CRC128);
    if (!d.Prepare()) FuzzFail("the patch writer did not prepare");
    int64_t comp = 0;
    int32_t r;
    while ((r = d.CreatePatchFile(0, comp, saved)) > 0) {
    }
    if (r < 0) FuzzFail("the patch writer failed");
    if (saved < 0 || saved > static_cast<int64_t>(modified.size())) FuzzFail("more bytes saved than there are");
    modifiedHash = d.ModifiedFileHash();
  }

  const std::vector<uint8_t>& p = patch.Data();
  int64_t patchLength = -1;
  if (selfExecuting) {
    if (p.size() < runner.size() + 8 || !std::equal(runner.begin(), runner.end(), p.begin()))
      FuzzFail("the self-executing patch does not begin with the runner");
    uint64_t n = 0;
    for (int k = 7; k >= 0; --k) n = (n << 8) | p[p.size() - 8 + k];
    if (n != p.size() - runner.size() - 8) FuzzFail("the trailer is not size - runner - 8");
    patchLength = static_cast<int64_t>(n);
  }
  {
    // The delta stream as the patch holds it, against the model's. A body
    // stored as it is runs on to the end of the file: past it lies only a
    // self-executing patch's trailer.
    static fuzz_patch::TOutcome m;
    fuzz_patch::ReadPatch(p, static_cast<int64_t>(runner.size()), patchLength, m);
    if (!m.prepared) FuzzFail("the patch has a bad header or block");
    static std::vector<uint8_t> want;
    int64_t wantSaved = 0;
    reference_delta::ReferenceDelta(original.data(), original.size(), modified.data(), modified.size(),
                                    *fuzz_patch::StrongOf(static_cast<uint8_t>(method)), want, &wantSaved);
    const size_t behind = selfExecuting && !m.compressed ? 8 : 0;
    const size_t got = m.delta.size() >= behind ? m.delta.size() - behind : 0;
    const std::string diff = reference_delta::FirstDifference(m.delta.data(), got, want.data(), want.size());
    if (!diff.empty()) {
      std::fprintf(stderr, "%s\n", diff.c_str());
      FuzzFail("the patch's delta stream is not the model's");
    }
    if (saved != wantSaved) FuzzFail("the bytes saved are not the model's");
  }
  TFuzzInput orig2(original.data(), original.size());
  TFuzzInput patchIn(p.data(), p.size());
  patchIn.SetPosition(static_cast<int64_t>(runner.size()));
  TFuzzOutput out(modified.size());
  TDeltaPatch a(&orig2, &patchIn, &out, patchLength);
  if (!a.Prepare()) FuzzFail("the applier did not prepare");
  int32_t r;
  while ((r = a.PatchFile()) > 0) {
  }
  if (r < 0) FuzzFail("the applier failed");
  if (out.Data() != modified) FuzzFail("the rebuilt file differs from the modified file");
  if (a.OutputHash() != modifiedHash) FuzzFail("the checksum texts differ");
  return 0;
}
