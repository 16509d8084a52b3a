/*
 * Answers the questions of WindowsInfo.h on Linux, mainly from /proc, and keeps no state between
 * calls. Program paths, whether of this process, its parent or a given process id, all come from
 * ReadExeLink, which leaves the reason for a failure in errno. Where Linux has no counterpart,
 * such as version resources or error modes, the functions simply return false and their callers
 * take the failure path.
 */
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/WindowsInfo.h"

namespace {

// /proc/<pid>/exe (or /proc/self/exe); false with errno set on failure,
// ENAMETOOLONG when the target is longer than aMaxLen.
bool ReadExeLink(const std::string& aLink, std::string& aTarget, size_t aMaxLen) {
  // One byte more than allowed, because readlink cuts a long target silently: with aMaxLen 5 a
  // target of 7 characters fills all 6 bytes and is refused, while one of 5 is accepted.
  std::vector<char> buf(aMaxLen + 1);
  ssize_t n = ::readlink(aLink.c_str(), buf.data(), buf.size());
  if (n < 0) return false;
  if (static_cast<size_t>(n) > aMaxLen) {
    errno = ENAMETOOLONG;
    return false;
  }
  aTarget.assign(buf.data(), static_cast<size_t>(n));
  return true;
}

std::string ProcLink(pid_t aPid) { return "/proc/" + std::to_string(aPid) + "/exe"; }

constexpr size_t kMaxPath = 8192;

}  // namespace

namespace WindowsInfoPlatform {

std::string ModuleFileName() {
  std::string path;
  return ReadExeLink("/proc/self/exe", path, kMaxPath) ? path : std::string();
}

bool RealWindowsVersion(uint32_t&, uint32_t&) { return false; }

bool IsPathDelimiter(char c) { return c == '/'; }

// A colon is an ordinary character in Linux names; treating it as a delimiter would cut "a:b" in
// two.
bool IsDriveDelimiter(char) { return false; }

char PathDelimiter() { return '/'; }

uint64_t HighestApplicationAddress() {
  struct rlimit lim;
  // A soft limit set on the address space takes the place of the usual figure. GetAddressSpaceKB
  // keeps the first answer, so a limit changed later goes unnoticed.
  if (::getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) return lim.rlim_cur;
  // The usual user half of the address space.
  return sizeof(void*) == 8 ? (uint64_t{1} << 47) : (uint64_t{3} << 30);
}

bool AvailablePhysicalBytes(uint64_t& aBytes) {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  std::string unit;
  // Reads key, number and unit in threes. When the key is absent the loop ends at the first
  // extraction that fails, and sysinfo answers instead.
  while (in >> key >> kb >> unit) {
    if (key == "MemAvailable:") {
      aBytes = kb * 1024;
      return true;
    }
  }
  struct sysinfo si;
  if (::sysinfo(&si) != 0) return false;
  aBytes = static_cast<uint64_t>(si.freeram) * si.mem_unit;
  return true;
}

// Linux files carry no version resource.
bool ReadFileVersion(const std::string&, int32_t&, int32_t&, int32_t&, int32_t&) { return false; }

TParentImage FindParentImage() {
  TParentImage r;
  pid_t parent = ::getppid();
  // A parent outside this process's pid namespace is reported as 0; the result then names no step
  // and no error.
  if (parent <= 0) return r;
  if (ReadExeLink(ProcLink(parent), r.Image, kMaxPath)) {
    r.Ok = !r.Image.empty();
  } else {
    r.Image.clear();
    r.Error = static_cast<uint32_t>(errno);
    r.Step = "readlink";
  }
  return r;
}

}  // namespace WindowsInfoPlatform

bool IsWindows64() { return sizeof(void*) == 8; }

int64_t GetWorkingSetKB() {
  std::ifstream in("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  if (!(in >> size >> resident)) return -1;
  long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return -1;
  // Both statm fields count pages: 2500 resident pages of 4096 bytes give 10000 KB.
  return static_cast<int64_t>(resident * static_cast<uint64_t>(page) / 1024);
}

uint32_t GetProcessImageName(HANDLE aProcess, std::string& aName, uint32_t aMaxLen) {
  uint32_t result = ERROR_NOT_SUPPORTED;
  try {
    intptr_t id = reinterpret_cast<intptr_t>(aProcess);
    std::string link = id == -1 ? std::string("/proc/self/exe") : ProcLink(static_cast<pid_t>(id));
    if (id == -1 || id > 0) result = ReadExeLink(link, aName, aMaxLen) ? 0 : LastWinError();
    else result = ERROR_INVALID_PARAMETER;
  } catch (...) {
    result = ERROR_NOT_SUPPORTED;
  }
  // ReadExeLink leaves its target untouched on failure, so the caller's old text would otherwise
  // survive.
  if (result != 0) aName.clear();
  return result;
}

std::string GetParentExeName() {
  try {
    std::string path;
    pid_t parent = ::getppid();
    if (parent <= 0) return std::string();
    if (ReadExeLink(ProcLink(parent), path, kMaxPath)) return path.substr(path.find_last_of('/') + 1);
    // The link of another user's process cannot be read; its command name can.
    std::ifstream in("/proc/" + std::to_string(parent) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
  } catch (...) {
    return std::string();
  }
}

// Linux has no error modes to switch.
bool SetThreadErrorModeCompat(uint32_t, uint32_t&) { return false; }
