// Fixtures shared by the checksum tests.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/streams/NVStreams.h"

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

inline std::string AsString(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// An input stream over bytes that hands them out a few at a time, so that
// readers see short, odd-sized parts.
class TDribbleStream : public virtual IInputStream {
 public:
  TDribbleStream(std::vector<uint8_t> data, int32_t part) : FData(std::move(data)), FPart(part) {}
  int32_t ReadBytes(void* Buffer, int32_t Count, bool) override {
    int64_t left = static_cast<int64_t>(FData.size()) - FPos;
    int32_t n = static_cast<int32_t>(std::min<int64_t>({left, Count, FPart}));
    if (n > 0) std::copy_n(FData.data() + FPos, n, static_cast<uint8_t*>(Buffer));
    FPos += n;
    ++Reads;
    return n;
  }
  void ReadBuffer(void*, int32_t) override {}
  int64_t Skip(int64_t) override { return 0; }
  std::string ReadString(int32_t) override { return {}; }
  bool Closed() override { return false; }
  void Close() override {}
  void CloseSelf() override {}
  bool ReadWillNotBlock() override { return true; }
  IInputStreamArray SourceStreams() override { return {}; }
  int Reads = 0;

 private:
  std::vector<uint8_t> FData;
  int32_t FPart;
  int64_t FPos = 0;
};

// A file in the temporary folder, removed when the test ends.
class TTempFile {
 public:
  explicit TTempFile(const std::vector<uint8_t>& data) {
    static std::atomic<int> counter{0};
    FPath = std::filesystem::temp_directory_path() /
            ("zen_cks_" + std::to_string(std::random_device{}()) + "_" + std::to_string(counter++) + ".bin");
    std::FILE* f = std::fopen(FPath.string().c_str(), "wb");
    if (f != nullptr) {
      if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
    }
  }
  ~TTempFile() {
    std::error_code ec;
    std::filesystem::remove(FPath, ec);
  }
  std::string Name() const { return FPath.string(); }
  // An open binary file, positioned at offset.
  std::FILE* Open(const char* mode = "rb", long offset = 0) const {
    std::FILE* f = std::fopen(Name().c_str(), mode);
    if (f != nullptr && offset != 0) std::fseek(f, offset, SEEK_SET);
    return f;
  }
  // An open file whose reads fail: its descriptor is closed underneath it.
  std::FILE* OpenFailing() const {
    std::FILE* f = Open();
    if (f != nullptr) close(fileno(f));
    return f;
  }

 private:
  std::filesystem::path FPath;
};
