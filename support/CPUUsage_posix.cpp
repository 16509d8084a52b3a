// Processor times from /proc: a process's stat file, or a thread's under the
// own process's task folder. The open descriptor stands for the handle.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "support/CPUUsage.h"

namespace {
// Milliseconds on a clock that setting the system time does not move, so differences between two
// readings hold. 5 s and 250,000,000 ns give 5250.
uint64_t MonotonicMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
}  // namespace

// Returns 0 or an errno value; aHandle is written only on success.
uint32_t CPUUsageDetail::OpenTarget(uint32_t aID, bool aThread, intptr_t& aHandle) {
  std::string name = aThread ? "/proc/self/task/" + std::to_string(aID) + "/stat"
                             : "/proc/" + std::to_string(aID) + "/stat";
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return static_cast<uint32_t>(errno);
  aHandle = fd;
  return 0;
}

uint32_t CPUUsageDetail::ReadTimes(intptr_t aHandle, bool, int64_t& aUser, int64_t& aKernel) {
  char buf[1024];
  // Reading at offset 0 leaves the file position alone, so one descriptor can be sampled again and
  // again. An empty read is reported as ESRCH, because returning 0 would mean success.
  ssize_t n = ::pread(static_cast<int>(aHandle), buf, sizeof(buf) - 1, 0);
  if (n <= 0) return n < 0 ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(ESRCH);
  buf[n] = '\0';
  // The name in brackets may hold blanks: the fields count from its end.
  std::string text(buf, static_cast<size_t>(n));
  // The last bracket is sought, since the name may itself contain one.
  size_t p = text.rfind(')');
  if (p == std::string::npos) return EINVAL;
  // Fields after the name: state (3), ..., utime (14), stime (15).
  const char* s = text.c_str() + p + 1;
  unsigned long long values[13] = {};
  for (int field = 3; field <= 15; ++field) {
    while (*s == ' ') ++s;
    if (*s == '\0') return EINVAL;
    char* end = nullptr;
    // Field 3 is a letter, so it is stepped over and its slot stays 0; field n lands in values[n -
    // 3].
    if (field >= 4) {
      values[field - 3] = std::strtoull(s, &end, 10);
      s = end;
    } else {
      while (*s != ' ' && *s != '\0') ++s;
    }
  }
  // Scales clock ticks to 100 ns units, as in Windows file times: at 100 ticks a second one tick
  // is 100000 units, so 250 ticks become 25,000,000, or 2.5 s.
  const long ticks = ::sysconf(_SC_CLK_TCK);
  const int64_t unit = ticks > 0 ? 10000000 / ticks : 100000;
  aUser = static_cast<int64_t>(values[14 - 3]) * unit;
  aKernel = static_cast<int64_t>(values[15 - 3]) * unit;
  return 0;
}

void CPUUsageDetail::CloseTarget(intptr_t aHandle) {
  // Descriptor 0 is valid here, so only negative values are skipped.
  if (aHandle >= 0) ::close(static_cast<int>(aHandle));
}

void CPUUsageDetail::LoadTickSource(TGetTickCount64& aFunc, void*& aModule) {
  aFunc = &MonotonicMs;
  aModule = nullptr;
}

// LoadTickSource hands out a null module, so there is nothing to release.
void CPUUsageDetail::FreeTickSource(void*) {}

// Cut to 32 bits, the count wraps after about 49.7 days.
uint32_t CPUUsageDetail::FallbackTick() { return static_cast<uint32_t>(MonotonicMs()); }

int32_t CPUUsageDetail::QueryProcessorCount() { return static_cast<int32_t>(::sysconf(_SC_NPROCESSORS_ONLN)); }

bool CPUUsageDetail::TargetIsOpen(intptr_t aHandle) { return ::fcntl(static_cast<int>(aHandle), F_GETFD) != -1; }
