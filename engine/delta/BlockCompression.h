// Compression of single hash- and patch-file blocks: zlib streams (the V3
// method) and bare raw deflate (the older method), both through zlib.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/SysUtils.h"
#include "engine/delta/DeltaCommon.h"

class EZLibError : public Exception {
 public:
  using Exception::Exception;
};

// The zlib level of a compression level (ECL_None has none: -2).
int ZLibLevelOf(TCompLevel aLevel);

// Holds one deflate and one inflate state for a whole job, so that blocks
// are coded without allocating per block.
class TBlockCoder {
 public:
  TBlockCoder();
  ~TBlockCoder();
  TBlockCoder(const TBlockCoder&) = delete;
  TBlockCoder& operator=(const TBlockCoder&) = delete;

  // One complete zlib stream of src at the zlib level into dst; raises
  // EZLibError when zlib fails or dst is too small.
  int32_t ZLibCompress(const uint8_t* src, int32_t len, uint8_t* dst, int32_t cap, int level);
  // Bare raw deflate at zlib's default level; 0 on failure.
  int32_t RawCompress(const uint8_t* src, int32_t len, uint8_t* dst, int32_t cap);

  // A block is valid only when it decodes without error to exactly rawLen
  // bytes, reaching the end of the compressed data with all storedLen bytes
  // used. Output never goes past dst[rawLen - 1].
  bool ZLibDecompress(const uint8_t* src, int32_t storedLen, uint8_t* dst, int32_t rawLen);
  bool RawDecompress(const uint8_t* src, int32_t storedLen, uint8_t* dst, int32_t rawLen);

 private:
  struct State;
  std::unique_ptr<State> FState;
};
