// A hash file, as found on disk, read by the patch-file writer.
#include <vector>

#include "engine/delta/DeltaDiff.h"
#include "fuzz_common.h"

// Diffs a fixed modified file against the input taken as its hash file, stepping CreatePatchFile
// until it returns zero or less.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNextRun();
  static std::vector<uint8_t> modified = [] {
    std::vector<uint8_t> m(70000);
    // Keeps bits 13 to 20 of the product, so i = 1 gives 0xBB.
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    return m;
  }();
  TFuzzInput hash(data, size);
  TFuzzInput mod(modified.data(), modified.size());
  TCountingOutput patch;
  TDeltaDiff e(true, ECL_Fastest, &mod, &hash, &patch, nullptr, EBD_CRC128);
  if (e.Prepare()) {
    int64_t comp = 0, saved = 0;
    while (e.CreatePatchFile(0, comp, saved) > 0) {
    }
  }
  return 0;
}
