// Fixtures of the runner tests: a private folder, self-executing patches
// made with the engine, and a headless runner window whose dialogs, boxes
// and message processing the test answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classlib/forms/Forms.h"
#include "runner/Main.h"

using TBytes = std::vector<uint8_t>;

std::string ToUtf8(const std::filesystem::path& p);
TBytes ReadAll(const std::string& aName);
void WriteAll(const std::string& aName, const TBytes& aBytes);
bool Exists(const std::string& aName);
// Bytes that differ from their neighbours, so shifted data shows.
TBytes Pattern(size_t aCount, uint32_t aSeed);
TBytes Int64LE(int64_t aValue);
// The original with a few changes, a cut and an insertion.
TBytes Modified(const TBytes& aOriginal);

// The patch file of aModified against aOriginal, made by the engine: plain
// (magic to end of body), or self-executing with the runner stub named.
TBytes MakePatch(const std::string& aDir, const TBytes& aOriginal, const TBytes& aModified,
                 const std::string& aRunnerStub = std::string());

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string File(const std::string& aName) const { return ToUtf8(FDir / aName); }
  std::string Dir() const { return ToUtf8(FDir); }

  // Writes original.bin and, as runner.exe, a self-executing patch made by
  // the engine from a fake runner ("MZ"...); returns the modified bytes.
  TBytes MakeSelfPatch(size_t aSize = 200000);

  // Runs the window as the program does: shown, then the timer's tick.
  void Run(std::vector<std::string> aArgs, const std::string& aOwnFile);

  struct TBox {
    std::string Text;
    TMsgDlgType Type;
    unsigned Buttons;
    bool FormClosed;
  };
  std::vector<TBox> FBoxes;
  std::vector<TFileDialog> FDialogs;
  // Answers of the dialogs in turn: a name, or empty to cancel.
  std::vector<std::string> FAnswers;
  // Called on every round of message processing during a run.
  std::function<void(TfrmMain&)> FOnMessages;
  std::unique_ptr<TfrmMain> FForm;
  std::string FOriginal;
  std::string FRunner;

 private:
  std::filesystem::path FDir;
};

// Folders and files on paths longer than the system's plain-name limit.
void ForceLongFolder(const std::string& aFolder);
void WriteLongFile(const std::string& aName, const TBytes& aBytes);
// Removes one empty folder (platform files).
void RemoveFolder(const std::string& aFolder);
// Removes the file and then each folder up to (not including) aStop.
void RemoveLongFileAndFolders(const std::string& aName, const std::string& aStop);
