// The job driver: the order of Prepare, the per-step callback and the steps,
// and which output stays when the engine is freed.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "engine/delta/DeltaJob.h"
#include "engine_helpers.h"
#include "tests/common/FileFaults.h"
#include "tests/common/TempFolder.h"

namespace {

// Records what the driver asks of it.
struct TFakeEngine {
  bool PrepareResult = true;
  std::vector<int32_t> Results;  // what the steps return, in order
  std::vector<std::string>* Log = nullptr;
  bool Prepare() {
    Log->push_back("prepare");
    return PrepareResult;
  }
  int32_t Step(size_t i) {
    Log->push_back("step");
    return Results[i];
  }
  void LeaveResultToCaller() {}
  bool KeepOutput() { return true; }
};

std::string Joined(const std::vector<std::string>& aLog) {
  std::string s;
  for (const std::string& x : aLog) s += (s.empty() ? "" : " ") + x;
  return s;
}

}  // namespace

TEST(DeltaJob, AsksBeforeEveryStepAndEndsOnTheFirstResultBelowOne) {
  struct TCase {
    bool prepare;
    std::vector<int32_t> results;
    int64_t stopAt;  // the steps done when the callback says stop; -1 never
    const char* log;
    bool prepared, stopped, finished;
  };
  const TCase cases[] = {
      {true, {1, 1, 0}, -1, "prepare go0 step go1 step go2 step", true, false, true},
      {true, {1, -1, 1}, -1, "prepare go0 step go1 step", true, false, false},
      {true, {1, 1, 0}, 1, "prepare go0 step go1", true, true, false},
      {true, {0}, 0, "prepare go0", true, true, false},
      {false, {0}, -1, "prepare", false, false, false},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> log;
    auto engine = std::make_unique<TFakeEngine>();
    engine->PrepareResult = c.prepare;
    engine->Results = c.results;
    engine->Log = &log;
    TDeltaJob<TFakeEngine> job(std::move(engine));
    size_t i = 0;
    bool prepared = job.Run([&] { return job->Step(i++); },
                            [&](int64_t aDone) {
                              log.push_back("go" + std::to_string(aDone));
                              return aDone != c.stopAt;
                            });
    EXPECT_EQ(Joined(log), c.log);
    EXPECT_EQ(prepared, c.prepared) << c.log;
    EXPECT_EQ(job.Prepared(), c.prepared) << c.log;
    EXPECT_EQ(job.Stopped(), c.stopped) << c.log;
    EXPECT_EQ(job.Finished(), c.finished) << c.log;
  }
}

TEST(DeltaJob, OutputStaysOnlyWhenTheJobFinishedAndTheFrontEndKeptIt) {
  // How the loop ends, whether the front end keeps the result, and whether
  // the hash file is still there after Free.
  enum TEnd { Finish, Stop, Raise };
  struct TCase {
    TEnd end;
    bool keep, kept;
  };
  const TCase cases[] = {{Finish, true, true}, {Finish, false, false}, {Stop, true, false}, {Raise, true, false}};
  for (const TCase& c : cases) {
    TTestFolder dir;
    std::string name = dir.File("out.ztch");
    TBytesStream src(RandomBytes(3 * kDeltaStepSize, 21));
    auto run = [&] {
      TDeltaJob<TDeltaHashing> job(std::make_unique<TDeltaHashing>(EBD_CRC128, true, ECL_Default, &src, name));
      int64_t saved = 0;
      job.Run(
          [&] {
            if (c.end == Raise) throw std::runtime_error("step failed");
            return job->ProduceHashValues(saved);
          },
          [&](int64_t aDone) { return c.end != Stop || aDone < 1; });
      // Still open: freeing closes it first.
      EXPECT_TRUE(FileExistsT(name));
      if (c.keep) {
        EXPECT_EQ(job.Keep(), c.end == Finish);
      }
    };
    if (c.end == Raise)
      EXPECT_THROW(run(), std::runtime_error);
    else
      run();
    EXPECT_EQ(FileExistsT(name), c.kept) << c.end << c.keep;
    EXPECT_TRUE(dir.TempFiles().empty());
  }
}

TEST(DeltaJob, RemovesOnlyWhatItsEngineCreated) {
  TTestFolder dir;
  // Prepare fails before the patch file is made: a file of that name stays.
  std::string patch = dir.File("keep.ztc");
  WriteFileBytes(patch, Bytes{1, 2, 3});
  TBytesStream modified(RandomBytes(100, 22));
  {
    TDeltaJob<TDeltaDiff> job(
        std::make_unique<TDeltaDiff>(true, ECL_Default, &modified, dir.File("missing.ztch"), patch, "", EBD_CRC128));
    EXPECT_FALSE(job.Run([] { return 0; }, [](int64_t) { return true; }));
    EXPECT_EQ(job->LastResult(), EBD_OpenHashFailed);
  }
  EXPECT_EQ(ReadFileBytes(patch), (Bytes{1, 2, 3}));

  // A finished job whose front end rejects the result loses its output.
  std::string out = dir.File("out.bin");
  Bytes orig = RandomBytes(1000, 23), mod = orig;
  mod[7] ^= 1;
  TBytesStream o(orig), p(MakePatch(MakeHash(orig), mod));
  {
    TDeltaJob<TDeltaPatch> job(std::make_unique<TDeltaPatch>(&o, &p, out, -1));
    ASSERT_TRUE(job.Run([&] { return job->PatchFile(); }, [](int64_t) { return true; }));
    EXPECT_TRUE(job.Finished());
  }
  EXPECT_FALSE(FileExistsT(out));
}

// A read-only attribute that the engine found on its output goes back once
// the front end keeps the finished job's result, and not before: a front
// end that then rejects the result must still be able to empty the file,
// which another hard link keeps when the name goes.
TEST(DeltaJob, ReadOnlyComesBackOnlyWhenTheResultStands) {
  Bytes orig = RandomBytes(1000, 24), mod = orig;
  mod[9] ^= 1;
  for (bool kept : {true, false}) {
    TTestFolder dir;
    std::string out = dir.File("out.bin"), other = dir.File("other.bin");
    WriteFileBytes(out, Bytes{0});
    std::error_code ec;
    std::filesystem::create_hard_link(TextPath(out), TextPath(other), ec);
    ASSERT_FALSE(ec) << ec.message();
    SetReadOnlyT(out, true);
    TBytesStream o(orig), p(MakePatch(MakeHash(orig), mod));
    {
      TDeltaJob<TDeltaPatch> job(std::make_unique<TDeltaPatch>(&o, &p, out, -1));
      ASSERT_TRUE(job.Run([&] { return job->PatchFile(); }, [](int64_t) { return true; }));
      ASSERT_TRUE(job.Finished());
      EXPECT_FALSE(IsReadOnlyT(out)) << "read-only again before the front end decided";
      if (kept) {
        EXPECT_TRUE(job.Keep());
      }
    }
    if (kept) {
      EXPECT_TRUE(IsReadOnlyT(out));
      EXPECT_EQ(ReadFileBytes(out), mod);
    } else {
      EXPECT_FALSE(FileExistsT(out));
      EXPECT_EQ(ReadFileBytes(other), Bytes{});
    }
    SetReadOnlyT(kept ? out : other, false);
  }
}

namespace {

// Reports one byte more than it gives, as a file that changed while it was
// read: the hash writer's last step fails.
class TChangedSource : public TBytesStream {
 public:
  using TBytesStream::TBytesStream;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    return TBytesStream::Seek(origin == TSeekOrigin::soEnd ? offset + 1 : offset, origin);
  }
};

}  // namespace

// An output that is a symbolic link to a read-only file, or one of two hard
// links of one, leaves that file emptied and read-only again however the
// job ends without a result that stands, whichever engine wrote it: a
// failed step, an abort, a result that the front end rejects, an exception
// out of a step, a close that fails when the result is kept.
TEST(DeltaJob, AReadOnlyFileThatStaysIsReadOnlyAgain) {
  enum TEnd { Fail, Stop, Reject, Raise, FailedClose };
  enum TKind { SymLink, HardLink };
  const char* const endNames[] = {"failed", "stopped", "rejected", "raised", "failed close"};
  const char* const engineNames[] = {"hash", "diff", "patch"};
  const Bytes orig = RandomBytes(3 * kDeltaStepSize, 27);
  Bytes mod = orig, wrong = orig;
  mod[1000] ^= 1;
  wrong[2 * kDeltaStepSize] ^= 1;  // in a block that the patch copies
  const Bytes hashBytes = MakeHash(orig), patchBytes = MakePatch(hashBytes, mod);
  std::string noLinks;
  for (TKind kind : {SymLink, HardLink})
    for (TEnd end : {Fail, Stop, Reject, Raise, FailedClose})
      for (int engine = 0; engine < 3; ++engine) {
        const std::string where = std::string(kind == SymLink ? "link, " : "hard link, ") + endNames[end] + ", " +
                                  engineNames[engine];
        TTestFolder dir;
        // "out" is the job's output; "stays" the name of the file that must
        // stay.
        const std::string out = dir.File("out"), stays = dir.File(kind == SymLink ? "target" : "other");
        WriteFileBytes(stays, Bytes{1, 2, 3});
        std::error_code ec;
        if (kind == SymLink) {
          std::filesystem::create_symlink("target", TextPath(out), ec);
          if (ec) {
            noLinks = ec.message();
            continue;
          }
        } else {
          std::filesystem::create_hard_link(TextPath(stays), TextPath(out), ec);
          ASSERT_FALSE(ec) << ec.message();
        }
        SetReadOnlyT(stays, true);
        auto runToTheEnd = [&](auto& aJob, auto aStep) {
          auto goOn = [&](int64_t aDone) { return end != Stop || aDone < 1; };
          if (end == Raise) {
            // The second step raises, once the first has written.
            int calls = 0;
            auto raising = [&] {
              if (++calls == 2) throw std::runtime_error("step failed");
              return aStep();
            };
            EXPECT_THROW(aJob.Run(raising, goOn), std::runtime_error) << where;
          } else {
            EXPECT_TRUE(aJob.Run(aStep, goOn)) << where;
          }
          EXPECT_EQ(aJob.Finished(), end == Reject || end == FailedClose) << where;
          if (end == FailedClose) {
            TFailingCloses failing;
            EXPECT_FALSE(aJob.Keep()) << where;
          }
          aJob.Free();
        };
        int64_t saved = 0, patchSaved = 0;
        if (engine == 0) {
          TChangedSource changed(orig);
          TBytesStream same(orig);
          TStream* src = end == Fail ? static_cast<TStream*>(&changed) : &same;
          TDeltaJob<TDeltaHashing> job(std::make_unique<TDeltaHashing>(EBD_CRC128, true, ECL_Default, src, out));
          runToTheEnd(job, [&] { return job->ProduceHashValues(saved); });
        } else if (engine == 1) {
          TBytesStream m(mod), h(hashBytes);
          TDeltaJob<TDeltaDiff> job(std::make_unique<TDeltaDiff>(true, ECL_Default, &m, &h, out, "", EBD_CRC128));
          // A limit below the first block fails the first step.
          runToTheEnd(job, [&] { return job->CreatePatchFile(end == Fail ? 100 : 0, saved, patchSaved); });
        } else {
          TBytesStream o(end == Fail ? wrong : orig), p(patchBytes);
          TDeltaJob<TDeltaPatch> job(std::make_unique<TDeltaPatch>(&o, &p, out, -1));
          runToTheEnd(job, [&] { return job->PatchFile(); });
        }
        EXPECT_EQ(ReadFileBytes(stays), Bytes{}) << where;
        EXPECT_TRUE(IsReadOnlyT(stays)) << where;
        if (kind == SymLink) {
          EXPECT_TRUE(std::filesystem::is_symlink(TextPath(out), ec)) << where;
        } else {
          EXPECT_FALSE(FileExistsT(out)) << where;
        }
        EXPECT_TRUE(dir.TempFiles().empty()) << where;
        SetReadOnlyT(stays, false);
      }
  if (!noLinks.empty()) GTEST_SKIP() << "no symbolic links can be made here (" << noLinks << ")";
}

namespace {

// A second writer that takes the output's name the moment the job has
// closed its handle: while one is armed, the next close of the file layer
// closes the handle and then, before it returns, writes aContent to aName
// as a new file (opened as every output is).
class TWriterAfterClose {
 public:
  TWriterAfterClose(std::string aName, std::string aContent) {
    GName = std::move(aName);
    GContent = std::move(aContent);
    GFailure.clear();
    GArmed = true;
    GClose = SetFileCloseCall(CloseThenWrite);
  }
  ~TWriterAfterClose() {
    GArmed = false;
    SetFileCloseCall(GClose);
  }
  TWriterAfterClose(const TWriterAfterClose&) = delete;
  TWriterAfterClose& operator=(const TWriterAfterClose&) = delete;
  bool Wrote() const { return !GArmed; }
  const std::string& Failure() const { return GFailure; }

 private:
  static bool CloseThenWrite(THandle h) {
    const bool closed = GClose(h);
    if (GArmed) {
      GArmed = false;
      try {
        TFileStream second(GName, fmCreate | fmShareDenyWrite);
        second.WriteBuffer(GContent.data(), static_cast<int32_t>(GContent.size()));
        second.Close();
      } catch (const std::exception& e) {
        GFailure = e.what();
      }
    }
    return closed;
  }
  static inline TFileCloseCall GClose = nullptr;
  static inline std::string GName, GContent, GFailure;
  static inline bool GArmed = false;
};

}  // namespace

// A job whose output goes takes away its name before it closes the file:
// a writer that takes the name after that close keeps its file, whether the
// name is the file's only one, one of two hard links, or a symbolic link to
// a file that the job made, and whether the job was stopped or finished
// with a result that the front end rejected (the output stays open until
// the front end decides).
TEST(DeltaJob, AWriterAfterTheCloseKeepsItsFile) {
  enum TOut { Plain, HardLinked, LinkToNone };
  std::string noLinks;
  for (bool finished : {false, true})
    for (TOut kind : {Plain, HardLinked, LinkToNone}) {
      TTestFolder dir;
      const std::string out = dir.File("out.ztch"), other = dir.File("other"), target = dir.File("target");
      std::error_code ec;
      if (kind == HardLinked) {
        WriteFileBytes(out, Bytes{1, 2, 3});
        std::filesystem::create_hard_link(TextPath(out), TextPath(other), ec);
        ASSERT_FALSE(ec) << ec.message();
      }
      if (kind == LinkToNone) {
        std::filesystem::create_symlink("target", TextPath(out), ec);
        if (ec) {
          noLinks = ec.message();
          continue;
        }
      }
      TBytesStream src(RandomBytes(3 * kDeltaStepSize, 25));
      std::string failure;
      {
        TDeltaJob<TDeltaHashing> job(std::make_unique<TDeltaHashing>(EBD_CRC128, true, ECL_Default, &src, out));
        int64_t saved = 0;
        // Stopped after one step, or finished and not kept: freeing the engine
        // removes the output.
        ASSERT_TRUE(job.Run([&] { return job->ProduceHashValues(saved); },
                            [&](int64_t aDone) { return finished || aDone < 1; }));
        ASSERT_EQ(job.Finished(), finished);
        TWriterAfterClose writer(out, "second");
        job.Free();
        ASSERT_TRUE(writer.Wrote()) << kind << finished;
        failure = writer.Failure();
      }
      EXPECT_EQ(failure, "") << kind << finished;
      EXPECT_EQ(ReadFileBytes(out), (Bytes{'s', 'e', 'c', 'o', 'n', 'd'})) << kind << finished;
      if (kind == HardLinked) {
        EXPECT_EQ(ReadFileBytes(other), Bytes{}) << kind << finished;
      }
      if (kind == LinkToNone) {
        EXPECT_TRUE(std::filesystem::is_symlink(TextPath(out), ec));
      }
    }
  if (!noLinks.empty()) GTEST_SKIP() << "no symbolic links can be made here (" << noLinks << ")";
}

// A file system that reports only at the close that it lost written bytes:
// under a job the output is closed when the front end keeps the result, and
// that close fails the job with the engine's write code and the system's
// text; the output goes, the applier's too.
TEST(DeltaJob, AFailedCloseWhenTheResultIsKeptFailsTheJob) {
  TTestFolder dir;
  Bytes orig = RandomBytes(300000, 26), mod = orig;
  mod[1000] ^= 1;
  const Bytes hashBytes = MakeHash(orig), patchBytes = MakePatch(hashBytes, mod);
  auto check = [&](auto& aJob, auto aStep, TBDErrors aCode, const std::string& aOut) {
    ASSERT_TRUE(aJob.Run(aStep, [](int64_t) { return true; }));
    ASSERT_TRUE(aJob.Finished()) << aOut;
    {
      TFailingCloses failing;
      EXPECT_FALSE(aJob.Keep()) << aOut;
    }
    EXPECT_EQ(aJob->LastResult(), aCode) << aOut;
    EXPECT_EQ(aJob->LastErrMsg(), SysErrorMessage(NetworkIoError())) << aOut;
    aJob.Free();
    EXPECT_FALSE(FileExistsT(aOut)) << aOut;
  };
  TBytesStream o(orig), m(mod), h(hashBytes), p(patchBytes);
  int64_t saved = 0, patchSaved = 0;
  const std::string hashOut = dir.File("h.ztch"), patchOut = dir.File("p.ztc"), newOut = dir.File("out.bin");
  TDeltaJob<TDeltaHashing> hash(std::make_unique<TDeltaHashing>(EBD_CRC128, true, ECL_Default, &o, hashOut));
  check(hash, [&] { return hash->ProduceHashValues(saved); }, EBD_WritingToHashFile, hashOut);
  TDeltaJob<TDeltaDiff> diff(std::make_unique<TDeltaDiff>(true, ECL_Default, &m, &h, patchOut, "", EBD_CRC128));
  check(diff, [&] { return diff->CreatePatchFile(0, saved, patchSaved); }, EBD_WritingToDiffFile, patchOut);
  o.SetPosition(0);
  TDeltaJob<TDeltaPatch> apply(std::make_unique<TDeltaPatch>(&o, &p, newOut, -1));
  check(apply, [&] { return apply->PatchFile(); }, EBD_WritingToNewFile, newOut);
  EXPECT_TRUE(dir.TempFiles().empty());
}
