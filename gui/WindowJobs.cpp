#include "gui/WindowJobs.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "classlib/SysUtils.h"
#include "engine/delta/DeltaDiff.h"
#include "engine/delta/DeltaHashing.h"
#include "engine/delta/DeltaJob.h"
#include "engine/delta/DeltaPatch.h"
#include "engine/delta/DeltaUtils.h"
#include "engine/delta/TimeEstimate.h"
#include "gui/ZentorStrings.h"
#include "support/DateTimeUtils.h"
#include "support/FilenameUtils.h"
#include "support/FrontEndText.h"
#include "support/WindowsFS.h"

namespace {

std::unique_ptr<TFileStream> OpenInput(const std::string& aName) {
  return std::make_unique<TFileStream>(TFilenameUtils::WideFilename(aName), fmOpenRead | fmShareDenyWrite);
}

void DeleteOutput(const std::string& aName) { TWindowsFS::DeleteFileEx(aName); }

std::string Msg(TBDErrors aCode) { return TDeltaBase::ErrorMessage(aCode); }

std::string OpenFailure(const char* aPattern, TBDErrors aCode, const std::exception& e) {
  return Format(aPattern, Msg(aCode).c_str(), e.what(), static_cast<int>(aCode));
}

// An input of a job that reports its own open failure, while busy: null
// after the box.
std::unique_ptr<TFileStream> OpenInputOrReport(TJobWindow& aWindow, const std::string& aName, const char* aPattern,
                                               TBDErrors aCode) {
  try {
    return OpenInput(aName);
  } catch (const std::exception& e) {
    aWindow.ShowResult(OpenFailure(aPattern, aCode, e), aCode);
    return nullptr;
  }
}

std::string TimeText(int64_t aSeconds) {
  return TDateTimeUtils::ToDaysHoursMinsSecs(aSeconds, LoadZentorString(ZentorStr::Seconds),
                                             LoadZentorString(ZentorStr::Minutes), LoadZentorString(ZentorStr::Hours),
                                             LoadZentorString(ZentorStr::Days), true);
}

// The callback between a job's steps: the estimate starts before the first
// step (aTotal is read then, after Prepare); after each step the loop stops
// once the window is aborting, else the progress is refreshed at most once a
// second.
std::function<bool(int64_t aStepsDone)> ProgressLoop(TJobWindow& aWindow, std::function<int64_t()> aTotal,
                                                     std::function<int64_t()> aDone,
                                                     std::function<std::string(const std::string& aTimeText)> aText) {
  using Clock = std::chrono::steady_clock;
  struct TState {
    std::optional<TTimeEstimate> Estimate;
    // A monotonic clock: setting the wall clock back never stops the refresh.
    bool Refreshed = false;
    Clock::time_point Last{};
    int64_t Largest = 0;
  };
  auto state = std::make_shared<TState>();
  return [&aWindow, state, aTotal = std::move(aTotal), aDone = std::move(aDone),
          aText = std::move(aText)](int64_t aStepsDone) {
    TState& st = *state;
    if (aStepsDone == 0) {
      st.Estimate.emplace(aTotal());
      return true;
    }
    if (aWindow.Aborting()) return false;
    Clock::time_point now = Clock::now();
    if (!st.Refreshed || now - st.Last >= std::chrono::seconds(1)) {
      int64_t remaining = st.Estimate->SecondsToGo(aDone());
      st.Largest = std::max(st.Largest, remaining);
      aWindow.SetProgress(aText(TimeText(remaining)), static_cast<int32_t>(st.Largest),
                          static_cast<int32_t>(remaining));
      st.Last = now;
      st.Refreshed = true;
    }
    return true;
  };
}

}  // namespace

// ---- create a hash file

void CreateHashJob(TJobWindow& aWindow, const std::string& aOriginal, const std::string& aHashFile) {
  aWindow.SetBusy(true);
  aWindow.StepProgress("Opening files...");
  std::unique_ptr<TFileStream> source =
      OpenInputOrReport(aWindow, aOriginal, "The original file cannot be opened: %s (%s, %d)", EBD_OpenSourceFailed);
  if (!source) {
    aWindow.SetBusy(false);
    return;
  }
  std::string hashText, errText;
  TBDErrors code;
  try {
    code = RunHashJob(aWindow, source.get(), aHashFile, hashText, errText);
  } catch (...) {
    source.reset();
    aWindow.SetBusy(false);
    throw;
  }
  if (code != EBD_Success) {
    aWindow.ShowResult(errText, code);
    aWindow.SetBusy(false);
    source.reset();
    return;
  }
  aWindow.SetBusy(false);
  source.reset();
  if (!aWindow.CmdUsing())
    aWindow.ShowResult(Format("Hash file created: \r\n\r\n%s", aHashFile.c_str()) + "\r\n\r\n" +
                           Format("CRC128 hash of %s:%s%s", ExtractFileName(aOriginal).c_str(), "\r\n\r\n",
                                  hashText.c_str()),
                       EBD_Success);
}

namespace {

// The hash job into a named hash file, or into aHashStream when given (the
// temporary hash file of a patch job).
TBDErrors HashJob(TJobWindow& aWindow, TFileStream* aSource, const std::string& aHashFilename, TStream* aHashStream,
                  std::string& aHashText, std::string& aErrText) {
  aHashText.clear();
  aErrText.clear();
  aWindow.ResetAbort();
  TDeltaJob<TDeltaHashing> job(
      aHashStream
          ? std::make_unique<TDeltaHashing>(EBD_CRC128, aWindow.V3HashFiles(), ECL_Default, aSource, aHashStream)
          : std::make_unique<TDeltaHashing>(EBD_CRC128, aWindow.V3HashFiles(), ECL_Default, aSource, aHashFilename));
  aWindow.SetProgress("Creating hash file...", 0, 0);
  TDeltaHashing* e = &job.Engine();
  bool prepared = job.Run(
      [e] {
        int64_t saved = 0;
        return e->ProduceHashValues(saved);
      },
      ProgressLoop(aWindow, [e] { return e->SourceSize(); }, [e] { return e->SourcePosition(); },
                   [e](const std::string& aTime) {
                     return Format("%s written, %s to go...", FormatByteSize(e->HashPosition()).c_str(),
                                   aTime.c_str());
                   }));
  // An abort counts once the engine is running; before that Prepare's own
  // result stands.
  bool aborted = prepared && aWindow.Aborting();
  if (!aborted && job->LastResult() == EBD_Success) job.Keep();
  TBDErrors code = job->LastResult();
  std::string lastErr = job->LastErrMsg();
  std::string sourceHash = job->SourceHash();
  job.Free();
  if (aborted) {
    code = EBD_Aborted;
    aErrText = Msg(EBD_Aborted);
  } else if (code != EBD_Success) {
    aErrText = Format("Failed to create hash file: %s (%s, %d)", Msg(code).c_str(), lastErr.c_str(),
                      static_cast<int>(code));
  } else {
    aHashText = sourceHash;
  }
  return code;
}

}  // namespace

TBDErrors RunHashJob(TJobWindow& aWindow, TFileStream* aSource, const std::string& aHashFilename,
                     std::string& aHashText, std::string& aErrText) {
  return HashJob(aWindow, aSource, aHashFilename, nullptr, aHashText, aErrText);
}

// ---- create a patch file

TBDErrors RunPatchJob(TJobWindow& aWindow, const std::string& aOriginalFile, const std::string& aModifiedFile,
                      const std::string& aHashFile, const std::string& aPatchFile, const std::string& aEXEFile,
                      std::string& aErrText) {
  aErrText.clear();
  aWindow.SetBusy(true);
  aWindow.StepProgress("Opening files...");
  std::unique_ptr<TFileStream> original, modified;
  std::unique_ptr<TDeltaJob<TDeltaDiff>> job;
  std::string h;
  std::unique_ptr<TFileStream> tempHash;
  bool tempMade = false;
  auto cleanUp = [&] {
    aWindow.SetBusy(false);
    // Freeing the engine closes the patch file; an aborted one goes then.
    job.reset();
    original.reset();
    modified.reset();
    tempHash.reset();
    // Only a temporary hash file that this job made is deleted (where it
    // lost its name at once, nothing is left to delete).
    if (aHashFile.empty() && tempMade && !h.empty()) DeleteOutput(h);
  };
  auto run = [&]() -> TBDErrors {
    if (!aOriginalFile.empty()) {
      try {
        original = OpenInput(aOriginalFile);
      } catch (const std::exception& e) {
        aErrText = OpenFailure("The original file cannot be opened: %s (%s, %d)", EBD_OpenSourceFailed, e);
        return EBD_OpenSourceFailed;
      }
    }
    try {
      modified = OpenInput(aModifiedFile);
    } catch (const std::exception& e) {
      aErrText = OpenFailure("The modified cannot be opened: %s (%s, %d)", EBD_OpenNewFailed, e);
      return EBD_OpenNewFailed;
    }
    if (!aOriginalFile.empty()) {
      // Written and read back through the one open stream, whose failed
      // write names the temporary folder.
      tempHash = TDeltaUtils::CreateTempFile(h, true);
      tempMade = true;
      std::string hashText;
      TBDErrors code = HashJob(aWindow, original.get(), std::string(), tempHash.get(), hashText, aErrText);
      if (code != EBD_Success) return code;
    } else {
      h = aHashFile;
    }
    aWindow.StepProgress("Preparing patch file...");
    const std::string patchName = TFilenameUtils::WideFilename(aPatchFile);
    const std::string exeName = aEXEFile.empty() ? std::string() : TFilenameUtils::WideFilename(aEXEFile);
    job = std::make_unique<TDeltaJob<TDeltaDiff>>(
        tempHash ? std::make_unique<TDeltaDiff>(true, ECL_Default, modified.get(), tempHash.get(), patchName, exeName,
                                                EBD_CRC128)
                 : std::make_unique<TDeltaDiff>(true, ECL_Default, modified.get(), TFilenameUtils::WideFilename(h),
                                                patchName, exeName, EBD_CRC128));
    TDeltaDiff* e = &job->Engine();
    int64_t patchSaved = 0;
    auto loop = ProgressLoop(aWindow, [e] { return e->ModifiedFileSize(); }, [e] { return e->ModifiedPosition(); },
                             [e, &patchSaved](const std::string& aTime) {
                               return Format("%s written, %s saved, %s to go...",
                                             FormatByteSize(e->PatchPosition()).c_str(),
                                             FormatByteSize(patchSaved).c_str(), aTime.c_str());
                             });
    bool prepared = job->Run(
        [e, &patchSaved] {
          int64_t compSaved = 0;
          return e->CreatePatchFile(0, compSaved, patchSaved);
        },
        [&aWindow, &loop](int64_t aStepsDone) {
          if (aStepsDone == 0) aWindow.StepProgress("Creating patch file...");
          return loop(aStepsDone);
        });
    bool aborted = prepared && aWindow.Aborting();
    if (!aborted && e->LastResult() == EBD_Success) job->Keep();
    aErrText = e->LastErrMsg();
    TBDErrors code = e->LastResult();
    if (aborted) {
      code = EBD_Aborted;
      aErrText = Msg(EBD_Aborted);
    }
    return code;
  };
  TBDErrors code;
  try {
    code = run();
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
  return code;
}

// ---- patch a file

void PatchAFileJob(TJobWindow& aWindow, const std::string& aTarget, const std::string& aPatchFile,
                   const std::string& aOutput) {
  aWindow.SetBusy(true);
  aWindow.StepProgress("Opening files...");
  std::unique_ptr<TFileStream> source =
      OpenInputOrReport(aWindow, aTarget, "The original file cannot be opened: %s (%s, %d)", EBD_OpenSourceFailed);
  if (!source) {
    aWindow.SetBusy(false);
    return;
  }
  std::unique_ptr<TFileStream> patch =
      OpenInputOrReport(aWindow, aPatchFile, "The patch file cannot be opened: %s (%s, %d)", EBD_OpenDiffFile);
  if (!patch) {
    source.reset();
    aWindow.SetBusy(false);
    return;
  }
  TDeltaJob<TDeltaPatch> job(std::make_unique<TDeltaPatch>(source.get(), patch.get(), aOutput, -1));
  TDeltaPatch* e = &job.Engine();
  auto loop = ProgressLoop(aWindow, [e] { return e->OutputSizeBytes(); }, [e] { return e->OutputPosition(); },
                           [e](const std::string& aTime) {
                             return Format("%s written, %s to go...", FormatByteSize(e->OutputPosition()).c_str(),
                                           aTime.c_str());
                           });
  bool prepared = job.Run([e] { return e->PatchFile(); }, [&aWindow, &loop](int64_t aStepsDone) {
    if (aStepsDone == 0) aWindow.SetProgress("Writing to file...", 0, 0);
    return loop(aStepsDone);
  });
  TBDErrors code = job->LastResult();
  std::string message = job->LastErrMsg();
  if (prepared && aWindow.Aborting()) {
    code = EBD_Aborted;
    message = Msg(EBD_Aborted);
  }
  // An output that this engine created and that did not come out whole is
  // no patched file: it goes, after an abort or a failure alike.
  if (code == EBD_Success && !job.Keep()) {
    code = job->LastResult();
    message = job->LastErrMsg();
  }
  patch.reset();
  source.reset();
  job.Free();
  aWindow.SetBusy(false);
  if (code != EBD_Success)
    aWindow.ShowResult(Format("Failed to create new file: %s (%s, %d)", Msg(code).c_str(), message.c_str(),
                              static_cast<int>(code)),
                       code);
  else if (!aWindow.CmdUsing())
    aWindow.ShowResult("New file created: \r\n\r\n" + aOutput, EBD_Success);
}
