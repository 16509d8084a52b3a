/*
 * Gives a front end its default answers: inputs are opened by name, no job is refused or failed by
 * a check, and a failure's step, kind, code and reason become one text.
 */
#include "engine/delta/JobProcedures.h"

#include "classlib/SysUtils.h"
#include "engine/delta/DeltaUtils.h"

std::string JobFailureLine(const std::string& aLead, TBDErrors aCode, const std::string& aReason) {
  return Format("%s: %s (%s, %d)", aLead.c_str(), TDeltaBase::ErrorMessage(aCode).c_str(), aReason.c_str(),
                static_cast<int>(aCode));
}

// A failed open leaves as an exception, which OpenJobInput turns into a job outcome.
std::unique_ptr<TFileStream> TJobHost::OpenInput(const std::string& aName, TJobKind /*aKind*/) {
  return std::make_unique<TFileStream>(TDeltaUtils::WideFilename(aName), fmOpenRead | fmShareDenyWrite);
}

TBDErrors TJobHost::Refuse(TJobKind /*aKind*/, const TJobFiles& /*aFiles*/, std::string& /*aReason*/) {
  return EBD_Success;
}

// On entry aReason holds the engine's last message; success leaves it untouched.
TBDErrors TJobHost::Check(TJobKind /*aKind*/, const TJobFiles& /*aFiles*/, std::string& /*aReason*/) {
  return EBD_Success;
}

// The step decides first, so an abort during an open still gets that input's line; only Run goes
// on to the job kind.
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
