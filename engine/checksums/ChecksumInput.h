// Input readers shared by the checksum units: each feeds the bytes of one
// input kind, block by block, to an update step.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "engine/streams/NVGenUtil.h"
#include "engine/streams/NVStreams.h"

namespace checksum_input {

// Buffers and strings may be longer than one signed 32-bit length.
template <typename F>
void FeedBytes(const uint8_t* p, size_t n, F&& feed) {
  constexpr size_t kPiece = size_t{1} << 30;
  while (n > 0) {
    size_t m = n < kPiece ? n : kPiece;
    feed(p, static_cast<int32_t>(m));
    p += m;
    n -= m;
  }
}

// Code units as little-endian bytes, whatever the host order.
inline std::vector<uint8_t> Utf16Bytes(const std::u16string& s) {
  std::vector<uint8_t> b(s.size() * 2);
  for (size_t i = 0; i < s.size(); ++i) {
    b[2 * i] = static_cast<uint8_t>(s[i]);
    b[2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
  }
  return b;
}

template <typename F>
void FeedStream(IInputStream* s, const char* nilText, int32_t block, F&& feed) {
  if (s == nullptr) throw ENVValidation(nilText);
  std::vector<uint8_t> buf(static_cast<size_t>(block));
  for (;;) {
    int32_t got = s->ReadBytes(buf.data(), block, false);
    if (got <= 0) break;
    if (got > block) got = block;  // never trust a stream past our buffer
    feed(buf.data(), got);
  }
}

// Memory streams are hashed in place and keep their position; other streams
// are read to their end.
template <typename F>
void FeedStream(TStream* s, const char* nilText, int32_t block, F&& feed) {
  if (s == nullptr) throw ENVValidation(nilText);
  if (auto* m = dynamic_cast<TCustomMemoryStream*>(s)) {
    int64_t pos = m->Position();
    int64_t size = m->Size();
    if (pos < 0) pos = 0;
    if (pos < size) FeedBytes(m->Memory() + pos, static_cast<size_t>(size - pos), feed);
    return;
  }
  std::vector<uint8_t> buf(static_cast<size_t>(block));
  for (;;) {
    int32_t got = s->Read(buf.data(), block);
    if (got <= 0) break;
    if (got > block) got = block;
    feed(buf.data(), got);
  }
}

template <typename F>
void FeedFile(std::FILE* f, int32_t block, F&& feed) {
  if (f == nullptr) throw EInOutError(EBADF, SysErrorMessage(EBADF));
  std::vector<uint8_t> buf(static_cast<size_t>(block));
  for (;;) {
    size_t got = std::fread(buf.data(), 1, buf.size(), f);
    if (got > 0) feed(buf.data(), static_cast<int32_t>(got));
    if (got < buf.size()) {
      if (std::ferror(f)) {
        int code = errno != 0 ? errno : EIO;
        throw EInOutError(code, SysErrorMessage(static_cast<uint32_t>(code)));
      }
      if (got == 0 || std::feof(f)) break;
    }
  }
}

}  // namespace checksum_input
