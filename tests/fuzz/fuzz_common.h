// Streams and fixtures for the fuzz harnesses: input bytes as a stream, an
// output that only counts (a hostile patch may legally rebuild a lot of
// bytes), an output kept in memory, and the files of the harnesses that
// need an original and a modified file sharing blocks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// An output kept in memory, read back by the next engine.
class TFuzzOutput : public TMemoryStream {
 public:
  const std::vector<uint8_t>& Data() const { return FData; }
};

// Stops the run in a way that libFuzzer reports as a crash.
[[noreturn]] inline void FuzzFail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// The original and the modified file of the hash-and-apply harness. The
// original is built from a few repeated 8 KiB blocks, so that its signature
// repeats and its hash blocks really compress; the modified file moves,
// repeats and edits blocks of it, so that a patch of it has copy records.
inline const std::vector<uint8_t>& SharedBlocksOriginal() {
  static const std::vector<uint8_t> o = [] {
    std::vector<uint8_t> v;
    auto block = [](uint32_t k) {
      std::vector<uint8_t> b(8192);
      for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(((i + 1) * (2654435761u + 40503u * k)) >> 15);
      return b;
    };
    const uint32_t order[] = {0, 1, 2, 0, 3, 1, 0, 0, 4, 2, 5, 0, 1, 6, 0, 3, 7, 0, 2, 1, 0, 4, 0, 5};
    for (uint32_t k : order) {
      auto b = block(k);
      v.insert(v.end(), b.begin(), b.end());
    }
    v.resize(v.size() + 1234, 0x5A);  // a tail without a record
    return v;
  }();
  return o;
}

inline const std::vector<uint8_t>& SharedBlocksModified() {
  static const std::vector<uint8_t> m = [] {
    const auto& o = SharedBlocksOriginal();
    std::vector<uint8_t> v;
    auto copy = [&](size_t off, size_t len) { v.insert(v.end(), o.begin() + off, o.begin() + off + len); };
    copy(3 * 8192, 4 * 8192);
    v.insert(v.end(), 777, 'x');
    copy(10 * 8192, 8192);
    copy(100, 20000);
    copy(16 * 8192, 8192);
    v.insert(v.end(), {'e', 'n', 'd'});
    copy(0, 3 * 8192);
    return v;
  }();
  return m;
}
