// Fixtures of the window tests: a private folder that also serves as the
// engines' temporary folder, file helpers, and the headless hooks that
// answer the dialogs and boxes and run code where messages would run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "classlib/forms/Forms.h"
#include "gui/Main.h"

using Bytes = std::vector<uint8_t>;

// Platform parts (gui_test_util_posix.cpp / _win.cpp).
std::string MakeTempFolder();               // a new empty folder, no trailing delimiter
void RemoveFolder(const std::string& aDir); // with everything inside
void MakeFolder(const std::string& aDir);
std::string PathSep();
// Points the system temporary folder (of this process) at aDir; returns the
// previous setting.
std::string SetTempFolderEnv(const std::string& aDir);
void WriteFileBytes(const std::string& aName, const Bytes& aBytes);
Bytes ReadFileBytes(const std::string& aName);
bool FileExistsT(const std::string& aName);
// The read-only attribute (POSIX: the owner's write permission).
bool IsReadOnlyT(const std::string& aName);
void SetReadOnlyT(const std::string& aName, bool aReadOnly);
std::vector<std::string> FilesIn(const std::string& aDir);

inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// A modified copy: some bytes changed, some inserted.
inline Bytes Modify(const Bytes& b) {
  Bytes m = b;
  for (size_t i = 1000; i < m.size(); i += 60000) m[i] ^= 0x5A;
  m.insert(m.begin() + static_cast<std::ptrdiff_t>(m.size() / 2), 300, 0x42);
  return m;
}

struct TDialogRecord {
  TFileDialog::TKind Kind;
  std::string Title;
  std::string FileName;  // as proposed
  std::string InitialDir;
  unsigned Options;
  size_t Filters;
};

struct TBoxRecord {
  std::string Text;
  TMsgDlgType Type;
  unsigned Buttons;
};

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string File(const std::string& aName) const { return FDir + PathSep() + aName; }
  std::string ExeFolder() const { return FExeDir + PathSep(); }
  // The form as the program makes it, shown (idle), with its program file
  // in a folder of its own.
  std::unique_ptr<TfrmMain> MakeForm(std::vector<std::string> aArgs = {});
  // The same form, not yet shown.
  std::unique_ptr<TfrmMain> NewForm(std::vector<std::string> aArgs = {});

  // Answers of the next file dialogs, in order: a name, or "" for Cancel.
  void Answer(std::initializer_list<std::string> aNames) {
    for (const auto& n : aNames) FAnswers.push_back(n);
  }
  // Answers of the next boxes that have more than one button.
  void AnswerBox(int aResult) { FBoxAnswers.push_back(aResult); }

  std::string FDir;      // the test's files
  std::string FExeDir;   // the program's folder
  std::string FTempDir;  // the engines' temporary folder
  std::string FOldTemp;
  std::deque<std::string> FAnswers;
  std::deque<int> FBoxAnswers;
  std::vector<TDialogRecord> Dialogs;
  std::vector<TBoxRecord> Boxes;
  std::vector<std::string> Captions;  // status line at each message pump
  int Pumps = 0;
  // Runs at each message pump.
  std::function<void()> OnPump;
};

// The engines, run to the end over files.
Bytes MakeHashBytes(const Bytes& aOriginal, bool aV3);
std::string HashTextOf(const Bytes& aOriginal);
bool MakePatchFile(const std::string& aOriginal, const std::string& aModified, const std::string& aPatch);
// Applies a patch; aStart and aLength select a patch inside a larger file.
TBDErrors ApplyPatchFile(const std::string& aOriginal, const std::string& aPatch, const std::string& aOutput,
                         int64_t aStart = 0, int64_t aLength = -1);
uint32_t U32At(const Bytes& b, size_t i);
