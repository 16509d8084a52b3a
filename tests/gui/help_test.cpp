// Help: where the help file is looked for, the help event, the Help button,
// the system-menu entry and F1, the online-help offer, the help pages.
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "gui/Help.h"
#include "gui/ZentorControls.h"
#include "gui_test_util.h"

namespace {

struct THelpCall {
  intptr_t Caller;
  std::string File;
  unsigned Command;
  uintptr_t Data;
};

// Puts recording functions in place of the viewer, the browser and the desktop window, so that the
// tests see what the help code asks for without opening anything. They are set before a test makes
// its form.
class GuiHelp : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    THelpSystem sys;
    sys.HtmlHelp = [this](intptr_t aCaller, const std::string& aFile, unsigned aCommand, uintptr_t aData) {
      Calls.push_back({aCaller, aFile, aCommand, aData});
      // With no prepared result the viewer reports window 0, which the help code takes as a failed
      // opening; otherwise the results are used up in order, one per call.
      if (Returns.empty()) return intptr_t{0};
      intptr_t r = Returns.front();
      Returns.erase(Returns.begin());
      return r;
    };
    sys.ShellOpen = [this](const std::string& aUrl) {
      if (!ShellError.empty()) throw Exception(ShellError);
      Opened.push_back(aUrl);
    };
    sys.Desktop = [] { return intptr_t{0x1234}; };
    HelpObject().SetSystem(sys);
  }
  THelpPlaces Places(const std::string& aAppData, bool aShellOk = true) {
    THelpPlaces p;
    p.ExeFolder = ExeFolder();
    p.CommonAppData = [aAppData, aShellOk](std::string& aPath) {
      // The path is filled in even when the lookup reports failure, so a search that ignores the
      // result would find the file there and fail the test.
      aPath = aAppData;
      return aShellOk;
    };
    p.CurrentFolder = FDir + PathSep() + "cwd" + PathSep();
    return p;
  }
  std::vector<THelpCall> Calls;
  std::vector<intptr_t> Returns;
  std::vector<std::string> Opened;
  std::string ShellError;
};

TEST_F(GuiHelp, SearchOrderBesideTheProgramThenAppDataThenCurrentFolder) {
  const std::string d = PathSep();
  const std::string appData = FDir + d + "common";
  const std::string inExe = ExeFolder() + kHelpFileName;
  const std::string inAppData = appData + d + "Quillmarsh" + d + "Tallyfold" + d + kHelpFileName;
  const std::string inCwd = FDir + d + "cwd" + d + kHelpFileName;
  MakeFolder(appData);
  MakeFolder(appData + d + "Quillmarsh");
  MakeFolder(appData + d + "Quillmarsh" + d + "Tallyfold");
  MakeFolder(FDir + d + "cwd");
  struct TCase {
    bool Exe, AppData, Cwd, ShellOk;
    std::string Expected;
  };
  // Each row gives which of the three files exist, whether the AppData lookup succeeds, and the
  // file expected. In {false, true, true, false, inCwd} the AppData file exists but the lookup
  // fails, so the search goes on to the current folder.
  const TCase cases[] = {
      {true, true, true, true, inExe},       {false, true, true, true, inAppData},
      {false, false, true, true, inCwd},     {false, true, true, false, inCwd},
      {false, false, false, true, ""},       {true, false, false, false, inExe},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    for (const auto& [has, name] : {std::pair{c.Exe, inExe}, {c.AppData, inAppData}, {c.Cwd, inCwd}}) {
      if (has)
        WriteFileBytes(name, Bytes{1});
      else
        RemoveFolder(name);
    }
    // The search overwrites the bare name with the full path it found, or empties it, so each case
    // has to start from the bare name again.
    Application().HelpFile = kHelpFileName;
    EXPECT_EQ(FindHelpFile(Places(appData, c.ShellOk)), !c.Expected.empty());
    EXPECT_EQ(Application().HelpFile, c.Expected);
    EXPECT_EQ(static_cast<bool>(Application().OnHelp), !c.Expected.empty());
  }
  // A folder of that name is no help file.
  RemoveFolder(inExe);
  MakeFolder(inExe);
  Application().HelpFile = kHelpFileName;
  // The last case left only the file beside the program, so with a folder in its place there is
  // nothing left to find.
  EXPECT_FALSE(FindHelpFile(Places(appData, false)));
}

TEST_F(GuiHelp, HelpEventTable) {
  Application().HelpFile = "C:\\h\\help.chm";
  THelpClass& h = HelpObject();
  bool callHelp = true;
  // Two rows carry the address of these characters in Data, so the string has to outlive the loop.
  const std::string keyword = "WelcomeZentor";
  struct TCase {
    uint16_t Command;
    intptr_t Data;
    std::vector<intptr_t> Returns;
    bool Result;
    std::vector<THelpCall> Expected;
    intptr_t Window;
  };
  const intptr_t desk = 0x1234;
  // The rows share one help object and depend on their order, because the viewer window of one row
  // is still known in the next. After window 78 the first quit sends command 0x12 and forgets the
  // window, so the second quit sends nothing. Where a topic or keyword page returns 0, a second
  // call with command 1 opens the file itself, as with {0, 78}.
  const TCase cases[] = {
      {HELP_CONTEXT_CMD, 1000, {77}, true, {{desk, "C:\\h\\help.chm", 0x0F, 1000}}, 77},
      {HELP_CONTEXT_CMD, 1000, {0, 78}, true, {{desk, "C:\\h\\help.chm", 0x0F, 1000}, {desk, "C:\\h\\help.chm", 1, 0}},
       78},
      {HELP_QUIT_CMD, 0, {}, true, {{0, "", 0x12, 0}}, 0},
      {HELP_QUIT_CMD, 0, {}, true, {}, 0},  // no viewer: nothing
      {HELP_CONTENTS_CMD, 5, {0}, true, {{desk, "C:\\h\\help.chm", 1, 5}}, 0},
      {HELP_COMMAND_CMD, reinterpret_cast<intptr_t>(keyword.c_str()), {90}, true,
       {{desk, "C:\\h\\help.chm::/WelcomeZentor.htm", 0, 0}}, 90},
      {HELP_COMMAND_CMD, reinterpret_cast<intptr_t>(keyword.c_str()), {0, 91}, true,
       {{desk, "C:\\h\\help.chm::/WelcomeZentor.htm", 0, 0}, {desk, "C:\\h\\help.chm", 1, 0}}, 91},
      {HELP_QUIT_CMD, 0, {}, true, {{0, "", 0x12, 0}}, 0},
      {0x0105, 0, {}, false, {}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    Calls.clear();
    Returns = c.Returns;
    callHelp = true;
    EXPECT_EQ(h.AppOnHelp(c.Command, c.Data, callHelp), c.Result);
    // Cleared for the unknown command 0x0105 as well, although AppOnHelp returns false for it.
    EXPECT_FALSE(callHelp);
    ASSERT_EQ(Calls.size(), c.Expected.size());
    for (size_t i = 0; i < Calls.size(); ++i) {
      EXPECT_EQ(Calls[i].Caller, c.Expected[i].Caller);
      EXPECT_EQ(Calls[i].File, c.Expected[i].File);
      EXPECT_EQ(Calls[i].Command, c.Expected[i].Command);
      EXPECT_EQ(Calls[i].Data, c.Expected[i].Data);
    }
    EXPECT_EQ(h.HelpWindow(), c.Window);
  }
}

TEST_F(GuiHelp, ButtonAndSystemMenuOpenTheKeywordPage) {
  WriteFileBytes(ExeFolder() + kHelpFileName, Bytes{1});
  Application().HelpFile = kHelpFileName;
  // Making the form runs the search, so the file has to be on disk before this.
  auto f = MakeForm();
  EXPECT_EQ(Application().HelpFile, ExeFolder() + kHelpFileName);
  const std::string topic = ExeFolder() + kHelpFileName + "::/WelcomeZentor.htm";
  Returns = {1};
  f->bHelp->Click();
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].File, topic);
  EXPECT_EQ(Calls[0].Command, 0u);
  Returns = {1};
  EXPECT_TRUE(f->SysCommand(ZentorIds::HelpSysCommand));
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[1].File, topic);
  EXPECT_FALSE(f->SysCommand(0xF060));  // any other command: the layer's own
  // While a job runs the button is hidden, the menu entry still works.
  Answer({File("a.bin"), File("a.ztch")});
  WriteFileBytes(File("a.bin"), RandomBytes(1000, 1));
  bool wasHidden = false;
  Returns = {1};
  OnPump = [&] {
    // Two calls are already recorded, so the menu entry makes the third and later pumps return
    // here. Had the hidden button reacted, there would be four.
    if (!f->JobActive() || Calls.size() > 2) return;
    wasHidden = !f->bHelp->Visible();
    f->bHelp->Click();  // not showing: no effect
    f->SysCommand(ZentorIds::HelpSysCommand);
  };
  f->bCreateHash->Click();
  EXPECT_TRUE(wasHidden);
  ASSERT_EQ(Calls.size(), 3u);
  EXPECT_EQ(Calls[2].File, topic);
  EXPECT_TRUE(Opened.empty());
}

// F1 (the help the window layer asks for itself) opens the topic of the
// window's help context; without a help file it does nothing.
TEST_F(GuiHelp, F1OpensTheWindowsHelpContext) {
  WriteFileBytes(ExeFolder() + kHelpFileName, Bytes{1});
  Application().HelpFile = kHelpFileName;
  auto f = MakeForm();
  Returns = {1};
  f->Help();
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Caller, 0x1234);
  EXPECT_EQ(Calls[0].File, ExeFolder() + kHelpFileName);
  EXPECT_EQ(Calls[0].Command, 0x0Fu);
  EXPECT_EQ(Calls[0].Data, 1000u);
  f.reset();

  Calls.clear();
  RemoveFolder(ExeFolder() + kHelpFileName);
  // The first form replaced the name with a full path, so the bare name is set again for the
  // second form's search.
  Application().HelpFile = kHelpFileName;
  f = MakeForm();
  f->Help();
  EXPECT_TRUE(Calls.empty());
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(GuiHelp, WithoutHelpFileTheOnlinePageIsOffered) {
  Application().HelpFile = kHelpFileName;
  auto f = MakeForm();
  EXPECT_EQ(Application().HelpFile, "");
  const std::string question =
      "The help file is not installed. Would you like to go to the website where you can view and optionally "
      "download the help file?";
  AnswerBox(mrNo);
  f->bHelp->Click();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, question);
  EXPECT_EQ(Boxes[0].Type, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(Boxes[0].Buttons, unsigned(mbYes | mbNo));
  EXPECT_TRUE(Opened.empty());
  EXPECT_TRUE(Calls.empty());

  AnswerBox(mrYes);
  EXPECT_TRUE(f->SysCommand(ZentorIds::HelpSysCommand));
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0], std::string(ZEN_MAKER_URL) + "/tallyfold/help/");
  EXPECT_EQ(OnlineHelpUrl().rfind("https://", 0), 0u);

  ShellError = "no browser";
  AnswerBox(mrYes);
  // Only the record is emptied; the queued Yes still answers the question, whose box is then
  // followed by the error box.
  Boxes.clear();
  EXPECT_FALSE(OfferOnlineHelp());
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[1].Text, "There was an error trying to open your browser: no browser");
  EXPECT_EQ(Boxes[1].Type, TMsgDlgType::mtError);
}

// Reads in binary so that line ends arrive unchanged. A missing file gives an empty string, not an
// error.
std::string HelpSource(const std::string& aName) {
  std::ifstream f(std::string(ZEN_SOURCE_DIR) + "/gui/help/" + aName, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}

// The command-line page shows the forms that the program's usage box gives.
TEST(HelpPages, CommandLinePageShowsTheFormsOfTheUsage) {
  std::string page = HelpSource("CommandLine.htm");
  std::smatch pre;
  ASSERT_TRUE(std::regex_search(page, pre, std::regex("<pre>([^<]*)</pre>")));
  std::istringstream lines(pre[1].str());
  const std::string usage = TfrmMain::UsageText("Zentor.exe") + "\r\n";
  int forms = 0;
  // A form must follow a colon and two spaces and run to the end of its usage line, so a shortened
  // form fails. The page's lines have to end in a bare line feed: getline would leave a carriage
  // return on them and the search would miss.
  for (std::string line; std::getline(lines, line); ++forms)
    EXPECT_NE(usage.find(":  " + line + "\r\n"), std::string::npos) << line;
  EXPECT_EQ(forms, 4);
}

// Every page that a page links to is one of the help sources.
TEST(HelpPages, LinksLeadToPagesOfTheHelpFile) {
  const std::vector<std::string> sources = FilesIn(std::string(ZEN_SOURCE_DIR) + "/gui/help");
  // The capture stops at a quote or #, so page.htm#part is looked up as page.htm, and a link that
  // starts with # is not matched at all. An absolute web address would be looked up as a file name
  // and fail.
  const std::regex link("href=\"([^\"#]+)");
  int pages = 0;
  for (const std::string& name : sources) {
    // The length is tested first because size() - 4 would wrap around for a shorter name and
    // substr would throw.
    if (name.size() < 4 || name.substr(name.size() - 4) != ".htm") continue;
    ++pages;
    std::string page = HelpSource(name);
    for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it)
      EXPECT_NE(std::find(sources.begin(), sources.end(), (*it)[1].str()), sources.end()) << name << " -> " << (*it)[1];
  }
  // Without this check an empty list of sources would let the test pass having looked at nothing.
  EXPECT_GT(pages, 0);
}

}  // namespace
