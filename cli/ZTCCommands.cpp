#include "cli/ZTCCommands.h"

#include <memory>

#include "cli/ZTCAbort.h"
#include "cli/ZTCFileGuard.h"
#include "cli/ZTCFrame.h"
#include "engine/delta/JobProcedures.h"
#include "support/FilenameUtils.h"

namespace {

TFileIdentity IdentityOf(const std::string& aFilename) {
  return IdentityOfName(TFilenameUtils::WideFilename(aFilename));
}

// An output that is standard output would get the lines among its bytes.
bool IsStdout(const std::string& aFilename) { return IsStandardOutput(TFilenameUtils::WideFilename(aFilename)); }

std::string Msg(TBDErrors aCode) { return TDeltaBase::ErrorMessage(aCode); }

// The first pair of equal names (as typed; on Windows ASCII letters folded)
// ends the command with its message.
struct TNamePair {
  const std::string& First;
  const std::string& Second;
  const char* Message;
};

bool NamesClash(std::initializer_list<TNamePair> aPairs) {
  for (const TNamePair& p : aPairs) {
    if (SameTypedName(p.First, p.Second)) {
      ReportFailure(p.Message, EBD_UnknownError);
      return true;
    }
  }
  return false;
}

// The console's side of a job: its lines and marks, its abort, and the checks
// that the share modes leave to it where they are only advisory.
class TConsoleJobHost final : public TJobHost {
 public:
  void Stage(TJobStage aStage) override {
    switch (aStage) {
      case TJobStage::Opening: PrintLine("Opening files..."); break;
      case TJobStage::Hashing: PrintLine("Creating hash file..."); break;
      case TJobStage::PatchWriting: PrintLine("Creating patch file..."); break;
      case TJobStage::Applying: PrintLine("Patching..."); break;
    }
  }

  std::unique_ptr<TFileStream> OpenInput(const std::string& aName, TJobKind aKind) override {
    std::unique_ptr<TFileStream> s = TJobHost::OpenInput(aName, aKind);
    if (aKind == TJobKind::Hash) s->SetPosition(0);
    return s;
  }

  // One mark per step that took bytes, and a stop once an abort is asked
  // for.
  bool GoOn(TJobKind aKind, int64_t aStepsDone, const TJobProgress& /*aProgress*/) override {
    if (aKind == TJobKind::Apply && aStepsDone == 0) PrintLine("Writing to file...");
    if (aStepsDone > 0) PrintMark();
    return !AbortRequested();
  }

  void StepsEnded(TJobKind /*aKind*/) override { EndMarks(); }

  // A signal also ends a file call that waits (an open or a write), which
  // then fails: a step or an open that fails once an abort was asked for was
  // ended by the abort.
  bool EndedByAbort(bool /*aPrepared*/, bool aStopped, TBDErrors aCode) const override {
    return aStopped || (aCode != EBD_Success && AbortRequested());
  }

  // The output must not be one of the inputs or standard output: refused
  // before the engine touches the output's attributes.
  TBDErrors Refuse(TJobKind aKind, const TJobFiles& aFiles, std::string& aReason) override {
    const TFileIdentity output = aFiles.Output.empty() ? TFileIdentity() : IdentityOf(aFiles.Output);
    const char* clash = nullptr;
    TBDErrors code = EBD_Success;
    switch (aKind) {
      case TJobKind::Hash:
        FSource = IdentityOfStream(aFiles.Original);
        code = EBD_CreateHashFile;
        // A temporary hash file has no name to clash.
        if (aFiles.Output.empty()) break;
        if (SameFileIdentity(FSource, output))
          clash = "The hash file is the same file as the original file";
        else if (IsStdout(aFiles.Output))
          clash = "The hash file is the same file as standard output";
        break;
      case TJobKind::Patch:
        FModified = IdentityOfStream(aFiles.Modified);
        code = EBD_CreateDiffFile;
        if (SameFileIdentity(output, IdentityOfStream(aFiles.Original)))
          clash = "The patch file is the same file as the original file";
        else if (SameFileIdentity(output, FModified))
          clash = "The patch file is the same file as the modified file";
        else if (!aFiles.HashFile.empty() && SameFileIdentity(output, IdentityOf(aFiles.HashFile)))
          clash = "The patch file is the same file as the hash file";
        else if (IsStdout(aFiles.Output))
          clash = "The patch file is the same file as standard output";
        break;
      case TJobKind::Apply:
        FOriginal = IdentityOfStream(aFiles.Original);
        FPatch = IdentityOfStream(aFiles.Patch);
        code = EBD_CreateNewFailed;
        if (SameFileIdentity(output, FOriginal))
          clash = "The file to create is the same file as the file to patch";
        else if (SameFileIdentity(output, FPatch))
          clash = "The file to create is the same file as the patch file";
        else if (IsStdout(aFiles.Output))
          clash = "The file to create is the same file as standard output";
        break;
    }
    if (!clash) return EBD_Success;
    aReason = clash;
    return code;
  }

  // No input may have changed while it was read.
  TBDErrors Check(TJobKind aKind, const TJobFiles& aFiles, std::string& aReason) override {
    const char* changed = nullptr;
    switch (aKind) {
      case TJobKind::Hash:
        if (FileChanged(FSource, IdentityOfStream(aFiles.Original)))
          changed = "The original file changed while it was read";
        break;
      case TJobKind::Patch:
        if (FileChanged(FModified, IdentityOfStream(aFiles.Modified)))
          changed = "The modified file changed while it was read";
        break;
      case TJobKind::Apply:
        if (FileChanged(FOriginal, IdentityOfStream(aFiles.Original)))
          changed = "The file to patch changed while it was read";
        else if (FileChanged(FPatch, IdentityOfStream(aFiles.Patch)))
          changed = "The patch file changed while it was read";
        break;
    }
    if (!changed) return EBD_Success;
    aReason = changed;
    return EBD_SourceMayHaveChanged;
  }

  // An abort is told by the job's own words; the inputs of a hash or apply
  // job that cannot be opened, and an apply job's failure, in short (the
  // command puts "Failed to create new file: " in front of the latter).
  std::string FailureText(TJobKind aKind, TJobStep aWhere, TBDErrors aCode,
                          const std::string& aReason) const override {
    if (aCode == EBD_Aborted)
      return aKind == TJobKind::Hash ? Format("Failed to create hash file: %s", Msg(EBD_Aborted).c_str())
                                     : Msg(EBD_Aborted);
    if (aKind != TJobKind::Patch && aWhere != TJobStep::Run)
      return Format("%s cannot be opened: %s", aWhere == TJobStep::OpenPatch ? "The patch file" : "The original file",
                    aReason.c_str());
    if (aKind == TJobKind::Apply) return aReason;
    return TJobHost::FailureText(aKind, aWhere, aCode, aReason);
  }

 private:
  // The inputs as the job found them.
  TFileIdentity FSource, FModified, FOriginal, FPatch;
};

}  // namespace

bool CmdCreateHash(TCompLevel aLevel, const std::string& aFileToHash, const std::string& aHashFile) {
  if (NamesClash({{aFileToHash, aHashFile, "The original file and hash file cannot be the same file"}})) return false;
  TConsoleJobHost host;
  const TJobOutcome r = RunHashJob({aFileToHash, aHashFile, true, aLevel}, host);
  if (r.Code != EBD_Success) {
    ReportFailure(r.Text, r.Code);
    return false;
  }
  PrintLine(Format("Hash file created: %s (%s)", aHashFile.c_str(), FormatByteSize(r.Size).c_str()));
  if (r.CompSaved >= 1) PrintLine(Format("Compression reduced size by: %s", FormatByteSize(r.CompSaved).c_str()));
  return true;
}

namespace {

bool PatchCommand(TCompLevel aLevel, const std::string& aOriginalFile, const std::string& aHashFile,
                  const std::string& aModifiedFile, const std::string& aPatchFile, int64_t aMaxPatchSizeBytes) {
  TPatchJobSpec spec{aOriginalFile, aHashFile, aModifiedFile, aPatchFile, std::string(), aLevel};
  spec.MaxPatchSize = aMaxPatchSizeBytes;
  // A temporary hash file is read back at once: not worth compressing.
  spec.TempHashLevel = ECL_None;
  TConsoleJobHost host;
  const TJobOutcome r = RunPatchJob(spec, host);
  // The code decides: a failure may come with an empty text.
  if (r.Code != EBD_Success) {
    ReportFailure(Format("Failed to create patch file: %s", r.Text.c_str()), r.Code);
    return false;
  }
  PrintLine(Format("Patch file created: %s (%s)", aPatchFile.c_str(), FormatByteSize(r.Size).c_str()));
  if (r.CompSaved >= 1) PrintLine(Format("Compression reduced size by: %s", FormatByteSize(r.CompSaved).c_str()));
  return true;
}

}  // namespace

bool CmdCreatePatchFromHash(TCompLevel aLevel, const std::string& aHashFile, const std::string& aModifiedFile,
                            const std::string& aPatchFile, int64_t aMaxPatchSizeBytes) {
  if (NamesClash({{aHashFile, aModifiedFile, "The hash file and modified file cannot be the same file"},
                  {aHashFile, aPatchFile, "The hash file and patch file cannot be the same file"},
                  {aModifiedFile, aPatchFile, "The modified file and patch file cannot be the same file"}}))
    return false;
  return PatchCommand(aLevel, std::string(), aHashFile, aModifiedFile, aPatchFile, aMaxPatchSizeBytes);
}

bool CmdCreatePatch(TCompLevel aLevel, const std::string& aOriginalFile, const std::string& aModifiedFile,
                    const std::string& aPatchFile, int64_t aMaxPatchSizeBytes) {
  if (NamesClash({{aOriginalFile, aModifiedFile, "The original file and modified file cannot be the same file"},
                  {aOriginalFile, aPatchFile, "The original file and patch file cannot be the same file"},
                  {aModifiedFile, aPatchFile, "The modified file and patch file cannot be the same file"}}))
    return false;
  return PatchCommand(aLevel, aOriginalFile, std::string(), aModifiedFile, aPatchFile, aMaxPatchSizeBytes);
}

bool CmdApplyPatch(const std::string& aFileToPatch, const std::string& aPatchFile, const std::string& aFileToCreate) {
  if (NamesClash({{aFileToPatch, aPatchFile, "The file to patch and the patch file cannot be the same file"},
                  {aFileToCreate, aFileToPatch, "The file to patch and the file to create cannot be the same file"},
                  {aFileToCreate, aPatchFile, "The patch file and the file to create cannot be the same file"}}))
    return false;
  TConsoleJobHost host;
  const TJobOutcome r = RunApplyJob({aFileToPatch, aPatchFile, nullptr, -1, aFileToCreate}, host);
  if (r.Code != EBD_Success) {
    // An input that cannot be opened is told as it stands, unless an abort
    // ended its open.
    const bool ofTheJob = r.Where == TJobStep::Run || r.Code == EBD_Aborted;
    ReportFailure(ofTheJob ? Format("Failed to create new file: %s", r.Text.c_str()) : r.Text, r.Code);
    return false;
  }
  PrintLine("New file created: " + aFileToCreate);
  return true;
}
