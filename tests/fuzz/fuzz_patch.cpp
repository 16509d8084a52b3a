// The harnesses' own applier and hash-file reader (fuzz_patch.h).
#include "fuzz_patch.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace fuzz_patch {

// A block is good only when its stored bytes, all of them, decode to exactly
// its raw length.
bool Inflate(bool zlib, const uint8_t* src, size_t stored, uint8_t* dst, size_t raw) {
  static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t used = 0;
  const libdeflate_result r = zlib ? libdeflate_zlib_decompress_ex(d, src, stored, dst, raw, &used, nullptr)
                                   : libdeflate_deflate_decompress_ex(d, src, stored, dst, raw, &used, nullptr);
  return r == LIBDEFLATE_SUCCESS && used == stored;
}

void ReadPatch(const std::vector<uint8_t>& f, int64_t start, int64_t patchLength, TOutcome& o) {
  o.prepared = o.reachedEnd = o.compressed = false;
  o.code = kSuccess;
  o.produced = o.outputSize = 0;
  o.magic = 0;
  o.method = o.compression = 0;
  o.out.clear();
  o.delta.clear();
  size_t pos = static_cast<size_t>(start);
  // The patch's length bounds the blocks, not the header: blocks are read
  // until one leaves none of it (the first always is). Untold, it is the
  // whole stream's size, wherever the patch starts.
  int64_t left = patchLength < 1 ? static_cast<int64_t>(f.size()) : patchLength;
  auto read = [&](uint8_t* dst, size_t n) {
    const size_t got = std::min(n, f.size() - pos);
    std::memcpy(dst, f.data() + pos, got);
    pos += got;
    left -= static_cast<int64_t>(got);
    return got;
  };
  auto fail = [&](int code) { o.code = code; };
  uint8_t b[8];
  if (read(b, 4) < 4) return fail(kNotValidPatchFile);
  const uint32_t magic = o.magic = GetU32(b);
  bool zlib = false;
  if (magic == kRefusedMagic) return fail(kOldPatchFile);
  if (magic == kCurrentMagic) {
    if (read(b, 2) < 2) return fail(kNotValidPatchFile);
    o.method = b[0];
    o.compression = b[1];
    zlib = b[1] == 1;
  } else if (magic != kOlderMagic) {
    return fail(kNotValidPatchFile);
  }
  if (read(b, 8) < 8) return fail(kNotValidPatchFile);
  const int64_t outputSize = o.outputSize = GetI64(b);
  if (outputSize < 0) return fail(kNotValidPatchFile);
  if (read(b, 1) < 1) return fail(kNotValidPatchFile);
  o.compressed = b[0] != 0;

  std::vector<uint8_t>& delta = o.delta;
  if (b[0] == 0) {
    // Read straight from the patch stream, also past the patch's end.
    delta.assign(f.begin() + static_cast<ptrdiff_t>(pos), f.end());
  } else {
    const int64_t limit = UnpackBound(outputSize);
    static std::vector<uint8_t> stored, raw;
    do {
      const size_t got = read(b, 4);
      if (got == 0) break;
      if (got < 4 || read(b + 4, 4) < 4) return fail(kNotValidPatchFile);
      const uint32_t r = GetU32(b);
      const uint32_t s = GetU32(b + 4);
      if (r < 1 || r > kLargestFrame || s < 1 || s > kLargestFrame) return fail(kNotValidPatchFile);
      stored.resize(s);
      raw.resize(r);
      if (read(stored.data(), s) < s || !Inflate(zlib, stored.data(), s, raw.data(), r))
        return fail(kNotValidPatchFile);
      delta.insert(delta.end(), raw.begin(), raw.end());
      if (static_cast<int64_t>(delta.size()) > limit) return fail(kNotValidPatchFile);
    } while (left > 0);
  }
  o.prepared = true;
}

TSum TKnownSums::Of(uint8_t method, const std::vector<uint8_t>& data) {
  if (data != FBytes) {
    if (FPinned) return SumOf(method, data);
    FBytes = data;
    std::fill(std::begin(FKnown), std::end(FKnown), false);
  }
  const int k = method == 1 || method == 2 ? method : 0;  // as StrongOf names them
  if (!FKnown[k]) FSums[k] = SumOf(method, FBytes), FKnown[k] = true;
  return FSums[k];
}

void ApplyModel(const std::vector<uint8_t>& original, const std::vector<uint8_t>& f, int64_t start,
                int64_t patchLength, TOutcome& o, TKnownSums* known) {
  ReadPatch(f, start, patchLength, o);
  if (!o.prepared) return;
  auto fail = [&](int code) { o.code = code; };
  const uint8_t method = o.method;
  const std::vector<uint8_t>& delta = o.delta;

  size_t at = 0;
  auto take = [&](size_t n) { return delta.size() - at >= n; };
  for (;;) {
    o.produced = static_cast<int64_t>(o.out.size());
    if (!take(8)) return fail(kWritingToNewFile);
    const int64_t l = GetI64(delta.data() + at);
    at += 8;
    if (l == 0) break;
    // The magnitude in unsigned arithmetic: INT64_MIN has no positive twin.
    const uint64_t n = l > 0 ? uint64_t(l) : uint64_t(0) - uint64_t(l);
    if (n > uint64_t(kLongestRecord)) return fail(kWritingToNewFile);
    if (l > 0) {
      if (!take(n)) return fail(kWritingToNewFile);
      o.out.insert(o.out.end(), delta.begin() + static_cast<ptrdiff_t>(at),
                   delta.begin() + static_cast<ptrdiff_t>(at + n));
      at += n;
    } else {
      if (!take(8)) return fail(kWritingToNewFile);
      const int64_t off = GetI64(delta.data() + at);
      at += 8;
      if (off < 0 || uint64_t(off) > original.size() || original.size() - uint64_t(off) < n)
        return fail(kWritingToNewFile);
      o.out.insert(o.out.end(), original.begin() + off, original.begin() + off + static_cast<ptrdiff_t>(n));
    }
  }
  o.reachedEnd = true;
  // The end record: the size is compared before the checksum is read.
  o.produced = static_cast<int64_t>(o.out.size());
  if (!take(8)) return fail(kWritingToNewFile);
  if (GetI64(delta.data() + at) != o.produced) return fail(kSourceMayHaveChanged);
  at += 8;
  if (!take(16)) return fail(kWritingToNewFile);
  o.sum = known ? known->Of(method, o.out) : SumOf(method, o.out);
  if (!std::equal(o.sum.begin(), o.sum.end(), delta.begin() + static_cast<ptrdiff_t>(at)))
    return fail(kSourceMayHaveChanged);
  // The file must have the header's size: it finds out that it went past it
  // at the end of a step of kStep bytes, and that it fell short once the end
  // record has been proved.
  if (o.produced != o.outputSize) return fail(kNotValidPatchFile);
}

bool ReadHashFile(const uint8_t* d, size_t n, THashFile& h) {
  h.Headed = n >= 6 && GetU32(d) == kCurrentMagic;
  h.Method = h.Headed ? d[4] : 0;
  h.Compression = h.Headed ? d[5] : 0;
  h.Signature.clear();
  size_t pos = h.Headed ? 6 : 0;
  static std::vector<uint8_t> raw;
  while (pos < n) {
    if (n - pos < 8) return false;
    const uint32_t r = GetU32(d + pos), s = GetU32(d + pos + 4);
    pos += 8;
    if (r < 1 || r > kLargestFrame) return false;
    if (s > r) {  // kept raw
      if (n - pos < r) return false;
      h.Signature.insert(h.Signature.end(), d + pos, d + pos + r);
      pos += r;
      continue;
    }
    if (s < 1 || n - pos < s) return false;
    raw.resize(r);
    if (!Inflate(h.Compression == 1, d + pos, s, raw.data(), r)) return false;
    h.Signature.insert(h.Signature.end(), raw.begin(), raw.end());
    pos += s;
  }
  return true;
}

}  // namespace fuzz_patch
