#include "cli/ZTCCommands.h"

#include <memory>

#include "cli/ZTCAbort.h"
#include "cli/ZTCFileGuard.h"
#include "cli/ZTCFrame.h"
#include "engine/delta/DeltaDiff.h"
#include "engine/delta/DeltaHashing.h"
#include "engine/delta/DeltaJob.h"
#include "engine/delta/DeltaPatch.h"
#include "engine/delta/DeltaUtils.h"
#include "support/FilenameUtils.h"
#include "support/WindowsFS.h"

namespace {

std::unique_ptr<TFileStream> OpenInput(const std::string& aFilename) {
  return std::make_unique<TFileStream>(TFilenameUtils::WideFilename(aFilename), fmOpenRead | fmShareDenyWrite);
}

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

// Before every step of a job: one mark per step that took bytes, and a stop
// once an abort is asked for.
bool MarkAndGoOn(int64_t aStepsDone) {
  if (aStepsDone > 0) PrintMark();
  return !AbortRequested();
}

// A signal also ends a file call that waits (an open or a write), which
// then fails: a step or an open that fails once an abort was asked for was
// ended by the abort.
bool EndedByAbort(bool aStopped, TBDErrors aCode) { return aStopped || (aCode != EBD_Success && AbortRequested()); }

// For a failure of a patch job's open or step: true, with the abort's text,
// when an abort ended it.
bool AbortedInstead(std::string& aErrText) {
  if (!AbortRequested()) return false;
  aErrText = Msg(EBD_Aborted);
  return true;
}

// The hash job into a named hash file, or into aHashStream when given (the
// temporary hash file of a patch job, which has no name to delete).
TBDErrors HashJob(TCompLevel aLevel, TFileStream* aSource, const std::string& aHashFilename, TStream* aHashStream,
                  std::string& aHash, std::string& aErrText, int64_t& aHashSize, int64_t& aCompSaved) {
  aHash.clear();
  aErrText.clear();
  aHashSize = 0;
  aCompSaved = 0;

  // Refused before the engine touches the output's attributes.
  TFileIdentity source = IdentityOfStream(aSource);
  const char* clash = nullptr;
  if (!aHashStream && SameFileIdentity(source, IdentityOf(aHashFilename)))
    clash = "The hash file is the same file as the original file";
  else if (!aHashStream && IsStdout(aHashFilename))
    clash = "The hash file is the same file as standard output";
  if (clash) {
    aErrText = Format("Failed to create hash file: %s (%s, %d)", Msg(EBD_CreateHashFile).c_str(), clash,
                      static_cast<int>(EBD_CreateHashFile));
    return EBD_CreateHashFile;
  }

  // A hash file whose last step never ran is no hash file: an exception
  // removes it as an abort does.
  TDeltaJob<TDeltaHashing> job(
      aHashStream ? std::make_unique<TDeltaHashing>(EBD_CRC128, true, aLevel, aSource, aHashStream)
                  : std::make_unique<TDeltaHashing>(EBD_CRC128, true, aLevel, aSource, aHashFilename));
  PrintLine("Creating hash file...");
  if (job.Run([&] { return job->ProduceHashValues(aCompSaved); }, MarkAndGoOn)) EndMarks();

  TBDErrors code = job->LastResult();
  if (EndedByAbort(job.Stopped(), code)) {
    code = EBD_Aborted;
    aErrText = Format("Failed to create hash file: %s", Msg(code).c_str());
  } else if (code != EBD_Success) {
    aErrText = Format("Failed to create hash file: %s (%s, %d)", Msg(code).c_str(), job->LastErrMsg().c_str(),
                      static_cast<int>(code));
  } else if (FileChanged(source, IdentityOfStream(aSource))) {
    code = EBD_SourceMayHaveChanged;
    aErrText = Format("Failed to create hash file: %s (%s, %d)", Msg(code).c_str(),
                      "The original file changed while it was read", static_cast<int>(code));
  } else if (!job.Keep()) {
    code = job->LastResult();
    aErrText = Format("Failed to create hash file: %s (%s, %d)", Msg(code).c_str(), job->LastErrMsg().c_str(),
                      static_cast<int>(code));
  } else {
    aHash = job->SourceHash();
    aHashSize = job->HashSize();
  }
  return code;
}

}  // namespace

TBDErrors RunHashJob(TCompLevel aLevel, TFileStream* aSource, const std::string& aHashFilename, std::string& aHash,
                     std::string& aErrText, int64_t& aHashSize, int64_t& aCompSaved) {
  return HashJob(aLevel, aSource, aHashFilename, nullptr, aHash, aErrText, aHashSize, aCompSaved);
}

TBDErrors RunPatchJob(TCompLevel aLevel, const std::string& aOriginalFile, const std::string& aModifiedFile,
                      const std::string& aHashFile, const std::string& aPatchFile, const std::string& aEXEFile,
                      int64_t aMaxPatchSizeBytes, std::string& aModifiedHash, int64_t& aPatchSize,
                      int64_t& aCompSaved, int64_t& aPatchSaved, std::string& aErrText) {
  aModifiedHash.clear();
  aErrText.clear();
  aPatchSize = 0;
  aCompSaved = 0;
  aPatchSaved = 0;

  std::unique_ptr<TFileStream> original, modified, tempHash;
  std::unique_ptr<TDeltaJob<TDeltaDiff>> job;
  std::string h;
  bool tempMade = false;

  auto cleanUp = [&]() {
    job.reset();
    original.reset();
    modified.reset();
    tempHash.reset();
    // Where the temporary hash file lost its name at once (POSIX) there is
    // nothing left to delete.
    if (aHashFile.empty() && tempMade && !h.empty()) TWindowsFS::DeleteFileEx(h, {}, true);
  };

  // An input that cannot be opened is named in aErrText, unless an abort
  // ended the open.
  auto open = [&](const std::string& aName, std::unique_ptr<TFileStream>& aStream, const char* aWhat,
                  TBDErrors aCode) {
    try {
      aStream = OpenInput(aName);
      return EBD_Success;
    } catch (const std::exception& e) {
      if (AbortedInstead(aErrText)) return EBD_Aborted;
      aErrText =
          Format("%s cannot be opened: %s (%s, %d)", aWhat, Msg(aCode).c_str(), e.what(), static_cast<int>(aCode));
      return aCode;
    }
  };

  auto run = [&]() -> TBDErrors {
    PrintLine("Opening files...");
    TBDErrors opened = aOriginalFile.empty() ? EBD_Success
                                             : open(aOriginalFile, original, "The original file", EBD_OpenSourceFailed);
    if (opened == EBD_Success) opened = open(aModifiedFile, modified, "The modified", EBD_OpenNewFailed);
    if (opened != EBD_Success) return opened;

    // Nothing is written, no temporary file made, while the patch file
    // is one of the inputs.
    TFileIdentity idOriginal = IdentityOfStream(original.get());
    TFileIdentity idModified = IdentityOfStream(modified.get());
    TFileIdentity idPatch = IdentityOf(aPatchFile);
    const char* clash = nullptr;
    if (SameFileIdentity(idPatch, idOriginal))
      clash = "The patch file is the same file as the original file";
    else if (SameFileIdentity(idPatch, idModified))
      clash = "The patch file is the same file as the modified file";
    else if (!aHashFile.empty() && SameFileIdentity(idPatch, IdentityOf(aHashFile)))
      clash = "The patch file is the same file as the hash file";
    else if (IsStdout(aPatchFile))
      clash = "The patch file is the same file as standard output";
    if (clash) {
      aErrText = clash;
      return EBD_CreateDiffFile;
    }

    if (aOriginalFile.empty()) {
      h = aHashFile;
    } else {
      TCompLevel hashLevel = aLevel;
      if (!aHashFile.empty()) {
        h = aHashFile;
      } else {
        // Written and read back through the one open stream, so that it
        // can lose its name at once where the system allows.
        tempHash = TDeltaUtils::CreateTempFile(h, true);
        tempMade = true;
        hashLevel = ECL_None;
      }
      std::string hashText;
      int64_t hashSize = 0, hashSaved = 0;
      TBDErrors code = HashJob(hashLevel, original.get(), tempHash ? std::string() : TFilenameUtils::WideFilename(h),
                               tempHash.get(), hashText, aErrText, hashSize, hashSaved);
      if (code != EBD_Success) return code;
    }

    PrintLine("Creating patch file...");
    std::string patchName = TFilenameUtils::WideFilename(aPatchFile);
    std::string exeName = aEXEFile.empty() ? std::string() : TFilenameUtils::WideFilename(aEXEFile);
    job = std::make_unique<TDeltaJob<TDeltaDiff>>(
        tempHash ? std::make_unique<TDeltaDiff>(true, aLevel, modified.get(), tempHash.get(), patchName, exeName,
                                                EBD_CRC128)
                 : std::make_unique<TDeltaDiff>(true, aLevel, modified.get(), TFilenameUtils::WideFilename(h),
                                                patchName, exeName, EBD_CRC128));
    TDeltaJob<TDeltaDiff>& j = *job;
    // A patch file whose last step never ran is removed as after an abort,
    // also when an exception ends the job.
    if (!j.Run([&] { return j->CreatePatchFile(aMaxPatchSizeBytes, aCompSaved, aPatchSaved); }, MarkAndGoOn)) {
      if (AbortedInstead(aErrText)) return EBD_Aborted;
      aErrText = j->LastErrMsg();
      return j->LastResult();
    }
    EndMarks();
    TBDErrors code = j->LastResult();
    aErrText = j->LastErrMsg();
    aModifiedHash = j->ModifiedFileHash();
    aPatchSize = j->PatchSizeBytes();
    if (EndedByAbort(j.Stopped(), code)) {
      code = EBD_Aborted;
      aErrText = Msg(code);
    } else if (code == EBD_Success && FileChanged(idModified, IdentityOfStream(modified.get()))) {
      code = EBD_SourceMayHaveChanged;
      aErrText = "The modified file changed while it was read";
    } else if (code == EBD_Success && !j.Keep()) {
      code = j->LastResult();
      aErrText = j->LastErrMsg();
    }
    return code;
  };

  TBDErrors code;
  try {
    code = run();
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
  return code;
}

bool CmdCreateHash(TCompLevel aLevel, const std::string& aFileToHash, const std::string& aHashFile) {
  if (NamesClash({{aFileToHash, aHashFile, "The original file and hash file cannot be the same file"}})) return false;
  PrintLine("Opening files...");
  std::unique_ptr<TFileStream> source;
  try {
    source = OpenInput(aFileToHash);
    source->SetPosition(0);
  } catch (const std::exception& e) {
    source.reset();
    if (AbortRequested())
      ReportFailure(Format("Failed to create hash file: %s", Msg(EBD_Aborted).c_str()), EBD_Aborted);
    else
      ReportFailure(Format("The original file cannot be opened: %s", e.what()), EBD_OpenSourceFailed);
    return false;
  }
  std::string hash, errText;
  int64_t hashSize = 0, compSaved = 0;
  TBDErrors code = RunHashJob(aLevel, source.get(), aHashFile, hash, errText, hashSize, compSaved);
  source.reset();
  if (code != EBD_Success) {
    ReportFailure(errText, code);
    return false;
  }
  PrintLine(Format("Hash file created: %s (%s)", aHashFile.c_str(), FormatByteSize(hashSize).c_str()));
  if (compSaved >= 1) PrintLine(Format("Compression reduced size by: %s", FormatByteSize(compSaved).c_str()));
  return true;
}

namespace {

bool PatchCommand(TCompLevel aLevel, const std::string& aOriginalFile, const std::string& aHashFile,
                  const std::string& aModifiedFile, const std::string& aPatchFile, int64_t aMaxPatchSizeBytes) {
  std::string modifiedHash, errText;
  int64_t patchSize = 0, compSaved = 0, patchSaved = 0;
  TBDErrors code = RunPatchJob(aLevel, aOriginalFile, aModifiedFile, aHashFile, aPatchFile, std::string(),
                               aMaxPatchSizeBytes, modifiedHash, patchSize, compSaved, patchSaved, errText);
  // The code decides: a failure may come with an empty text.
  if (code != EBD_Success) {
    ReportFailure(Format("Failed to create patch file: %s", errText.c_str()), code);
    return false;
  }
  PrintLine(Format("Patch file created: %s (%s)", aPatchFile.c_str(), FormatByteSize(patchSize).c_str()));
  if (compSaved >= 1) PrintLine(Format("Compression reduced size by: %s", FormatByteSize(compSaved).c_str()));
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
  PrintLine("Opening files...");
  std::unique_ptr<TFileStream> original, patch;
  auto openFailed = [](const char* aWhat, const std::exception& e, TBDErrors aCode) {
    if (AbortRequested())
      ReportFailure(Format("Failed to create new file: %s", Msg(EBD_Aborted).c_str()), EBD_Aborted);
    else
      ReportFailure(Format("%s cannot be opened: %s", aWhat, e.what()), aCode);
    return false;
  };
  try {
    original = OpenInput(aFileToPatch);
  } catch (const std::exception& e) {
    return openFailed("The original file", e, EBD_OpenSourceFailed);
  }
  try {
    patch = OpenInput(aPatchFile);
  } catch (const std::exception& e) {
    original.reset();
    return openFailed("The patch file", e, EBD_OpenDiffFile);
  }

  TFileIdentity idOriginal = IdentityOfStream(original.get());
  TFileIdentity idPatch = IdentityOfStream(patch.get());
  TFileIdentity idOutput = IdentityOf(aFileToCreate);
  const char* clash = nullptr;
  if (SameFileIdentity(idOutput, idOriginal))
    clash = "The file to create is the same file as the file to patch";
  else if (SameFileIdentity(idOutput, idPatch))
    clash = "The file to create is the same file as the patch file";
  else if (IsStdout(aFileToCreate))
    clash = "The file to create is the same file as standard output";
  if (clash) {
    original.reset();
    patch.reset();
    ReportFailure(Format("Failed to create new file: %s", clash), EBD_CreateNewFailed);
    return false;
  }

  PrintLine("Patching...");
  TBDErrors code;
  std::string text;
  {
    // Only a file that this run created is removed, never one by name after
    // a failed creation; an exception removes it as a failure does.
    TDeltaJob<TDeltaPatch> job(std::make_unique<TDeltaPatch>(original.get(), patch.get(), aFileToCreate, -1));
    bool prepared = job.Run([&] { return job->PatchFile(); },
                            [](int64_t aStepsDone) {
                              if (aStepsDone == 0) PrintLine("Writing to file...");
                              return MarkAndGoOn(aStepsDone);
                            });
    if (prepared) EndMarks();
    code = job->LastResult();
    text = job->LastErrMsg();
    if (EndedByAbort(job.Stopped(), code)) {
      code = EBD_Aborted;
      text = Msg(code);
    } else if (code == EBD_Success) {
      if (FileChanged(idOriginal, IdentityOfStream(original.get()))) {
        code = EBD_SourceMayHaveChanged;
        text = "The file to patch changed while it was read";
      } else if (FileChanged(idPatch, IdentityOfStream(patch.get()))) {
        code = EBD_SourceMayHaveChanged;
        text = "The patch file changed while it was read";
      }
    }
    // A failed run leaves nothing that could be taken for the result.
    if (code == EBD_Success && !job.Keep()) {
      code = job->LastResult();
      text = job->LastErrMsg();
    }
  }
  original.reset();
  patch.reset();
  if (code != EBD_Success) {
    ReportFailure(Format("Failed to create new file: %s", text.c_str()), code);
    return false;
  }
  PrintLine("New file created: " + aFileToCreate);
  return true;
}
