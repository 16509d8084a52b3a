// The progress of the window programs' jobs: a refresh after the first step
// of each engine and then at most once per interval (or after every step),
// its texts, and Abort between the steps.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/delta/ProgressJobHost.h"

namespace {

using namespace std::chrono_literals;

class TFixedProgress final : public TJobProgress {
 public:
  int64_t Total() const override { return 700; }
  // All done: the estimate's remaining time is 0 whatever the clock says.
  int64_t Done() const override { return 700; }
  int64_t Written() const override { return 512; }
  int64_t Saved() const override { return 100; }
};

// A clock of the test's own; every refresh and the start of the steps
// logged.
class TClockedHost final : public TProgressJobHost {
 public:
  explicit TClockedHost(std::chrono::milliseconds aEvery)
      : TProgressJobHost({"seconds", "minutes", "hours", "days"}, aEvery) {}
  std::chrono::milliseconds At{0};
  bool Abort = false;
  bool StopAtRefresh = false;
  std::vector<std::string> Log;

 protected:
  bool Aborting() const override { return Abort; }
  void StepsBegin(TJobKind /*aKind*/) override { Log.push_back("begin"); }
  bool Refresh(const std::string& aText, int64_t aLargest, int64_t aRemaining) override {
    Log.push_back(aText + " " + std::to_string(aLargest) + "/" + std::to_string(aRemaining));
    return !StopAtRefresh;
  }
  Clock::time_point Now() const override { return Clock::time_point(At); }
};

const TFixedProgress kProgress;
const std::string kApplied = "512B written, 0 seconds to go... 0/0";

TEST(ProgressJobHost, RefreshesAfterTheFirstStepThenOncePerInterval) {
  struct TCase {
    const char* Name;
    std::chrono::milliseconds Every;
    std::vector<int> StepTimesMs;  // the clock at the end of steps 1, 2, ...
    std::vector<int> Refreshed;    // after which steps
  };
  const TCase cases[] = {
      {"once a second", 1000ms, {5, 400, 1004, 1005, 2005, 2006}, {1, 4, 5}},
      {"every step", 0ms, {0, 0, 1, 1}, {1, 2, 3, 4}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TClockedHost host(c.Every);
    ASSERT_TRUE(host.GoOn(TJobKind::Apply, 0, kProgress));
    std::vector<int> refreshed;
    for (size_t i = 0; i < c.StepTimesMs.size(); ++i) {
      host.At = std::chrono::milliseconds(c.StepTimesMs[i]);
      const size_t before = host.Log.size();
      ASSERT_TRUE(host.GoOn(TJobKind::Apply, static_cast<int64_t>(i + 1), kProgress));
      if (host.Log.size() > before) refreshed.push_back(static_cast<int>(i + 1));
    }
    EXPECT_EQ(refreshed, c.Refreshed);
  }
}

TEST(ProgressJobHost, EachEngineStartsAfreshAndGetsTheTextOfItsKind) {
  TClockedHost host(1000ms);
  host.At = 10ms;
  host.GoOn(TJobKind::Hash, 0, kProgress);
  host.GoOn(TJobKind::Hash, 1, kProgress);
  // The patch stage of the same job, within the second: its first step is
  // shown all the same.
  host.GoOn(TJobKind::Patch, 0, kProgress);
  host.GoOn(TJobKind::Patch, 1, kProgress);
  host.GoOn(TJobKind::Patch, 2, kProgress);
  EXPECT_EQ(host.Log, (std::vector<std::string>{"begin", "512B written, 0 seconds to go... 0/0", "begin",
                                                "512B written, 100B saved, 0 seconds to go... 0/0"}));
}

TEST(ProgressJobHost, AbortStopsBeforeTheNextStepOnceTheEngineRuns) {
  TClockedHost host(0ms);
  host.Abort = true;
  // Before the first step the engine is only prepared: it goes on.
  EXPECT_TRUE(host.GoOn(TJobKind::Apply, 0, kProgress));
  EXPECT_FALSE(host.GoOn(TJobKind::Apply, 1, kProgress));
  EXPECT_EQ(host.Log, std::vector<std::string>{"begin"});  // no refresh
  EXPECT_TRUE(host.EndedByAbort(true, false, EBD_Success));
  EXPECT_FALSE(host.EndedByAbort(false, false, EBD_OpenSourceFailed));
  host.Abort = false;
  EXPECT_FALSE(host.EndedByAbort(true, true, EBD_Success));
  // A refresh may stop the job too.
  host.StopAtRefresh = true;
  EXPECT_FALSE(host.GoOn(TJobKind::Apply, 2, kProgress));
  EXPECT_EQ(host.Log.back(), kApplied);
}

}  // namespace
