/*
 * Gives each window test its surroundings and runs the delta engines without the form. SetUp
 * builds a private folder tree and installs hooks that record each dialog and box and answer from
 * the queues the test filled. NewForm builds the form and hooks the message pump to it, and
 * MakeForm also shows it. The free functions step an engine themselves: Prepare, then calls until
 * one returns zero or less.
 */
#include "gui_test_util.h"

#include "classlib/Classes.h"
#include "engine/delta/DeltaDiff.h"
#include "engine/delta/DeltaHashing.h"
#include "engine/delta/DeltaPatch.h"
#include "engine/delta/DeltaUtils.h"
#include "gui/Help.h"

void GuiTest::SetUp() {
  FDir = MakeTempFolder();
  FExeDir = FDir + PathSep() + "program";
  FTempDir = FDir + PathSep() + "temp";
  MakeFolder(FExeDir);
  MakeFolder(FTempDir);
  FOldTemp = SetTempFolderEnv(FTempDir);
  Application().Title = "Zentor";
  Application().HelpFile.clear();
  Application().OnHelp = nullptr;
  Application().ExitCode = 0;
  SetFileDialogHook([this](TFileDialog& d) {
    // Recorded before the answer overwrites d.FileName, so tests can compare the name the form
    // proposed.
    Dialogs.push_back({d.Kind(), d.Title, d.FileName, d.InitialDir, d.Options, d.Filters.size()});
    if (FAnswers.empty()) {
      ADD_FAILURE() << "unexpected dialog " << d.Title;
      return false;
    }
    std::string a = FAnswers.front();
    FAnswers.pop_front();
    if (a.empty()) return false;
    d.FileName = a;
    return true;
  });
  SetMessageDlgHook([this](const TMessageDlgInfo& i) {
    Boxes.push_back({i.Text, i.Type, i.Buttons});
    // Decided before the queue is looked at, so a plain result box neither uses up an answer nor
    // fails the test.
    if (i.Buttons == mbOK) return mrOk;
    if (FBoxAnswers.empty()) {
      ADD_FAILURE() << "unexpected question " << i.Text;
      return mrCancel;
    }
    int a = FBoxAnswers.front();
    FBoxAnswers.pop_front();
    return a;
  });
}

void GuiTest::TearDown() {
  // The hooks capture this fixture and a plain form pointer, so they must not outlive the test.
  SetFileDialogHook(nullptr);
  SetMessageDlgHook(nullptr);
  SetProcessMessagesHook(nullptr);
  SetRefuseHook(nullptr);
  HelpObject().SetSystem(DefaultHelpSystem());
  Application().HelpFile.clear();
  Application().OnHelp = nullptr;
  Application().ExitCode = 0;
  SetTempFolderEnv(FOldTemp);
  RemoveFolder(FDir);
}

std::unique_ptr<TfrmMain> GuiTest::MakeForm(std::vector<std::string> aArgs) {
  auto form = NewForm(std::move(aArgs));
  form->Show();
  // Pumps during Show are dropped: tests count from the idle window on.
  Pumps = 0;
  Captions.clear();
  return form;
}

std::unique_ptr<TfrmMain> GuiTest::NewForm(std::vector<std::string> aArgs) {
  if (aArgs.empty()) aArgs.push_back(ExeFolder() + "Zentor.exe");
  THelpPlaces places;
  places.ExeFolder = ExeFolder();
  places.CommonAppData = [](std::string& p) {
    p.clear();
    return false;
  };
  auto form = std::make_unique<TfrmMain>(ExeFolder() + "Zentor.exe", std::move(aArgs), places);
  TfrmMain* f = form.get();
  // The form must outlive any pump, since f does not own it. The caption is taken before OnPump,
  // which may change it.
  SetProcessMessagesHook([this, f] {
    ++Pumps;
    Captions.push_back(f->lProgress->Caption());
    if (OnPump) OnPump();
  });
  return form;
}

Bytes MakeHashBytes(const Bytes& aOriginal, bool aV3) {
  TMemoryStream src, hash;
  if (!aOriginal.empty()) src.Write(aOriginal.data(), static_cast<int32_t>(aOriginal.size()));
  // Writing left the position at the end, where the engine would find nothing to read.
  src.SetPosition(0);
  TDeltaHashing e(EBD_CRC128, aV3, ECL_Default, &src, &hash);
  if (!e.Prepare()) return Bytes();
  int64_t saved = 0;
  while (e.ProduceHashValues(saved) > 0) {
  }
  // The loop also ends on a negative return, so only LastResult tells a finished hash from a
  // failed one.
  if (e.LastResult() != EBD_Success) return Bytes();
  return Bytes(hash.Memory(), hash.Memory() + hash.Size());
}

std::string HashTextOf(const Bytes& aOriginal) {
  TMemoryStream src, hash;
  if (!aOriginal.empty()) src.Write(aOriginal.data(), static_cast<int32_t>(aOriginal.size()));
  src.SetPosition(0);
  TDeltaHashing e(EBD_CRC128, true, ECL_Default, &src, &hash);
  if (!e.Prepare()) return std::string();
  int64_t saved = 0;
  while (e.ProduceHashValues(saved) > 0) {
  }
  return e.SourceHash();
}

bool MakePatchFile(const std::string& aOriginal, const std::string& aModified, const std::string& aPatch) {
  Bytes orig = ReadFileBytes(aOriginal);
  std::string hashName = aPatch + ".hash";
  WriteFileBytes(hashName, MakeHashBytes(orig, true));
  bool ok = false;
  {
    // This scope closes the stream and the engine before the hash file is deleted; Windows refuses
    // to delete a file that is still open without delete sharing.
    TFileStream mod(aModified, fmOpenRead | fmShareDenyWrite);
    TDeltaDiff e(true, ECL_Default, &mod, hashName, aPatch, std::string(), EBD_CRC128);
    if (e.Prepare()) {
      int64_t a = 0, b = 0;
      while (e.CreatePatchFile(0, a, b) > 0) {
      }
      ok = e.LastResult() == EBD_Success;
    }
  }
  TDeltaUtils::DeleteFileEx(hashName);
  return ok;
}

TBDErrors ApplyPatchFile(const std::string& aOriginal, const std::string& aPatch, const std::string& aOutput,
                         int64_t aStart, int64_t aLength) {
  TFileStream orig(aOriginal, fmOpenRead | fmShareDenyWrite);
  TFileStream patch(aPatch, fmOpenRead | fmShareDenyWrite);
  // The engine gets no offset, so the stream must stand at the patch before Prepare.
  patch.SetPosition(aStart);
  TDeltaPatch e(&orig, &patch, aOutput, aLength);
  if (!e.Prepare()) return e.LastResult();
  while (e.PatchFile() > 0) {
  }
  return e.LastResult();
}

// Reads little-endian: 78 56 34 12 (hex) gives 0x12345678. The casts keep a top byte of 0x80 or
// more out of int's sign bit; i + 3 must lie inside b.
uint32_t U32At(const Bytes& b, size_t i) {
  return static_cast<uint32_t>(b[i]) | static_cast<uint32_t>(b[i + 1]) << 8 | static_cast<uint32_t>(b[i + 2]) << 16 |
         static_cast<uint32_t>(b[i + 3]) << 24;
}
