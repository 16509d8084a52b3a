#include "engine/delta/JobProcedures.h"

#include "classlib/SysUtils.h"
#include "engine/delta/DeltaUtils.h"
#include "engine/delta/JobStage.h"

std::string JobFailureLine(const std::string& aLead, TBDErrors aCode, const std::string& aReason) {
  return Format("%s: %s (%s, %d)", aLead.c_str(), TDeltaBase::ErrorMessage(aCode).c_str(), aReason.c_str(),
                static_cast<int>(aCode));
}

std::unique_ptr<TFileStream> TJobHost::OpenInput(const std::string& aName, TJobKind /*aKind*/) {
  return std::make_unique<TFileStream>(TDeltaUtils::WideFilename(aName), fmOpenRead | fmShareDenyWrite);
}

TBDErrors TJobHost::Refuse(TJobKind /*aKind*/, const TJobFiles& /*aFiles*/, std::string& /*aReason*/) {
  return EBD_Success;
}

TBDErrors TJobHost::Check(TJobKind /*aKind*/, const TJobFiles& /*aFiles*/, std::string& /*aReason*/) {
  return EBD_Success;
}

std::string TJobHost::FailureText(TJobKind aKind, TJobStep aWhere, TBDErrors aCode, const std::string& aReason) const {
  switch (aWhere) {
    case TJobStep::OpenOriginal: return JobFailureLine("The original file cannot be opened", aCode, aReason);
    case TJobStep::OpenModified: return JobFailureLine("The modified cannot be opened", aCode, aReason);
    case TJobStep::OpenPatch: return JobFailureLine("The patch file cannot be opened", aCode, aReason);
    case TJobStep::Run: break;
  }
  switch (aKind) {
    case TJobKind::Hash:
      return aCode == EBD_Aborted ? aReason : JobFailureLine("Failed to create hash file", aCode, aReason);
    case TJobKind::Patch: return aReason;
    case TJobKind::Apply: break;
  }
  return JobFailureLine("Failed to create new file", aCode, aReason);
}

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
