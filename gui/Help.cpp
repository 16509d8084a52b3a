/*
 * Finds the compiled help file, answers the application's help events with it and offers the
 * online page when it is missing. FindHelpFile stores the path found in Application().HelpFile and
 * installs an event handler that forwards to the shared help object; if nothing is found it
 * empties both, and callers can test the name to choose OfferOnlineHelp. The help object reaches
 * the system through the replaceable functions of THelpSystem and remembers the last viewer
 * window.
 */
#include "gui/Help.h"

#include <memory>

#include "classlib/forms/Forms.h"
#include "gui/ZentorPlatform.h"
#include "gui/ZentorStrings.h"
#include "support/WindowsFS.h"
#include "support/WindowsInfo.h"

#ifndef ZEN_MAKER_URL
#error "ZEN_MAKER_URL must be defined by the build"
#endif

THelpSystem DefaultHelpSystem() {
  return THelpSystem{CallHtmlHelp, ZentorPlatform::ShellOpenUrl, ZentorPlatform::DesktopWindow};
}

THelpClass::THelpClass() : FSystem(DefaultHelpSystem()) {}

THelpClass::THelpClass(THelpSystem aSystem) : FSystem(std::move(aSystem)) {}

intptr_t THelpClass::ShowContents(uintptr_t aData) {
  return FSystem.HtmlHelp(FSystem.Desktop(), Application().HelpFile, HH_DISPLAY_TOC_CMD, aData);
}

bool THelpClass::AppOnHelp(uint16_t aCommand, intptr_t aData, bool& aCallHelp) {
  aCallHelp = false;
  const std::string& file = Application().HelpFile;
  switch (aCommand) {
    case HELP_CONTEXT_CMD:
      FHelpWindow = FSystem.HtmlHelp(FSystem.Desktop(), file, HH_HELP_CONTEXT_CMD, static_cast<uintptr_t>(aData));
      // A zero window means the topic could not be shown, so the table of contents is tried
      // instead.
      if (FHelpWindow == 0) FHelpWindow = ShowContents(0);
      return true;
    case HELP_QUIT_CMD:
      // The viewer is asked to close only if an earlier command here opened a window.
      if (FHelpWindow != 0) {
        FSystem.HtmlHelp(0, std::string(), HH_CLOSE_ALL_CMD, 0);
        FHelpWindow = 0;
      }
      return true;
    case HELP_CONTENTS_CMD:
      FHelpWindow = ShowContents(static_cast<uintptr_t>(aData));
      return true;
    case HELP_COMMAND_CMD: {
      const char* keyword = reinterpret_cast<const char*>(aData);
      // The event data is a C string naming the topic page: "WelcomeZentor" gives the help file's
      // path followed by "::/WelcomeZentor.htm". A null pointer counts as an empty name.
      std::string topic = file + "::/" + (keyword ? keyword : "") + ".htm";
      FHelpWindow = FSystem.HtmlHelp(FSystem.Desktop(), topic, HH_DISPLAY_TOPIC_CMD, 0);
      if (FHelpWindow == 0) FHelpWindow = ShowContents(0);
      return true;
    }
    default:
      return false;
  }
}

namespace {
std::unique_ptr<THelpClass> gHelp;
int gHelpInits = 0;
}  // namespace

THelpClass& HelpObject() {
  if (!gHelp) gHelp = std::make_unique<THelpClass>();
  return *gHelp;
}

void Help_Init() {
  if (gHelpInits++ == 0) HelpObject();
}

void Help_Done() {
  // The test for a positive count lets a surplus call pass without effect.
  if (gHelpInits > 0 && --gHelpInits == 0) gHelp.reset();
}

THelpPlaces SystemHelpPlaces(const std::string& aExeFileName) {
  THelpPlaces places;
  size_t i = aExeFileName.size();
  // Walks back to the last path or drive delimiter and keeps it: "C:\Apps\Zen.exe" gives
  // "C:\Apps\", and a bare file name gives an empty folder.
  while (i > 0 && !WindowsInfoPlatform::IsPathDelimiter(aExeFileName[i - 1]) &&
         !WindowsInfoPlatform::IsDriveDelimiter(aExeFileName[i - 1]))
    --i;
  places.ExeFolder = aExeFileName.substr(0, i);
  places.CommonAppData = ZentorPlatform::CommonAppDataFolder;
  places.CurrentFolder = ZentorPlatform::CurrentFolder();
  return places;
}

namespace {
bool IsFile(const std::string& aName) { return !aName.empty() && TWindowsFS::FileExists(aName, {}, true); }

std::string FilePart(const std::string& aName) {
  size_t i = aName.size();
  while (i > 0 && !WindowsInfoPlatform::IsPathDelimiter(aName[i - 1]) &&
         !WindowsInfoPlatform::IsDriveDelimiter(aName[i - 1]))
    --i;
  return aName.substr(i);
}

// The file's full path in the first place that has it; empty when none.
std::string LocateHelpFile(const std::string& aName, const THelpPlaces& aPlaces) {
  // The first two places are searched for the bare file name; any folder in aName counts only in
  // the last step.
  std::string file = FilePart(aName);
  if (file.empty()) return std::string();
  const char d = WindowsInfoPlatform::PathDelimiter();
  // Beside the program first: a file of that name in whatever folder the
  // program was started from must not win over the program's own.
  if (!aPlaces.ExeFolder.empty() && IsFile(aPlaces.ExeFolder + file)) return aPlaces.ExeFolder + file;
  std::string appData;
  if (aPlaces.CommonAppData && aPlaces.CommonAppData(appData) && !appData.empty()) {
    if (!WindowsInfoPlatform::IsPathDelimiter(appData.back())) appData += d;
    std::string name = appData + "Quillmarsh" + d + "Tallyfold" + d + file;
    if (IsFile(name)) return name;
  }
  // A relative name needs a known current folder. Without one the name becomes empty, which IsFile
  // rejects.
  std::string name = ZentorPlatform::IsAbsolutePath(aName)   ? aName
                     : aPlaces.CurrentFolder.empty()        ? std::string()
                                                            : aPlaces.CurrentFolder + aName;
  if (IsFile(name)) return name;
  return std::string();
}
}  // namespace

bool FindHelpFile(const THelpPlaces& aPlaces) {
  std::string found = LocateHelpFile(Application().HelpFile, aPlaces);
  Application().HelpFile = found;
  if (found.empty()) {
    Application().OnHelp = nullptr;
    return false;
  }
  // The handler captures nothing and asks for the shared object at each event, so it holds no
  // reference that Help_Done could leave dangling.
  Application().OnHelp = [](uint16_t aCommand, intptr_t aData, bool& aCallHelp) {
    return HelpObject().AppOnHelp(aCommand, aData, aCallHelp);
  };
  return true;
}

std::string OnlineHelpUrl() { return std::string(ZEN_MAKER_URL) + "/tallyfold/help/"; }

bool OfferOnlineHelp() {
  if (MessageDlg(LoadZentorString(ZentorStr::HelpNotInstalled), TMsgDlgType::mtConfirmation, mbYes | mbNo, mbYes) !=
      mrYes)
    return false;
  try {
    // Uses the shared object's system calls, so replacing them with SetSystem also redirects this
    // one.
    const THelpSystem& sys = HelpObject().System();
    if (sys.ShellOpen) sys.ShellOpen(OnlineHelpUrl());
    return true;
  } catch (const std::exception& e) {
    MessageDlg(std::string("There was an error trying to open your browser: ") + e.what(), TMsgDlgType::mtError, mbOK,
               mbOK);
    return false;
  }
}
