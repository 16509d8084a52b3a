// The hash job and the patch job, whose hash stage is a hash job into a
// temporary file.
#include <memory>

#include "engine/delta/DeltaDiff.h"
#include "engine/delta/DeltaHashing.h"
#include "engine/delta/DeltaUtils.h"
#include "engine/delta/JobProcedures.h"
#include "engine/delta/JobStage.h"

namespace {

// The hash job on an open source: into aHashStream when given (which has no
// name to delete), else into aSpec.HashFile.
TJobOutcome HashStage(const THashJobSpec& aSpec, TFileStream* aSource, TStream* aHashStream, TJobHost& aHost) {
  const TJobFiles files{aSource, nullptr, nullptr, std::string(), aHashStream ? std::string() : aSpec.HashFile};
  std::string reason;
  TBDErrors code = aHost.Refuse(TJobKind::Hash, files, reason);
  if (code != EBD_Success) return JobFailure(aHost, TJobKind::Hash, TJobStep::Run, code, reason);

  TDeltaJob<TDeltaHashing> job(
      aHashStream ? std::make_unique<TDeltaHashing>(EBD_CRC128, aSpec.V3, aSpec.Level, aSource, aHashStream)
                  : std::make_unique<TDeltaHashing>(EBD_CRC128, aSpec.V3, aSpec.Level, aSource, aSpec.HashFile));
  aHost.Stage(TJobStage::Hashing);
  TJobOutcome r;
  const TEngineProgress<TDeltaHashing> progress(job.Engine(), &TDeltaHashing::SourceSize,
                                                &TDeltaHashing::SourcePosition, &TDeltaHashing::HashPosition);
  code = RunJobStage(job, TJobKind::Hash, files, aHost, progress,
                     [&] { return job->ProduceHashValues(r.CompSaved); }, reason);
  if (code != EBD_Success) return JobFailure(aHost, TJobKind::Hash, TJobStep::Run, code, reason);
  r.Hash = job->SourceHash();
  r.Size = job->HashSize();
  return r;
}

// Deletes a temporary file by name once everything that used it is freed.
struct TTempName {
  std::string Name;
  ~TTempName() {
    if (!Name.empty()) TDeltaUtils::DeleteFileEx(Name);
  }
};

}  // namespace

TJobOutcome RunHashJob(const THashJobSpec& aSpec, TJobHost& aHost) {
  aHost.Stage(TJobStage::Opening);
  TJobOutcome r;
  std::unique_ptr<TFileStream> source =
      OpenJobInput(aHost, TJobKind::Hash, aSpec.Original, TJobStep::OpenOriginal, EBD_OpenSourceFailed, r);
  if (!source) return r;
  return HashStage(aSpec, source.get(), nullptr, aHost);
}

TJobOutcome RunPatchJob(const TPatchJobSpec& aSpec, TJobHost& aHost) {
  aHost.Stage(TJobStage::Opening);
  TJobOutcome r;
  // Freed in the reverse order: the engine first, which decides the patch
  // file's fate, then the inputs, then the temporary hash file's name.
  TTempName tempName;
  std::unique_ptr<TFileStream> original, modified, tempHash;
  if (!aSpec.Original.empty()) {
    original = OpenJobInput(aHost, TJobKind::Patch, aSpec.Original, TJobStep::OpenOriginal, EBD_OpenSourceFailed, r);
    if (!original) return r;
  }
  modified = OpenJobInput(aHost, TJobKind::Patch, aSpec.Modified, TJobStep::OpenModified, EBD_OpenNewFailed, r);
  if (!modified) return r;

  // Nothing is written, no temporary file made, while the front end refuses.
  const TJobFiles files{original.get(), modified.get(), nullptr, aSpec.HashFile, aSpec.PatchFile};
  std::string reason;
  TBDErrors code = aHost.Refuse(TJobKind::Patch, files, reason);
  if (code != EBD_Success) return JobFailure(aHost, TJobKind::Patch, TJobStep::Run, code, reason);

  if (original) {
    THashJobSpec hash{aSpec.Original, aSpec.HashFile, aSpec.HashV3, aSpec.Level};
    if (aSpec.HashFile.empty()) {
      // Written and read back through the one open stream, so that it can
      // lose its name at once where the system allows; its failed write
      // names the temporary folder.
      tempHash = TDeltaUtils::CreateTempFile(tempName.Name, true);
      hash.Level = aSpec.TempHashLevel;
    }
    TJobOutcome hashed = HashStage(hash, original.get(), tempHash.get(), aHost);
    if (hashed.Code != EBD_Success) return hashed;
  }

  aHost.Stage(TJobStage::PatchWriting);
  const std::string patchName = TDeltaUtils::WideFilename(aSpec.PatchFile);
  const std::string exeName = aSpec.EXEFile.empty() ? std::string() : TDeltaUtils::WideFilename(aSpec.EXEFile);
  TDeltaJob<TDeltaDiff> job(
      tempHash ? std::make_unique<TDeltaDiff>(true, aSpec.Level, modified.get(), tempHash.get(), patchName, exeName,
                                              EBD_CRC128)
               : std::make_unique<TDeltaDiff>(true, aSpec.Level, modified.get(),
                                              TDeltaUtils::WideFilename(aSpec.HashFile), patchName, exeName,
                                              EBD_CRC128));
  const TEngineProgress<TDeltaDiff> progress(job.Engine(), &TDeltaDiff::ModifiedFileSize, &TDeltaDiff::ModifiedPosition,
                                             &TDeltaDiff::PatchPosition, &r.PatchSaved);
  code = RunJobStage(job, TJobKind::Patch, files, aHost, progress,
                     [&] { return job->CreatePatchFile(aSpec.MaxPatchSize, r.CompSaved, r.PatchSaved); }, reason);
  if (code != EBD_Success) return JobFailure(aHost, TJobKind::Patch, TJobStep::Run, code, reason);
  r.Hash = job->ModifiedFileHash();
  r.Size = job->PatchSizeBytes();
  return r;
}
