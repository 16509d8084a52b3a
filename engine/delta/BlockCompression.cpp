/*
 * Packs and unpacks the blocks of patch bodies and hash files, as zlib or raw deflate streams,
 * through libdeflate. A writer calls PackBlock for the stored size and passes that size to
 * WriteFramedBlock, which puts two length words before the data; ReadFramedBlock reverses this. In
 * a hash file, a stored size above the raw size marks a block kept uncompressed, and all three
 * methods must agree on that rule. The coders in State are reused between calls.
 */
#include "engine/delta/BlockCompression.h"

#include <libdeflate.h>

#include "classlib/ByteOrder.h"
#include "engine/delta/LittleEndian.h"

namespace {
// zlib's level numbers: -1 asks for the library's default, which zlib runs
// as level 6; libdeflate knows levels 0 to 12 and no default of its own.
constexpr int kZLibDefaultLevel = -1;
constexpr int kDefaultLevel = 6;
constexpr int kLevels = 13;

struct Compressor {
  libdeflate_compressor* c = nullptr;
  ~Compressor() { libdeflate_free_compressor(c); }
};
}  // namespace

// ECL_None gives -2, a level that CompressorAt turns down, so ZLibCompress would throw for it.
// PackBlock handles that level earlier for hash files.
int ZLibLevelOf(TCompLevel aLevel) {
  switch (aLevel) {
    case ECL_None: return -2;
    case ECL_Fastest: return 1;
    case ECL_Default: return kZLibDefaultLevel;
    case ECL_Max: return 9;
  }
  return kZLibDefaultLevel;
}

// Compressors are made on first use, one per level, and kept for the job:
// setting one up costs more than coding a small block.
struct TBlockCoder::State {
  Compressor compressors[kLevels];
  libdeflate_decompressor* decompressor = nullptr;
  // libdeflate's free functions ignore null, so a decompressor or level slot that was never used
  // needs no check.
  ~State() { libdeflate_free_decompressor(decompressor); }

  // Level -1 shares slot 6 with an explicit 6. Null means a level outside 0 to 12 or a failed
  // allocation; after a failure the slot stays empty, and the next call tries again.
  libdeflate_compressor* CompressorAt(int level) {
    if (level == kZLibDefaultLevel) level = kDefaultLevel;
    if (level < 0 || level >= kLevels) return nullptr;
    Compressor& slot = compressors[level];
    if (!slot.c) slot.c = libdeflate_alloc_compressor(level);
    return slot.c;
  }
  libdeflate_decompressor* Decompressor() {
    if (!decompressor) decompressor = libdeflate_alloc_decompressor();
    return decompressor;
  }
};

TBlockCoder::TBlockCoder() : FState(std::make_unique<State>()) {}
// Defined here because the unique_ptr can destroy State only where its full definition is visible.
TBlockCoder::~TBlockCoder() = default;

int32_t TBlockCoder::ZLibCompress(const uint8_t* src, int32_t len, uint8_t* dst, int32_t cap, int level) {
  libdeflate_compressor* c = FState->CompressorAt(level);
  if (!c) throw EZLibError("zlib: the compressor could not be set up");
  size_t n = libdeflate_zlib_compress(c, src, static_cast<size_t>(len), dst, static_cast<size_t>(cap));
  // libdeflate reports output larger than cap as 0, not as a partial block.
  if (n == 0) throw EZLibError("zlib: the compressed block does not fit its buffer");
  return static_cast<int32_t>(n);
}

// Returns 0 both for a missing compressor and for output that does not fit, leaving PackBlock to
// choose between a raw block and an exception.
int32_t TBlockCoder::RawCompress(const uint8_t* src, int32_t len, uint8_t* dst, int32_t cap) {
  libdeflate_compressor* c = FState->CompressorAt(kDefaultLevel);
  if (!c) return 0;
  return static_cast<int32_t>(
      libdeflate_deflate_compress(c, src, static_cast<size_t>(len), dst, static_cast<size_t>(cap)));
}

namespace {
using Decoder = decltype(&libdeflate_zlib_decompress_ex);

// Passing no output count makes the decoder insist on exactly rawLen bytes;
// the input count shows whether the stream ended at the last stored byte.
bool DecodeExactly(Decoder decode, libdeflate_decompressor* d, const uint8_t* src, int32_t storedLen, uint8_t* dst,
                   int32_t rawLen) {
  // Empty blocks are turned down too; ReadFramedBlock likewise accepts no size below 1.
  if (!d || storedLen <= 0 || rawLen <= 0) return false;
  size_t used = 0;
  return decode(d, src, static_cast<size_t>(storedLen), dst, static_cast<size_t>(rawLen), &used, nullptr) ==
             LIBDEFLATE_SUCCESS &&
         used == static_cast<size_t>(storedLen);
}
}  // namespace

bool TBlockCoder::ZLibDecompress(const uint8_t* src, int32_t storedLen, uint8_t* dst, int32_t rawLen) {
  return DecodeExactly(libdeflate_zlib_decompress_ex, FState->Decompressor(), src, storedLen, dst, rawLen);
}

bool TBlockCoder::RawDecompress(const uint8_t* src, int32_t storedLen, uint8_t* dst, int32_t rawLen) {
  return DecodeExactly(libdeflate_deflate_decompress_ex, FState->Decompressor(), src, storedLen, dst, rawLen);
}

// Returns the stored size for WriteFramedBlock. The value n + 1 is a marker, not a byte count: dst
// then holds no usable block, and the source bytes are to be written. dst needs room for
// kDeltaBufferSize bytes.
int32_t TBlockCoder::PackBlock(TBlockFrame aFrame, TBDCompression aMethod, TCompLevel aLevel, const uint8_t* src,
                               int32_t n, uint8_t* dst) {
  if (aFrame == TBlockFrame::HashFile && aLevel == ECL_None) return n + 1;
  if (aMethod == EBD_ZLib) return ZLibCompress(src, n, dst, kDeltaBufferSize, ZLibLevelOf(aLevel));
  int32_t s = RawCompress(src, n, dst, kDeltaBufferSize);
  if (s > 0) return s;
  // A hash file keeps the block raw; a patch body has no raw blocks.
  if (aFrame == TBlockFrame::HashFile) return n + 1;
  throw EZLibError("The block could not be compressed");
}

int32_t TBlockCoder::WriteFramedBlock(TStream& aOut, TBlockFrame aFrame, const uint8_t* aRaw, int32_t n,
                                      const uint8_t* aPacked, int32_t s) {
  WriteU32LE(aOut, static_cast<uint32_t>(n));
  WriteU32LE(aOut, static_cast<uint32_t>(s));
  // With n = 1000 and s = 1001, the header says 1000 and 1001, but only the 1000 raw bytes follow,
  // and 1008 is returned. A compressed block that came out larger than its source takes this path
  // too.
  if (aFrame == TBlockFrame::HashFile && s > n) {
    aOut.WriteBuffer(aRaw, n);
    return n + 8;
  }
  aOut.WriteBuffer(aPacked, s);
  return s + 8;
}

// Returns the raw size, 0 when the source ends cleanly before a block, or -1 for a truncated,
// out-of-range or undecodable one. aData is set only on success and points into one of the
// caller's buffers, so it lasts until that buffer is reused.
int32_t TBlockCoder::ReadFramedBlock(TBlockFrame aFrame, TBDCompression aMethod, const TBlockSource& aSource,
                                     uint8_t* aStored, uint8_t* aDecoded, const uint8_t*& aData) {
  uint8_t h[4];
  int32_t got = aSource(h, 4);
  if (got == 0) return 0;
  if (got < 4) return -1;
  uint32_t r = GetU32LE(h);
  if (aSource(h, 4) < 4) return -1;
  uint32_t s = GetU32LE(h);
  // Sizes are checked while still unsigned, before the cast and before data is read: 0xFFFFFFFF
  // would otherwise turn into -1. Both buffers must hold kDeltaBufferSize bytes.
  if (r < 1 || r > static_cast<uint32_t>(kDeltaBufferSize)) return -1;
  int32_t raw = static_cast<int32_t>(r);
  // This must come before the range check on s, since s is only a marker here and may be
  // kDeltaBufferSize + 1 for a full block.
  if (aFrame == TBlockFrame::HashFile && s > r) {
    if (aSource(aStored, raw) < raw) return -1;
    aData = aStored;
    return raw;
  }
  if (s < 1 || s > static_cast<uint32_t>(kDeltaBufferSize)) return -1;
  int32_t stored = static_cast<int32_t>(s);
  if (aSource(aStored, stored) < stored) return -1;
  bool ok = aMethod == EBD_ZLib ? ZLibDecompress(aStored, stored, aDecoded, raw)
                                : RawDecompress(aStored, stored, aDecoded, raw);
  if (!ok) return -1;
  aData = aDecoded;
  return raw;
}
