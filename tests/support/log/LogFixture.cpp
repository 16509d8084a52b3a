#include "LogFixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "classlib/SysUtils.h"

std::filesystem::path PathOf(const std::string& aUtf8) {
  return std::filesystem::path(std::u8string(aUtf8.begin(), aUtf8.end()));
}

TempDir::TempDir() {
  std::random_device rd;
  FPath = std::filesystem::temp_directory_path() / ("zen_log_" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(FPath);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only entries would stop the removal on Windows.
  for (auto it = std::filesystem::recursive_directory_iterator(FPath, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 ec);
  std::filesystem::remove_all(FPath, ec);
}

std::string TempDir::Name(const std::string& aRelative) const {
  std::u8string s = (FPath / PathOf(aRelative)).make_preferred().u8string();
  return std::string(s.begin(), s.end());
}

std::string TempDir::MakeFile(const std::string& aRelative, const std::string& aContent) const {
  std::ofstream(FPath / PathOf(aRelative), std::ios::binary) << aContent;
  return Name(aRelative);
}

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
  if (static_cast<int64_t>(FData.size()) < FPos + n) FData.resize(static_cast<size_t>(FPos + n));
  std::memcpy(FData.data() + FPos, buffer, static_cast<size_t>(n));
  FPos += n;
  Publish();
  return n;
}

int64_t TFullDiskStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPos
                                                                                          : static_cast<int64_t>(FData.size());
  FPos = std::max<int64_t>(0, base + offset);
  return FPos;
}

void TFullDiskStream::SetSize(int64_t newSize) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
  Publish();
}
