// The engine runs behind the patch creator's job buttons: a hash file, a
// patch file (from the original through a temporary hash file, or from a
// hash file; plain or self-executing) and a patched file. Each runs its job
// procedure (engine/delta/JobProcedures.h) on the window's thread, with the
// progress shown in the window and Abort asked between the steps. The names,
// their dialogs and the same-name checks stay with the window.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/Classes.h"
#include "engine/delta/DeltaCommon.h"

// What a job needs of its window.
class TJobWindow {
 public:
  virtual void SetBusy(bool aBusy) = 0;
  // The status text (when not empty), the bar's maximum and position (when
  // not negative); SetProgress lets pending messages run.
  virtual void SetProgress(const std::string& aText, int32_t aMax, int32_t aPosition) = 0;
  virtual void StepProgress(const std::string& aText) = 0;
  virtual void ShowResult(const std::string& aMessage, TBDErrors aCode) = 0;
  // Abort was clicked, or a close asked for, since the abort was last reset.
  virtual bool Aborting() const = 0;
  // Forgets an Abort click; a close asked for during the job stays an abort.
  virtual void ResetAbort() = 0;
  // Hash files get the V3 header and zlib blocks (else raw deflate blocks and
  // no header).
  virtual bool V3HashFiles() const = 0;
  // Started from the command line: no success box.
  virtual bool CmdUsing() const = 0;

 protected:
  ~TJobWindow() = default;
};

// The jobs once their names are known: the window goes busy, and the outcome
// is reported through ShowResult (a patch job's success is not: it has no
// text).
void CreateHashJob(TJobWindow& aWindow, const std::string& aOriginal, const std::string& aHashFile);
// A patch file from the original or from a hash file (one of the two is
// given); aEXEFile is the runner in front of a self-executing patch, empty
// for a plain one.
void CreatePatchJob(TJobWindow& aWindow, const std::string& aOriginalFile, const std::string& aModifiedFile,
                    const std::string& aHashFile, const std::string& aPatchFile, const std::string& aEXEFile);
void PatchAFileJob(TJobWindow& aWindow, const std::string& aTarget, const std::string& aPatchFile,
                   const std::string& aOutput);
