// Compression of single hash- and patch-file blocks: zlib streams (the V3
// method) and bare raw deflate (the older method), both through libdeflate,
// which codes whole buffers (a block is at most 0x40000 bytes and its raw
// length is known before it is decoded).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "classlib/SysUtils.h"
#include "engine/delta/DeltaCommon.h"

class EZLibError : public Exception {
 public:
  using Exception::Exception;
};

// The zlib level of a compression level (ECL_None has none: -2).
int ZLibLevelOf(TCompLevel aLevel);

// The two kinds of framed blocks. Both frame a block as its raw length R and
// its stored length S (32 bits each, little-endian) followed by the stored
// bytes. In a hash file S > R marks a block kept raw, followed by its R raw
// bytes; a patch body has no raw blocks, so there S > R is just a block that
// did not shrink.
enum class TBlockFrame : uint8_t { HashFile, PatchBody };

// Reads up to n bytes into buf; fewer only at the end of the input.
using TBlockSource = std::function<int32_t(uint8_t* buf, int32_t n)>;

// Holds the compressors and the decompressor for a whole job, so that blocks
// are coded without allocating per block.
class TBlockCoder {
 public:
  TBlockCoder();
  ~TBlockCoder();
  TBlockCoder(const TBlockCoder&) = delete;
  TBlockCoder& operator=(const TBlockCoder&) = delete;

  // One complete zlib stream of src at the zlib level (-1: the default, 6)
  // into dst; raises EZLibError for a level that has no coder or when dst is
  // too small.
  int32_t ZLibCompress(const uint8_t* src, int32_t len, uint8_t* dst, int32_t cap, int level);
  // Bare raw deflate at the default level 6; 0 on failure.
  int32_t RawCompress(const uint8_t* src, int32_t len, uint8_t* dst, int32_t cap);

  // A block is valid only when it decodes without error to exactly rawLen
  // bytes, reaching the end of the compressed data with all storedLen bytes
  // used. Output never goes past dst[rawLen - 1].
  bool ZLibDecompress(const uint8_t* src, int32_t storedLen, uint8_t* dst, int32_t rawLen);
  bool RawDecompress(const uint8_t* src, int32_t storedLen, uint8_t* dst, int32_t rawLen);

  // The stored length of one block of n bytes packed into dst (capacity
  // kDeltaBufferSize) with the method at the level. For a hash file a result
  // above n means "keep it raw" (ECL_None, or a raw-deflate coder that
  // failed); in a patch body every block is compressed, and a failure raises.
  int32_t PackBlock(TBlockFrame aFrame, TBDCompression aMethod, TCompLevel aLevel, const uint8_t* src, int32_t n,
                    uint8_t* dst);
  // Writes the frame of a block packed by PackBlock and returns the bytes
  // written.
  static int32_t WriteFramedBlock(TStream& aOut, TBlockFrame aFrame, const uint8_t* aRaw, int32_t n,
                                  const uint8_t* aPacked, int32_t s);
  // Reads and decodes the next framed block. Returns 0 at the end of the
  // input (no byte left), the block's raw length R with aData pointing at its
  // R bytes (in aStored or aDecoded, both kDeltaBufferSize long), or -1 when
  // the frame or its data is corrupt. Every bound of the frame is checked
  // here, before anything is read into the buffers.
  int32_t ReadFramedBlock(TBlockFrame aFrame, TBDCompression aMethod, const TBlockSource& aSource, uint8_t* aStored,
                          uint8_t* aDecoded, const uint8_t*& aData);

 private:
  struct State;
  std::unique_ptr<State> FState;
};
