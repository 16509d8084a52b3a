// Runs the three engines to the end over streams or names.
#pragma once

#include <memory>
#include <string>

#include "delta_test_util.h"
#include "engine/delta/DeltaDiff.h"
#include "engine/delta/DeltaHashing.h"
#include "engine/delta/DeltaPatch.h"

#include <ostream>

// Result codes and methods print as numbers in test failures.
inline void PrintTo(TBDErrors e, std::ostream* os) { *os << static_cast<int>(e); }
// The word in front tells a hashing method from a level with the same number.
inline void PrintTo(TBDHashing e, std::ostream* os) { *os << "hash" << static_cast<int>(e); }
inline void PrintTo(TCompLevel e, std::ostream* os) { *os << "level" << static_cast<int>(e); }

// What a run left behind. If prepared is false, no step was made and last is -1.
struct TJobResult {
  TBDErrors code = EBD_Success;
  std::string msg;
  int last = 0;  // the last step's result (0 done, -1 failed)
  bool prepared = false;
};

// Prepares the engine, then calls step until it returns 0 or less; a positive result means there
// is more to do. The code and message are read after the last step, so they describe how the run
// ended.
template <class E, class Step>
TJobResult RunEngine(E& e, Step step) {
  TJobResult r;
  r.prepared = e.Prepare();
  if (!r.prepared) {
    r.code = e.LastResult();
    r.msg = e.LastErrMsg();
    r.last = -1;
    return r;
  }
  int n;
  do {
    n = step();
  } while (n > 0);
  r.last = n;
  r.code = e.LastResult();
  r.msg = e.LastErrMsg();
  return r;
}

inline TJobResult RunHash(TDeltaHashing& e, int64_t* compSaved = nullptr) {
  int64_t saved = 0;
  // The step updates saved by reference on each call, so the caller gets the final count, also
  // after a failure.
  TJobResult r = RunEngine(e, [&] { return e.ProduceHashValues(saved); });
  if (compSaved) *compSaved = saved;
  return r;
}

// The comp count is needed for the call but not passed on; patchSaved receives the other one if
// wanted.
inline TJobResult RunDiff(TDeltaDiff& e, int64_t maxSize = 0, int64_t* patchSaved = nullptr) {
  int64_t comp = 0, saved = 0;
  TJobResult r = RunEngine(e, [&] { return e.CreatePatchFile(maxSize, comp, saved); });
  if (patchSaved) *patchSaved = saved;
  return r;
}

inline TJobResult RunPatch(TDeltaPatch& e) {
  return RunEngine(e, [&] { return e.PatchFile(); });
}

// Hash file bytes of an original, made in memory.
inline Bytes MakeHash(const Bytes& original, TBDHashing method = EBD_CRC128, bool zlib = true,
                      TCompLevel level = ECL_Default) {
  // The engine works on pointers to these streams, so they are declared before it and outlive it.
  TBytesStream src(original), hash;
  TDeltaHashing e(method, zlib, level, &src, &hash);
  TJobResult r = RunHash(e);
  // Failure shows as an empty result; use RunHash directly where the code matters.
  if (r.code != EBD_Success) return Bytes();
  return hash.Data();
}

// Patch bytes from hash bytes and a modified file, made in memory.
inline Bytes MakePatch(const Bytes& hashFile, const Bytes& modified, TCompLevel level = ECL_Default,
                       const Bytes* runner = nullptr) {
  TBytesStream hash(hashFile), mod(modified), patch;
  std::unique_ptr<TBytesStream> exe;
  // Without a runner exe stays empty and the engine is given a null pointer.
  if (runner) exe = std::make_unique<TBytesStream>(*runner);
  TDeltaDiff e(true, level, &mod, &hash, &patch, exe.get(), EBD_CRC128);
  TJobResult r = RunDiff(e);
  if (r.code != EBD_Success) return Bytes();
  return patch.Data();
}

// Applies patch bytes (from position 0, whole stream) to an original.
inline TJobResult ApplyPatch(const Bytes& original, const Bytes& patchFile, Bytes& out, int64_t patchStart = 0,
                             int64_t patchLen = -1) {
  TBytesStream orig(original), patch(patchFile), output;
  patch.SetPosition(patchStart);
  TDeltaPatch e(&orig, &patch, &output, patchLen);
  TJobResult r = RunPatch(e);
  // Filled after a failed run too, with whatever had been written by then.
  out = output.Data();
  return r;
}

// Reads 4 bytes, low byte first: B8 0B 00 00 gives 3000. The top byte is widened to unsigned
// first, as shifting 0x80 or more by 24 would not fit an int. The caller must make sure that i + 3
// is inside b.
inline uint32_t U32At(const Bytes& b, size_t i) {
  return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<uint32_t>(b[i + 3]) << 24;
}
// Goes from the highest byte down, so the one at i ends up lowest. Eight bytes of FF give -1.
inline int64_t I64At(const Bytes& b, size_t i) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = v << 8 | b[i + k];
  return static_cast<int64_t>(v);
}
