#include "support/InitErr.h"

#include <atomic>

#include "support/WindowsInfo.h"

namespace {
std::atomic<int> gInitCount{0};
}  // namespace

namespace InitErrDetail {

void ReportInitErrorWith(const TInitErrEnv& aEnv, const std::string& aWhere, const std::string& aMessage) noexcept {
  try {
    // Nobody sees a dialog in the services' session; a failed test is no reason to stay silent.
    try {
      if (aEnv.InServiceSession && aEnv.InServiceSession()) return;
    } catch (...) {
    }
    // Started with arguments means started by a script or a caller that waits: no report.
    try {
      if (aEnv.ArgumentCount && aEnv.ArgumentCount() > 0) return;
    } catch (...) {
    }
    std::string text = (aEnv.ProgramName ? aEnv.ProgramName() : std::string()) + ": " + aWhere + ": " + aMessage;
    if (aEnv.Show) aEnv.Show(text);
  } catch (...) {
    // The report is the last thing this routine does; its failure changes nothing.
  }
}

}  // namespace InitErrDetail

void ReportInitError(const std::string& aWhere, const std::string& aMessage) noexcept {
  try {
    InitErrDetail::TInitErrEnv env;
    env.InServiceSession = InitErrDetail::InServiceSession;
    env.ArgumentCount = InitErrDetail::ArgumentCount;
    env.ProgramName = [] { return ExeFileName(true); };
    env.Show = ShowInitError;
    InitErrDetail::ReportInitErrorWith(env, aWhere, aMessage);
  } catch (...) {
  }
}

void InitErr_Init() { gInitCount.fetch_add(1); }

void InitErr_Done() {
  int n = gInitCount.load();
  while (n > 0 && !gInitCount.compare_exchange_weak(n, n - 1)) {
  }
}
