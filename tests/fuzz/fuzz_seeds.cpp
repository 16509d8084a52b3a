// Writes seed inputs for the fuzzers: real hash and patch files of every
// format, so that fuzzing starts from valid structure.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/delta/DeltaDiff.h"
#include "engine/delta/DeltaHashing.h"
#include "fuzz_common.h"

namespace {
class TOut : public TMemoryStream {
 public:
  std::vector<uint8_t> Data() const { return FData; }
};

void Save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& b) {
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  std::vector<uint8_t> orig(70000), mod;
  for (size_t i = 0; i < orig.size(); ++i) orig[i] = static_cast<uint8_t>((i * 2246822519u) >> 11);
  mod = orig;
  mod.insert(mod.begin() + 3000, 500, 'x');
  mod.resize(60000);
  int n = 0;
  for (TBDHashing m : {EBD_CRC128, EBD_MD5}) {
    for (bool zlib : {false, true}) {
      for (TCompLevel lvl : {ECL_None, ECL_Default}) {
        TFuzzInput src(orig.data(), orig.size());
        TOut hash;
        TDeltaHashing h(m, zlib, lvl, &src, &hash);
        int64_t saved = 0;
        if (!h.Prepare()) continue;
        while (h.ProduceHashValues(saved) > 0) {
        }
        Save(argv[1], "seed" + std::to_string(n), hash.Data());
        std::vector<uint8_t> hb = hash.Data();
        TFuzzInput hin(hb.data(), hb.size()), min(mod.data(), mod.size());
        TOut patch;
        TDeltaDiff d(true, lvl, &min, &hin, &patch, nullptr, EBD_CRC128);
        int64_t a = 0, b = 0;
        if (!d.Prepare()) continue;
        while (d.CreatePatchFile(0, a, b) > 0) {
        }
        Save(argv[2], "seed" + std::to_string(n), patch.Data());
        ++n;
      }
    }
  }
  return 0;
}
