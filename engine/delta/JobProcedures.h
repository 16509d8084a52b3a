// The jobs of the three front ends, written once: a hash job, a patch job
// (from the original through a hash stage, or from a hash file) and an apply
// job. Each opens its inputs, lets the front end refuse or check what it
// must, drives its engines through TDeltaJob and decides whether the output
// stays. The front ends give their lines, progress, abort and texts through
// TJobHost and show the result.
//
// The apply job lives in a unit of its own (ApplyJob.cpp), so that the
// runner links only the applying half of the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "classlib/Classes.h"
#include "engine/delta/DeltaCommon.h"

enum class TJobKind : uint8_t { Hash, Patch, Apply };

// Where a job ended: an input that could not be opened, or the job itself
// (a refusal, its engine, the front end's checks).
enum class TJobStep : uint8_t { OpenOriginal, OpenModified, OpenPatch, Run };

// The stages whose start a front end may show.
enum class TJobStage : uint8_t {
  Opening,      // the inputs are opened
  Hashing,      // the hash engine is prepared (also the hash stage of a patch job)
  PatchWriting, // the patch engine is prepared
  Applying,     // the applier is prepared
};

// The failure line of the front ends: "LEAD: MESSAGE (REASON, CODE)", with
// the message of the code.
std::string JobFailureLine(const std::string& aLead, TBDErrors aCode, const std::string& aReason);

// Where a running engine stands, asked between its steps.
class TJobProgress {
 public:
  // The bytes the engine will read (after Prepare), and those read so far.
  virtual int64_t Total() const = 0;
  virtual int64_t Done() const = 0;
  // The bytes of its output written so far; the bytes that matching blocks
  // saved (a patch engine; else 0).
  virtual int64_t Written() const = 0;
  virtual int64_t Saved() const = 0;

 protected:
  ~TJobProgress() = default;
};

// The open inputs and the output of a job, for the front end's refusals and
// checks. A stream is null where the job has no such input (or, for the
// patch, where the front end gave it open); Output is empty for a hash stage
// into a temporary file.
struct TJobFiles {
  TFileStream* Original = nullptr;
  TFileStream* Modified = nullptr;
  TFileStream* Patch = nullptr;
  std::string HashFile;
  std::string Output;
};

// What a job asks of its front end. Called on the job's thread only.
class TJobHost {
 public:
  // A stage begins.
  virtual void Stage(TJobStage /*aStage*/) {}
  // Opens an input by name; raises when it cannot. By default the long form
  // of the name, for reading, writing denied to others.
  virtual std::unique_ptr<TFileStream> OpenInput(const std::string& aName, TJobKind aKind);
  // Before every step of a prepared engine, with the steps done so far (0
  // before the first): false stops the job.
  virtual bool GoOn(TJobKind aKind, int64_t aStepsDone, const TJobProgress& aProgress) = 0;
  // The steps of a prepared engine are over, however they ended.
  virtual void StepsEnded(TJobKind /*aKind*/) {}
  // Whether the end of a stage counts as an abort: aPrepared, its engine
  // was prepared; aStopped, GoOn stopped it; aCode, its result (not
  // EBD_Success where an input could not be opened).
  virtual bool EndedByAbort(bool aPrepared, bool aStopped, TBDErrors aCode) const = 0;
  // With the inputs open and before anything is written: a code other than
  // EBD_Success, with its reason, refuses the job.
  virtual TBDErrors Refuse(TJobKind aKind, const TJobFiles& aFiles, std::string& aReason);
  // After the last step, before the output is kept: a code other than
  // EBD_Success, with its reason, fails the job and the output goes.
  virtual TBDErrors Check(TJobKind aKind, const TJobFiles& aFiles, std::string& aReason);
  // The text of a failure. By default: an input that cannot be opened as
  // "The original file cannot be opened: ..." in the failure line; a hash
  // stage that failed as "Failed to create hash file: ..." in it (an abort
  // as the abort's message); a patch job's failure as its reason; an apply
  // job's as "Failed to create new file: ..." in the failure line.
  virtual std::string FailureText(TJobKind aKind, TJobStep aWhere, TBDErrors aCode, const std::string& aReason) const;

 protected:
  ~TJobHost() = default;
};

struct TJobOutcome {
  TBDErrors Code = EBD_Success;
  // Where it failed, and the host's text of the failure; empty on success.
  TJobStep Where = TJobStep::Run;
  std::string Text;
  // The checksum text: of the original (hash), the modified file (patch) or
  // the rebuilt file (apply).
  std::string Hash;
  // The size of the hash or patch file; what compression and matching
  // blocks saved.
  int64_t Size = 0;
  int64_t CompSaved = 0;
  int64_t PatchSaved = 0;
};

struct THashJobSpec {
  std::string Original;
  std::string HashFile;
  // The hash file's form: a V3 header with zlib blocks, else raw deflate
  // blocks and no header.
  bool V3 = true;
  TCompLevel Level = ECL_Default;
};

struct TPatchJobSpec {
  // The original (its hash stage writes HashFile when given, else a
  // temporary file), or only the hash file.
  std::string Original;
  std::string HashFile;
  std::string Modified;
  std::string PatchFile;
  // The runner in front of a self-executing patch; empty for a plain one.
  std::string EXEFile;
  TCompLevel Level = ECL_Default;
  // 0: no limit.
  int64_t MaxPatchSize = 0;
  // The hash stage's form (as THashJobSpec) and the level of a temporary
  // hash file.
  bool HashV3 = true;
  TCompLevel TempHashLevel = ECL_Default;
};

struct TApplyJobSpec {
  std::string Original;
  // The patch file by name, or an open stream that holds the patch (Patch,
  // PatchSize its length there, below 1 the whole stream).
  std::string PatchFile;
  TStream* Patch = nullptr;
  int64_t PatchSize = -1;
  std::string Output;
};

// Each returns the result; an exception that ends a job (the front end's
// own, or a temporary file that cannot be made) passes through, its output
// gone.
TJobOutcome RunHashJob(const THashJobSpec& aSpec, TJobHost& aHost);
TJobOutcome RunPatchJob(const TPatchJobSpec& aSpec, TJobHost& aHost);
TJobOutcome RunApplyJob(const TApplyJobSpec& aSpec, TJobHost& aHost);
