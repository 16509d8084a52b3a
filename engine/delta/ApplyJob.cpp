// The apply job, in a unit of its own: the runner links only this half.
#include <memory>

#include "engine/delta/DeltaPatch.h"
#include "engine/delta/JobProcedures.h"
#include "engine/delta/JobStage.h"

// An input that fails to open returns r as OpenJobInput left it; a refusal or a failed run goes
// through JobFailure instead.
TJobOutcome RunApplyJob(const TApplyJobSpec& aSpec, TJobHost& aHost) {
  aHost.Stage(TJobStage::Opening);
  TJobOutcome r;
  std::unique_ptr<TFileStream> original =
      OpenJobInput(aHost, TJobKind::Apply, aSpec.Original, TJobStep::OpenOriginal, EBD_OpenSourceFailed, r);
  if (!original) return r;
  std::unique_ptr<TFileStream> patchFile;
  // A patch stream supplied in the spec takes precedence: PatchFile is then not opened, and
  // patchFile stays null in the files shown to the host.
  if (!aSpec.Patch) {
    patchFile = OpenJobInput(aHost, TJobKind::Apply, aSpec.PatchFile, TJobStep::OpenPatch, EBD_OpenDiffFile, r);
    if (!patchFile) return r;
  }

  const TJobFiles files{original.get(), nullptr, patchFile.get(), std::string(), aSpec.Output};
  std::string reason;
  // The host is asked before the engine exists, so a refused job never reaches the patching stage.
  TBDErrors code = aHost.Refuse(TJobKind::Apply, files, reason);
  if (code != EBD_Success) return JobFailure(aHost, TJobKind::Apply, TJobStep::Run, code, reason);

  aHost.Stage(TJobStage::Applying);
  TStream* patch = aSpec.Patch ? aSpec.Patch : patchFile.get();
  // The engine gets raw pointers to the streams, so original and patchFile are declared before job
  // and outlive it.
  TDeltaJob<TDeltaPatch> job(std::make_unique<TDeltaPatch>(original.get(), patch, aSpec.Output, aSpec.PatchSize));
  const TEngineProgress<TDeltaPatch> progress(job.Engine(), &TDeltaPatch::OutputSizeBytes,
                                              &TDeltaPatch::OutputPosition, &TDeltaPatch::OutputPosition);
  code = RunJobStage(job, TJobKind::Apply, files, aHost, progress, [&] { return job->PatchFile(); }, reason);
  if (code != EBD_Success) return JobFailure(aHost, TJobKind::Apply, TJobStep::Run, code, reason);
  r.Hash = job->OutputHash();
  r.Size = job->OutputSizeBytes();
  return r;
}
