// The job procedures that the three front ends share: what they ask of the
// host and when, the failure texts, and which outputs stay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/delta/JobProcedures.h"
#include "engine_helpers.h"
#include "tests/common/TempFolder.h"

namespace {

// Records what a job asks of it; refuses or fails the checks of one kind.
class TRecordingHost final : public TJobHost {
 public:
  void Stage(TJobStage aStage) override { Log.push_back("stage" + std::to_string(static_cast<int>(aStage))); }
  bool GoOn(TJobKind aKind, int64_t aStepsDone, const TJobProgress& aProgress) override {
    if (aStepsDone == 0) Log.push_back("go" + std::to_string(static_cast<int>(aKind)));
    Totals.push_back(aProgress.Total());
    return aStepsDone < StopAfter;
  }
  void StepsEnded(TJobKind aKind) override { Log.push_back("ended" + std::to_string(static_cast<int>(aKind))); }
  bool EndedByAbort(bool aPrepared, bool aStopped, TBDErrors /*aCode*/) const override {
    return aPrepared && aStopped;
  }
  TBDErrors Refuse(TJobKind aKind, const TJobFiles& /*aFiles*/, std::string& aReason) override {
    if (aKind != RefuseKind) return EBD_Success;
    aReason = "refused";
    return EBD_CreateDiffFile;
  }
  TBDErrors Check(TJobKind aKind, const TJobFiles& /*aFiles*/, std::string& aReason) override {
    Log.push_back("check" + std::to_string(static_cast<int>(aKind)));
    if (aKind != FailKind) return EBD_Success;
    aReason = "changed";
    return EBD_SourceMayHaveChanged;
  }

  std::vector<std::string> Log;
  std::vector<int64_t> Totals;
  int64_t StopAfter = 1 << 30;
  TJobKind RefuseKind = static_cast<TJobKind>(255), FailKind = static_cast<TJobKind>(255);
};

TPatchJobSpec PatchSpec(const std::string& aOriginal, const std::string& aHash, const std::string& aModified,
                        const std::string& aPatch) {
  TPatchJobSpec spec;
  spec.Original = aOriginal;
  spec.HashFile = aHash;
  spec.Modified = aModified;
  spec.PatchFile = aPatch;
  return spec;
}

std::string Joined(const std::vector<std::string>& aLog) {
  std::string s;
  for (const std::string& x : aLog) s += (s.empty() ? "" : " ") + x;
  return s;
}

class JobProcedures : public ::testing::Test {
 protected:
  void SetUp() override {
    orig = RandomBytes(700000, 31);
    mod = orig;
    mod[5000] ^= 1;
    WriteFileBytes(O(), orig);
    WriteFileBytes(M(), mod);
  }
  std::string O() const { return dir.File("o.bin"); }
  std::string M() const { return dir.File("m.bin"); }
  TTestFolder dir;
  Bytes orig, mod;
};

}  // namespace

TEST(JobFailureLine, NamesTheCodesMessageTheReasonAndTheCode) {
  EXPECT_EQ(JobFailureLine("The original file cannot be opened", EBD_OpenSourceFailed, "No such file"),
            "The original file cannot be opened: The original file could not be opened (No such file, 2)");
  EXPECT_EQ(JobFailureLine("Failed to create new file", EBD_Aborted, "User aborted"),
            "Failed to create new file: User aborted (User aborted, 1)");
}

// The whole way: the patch job from the original (the hash stage into a
// temporary file), then the apply job, each asked of the host in order.
TEST_F(JobProcedures, PatchThenApplyAskTheHostInOrderAndKeepTheirOutputs) {
  TRecordingHost host;
  const TJobOutcome patch = RunPatchJob(PatchSpec(O(), std::string(), M(), dir.File("p.ztc")), host);
  ASSERT_EQ(patch.Code, EBD_Success) << patch.Text;
  EXPECT_EQ(Joined(host.Log), "stage0 stage1 go0 ended0 check0 stage2 go1 ended1 check1");
  EXPECT_EQ(patch.Size, static_cast<int64_t>(ReadFileBytes(dir.File("p.ztc")).size()));
  EXPECT_FALSE(patch.Hash.empty());
  ASSERT_FALSE(host.Totals.empty());
  EXPECT_EQ(host.Totals.front(), static_cast<int64_t>(orig.size()));
  EXPECT_EQ(host.Totals.back(), static_cast<int64_t>(mod.size()));

  TRecordingHost applyHost;
  const TJobOutcome apply = RunApplyJob({O(), dir.File("p.ztc"), nullptr, -1, dir.File("new.bin")}, applyHost);
  ASSERT_EQ(apply.Code, EBD_Success) << apply.Text;
  EXPECT_EQ(Joined(applyHost.Log), "stage0 stage3 go2 ended2 check2");
  EXPECT_EQ(ReadFileBytes(dir.File("new.bin")), mod);
  // The checksum of the rebuilt file is the one that the patch job took.
  EXPECT_EQ(apply.Hash, patch.Hash);
  EXPECT_TRUE(dir.TempFiles().empty());
}

// A refusal comes before anything is written: a file of the output's name
// stays as it was. A failed check, an abort, a failure of the engine: the
// output goes, and the text is the host's (by default, the line of the job).
TEST_F(JobProcedures, RefusedFailedAndAbortedJobsLeaveNoOutput) {
  struct TCase {
    TJobKind kind;
    enum { Refused, CheckFails, Stopped, WrongOriginal } how;
    TBDErrors code;
    const char* text;
  };
  const TCase cases[] = {
      {TJobKind::Hash, TCase::Refused, EBD_CreateDiffFile,
       "Failed to create hash file: The patch file could not be created (refused, 8)"},
      {TJobKind::Hash, TCase::CheckFails, EBD_SourceMayHaveChanged, nullptr},
      {TJobKind::Hash, TCase::Stopped, EBD_Aborted, "User aborted"},
      {TJobKind::Patch, TCase::Refused, EBD_CreateDiffFile, "refused"},
      {TJobKind::Patch, TCase::CheckFails, EBD_SourceMayHaveChanged, "changed"},
      {TJobKind::Patch, TCase::Stopped, EBD_Aborted, "User aborted"},
      {TJobKind::Apply, TCase::Refused, EBD_CreateDiffFile,
       "Failed to create new file: The patch file could not be created (refused, 8)"},
      {TJobKind::Apply, TCase::CheckFails, EBD_SourceMayHaveChanged, nullptr},
      {TJobKind::Apply, TCase::Stopped, EBD_Aborted, "Failed to create new file: User aborted (User aborted, 1)"},
      {TJobKind::Apply, TCase::WrongOriginal, EBD_SourceMayHaveChanged, nullptr},
  };
  const std::string patch = dir.File("made.ztc");
  {
    TRecordingHost host;
    ASSERT_EQ(RunPatchJob(PatchSpec(O(), std::string(), M(), patch), host).Code, EBD_Success);
  }
  for (const TCase& c : cases) {
    const std::string where = std::to_string(static_cast<int>(c.kind)) + "/" + std::to_string(c.how);
    const std::string out = dir.File("out");
    WriteFileBytes(out, Bytes{1, 2, 3});
    TRecordingHost host;
    if (c.how == TCase::Refused) host.RefuseKind = c.kind;
    if (c.how == TCase::CheckFails) host.FailKind = c.kind;
    if (c.how == TCase::Stopped) host.StopAfter = 1;
    TJobOutcome r;
    if (c.kind == TJobKind::Hash) {
      r = RunHashJob({O(), out}, host);
    } else if (c.kind == TJobKind::Patch) {
      // From a hash file, made first, so that only the patch stage meets
      // the case.
      const std::string hash = dir.File("h.ztch");
      TRecordingHost hashHost;
      ASSERT_EQ(RunHashJob({O(), hash}, hashHost).Code, EBD_Success);
      r = RunPatchJob(PatchSpec(std::string(), hash, M(), out), host);
    } else {
      const std::string other = dir.File("other.bin");
      WriteFileBytes(other, RandomBytes(orig.size(), 32));
      r = RunApplyJob({c.how == TCase::WrongOriginal ? other : O(), patch, nullptr, -1, out}, host);
    }
    EXPECT_EQ(r.Code, c.code) << where << ": " << r.Text;
    EXPECT_EQ(r.Where, TJobStep::Run) << where;
    if (c.text) {
      EXPECT_EQ(r.Text, c.text) << where;
    }
    if (c.how == TCase::Refused) {
      EXPECT_EQ(ReadFileBytes(out), (Bytes{1, 2, 3})) << where;
    } else {
      EXPECT_FALSE(FileExistsT(out)) << where;
    }
  }
  EXPECT_TRUE(dir.TempFiles().empty());
}

// An input that cannot be opened ends the job before any stage of its
// engine, with the default line of that input.
TEST_F(JobProcedures, AnInputThatCannotBeOpenedIsNamedInTheLine) {
  const std::string missing = dir.File("missing.bin"), out = dir.File("out");
  struct TCase {
    TJobStep where;
    TBDErrors code;
    const char* lead;
  };
  const TCase cases[] = {
      {TJobStep::OpenOriginal, EBD_OpenSourceFailed, "The original file cannot be opened: "},
      {TJobStep::OpenModified, EBD_OpenNewFailed, "The modified cannot be opened: "},
      {TJobStep::OpenPatch, EBD_OpenDiffFile, "The patch file cannot be opened: "},
  };
  for (const TCase& c : cases) {
    TRecordingHost host;
    TJobOutcome r;
    if (c.where == TJobStep::OpenOriginal) r = RunHashJob({missing, out}, host);
    if (c.where == TJobStep::OpenModified) r = RunPatchJob(PatchSpec(O(), std::string(), missing, out), host);
    if (c.where == TJobStep::OpenPatch) r = RunApplyJob({O(), missing, nullptr, -1, out}, host);
    EXPECT_EQ(r.Code, c.code) << c.lead;
    EXPECT_EQ(r.Where, c.where) << c.lead;
    EXPECT_EQ(r.Text.rfind(c.lead + TDeltaBase::ErrorMessage(c.code) + " (", 0), 0u) << r.Text;
    EXPECT_EQ(Joined(host.Log), "stage0") << c.lead;
    EXPECT_FALSE(FileExistsT(out));
  }
}
