#include "engine/delta/BlockCompression.h"

#include <zlib.h>

#include <cstring>

#include "classlib/ByteOrder.h"
#include "engine/delta/LittleEndian.h"

int ZLibLevelOf(TCompLevel aLevel) {
  switch (aLevel) {
    case ECL_None: return -2;
    case ECL_Fastest: return 1;
    case ECL_Default: return Z_DEFAULT_COMPRESSION;
    case ECL_Max: return 9;
  }
  return Z_DEFAULT_COMPRESSION;
}

namespace {
constexpr int kRawBits = -15;  // negative window bits: no header, no checksum
constexpr int kZLibBits = 15;

struct Deflater {
  z_stream zs{};
  bool ready = false;
  int level = 0;
  int bits = 0;
  ~Deflater() {
    if (ready) deflateEnd(&zs);
  }
  bool Setup(int lvl, int wbits) {
    if (ready && level == lvl && bits == wbits) return deflateReset(&zs) == Z_OK;
    if (ready) {
      deflateEnd(&zs);
      ready = false;
    }
    std::memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, lvl, Z_DEFLATED, wbits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    ready = true;
    level = lvl;
    bits = wbits;
    return true;
  }
  // Returns the compressed length, or -1.
  int32_t Run(const uint8_t* src, int32_t len, uint8_t* dst, int32_t cap) {
    zs.next_in = const_cast<Bytef*>(src);
    zs.avail_in = static_cast<uInt>(len);
    zs.next_out = dst;
    zs.avail_out = static_cast<uInt>(cap);
    int r = deflate(&zs, Z_FINISH);
    if (r != Z_STREAM_END) return -1;
    return static_cast<int32_t>(cap - static_cast<int32_t>(zs.avail_out));
  }
};

struct Inflater {
  z_stream zs{};
  bool ready = false;
  int bits = 0;
  ~Inflater() {
    if (ready) inflateEnd(&zs);
  }
  bool Setup(int wbits) {
    if (ready && bits == wbits) return inflateReset(&zs) == Z_OK;
    if (ready) {
      inflateEnd(&zs);
      ready = false;
    }
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, wbits) != Z_OK) return false;
    ready = true;
    bits = wbits;
    return true;
  }
  bool Run(const uint8_t* src, int32_t storedLen, uint8_t* dst, int32_t rawLen) {
    if (storedLen <= 0 || rawLen <= 0) return false;
    zs.next_in = const_cast<Bytef*>(src);
    zs.avail_in = static_cast<uInt>(storedLen);
    zs.next_out = dst;
    zs.avail_out = static_cast<uInt>(rawLen);
    int r = inflate(&zs, Z_FINISH);
    return r == Z_STREAM_END && zs.avail_out == 0 && zs.avail_in == 0;
  }
};
}  // namespace

struct TBlockCoder::State {
  Deflater zlibDef;
  Deflater rawDef;
  Inflater zlibInf;
  Inflater rawInf;
};

TBlockCoder::TBlockCoder() : FState(std::make_unique<State>()) {}
TBlockCoder::~TBlockCoder() = default;

int32_t TBlockCoder::ZLibCompress(const uint8_t* src, int32_t len, uint8_t* dst, int32_t cap, int level) {
  Deflater& d = FState->zlibDef;
  if (!d.Setup(level, kZLibBits)) throw EZLibError("zlib: the compressor could not be set up");
  int32_t n = d.Run(src, len, dst, cap);
  if (n < 0) throw EZLibError("zlib: the compressed block does not fit its buffer");
  return n;
}

int32_t TBlockCoder::RawCompress(const uint8_t* src, int32_t len, uint8_t* dst, int32_t cap) {
  Deflater& d = FState->rawDef;
  if (!d.Setup(Z_DEFAULT_COMPRESSION, kRawBits)) return 0;
  int32_t n = d.Run(src, len, dst, cap);
  return n < 0 ? 0 : n;
}

bool TBlockCoder::ZLibDecompress(const uint8_t* src, int32_t storedLen, uint8_t* dst, int32_t rawLen) {
  Inflater& i = FState->zlibInf;
  return i.Setup(kZLibBits) && i.Run(src, storedLen, dst, rawLen);
}

bool TBlockCoder::RawDecompress(const uint8_t* src, int32_t storedLen, uint8_t* dst, int32_t rawLen) {
  Inflater& i = FState->rawInf;
  return i.Setup(kRawBits) && i.Run(src, storedLen, dst, rawLen);
}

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
  if (aFrame == TBlockFrame::HashFile && s > n) {
    aOut.WriteBuffer(aRaw, n);
    return n + 8;
  }
  aOut.WriteBuffer(aPacked, s);
  return s + 8;
}

int32_t TBlockCoder::ReadFramedBlock(TBlockFrame aFrame, TBDCompression aMethod, const TBlockSource& aSource,
                                     uint8_t* aStored, uint8_t* aDecoded, const uint8_t*& aData) {
  uint8_t h[4];
  int32_t got = aSource(h, 4);
  if (got == 0) return 0;
  if (got < 4) return -1;
  uint32_t r = GetU32LE(h);
  if (aSource(h, 4) < 4) return -1;
  uint32_t s = GetU32LE(h);
  if (r < 1 || r > static_cast<uint32_t>(kDeltaBufferSize)) return -1;
  int32_t raw = static_cast<int32_t>(r);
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
