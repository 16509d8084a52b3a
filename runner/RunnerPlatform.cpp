#include "runner/RunnerPlatform.h"

#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"

namespace {
// The longest name the system takes without the long-path prefix (MAX_PATH
// less the terminating NUL), in UTF-16 code units.
constexpr size_t kPlainNameLimit = 259;
}  // namespace

TRunnerEnvironment DefaultRunnerEnvironment() {
  TRunnerEnvironment env;
  env.Args = RunnerArguments();
  env.OwnFile = RunnerOwnFile;
  return env;
}

std::string RunnerOpenName(const std::string& aPath) {
  if (Utf8ToUtf16(aPath).size() <= kPlainNameLimit) return aPath;
  return TFilenameUtils::WideFilename(aPath);
}
