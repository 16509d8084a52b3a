// A hash file, as found on disk, read by the patch-file writer against a
// modified file that shares blocks with the original the seeds were made
// of; every patch made is applied to that original.
//
// The harness reads the hash file itself (header, blocks, signature stream)
// and the patch with the harnesses' own applier (fuzz_common.h), and fails
// when
//  - a true hash file of the original is not patched, or its patch not
//    applied: true is decided from the bytes, its signature stream being
//    the one the signature writer makes of the original with the strong sum
//    that its header names;
//  - the patch's header does not carry the hash file's format, or its delta
//    stream is not the one the reference model of the delta writer
//    (tests/common/ReferenceDelta.h) makes of the hash file's signature;
//  - the applier refuses a patch whose records rebuild the modified file,
//    or its outcome (result code; bytes and checksum text) is not the own
//    applier's.
#include <string>
#include <vector>

#include "engine/delta/DeltaDiff.h"
#include "engine/delta/DeltaPatch.h"
#include "engine/rsync/NVRSync.h"
#include "engine/streams/NVStreams.h"
#include "fuzz_common.h"
#include "tests/common/ReferenceDelta.h"

namespace {

using namespace fuzz_patch;

// The three strong sums a method byte can name, by MD5 (1), MD4 (2), CRC128.
int SumIndex(uint8_t method) { return method == 1 || method == 2 ? method : 0; }

// What the signature writer makes of the original with each strong sum.
const std::vector<uint8_t>& TrueSignature(uint8_t method) {
  static std::vector<uint8_t> sigs[3];
  std::vector<uint8_t>& s = sigs[SumIndex(method)];
  if (s.empty()) {
    const std::vector<uint8_t>& o = SharedBlocksOriginal();
    TFuzzInput in(o.data(), o.size());
    ICheckSumInStream128Ptr calc = NewSumCalcStream(NewInputStream(&in, false), StrongOf(method));
    uint8_t buf[4096];
    int32_t got;
    while ((got = calc->ReadBytes(buf, sizeof buf, true)) > 0) s.insert(s.end(), buf, buf + got);
  }
  return s;
}

// The model's delta of the modified file against the original's true
// signature: the same for every run.
const std::vector<uint8_t>& TrueDelta(uint8_t method) {
  static std::vector<uint8_t> deltas[3];
  std::vector<uint8_t>& d = deltas[SumIndex(method)];
  if (d.empty()) {
    const std::vector<uint8_t>& o = SharedBlocksOriginal();
    const std::vector<uint8_t>& m = SharedBlocksModified();
    reference_delta::ReferenceDelta(o.data(), o.size(), m.data(), m.size(), *StrongOf(method), d);
  }
  return d;
}

// The strong sums of the modified file's blocks that the model computed in
// earlier runs: the modified file is the same in every run.
reference_delta::TStrongSums& ModifiedSums() {
  static reference_delta::TStrongSums sums;
  return sums;
}

[[noreturn]] void Differs(const char* what, const TDeltaPatch& a, int expected) {
  std::fprintf(stderr, "engine: result %d \"%s\"; model: result %d\n", static_cast<int>(a.LastResult()),
               a.LastErrMsg().c_str(), expected);
  FuzzFail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNextRun();
  const std::vector<uint8_t>& original = SharedBlocksOriginal();
  const std::vector<uint8_t>& modified = SharedBlocksModified();
  static THashFile h;
  const bool readable = ReadHashFile(data, size, h);
  const bool truthful = readable && h.Signature == TrueSignature(h.Method);

  TFuzzInput hash(data, size);
  TFuzzInput mod(modified.data(), modified.size());
  TFuzzOutput patch(modified.size());
  {
    TDeltaDiff d(true, ECL_Fastest, &mod, &hash, &patch, nullptr, EBD_CRC128);
    if (!d.Prepare()) {
      if (truthful) FuzzFail("the writer refused a true hash file of the original");
      return 0;
    }
    int64_t comp = 0, saved = 0;
    int32_t r;
    while ((r = d.CreatePatchFile(0, comp, saved)) > 0) {
    }
    if (r < 0) {
      if (truthful) FuzzFail("the writer failed on a true hash file of the original");
      return 0;
    }
  }
  if (!readable) FuzzFail("the writer took a hash file with a corrupt block");

  // The patch as the format reads it: the hash file's magic and method
  // bytes, the modified file's size, and the model's delta stream.
  static TOutcome m;
  static TKnownSums modifiedSums(modified);
  ApplyModel(original, patch.Data(), 0, -1, m, &modifiedSums);
  if (!m.prepared) FuzzFail("the writer's patch has a bad header or block");
  if (m.magic != (h.Headed ? kCurrentMagic : kOlderMagic) || m.method != h.Method || m.compression != h.Compression)
    FuzzFail("the patch does not carry the hash file's magic and method bytes");
  if (m.outputSize != static_cast<int64_t>(modified.size())) FuzzFail("the patch's output size is not the file's");
  static std::vector<uint8_t> own;
  const std::vector<uint8_t>* want = &own;
  if (truthful) {
    want = &TrueDelta(h.Method);
  } else if (!reference_delta::ReferenceDeltaOfSignature(h.Signature.data(), h.Signature.size(), modified.data(),
                                                         modified.size(), *StrongOf(h.Method), own, nullptr,
                                                         &ModifiedSums())) {
    FuzzFail("the writer loaded a signature stream that ends early");
  }
  const std::string diff = reference_delta::FirstDifference(m.delta, *want);
  if (!diff.empty()) {
    std::fprintf(stderr, "%s\n", diff.c_str());
    FuzzFail("the patch's delta stream is not the model's");
  }
  const bool rebuilds = m.reachedEnd && m.out == modified;

  TFuzzInput orig(original.data(), original.size());
  TFuzzInput patchIn(patch.Data().data(), patch.Data().size());
  TFuzzOutput out(modified.size());
  TDeltaPatch a(&orig, &patchIn, &out, -1);
  // The own applier read the header and every block.
  if (!a.Prepare()) {
    if (truthful || rebuilds) Differs("the applier refused a patch whose records rebuild the modified file", a, m.code);
    Differs("Prepare failed on a patch whose header and blocks are good", a, m.code);
  }
  int32_t r;
  while ((r = a.PatchFile()) > 0) {
  }
  if (r < 0) {
    if (truthful || rebuilds) Differs("the applier refused a patch whose records rebuild the modified file", a, m.code);
    if (m.code == kSuccess) Differs("the applier failed on a good patch", a, m.code);
    if (static_cast<int>(a.LastResult()) != StepCode(m))
      Differs("the applier failed with another result code", a, StepCode(m));
    return 0;
  }
  if (m.code != kSuccess) Differs("the applier finished a patch that its records do not prove", a, m.code);
  if (out.Data() != modified) FuzzFail("the patch applied cleanly but rebuilt other bytes");
  if (a.OutputHash() != Hex(m.sum)) FuzzFail("the checksum text differs from the end record's");
  return 0;
}
