// Help of the patch creator: the compiled help file shown by HTML Help, or,
// when the file is missing, the offer to open the maker's online help page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui/HtmlHelp.h"

inline constexpr const char* kHelpFileName = "TallyfoldUtilities.chm";

// The system calls the help unit makes; tests replace them.
struct THelpSystem {
  std::function<intptr_t(intptr_t aCaller, const std::string& aFile, unsigned aCommand, uintptr_t aData)> HtmlHelp;
  std::function<void(const std::string& aUrl)> ShellOpen;  // may raise
  std::function<intptr_t()> Desktop;
};
// HTML Help, the shell and the desktop window of this system.
THelpSystem DefaultHelpSystem();

class THelpClass {
 public:
  THelpClass();
  explicit THelpClass(THelpSystem aSystem);
  // The application's help event; aCallHelp is always cleared, so that the
  // window layer never runs a help system of its own after it.
  bool AppOnHelp(uint16_t aCommand, intptr_t aData, bool& aCallHelp);
  intptr_t HelpWindow() const { return FHelpWindow; }
  const THelpSystem& System() const { return FSystem; }
  void SetSystem(THelpSystem aSystem) { FSystem = std::move(aSystem); }

 private:
  intptr_t ShowContents(uintptr_t aData);
  intptr_t FHelpWindow = 0;
  THelpSystem FSystem;
};

// The shared help object (made by Help_Init, or at first use).
THelpClass& HelpObject();
void Help_Init();
void Help_Done();

// Where the help file may lie: the program's folder (with its trailing
// delimiter; empty when it cannot be built) and the common application-data
// folder (false when the shell cannot name it).
struct THelpPlaces {
  std::string ExeFolder;
  std::function<bool(std::string& aPath)> CommonAppData;
  std::string CurrentFolder;  // with its trailing delimiter; empty: unknown
};
THelpPlaces SystemHelpPlaces(const std::string& aExeFileName);

// Looks for the application's help file beside the program, then in the
// common application-data folder under "Quillmarsh\Tallyfold\", then in the
// current folder. Found: the help file name becomes the file's full path and
// the help event is installed; else the name is emptied.
bool FindHelpFile(const THelpPlaces& aPlaces);

// The maker's online help page.
std::string OnlineHelpUrl();
// Asks whether to open the online help page; true when the shell was asked.
bool OfferOnlineHelp();
