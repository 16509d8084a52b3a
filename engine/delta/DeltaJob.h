// One engine job from Prepare to its last step, and the removal of an output
// that did not come out whole. The front ends keep their own texts, checks
// and progress around it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/delta/DeltaUtils.h"

// Owns the engine of a job. When the engine is freed (which closes its
// output), the output goes if the job is marked for removal: from a
// successful Prepare until the last step has finished, so that an exception
// out of the steps leaves no output behind, and afterwards as the front end
// decides. Only a file that this engine created is removed. A read-only
// attribute that the engine found on its output goes back here, once the
// front end keeps the result of a finished job: until then its checks may
// still fail the job, and the file must stay writable to be emptied.
template <class TEngine>
class TDeltaJob {
 public:
  TDeltaJob(std::unique_ptr<TEngine> aEngine, std::string aOutputFilename)
      : FEngine(std::move(aEngine)), FOutputFilename(std::move(aOutputFilename)) {
    FEngine->LeaveReadOnlyToCaller();
  }
  TDeltaJob(const TDeltaJob&) = delete;
  TDeltaJob& operator=(const TDeltaJob&) = delete;
  ~TDeltaJob() { Free(); }

  TEngine& Engine() const { return *FEngine; }
  TEngine* operator->() const { return FEngine.get(); }

  // Prepare, then aStep until it returns less than 1 (0 done, -1 failed) or
  // aGoOn, asked before every step with the number of steps done so far,
  // returns false. False when Prepare failed: no step ran.
  template <class TStep, class TGoOn>
  bool Run(TStep aStep, TGoOn aGoOn) {
    if (!FEngine->Prepare()) return false;
    FPrepared = true;
    FRemove = true;
    for (int64_t done = 0;; ++done) {
      if (!aGoOn(done)) {
        FStopped = true;
        return true;
      }
      FLast = aStep();
      if (FLast < 1) break;
    }
    FRemove = FLast != 0;
    return true;
  }

  bool Prepared() const { return FPrepared; }
  // The loop was ended by aGoOn.
  bool Stopped() const { return FStopped; }
  // The last step reported the job done.
  bool Finished() const { return FPrepared && !FStopped && FLast == 0; }

  // Whether Free removes the output.
  void RemoveOutput(bool aRemove) { FRemove = aRemove; }

  // Frees the engine, which removes its output when so marked; else the
  // output of a finished job gets back its read-only attribute.
  void Free() {
    if (!FEngine) return;
    const TOutputFile output = FEngine->OutputFile();
    if (FRemove) FEngine->DiscardOutput();
    FEngine.reset();
    if (!FRemove && Finished() && output.Created && output.ReadOnly) TDeltaUtils::AddReadOnly(FOutputFilename);
  }

 private:
  std::unique_ptr<TEngine> FEngine;
  std::string FOutputFilename;
  bool FPrepared = false;
  bool FStopped = false;
  bool FRemove = false;
  int32_t FLast = 1;
};
