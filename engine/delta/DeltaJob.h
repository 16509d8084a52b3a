// One engine job from Prepare to its last step, and whether its output
// stays. The front ends keep their own texts, checks and progress around it.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

// Owns the engine of a job, whose output is left to the job: it stays only
// when the last step finished it and the front end keeps the result (Keep,
// once its own checks passed). An abort, a failure, an exception out of the
// steps, a result that the front end rejects: freeing the engine then takes
// the output away, while the engine still holds it. Only a file that the
// engine created is removed.
template <class TEngine>
class TDeltaJob {
 public:
  explicit TDeltaJob(std::unique_ptr<TEngine> aEngine) : FEngine(std::move(aEngine)) {
    FEngine->LeaveResultToCaller();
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
    for (int64_t done = 0;; ++done) {
      if (!aGoOn(done)) {
        FStopped = true;
        return true;
      }
      FLast = aStep();
      if (FLast < 1) break;
    }
    return true;
  }

  bool Prepared() const { return FPrepared; }
  // The loop was ended by aGoOn.
  bool Stopped() const { return FStopped; }
  // The last step reported the job done.
  bool Finished() const { return FPrepared && !FStopped && FLast == 0; }

  // The front end keeps the result of a finished job: the output is closed
  // and stays. False when the job did not finish or the close failed (the
  // engine's LastResult then tells the failure); the output goes.
  bool Keep() { return Finished() && FEngine->KeepOutput(); }

  // Frees the engine, which decides the output's fate.
  void Free() { FEngine.reset(); }

 private:
  std::unique_ptr<TEngine> FEngine;
  bool FPrepared = false;
  bool FStopped = false;
  int32_t FLast = 1;
};
