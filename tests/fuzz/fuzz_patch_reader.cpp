// A patch file, as found on disk, applied to an original.
#include <vector>

#include "engine/delta/DeltaPatch.h"
#include "fuzz_common.h"

// Steps the applier over the input until it finishes or fails; either outcome is accepted, since
// arbitrary bytes need not form a valid patch.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNextRun();
  // Built once; must stay the same bytes as the original in fuzz_seeds.cpp, or its seed patches no
  // longer match.
  static std::vector<uint8_t> original = [] {
    std::vector<uint8_t> o(70000);
    for (size_t i = 0; i < o.size(); ++i) o[i] = static_cast<uint8_t>((i * 2246822519u) >> 11);
    return o;
  }();
  TFuzzInput orig(original.data(), original.size());
  TFuzzInput patch(data, size);
  TCountingOutput out;
  TDeltaPatch e(&orig, &patch, &out, -1);
  if (e.Prepare()) {
    while (e.PatchFile() > 0) {
    }
  }
  return 0;
}
