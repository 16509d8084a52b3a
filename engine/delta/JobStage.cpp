#include "engine/delta/JobStage.h"

#include <exception>

std::unique_ptr<TFileStream> OpenJobInput(TJobHost& aHost, TJobKind aKind, const std::string& aName, TJobStep aWhere,
                                          TBDErrors aCode, TJobOutcome& aResult) {
  try {
    return aHost.OpenInput(aName, aKind);
  } catch (const std::exception& e) {
    // A signal also ends an open that waits: the host tells whether an abort
    // ended this one.
    if (aHost.EndedByAbort(false, false, aCode))
      aResult = JobFailure(aHost, aKind, aWhere, EBD_Aborted, TDeltaBase::ErrorMessage(EBD_Aborted));
    else
      aResult = JobFailure(aHost, aKind, aWhere, aCode, e.what());
    return nullptr;
  }
}
