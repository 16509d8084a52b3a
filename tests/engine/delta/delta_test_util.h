// Fixtures shared by the engine tests: generated data, streams with faults,
// and a private temporary folder.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "classlib/Classes.h"

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// A memory stream filled with the given bytes, positioned at 0.
class TBytesStream : public TMemoryStream {
 public:
  explicit TBytesStream(const Bytes& b = Bytes()) {
    if (!b.empty()) Write(b.data(), static_cast<int32_t>(b.size()));
    SetPosition(0);
  }
  Bytes Data() const { return Bytes(FData.begin(), FData.end()); }
};

// Accepts writes up to a capacity, then fails like a full disk.
class TFullDiskStream : public TMemoryStream {
 public:
  explicit TFullDiskStream(int64_t capacity) : FCapacity(capacity) {}
  int32_t Write(const void* buffer, int32_t count) override {
    if (Position() + count > FCapacity) throw EWriteError("There is not enough space on the disk");
    return TMemoryStream::Write(buffer, count);
  }

 private:
  int64_t FCapacity;
};

// Content generated on the fly (a large source without holding it in
// memory): byte i is a hash of i.
class TGeneratedStream : public TStream {
 public:
  // readAt: it can also be read at an offset, as a file can.
  explicit TGeneratedStream(int64_t size, bool readAt = false) : FSize(size), FReadAt(readAt) {}
  int32_t Read(void* buffer, int32_t count) override {
    int32_t n = Generate(FPos, buffer, count);
    FPos += n;
    return n;
  }
  bool CanReadAt() override { return FReadAt; }
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override { return Generate(offset, buffer, count); }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::soBeginning) FPos = offset;
    else if (origin == TSeekOrigin::soCurrent) FPos += offset;
    else FPos = FSize + offset;
    return FPos;
  }

 private:
  int32_t Generate(int64_t at, void* buffer, int32_t count) const {
    int64_t n = std::min<int64_t>(count, FSize - at);
    if (n <= 0) return 0;
    auto* p = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < n; ++i) {
      uint64_t v = static_cast<uint64_t>(at + i) * 0x9E3779B97F4A7C15ull;
      p[i] = static_cast<uint8_t>(v >> 56);
    }
    return static_cast<int32_t>(n);
  }

  int64_t FSize;
  bool FReadAt;
  int64_t FPos = 0;
};

// A private folder for the files of one test, removed afterwards; it also
// serves as the temporary folder of the engines while the test runs, so
// that leftovers can be counted.
class TTestFolder {
 public:
  TTestFolder();
  ~TTestFolder();
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const;
  // Names of the files in the folder used as the temporary folder.
  std::vector<std::string> TempFiles() const;

 private:
  std::string FPath;
  std::string FTemp;
  std::string FOldTemp;
};

// Small platform helpers for the tests.
void WriteFileBytes(const std::string& name, const Bytes& b);
Bytes ReadFileBytes(const std::string& name);
bool FileExistsT(const std::string& name);
bool IsReadOnlyT(const std::string& name);
void SetReadOnlyT(const std::string& name, bool ro);
std::string PathSep();
