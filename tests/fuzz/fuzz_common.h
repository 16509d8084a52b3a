// Streams for the fuzz harnesses: input bytes as a stream, and an output
// that only counts (a hostile patch may legally rebuild a lot of bytes).
#pragma once

#include <cstdint>
#include <cstring>

#include "classlib/Classes.h"

class TFuzzInput : public TCustomMemoryStream {
 public:
  TFuzzInput(const uint8_t* data, size_t size) { FData.assign(data, data + size); }
  int32_t Write(const void*, int32_t) override { return 0; }
};

class TCountingOutput : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    FPos += count;
    if (FPos > FSize) FSize = FPos;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    FPos = origin == TSeekOrigin::soBeginning ? offset : origin == TSeekOrigin::soCurrent ? FPos + offset : FSize + offset;
    return FPos;
  }

 private:
  int64_t FPos = 0;
  int64_t FSize = 0;
};
