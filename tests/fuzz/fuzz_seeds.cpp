// Writes seed inputs for the fuzzers: real hash and patch files of every
// format (also with method bytes that name no method), so that fuzzing
// starts from valid structure, inputs of the round-trip harness for every
// choice of methods, levels and form, and recipes of the hostile-patch
// harness, true ones and ones with one lie. The seeds meant to reach the
// delta writer's run logic, round trips and hash files that collide with
// runs, are made in seed_recipes.h.
//   fuzz_seeds HASH_DIR PATCH_DIR [HASH_APPLY_DIR ROUNDTRIP_DIR [HOSTILE_DIR]]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/delta/DeltaDiff.h"
#include "engine/delta/DeltaHashing.h"
#include "fuzz_common.h"
#include "seed_recipes.h"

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

std::vector<uint8_t> HashOf(const std::vector<uint8_t>& source, TBDHashing m, bool zlib, TCompLevel lvl) {
  TFuzzInput src(source.data(), source.size());
  TOut hash;
  TDeltaHashing h(m, zlib, lvl, &src, &hash);
  int64_t saved = 0;
  if (!h.Prepare()) return {};
  while (h.ProduceHashValues(saved) > 0) {
  }
  return hash.Data();
}

using seed_recipes::Put;

// A round-trip input (format in fuzz_roundtrip.cpp): an original of
// 'length' bytes, then copies, literals, self-copies and a run.
std::vector<uint8_t> RoundTrip(uint8_t opts, uint8_t noise, uint32_t length, uint32_t pattern) {
  std::vector<uint8_t> b{opts, noise};
  Put(b, length / 4, 2);
  Put(b, pattern, 2);
  for (uint32_t i = 0; i < pattern; ++i) b.push_back(static_cast<uint8_t>(i * 37 + 11));
  auto copy = [&](uint32_t off, uint32_t len) { b.push_back(0), Put(b, off, 3), Put(b, len, 2); };
  copy(0, 30000);
  b.push_back(1), b.push_back(9);
  for (int k = 0; k < 10; ++k) b.push_back(static_cast<uint8_t>('a' + k));
  copy(length / 4 + 123, 65535);
  b.push_back(2), Put(b, 20000, 3), Put(b, 9000, 2);
  b.push_back(3), Put(b, 3000, 2), b.push_back('z');
  copy(length - length / 5, 40000);
  return b;
}
// A hostile-patch recipe (format in fuzz_hostile_patch.cpp) whose records
// are true: literals and copies of every length the reader takes, a copy up
// to the original's end, copies that go on where the last one ended, and a
// block ended early. `lie` adds one more operation in front of the end.
std::vector<uint8_t> Hostile(uint8_t opts, uint8_t sizes, uint8_t form, uint8_t blocks,
                             const std::vector<uint8_t>& lie = {}) {
  std::vector<uint8_t> b{opts, sizes, form, blocks};
  Put(b, 150000 / 4, 2);
  b.push_back(0x35);
  auto op = [&](std::initializer_list<uint8_t> o) { b.insert(b.end(), o); };
  op({0, 0xE7, 0x03});                 // literal of 1000
  op({1, 0x10, 0x00, 0x00, 0x2F, 0x75});  // copy of 30000 from 16
  op({2, 1});                          // literal of 65537
  op({3, 3, 1});                       // copy of 65537 ending at the original's end
  op({1, 0, 0, 0, 0xFF, 0xFF});        // copy of 65536 from 0
  op({7, 0, 0x87, 0x13});              // and 5000 more from where it ended
  op({7, 0xFD, 0xFF, 0x00});           // 256 from 3 bytes before that end
  op({5, 0, 0});                       // the block ends here
  op({3, 2, 0});                       // copy of 65536 somewhere
  op({0, 99, 0});                      // literal of 100
  b.insert(b.end(), lie.begin(), lie.end());
  op({4, 0});                          // the true end
  op({0, 9, 0});                       // a record after the end, never read
  return b;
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
        std::vector<uint8_t> hb = HashOf(orig, m, zlib, lvl);
        if (hb.empty()) continue;
        Save(argv[1], "seed" + std::to_string(n), hb);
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
  if (argc < 5) return 0;
  n = 0;
  for (TBDHashing m : {EBD_CRC128, EBD_MD5, EBD_MD4})
    for (bool zlib : {false, true})
      for (TCompLevel lvl : {ECL_None, ECL_Fastest, ECL_Default, ECL_Max})
        Save(argv[3], "seed" + std::to_string(n++), HashOf(SharedBlocksOriginal(), m, zlib, lvl));
  // Method bytes that name no method: the strong sum is CRC128 and the
  // blocks raw deflate, unless the byte is 1 (zlib). The blocks are those of
  // a CRC128 hash file, behind a header written here; one file keeps MD5
  // sums under an unknown byte, so it is no true hash file of the original.
  {
    const std::vector<uint8_t> raw = HashOf(SharedBlocksOriginal(), EBD_CRC128, false, ECL_Default);
    const std::vector<uint8_t> zlib = HashOf(SharedBlocksOriginal(), EBD_CRC128, true, ECL_Default);
    const std::vector<uint8_t> md5 = HashOf(SharedBlocksOriginal(), EBD_MD5, false, ECL_Fastest);
    auto headed = [&](uint8_t method, uint8_t comp, const std::vector<uint8_t>& blocks, size_t skip) {
      std::vector<uint8_t> f;
      Put(f, fuzz_patch::kCurrentMagic, 4);
      f.push_back(method), f.push_back(comp);
      f.insert(f.end(), blocks.begin() + static_cast<ptrdiff_t>(skip), blocks.end());
      Save(argv[3], "seed" + std::to_string(n++), f);
    };
    for (uint8_t method : {3, 7, 0x22, 0x80, 0xFF}) {
      headed(method, 1, zlib, 6);
      headed(method, method == 0x22 ? 7 : 0, raw, 0);
    }
    headed(0, 2, raw, 0);
    headed(0x22, 0, md5, 6);
  }
  // Hash files that collide with the runs of the modified file.
  for (const seed_recipes::THashApplySeed& r : seed_recipes::HashApplyRunSeeds())
    Save(argv[3], r.Name, HashOf(r.Original, r.Method, r.ZLib, r.Level));
  n = 0;
  for (uint32_t m = 0; m < 3; ++m)
    for (uint32_t zlib = 0; zlib < 2; ++zlib)
      for (uint32_t lvl = 0; lvl < 4; ++lvl)
        for (uint32_t exe = 0; exe < 2; ++exe) {
          const auto opts = static_cast<uint8_t>(m | zlib << 2 | lvl << 3 | ((lvl + m) & 3) << 5 | exe << 7);
          // Random, periodic (repeated blocks) and tiny originals.
          Save(argv[4], "seed" + std::to_string(n++), RoundTrip(opts, 0xFF, 200000, 16));
          Save(argv[4], "seed" + std::to_string(n++), RoundTrip(opts, 0, 150000, 8192));
          Save(argv[4], "seed" + std::to_string(n++), RoundTrip(opts, 0x0F, 400, 3));
        }
  for (const seed_recipes::TRoundTripSeed& r : seed_recipes::RoundTripRunSeeds()) Save(argv[4], r.Name, r.Input);
  if (argc < 6) return 0;
  n = 0;
  auto hostile = [&](const std::vector<uint8_t>& r) { Save(argv[5], "seed" + std::to_string(n++), r); };
  // Every strong sum, block method, body and magic, plain and self-executing.
  for (uint8_t method = 0; method < 4; ++method)
    for (uint8_t zlib = 0; zlib < 2; ++zlib)
      for (uint8_t body = 0; body < 4; ++body)
        for (uint8_t magic : {0, 3, 4})
          hostile(Hostile(static_cast<uint8_t>(method | zlib << 2 | body << 3 | magic << 5), 0,
                          static_cast<uint8_t>((method + body) & 1 ? 1 : 0) | 0x80, static_cast<uint8_t>(body * 3)));
  // One lie each, in a compressed patch with a true trailer.
  const uint8_t zopts = 1 | 4 | 1 << 3;
  for (uint8_t s = 0; s < 16; ++s) hostile(Hostile(zopts, s, 1, 0));
  for (uint8_t t = 0; t < 16; ++t) {
    hostile(Hostile(zopts, 0, static_cast<uint8_t>(2 | t << 2 | 0x40), 0));
    hostile(Hostile(zopts, 0, static_cast<uint8_t>(3 | t << 2 | 0x40), 0));
  }
  for (uint8_t f = 1; f < 15; ++f) hostile(Hostile(zopts, 0, 1, 0, {5, f, 77}));
  for (uint8_t e = 2; e < 11; ++e) hostile(Hostile(zopts, 0, 1, 0, {4, static_cast<uint8_t>(e + 88)}));
  for (uint8_t len = 0; len < 8; ++len)
    for (uint8_t off = 0; off < 10; ++off) hostile(Hostile(0, 0, 0, 0, {3, len, off}));
  for (uint8_t len = 0; len < 8; ++len) hostile(Hostile(0, 0, 0, 0, {2, len}));
  // The refused and an unknown magic, and a file that ends inside each header field.
  for (uint8_t magic : {5, 6}) hostile(Hostile(static_cast<uint8_t>(magic << 5), 0, 0, 0));
  for (uint8_t k = 0; k < 15; ++k) hostile(Hostile(7 << 5 | 1 << 3, static_cast<uint8_t>(k << 4), 0, 0));
  // An empty file whose compressed body goes on for over a mebibyte behind its end record.
  std::vector<uint8_t> junk{1 << 3, 0, 0, 0, 0, 0, 0, 4, 0};
  for (int k = 0; k < 17; ++k) junk.insert(junk.end(), {2, 0});
  hostile(junk);
  // The densest body that the unpack bound lets through (one-byte copies and
  // the end record, or the end record of an empty file alone), then with a
  // byte of junk more.
  for (uint8_t copies : {0, 3}) {
    std::vector<uint8_t> dense{1 << 3, 0, 0, 0, 1, 0, 0};
    for (int k = 0; k < copies; ++k) dense.insert(dense.end(), {1, 0, 0, 0, 0, 0});
    dense.insert(dense.end(), {4, 0});
    hostile(dense);
    dense.insert(dense.end(), {6, 0});
    hostile(dense);
  }
  return 0;
}
