// The part that every job procedure shares: the opening of its inputs, and
// one engine from Prepare to the front end's decision on its output.
#pragma once

#include <string>

#include "engine/delta/DeltaJob.h"
#include "engine/delta/JobProcedures.h"

// Where an engine stands, through its own getters; Saved reads a counter of
// the job when given, else 0.
template <class TEngine>
class TEngineProgress final : public TJobProgress {
 public:
  using TGetter = int64_t (TEngine::*)() const;
  TEngineProgress(const TEngine& aEngine, TGetter aTotal, TGetter aDone, TGetter aWritten,
                  const int64_t* aSaved = nullptr)
      : FEngine(aEngine), FTotal(aTotal), FDone(aDone), FWritten(aWritten), FSaved(aSaved) {}
  int64_t Total() const override { return (FEngine.*FTotal)(); }
  int64_t Done() const override { return (FEngine.*FDone)(); }
  int64_t Written() const override { return (FEngine.*FWritten)(); }
  int64_t Saved() const override { return FSaved ? *FSaved : 0; }

 private:
  const TEngine& FEngine;
  TGetter FTotal, FDone, FWritten;
  const int64_t* FSaved;
};

// Runs the engine of aJob (aStep per step, the host asked before each) and
// settles its end: an abort as the host counts it, the engine's failure, the
// host's checks, and then the output kept. The result code, with its reason
// in aReason (the abort's message for an abort).
template <class TEngine, class TStep>
TBDErrors RunJobStage(TDeltaJob<TEngine>& aJob, TJobKind aKind, const TJobFiles& aFiles, TJobHost& aHost,
                      const TJobProgress& aProgress, TStep aStep, std::string& aReason) {
  const bool prepared =
      aJob.Run(aStep, [&](int64_t aStepsDone) { return aHost.GoOn(aKind, aStepsDone, aProgress); });
  if (prepared) aHost.StepsEnded(aKind);
  TBDErrors code = aJob->LastResult();
  aReason = aJob->LastErrMsg();
  if (aHost.EndedByAbort(prepared, aJob.Stopped(), code)) {
    aReason = TDeltaBase::ErrorMessage(EBD_Aborted);
    return EBD_Aborted;
  }
  if (code != EBD_Success) return code;
  code = aHost.Check(aKind, aFiles, aReason);
  if (code != EBD_Success) return code;
  if (!aJob.Keep()) {
    aReason = aJob->LastErrMsg();
    return aJob->LastResult();
  }
  return EBD_Success;
}

// A job that ends where it stands: aCode at aWhere, with the host's text.
inline TJobOutcome JobFailure(TJobHost& aHost, TJobKind aKind, TJobStep aWhere, TBDErrors aCode,
                             const std::string& aReason) {
  TJobOutcome r;
  r.Code = aCode;
  r.Where = aWhere;
  r.Text = aHost.FailureText(aKind, aWhere, aCode, aReason);
  return r;
}

// Opens one input through the host; on failure aResult tells it (an abort
// where the host counts it so) and null comes back.
std::unique_ptr<TFileStream> OpenJobInput(TJobHost& aHost, TJobKind aKind, const std::string& aName, TJobStep aWhere,
                                          TBDErrors aCode, TJobOutcome& aResult);
