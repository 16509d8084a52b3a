#include "info_test_platform.h"

int RunProbe(const std::string& aProbe, const std::vector<std::string>& aArgs, std::string& aStdErr) {
  // Chosen through the environment, so that the child can also be started
  // with no argument at all.
  return RunSelf(aArgs, {{"GTEST_FILTER", "DISABLED_ChildProbe." + aProbe}, {"GTEST_ALSO_RUN_DISABLED_TESTS", "1"}},
                 aStdErr);
}
