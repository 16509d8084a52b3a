// A hash file, as found on disk, read by the patch-file writer against a
// modified file that shares blocks with the original the seeds were made
// of; every patch made is applied to that original and must rebuild the
// modified file or fail with a result code.
#include <vector>

#include "engine/delta/DeltaDiff.h"
#include "engine/delta/DeltaPatch.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNextRun();
  const std::vector<uint8_t>& original = SharedBlocksOriginal();
  const std::vector<uint8_t>& modified = SharedBlocksModified();
  TFuzzInput hash(data, size);
  TFuzzInput mod(modified.data(), modified.size());
  TFuzzOutput patch(modified.size());
  {
    TDeltaDiff d(true, ECL_Fastest, &mod, &hash, &patch, nullptr, EBD_CRC128);
    if (!d.Prepare()) return 0;
    int64_t comp = 0, saved = 0;
    int32_t r;
    while ((r = d.CreatePatchFile(0, comp, saved)) > 0) {
    }
    if (r < 0) return 0;
  }
  TFuzzInput orig(original.data(), original.size());
  TFuzzInput patchIn(patch.Data().data(), patch.Data().size());
  TFuzzOutput out(modified.size());
  TDeltaPatch p(&orig, &patchIn, &out, -1);
  if (!p.Prepare()) {
    if (p.LastResult() == EBD_Success) FuzzFail("the applier failed without a result code");
    return 0;
  }
  int32_t r;
  while ((r = p.PatchFile()) > 0) {
  }
  if (r < 0) {
    if (p.LastResult() == EBD_Success) FuzzFail("the applier failed without a result code");
    return 0;
  }
  if (out.Data() != modified) FuzzFail("the patch applied cleanly but rebuilt other bytes");
  return 0;
}
