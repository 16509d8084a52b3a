// The bytes the engines write, pinned down: hash files and patch files made
// from fixed pairs at every method and level must keep the digests recorded
// here, natively and on Windows alike. A change of the block coder or of the
// engines' inner structure shows here first.
//
// To record the digests again (only when a change of the output is
// intended), run the suite with ZEN_FORMAT_DIGESTS_OUT=<file>: it writes
// the listing in the form of format_digests.inc.
//
// format_fixtures.inc holds whole files written by the zlib block coder
// (made with ZEN_FORMAT_FIXTURES_OUT=<file> before the coder changed); every
// later build must still read them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/checksums/NVMD5.h"
#include "engine_helpers.h"
#include "format_pairs.h"

namespace {

struct TDigest {
  const char* Name;
  int64_t Size;
  const char* MD5;
};

const TDigest kRecorded[] = {
#include "format_digests.inc"
};

struct TFixture {
  const char* Name;
  std::vector<uint8_t> Bytes;
};

const TFixture kFixtures[] = {
#include "format_fixtures.inc"
};

const char* HashName(TBDHashing m) { return m == EBD_CRC128 ? "crc128" : m == EBD_MD5 ? "md5" : "md4"; }
const char* LevelName(TCompLevel l) {
  return l == ECL_None ? "none" : l == ECL_Fastest ? "fastest" : l == ECL_Default ? "default" : "max";
}

std::string MD5Of(const Bytes& b) {
  return SharedMD5()->CheckSumText(b.data(), static_cast<int32_t>(b.size()));
}

Bytes HashWith(const Bytes& original, TBDHashing method, bool zlib, TCompLevel level) {
  TBytesStream src(original), hash;
  TDeltaHashing e(method, zlib, level, &src, &hash);
  EXPECT_EQ(RunHash(e).code, EBD_Success);
  return hash.Data();
}

Bytes PatchWith(const Bytes& hashFile, const Bytes& modified, bool compress, TCompLevel level, const Bytes* runner) {
  TBytesStream hash(hashFile), mod(modified), patch;
  std::unique_ptr<TBytesStream> exe;
  if (runner) exe = std::make_unique<TBytesStream>(*runner);
  TDeltaDiff e(compress, level, &mod, &hash, &patch, exe.get(), EBD_CRC128);
  EXPECT_EQ(RunDiff(e).code, EBD_Success);
  return patch.Data();
}

// Every output of the fixed pairs, in a fixed order, each checked to apply.
std::vector<std::pair<std::string, Bytes>> AllOutputs() {
  std::vector<std::pair<std::string, Bytes>> out;
  const Bytes runner = FormatRunner();
  for (const TFormatPair& p : FormatPairs()) {
    const bool full = p.AllMethods;
    for (TBDHashing m : {EBD_CRC128, EBD_MD5, EBD_MD4}) {
      for (bool zlib : {true, false}) {
        for (TCompLevel l : {ECL_None, ECL_Fastest, ECL_Default, ECL_Max}) {
          if (!full && (m != EBD_CRC128 || l != ECL_Default)) continue;
          std::string base = p.Name + "." + HashName(m) + (zlib ? ".zlib." : ".raw.") + LevelName(l);
          Bytes h = HashWith(p.Original, m, zlib, l);
          out.emplace_back(base + ".ztch", h);
          Bytes patch = PatchWith(h, p.Modified, true, l, nullptr);
          out.emplace_back(base + ".ztc", patch);
          if (l == ECL_Default) {
            out.emplace_back(base + ".plain.ztc", PatchWith(h, p.Modified, false, l, nullptr));
            if (m == EBD_CRC128) out.emplace_back(base + ".ztc.exe", PatchWith(h, p.Modified, true, l, &runner));
          }
          Bytes rebuilt;
          EXPECT_EQ(ApplyPatch(p.Original, patch, rebuilt).code, EBD_Success) << base;
          EXPECT_TRUE(rebuilt == p.Modified) << base;
        }
      }
    }
  }
  return out;
}

}  // namespace

TEST(FormatSnapshot, OutputsKeepTheirRecordedBytes) {
  auto outputs = AllOutputs();
  if (const char* path = std::getenv("ZEN_FORMAT_DIGESTS_OUT")) {
    std::FILE* f = std::fopen(path, "w");
    ASSERT_NE(f, nullptr) << path;
    for (auto& [name, bytes] : outputs)
      std::fprintf(f, "    {\"%s\", %zu, \"%s\"},\n", name.c_str(), bytes.size(), MD5Of(bytes).c_str());
    std::fclose(f);
  }
  ASSERT_EQ(outputs.size(), std::size(kRecorded));
  for (size_t i = 0; i < outputs.size(); ++i) {
    SCOPED_TRACE(outputs[i].first);
    EXPECT_EQ(outputs[i].first, kRecorded[i].Name);
    EXPECT_EQ(static_cast<int64_t>(outputs[i].second.size()), kRecorded[i].Size);
    EXPECT_EQ(MD5Of(outputs[i].second), kRecorded[i].MD5);
  }
}

namespace {

// The pair behind the committed fixtures: small enough to keep in the tree,
// text so that every block really is compressed.
TFormatPair FixturePair() {
  Bytes text = FormatText(200000, 91);
  Bytes mod = text;
  for (size_t at : {7000u, 61000u, 150000u}) {
    Bytes piece = FormatText(1500, static_cast<uint32_t>(at));
    std::copy(piece.begin(), piece.end(), mod.begin() + static_cast<ptrdiff_t>(at));
  }
  Bytes added = FormatText(2500, 93);
  mod.insert(mod.begin() + 100000, added.begin(), added.end());
  mod.erase(mod.begin() + 180000, mod.begin() + 181000);
  return {"fixture", text, mod, true};
}

void WriteFixtures(const char* path) {
  TFormatPair p = FixturePair();
  std::vector<std::pair<std::string, Bytes>> files;
  for (bool zlib : {true, false}) {
    std::string method = zlib ? "zlib" : "raw";
    Bytes h = HashWith(p.Original, EBD_CRC128, zlib, ECL_Default);
    files.emplace_back("crc128." + method + ".ztch", h);
    // Raw deflate blocks have one fixed level: one patch of them is enough.
    for (TCompLevel l : {ECL_Fastest, ECL_Default, ECL_Max})
      if (zlib || l == ECL_Default)
        files.emplace_back("crc128." + method + "." + LevelName(l) + ".ztc", PatchWith(h, p.Modified, true, l, nullptr));
  }
  files.emplace_back("md5.zlib.ztch", HashWith(p.Original, EBD_MD5, true, ECL_Max));
  std::FILE* f = std::fopen(path, "w");
  ASSERT_NE(f, nullptr) << path;
  for (auto& [name, bytes] : files) {
    std::fprintf(f, "    {\"%s\", {", name.c_str());
    for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(f, "%s%u,", i % 24 == 0 ? "\n" : "", bytes[i]);
    std::fprintf(f, "}},\n");
  }
  std::fclose(f);
}

}  // namespace

TEST(FormatSnapshot, FilesOfTheZlibCoderStillApply) {
  if (const char* path = std::getenv("ZEN_FORMAT_FIXTURES_OUT")) WriteFixtures(path);
  TFormatPair p = FixturePair();
  for (const TFixture& f : kFixtures) {
    SCOPED_TRACE(f.Name);
    Bytes file(f.Bytes.begin(), f.Bytes.end());
    Bytes patch = file;
    // A hash file is read by the patch writer; its patch must rebuild too.
    if (std::string(f.Name).ends_with(".ztch")) patch = PatchWith(file, p.Modified, true, ECL_Default, nullptr);
    Bytes rebuilt;
    TJobResult r = ApplyPatch(p.Original, patch, rebuilt);
    EXPECT_EQ(r.code, EBD_Success) << r.msg;
    EXPECT_TRUE(rebuilt == p.Modified);
  }
}
