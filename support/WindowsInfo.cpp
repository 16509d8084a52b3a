/*
 * Builds the platform-neutral answers on top of the WindowsInfoPlatform steps: it splits paths,
 * combines memory figures, caches what it has read and words the parent-process text. The query
 * functions turn exceptions into failure values (-1, 0, false or an empty string). The caches and
 * the start-up count are atomics; ParentProcessImage is a plain string that the first
 * WindowsInfo_Init fills and the matching last WindowsInfo_Done clears.
 */
#include "support/WindowsInfo.h"

#include <algorithm>
#include <atomic>

#include "classlib/SysUtils.h"

std::string ParentProcessImage;

namespace {

std::atomic<int> gInitCount{0};

// The own file's version numbers; valid once the major number is 0 or more.
// Concurrent first readers compute the same values, so the major number is
// stored last and read first.
std::atomic<int32_t> gOwnMajor{-1};
std::atomic<int32_t> gOwnMinor{-1};
std::atomic<int32_t> gOwnRelease{-1};
std::atomic<int32_t> gOwnBuild{-1};

// KB of the user address space; valid once above 0.
std::atomic<int64_t> gAddressSpaceKB{0};

// Index just past the last path delimiter (0 when there is none).
size_t NameStart(const std::string& aPath) {
  // Walks back from the end: with backslash as a delimiter "C:\app\x.exe" gives 7. Without any
  // delimiter the result is 0, so the folder part is empty and the name is the whole path.
  size_t i = aPath.size();
  while (i > 0 && !WindowsInfoPlatform::IsPathDelimiter(aPath[i - 1]) &&
         !WindowsInfoPlatform::IsDriveDelimiter(aPath[i - 1]))
    --i;
  return i;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

int64_t GetAddressSpaceKB() {
  int64_t kb = gAddressSpaceKB.load(std::memory_order_relaxed);
  if (kb > 0) return kb;
  try {
    // Taken as unsigned: a large-address-aware 32-bit process reaches above 2 GB.
    kb = static_cast<int64_t>(WindowsInfoPlatform::HighestApplicationAddress() / 1024);
  } catch (...) {
    kb = 0;
  }
  // A 0 from a failed query is not stored, so the next call asks again.
  if (kb > 0) gAddressSpaceKB.store(kb, std::memory_order_relaxed);
  return kb;
}

int64_t GetAvailableMemoryKB() {
  try {
    int64_t value = GetAddressSpaceKB() - GetWorkingSetKB();
    uint64_t phys = 0;
    // 2147483648 free bytes become 2097152 KB and win over a larger address-space figure; when
    // physical memory cannot be asked, the address-space figure stands.
    if (WindowsInfoPlatform::AvailablePhysicalBytes(phys)) value = std::min(static_cast<int64_t>(phys >> 10), value);
    return value;
  } catch (...) {
    return -1;
  }
}

std::string ExeFileName(bool aFullPath) {
  try {
    std::string path = WindowsInfoPlatform::ModuleFileName();
    return aFullPath ? path : path.substr(NameStart(path));
  } catch (...) {
    return std::string();
  }
}

std::string GetExeFolder(bool aNoDelimiter) {
  try {
    std::string path = WindowsInfoPlatform::ModuleFileName();
    std::string folder = path.substr(0, NameStart(path));
    if (aNoDelimiter) {
      while (!folder.empty() && WindowsInfoPlatform::IsPathDelimiter(folder.back())) folder.pop_back();
    } else if (folder.empty() || !WindowsInfoPlatform::IsPathDelimiter(folder.back())) {
      folder += WindowsInfoPlatform::PathDelimiter();
    }
    return folder;
  } catch (...) {
    return std::string();
  }
}

bool FileVersionNumbers(const std::string& aFilename, int32_t& aMajor, int32_t& aMinor, int32_t& aRelease,
                        int32_t& aBuild) {
  if (aFilename.empty()) {
    int32_t major = gOwnMajor.load(std::memory_order_acquire);
    if (major >= 0) {
      aMajor = major;
      aMinor = gOwnMinor.load(std::memory_order_relaxed);
      aRelease = gOwnRelease.load(std::memory_order_relaxed);
      aBuild = gOwnBuild.load(std::memory_order_relaxed);
      return true;
    }
  }
  aMajor = aMinor = aRelease = aBuild = 0;
  bool ok = false;
  try {
    std::string name = aFilename.empty() ? ExeFileName(true) : aFilename;
    // Read into locals first, so a read that fails part-way leaves the caller's four numbers at 0.
    int32_t n[4] = {0, 0, 0, 0};
    if (!name.empty() && WindowsInfoPlatform::ReadFileVersion(name, n[0], n[1], n[2], n[3])) {
      aMajor = n[0];
      aMinor = n[1];
      aRelease = n[2];
      aBuild = n[3];
      ok = true;
    }
  } catch (...) {
    ok = false;
  }
  if (ok && aFilename.empty()) {
    gOwnMinor.store(aMinor, std::memory_order_relaxed);
    gOwnRelease.store(aRelease, std::memory_order_relaxed);
    gOwnBuild.store(aBuild, std::memory_order_relaxed);
    // Pairs with the acquire load above: a thread that sees this major number also sees the three
    // relaxed stores before it. After a failed read it stays -1 and the next call tries again.
    gOwnMajor.store(aMajor, std::memory_order_release);
  }
  return ok;
}

std::string GetFileVersionStr(const std::string& aFilename) {
  int32_t major, minor, release, build;
  if (!FileVersionNumbers(aFilename, major, minor, release, build)) return std::string();
  try {
    return Format("%d.%d.%d.%d", major, minor, release, build);
  } catch (...) {
    return std::string();
  }
}

void ReadParentProcessImage() {
  WindowsInfoPlatform::TParentImage found = WindowsInfoPlatform::FindParentImage();
  if (found.Ok) {
    ParentProcessImage = found.Image;
    return;
  }
  // The bare file name is the second choice; only when that is empty too does the text name the
  // failed step, as in "OpenProcess: ", the system's message and "(5)".
  ParentProcessImage = GetParentExeName();
  if (!ParentProcessImage.empty()) return;
  ParentProcessImage = Format("%s: %s (%d)", found.Step.c_str(), Trim(SysErrorMessage(found.Error)).c_str(),
                              static_cast<int>(found.Error));
}

void RestoreThreadErrorMode(bool aWasSet, uint32_t aOldMode) {
  if (!aWasSet) return;
  uint32_t ignored = 0;
  SetThreadErrorModeCompat(aOldMode, ignored);
}

void WindowsInfo_Init() {
  if (gInitCount.fetch_add(1) != 0) return;
  try {
    ReadParentProcessImage();
  } catch (...) {
    ParentProcessImage.clear();
  }
}

void WindowsInfo_Done() {
  int n = gInitCount.load();
  // Never counts below 0, so a surplus call does nothing. After a successful exchange n still
  // holds the old count: 2 keeps the text, 1 means this was the last user.
  while (n > 0 && !gInitCount.compare_exchange_weak(n, n - 1)) {
  }
  if (n == 1) ParentProcessImage.clear();
}
