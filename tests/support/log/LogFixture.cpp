/*
 * Reads log files back for the tests and implements the memory stream that runs full. After each
 * change the stream copies its bytes to the shared view, which a test can still read when the
 * stream itself is gone.
 */
#include "LogFixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "classlib/SysUtils.h"

std::filesystem::path PathOf(const std::string& aUtf8) {
  // The char8_t string marks the bytes as UTF-8; from a plain string Windows would read them in
  // its code page.
  return std::filesystem::path(std::u8string(aUtf8.begin(), aUtf8.end()));
}

// Binary mode keeps CR LF as written. A file that cannot be opened gives "".
std::string ReadAll(const std::string& aName) {
  std::ifstream in(PathOf(aName), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> SplitLines(const std::string& aText) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t p = aText.find("\r\n", start);
    if (p == std::string::npos) break;
    lines.push_back(aText.substr(start, p - start));
    start = p + 2;
  }
  if (start < aText.size()) lines.push_back(aText.substr(start));
  return lines;
}

int32_t TFullDiskStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (FPos >= FRoom) {
    if (FCode != 0) throw EOSError(FCode, "full");
    return 0;
  }
  int32_t n = static_cast<int32_t>(std::min<int64_t>(count, FRoom - FPos));
  // Grows only when the write passes the end; overwriting earlier bytes keeps the length.
  if (static_cast<int64_t>(FData.size()) < FPos + n) FData.resize(static_cast<size_t>(FPos + n));
  std::memcpy(FData.data() + FPos, buffer, static_cast<size_t>(n));
  FPos += n;
  Publish();
  return n;
}

int64_t TFullDiskStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPos
                                                                                          : static_cast<int64_t>(FData.size());
  // A position before the start becomes 0.
  FPos = std::max<int64_t>(0, base + offset);
  return FPos;
}

void TFullDiskStream::SetSize(int64_t newSize) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
  Publish();
}
