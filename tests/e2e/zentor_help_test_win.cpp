// Help seen from outside: the logging hhctrl.ocx stand-in records what the
// Help button, the system-menu entry and F1 ask for; without the help file
// the online-help offer appears and the browser stand-in records what it
// opens.
#include "tests/e2e/E2eFixture.h"

namespace E2e {
namespace {

using namespace WinDriver;
namespace Z = ZentorIds;

const char* const kOffer =
    "The help file is not installed. Would you like to go to the website where you can view and optionally download "
    "the help file?";

class ZentorHelp : public FilesTest {
 protected:
  std::string Topic() const { return AppFolder + "\\TallyfoldUtilities.chm::/WelcomeZentor.htm"; }
  // The stand-in's log has at least aCount lines.
  std::vector<std::string> WaitHelpLog(size_t aCount) {
    WaitUntil([&] { return LogLines(HelpLog).size() >= aCount; }, kDefaultWait,
              "HtmlHelpW to be called " + std::to_string(aCount) + " time(s)", [this] { return App.DescribeWindows(); });
    return LogLines(HelpLog);
  }
};

TEST_F(ZentorHelp, ButtonAndSystemMenuOpenTheWelcomeTopic) {
  StartZentor();
  Click(Ctl(Z::bHelp));
  EXPECT_EQ(WaitHelpLog(1).at(0), "0 " + Topic() + " 0");
  PostSysCommand(App.MainWindow(), Z::HelpSysCommand);
  EXPECT_EQ(WaitHelpLog(2).at(1), "0 " + Topic() + " 0");
  ExpectNoDialogFor(300);
}

// F1 asks for the window's help context; without a help file it does nothing.
TEST_F(ZentorHelp, F1OpensTheWindowsHelpContext) {
  StartZentor();
  PressKey(App.MainWindow(), VK_F1);
  EXPECT_EQ(WaitHelpLog(1).at(0), "15 " + AppFolder + "\\TallyfoldUtilities.chm 1000");
  ExpectNoDialogFor(300);
}

TEST_F(ZentorHelp, F1WithoutHelpFileDoesNothing) {
  StartZentor({}, true, false);
  PressKey(App.MainWindow(), VK_F1);
  ExpectNoDialogFor(1000);
  EXPECT_TRUE(LogLines(HelpLog).empty()) << "HTML Help was called without a help file";
}

// A topic the viewer does not find: the table of contents instead.
TEST_F(ZentorHelp, MissingTopicFallsBackToContents) {
  ExtraEnv = {{"ZEN_HHCTRL_MISSING", "WelcomeZentor"}};
  StartZentor();
  Click(Ctl(Z::bHelp));
  auto lines = WaitHelpLog(2);
  EXPECT_EQ(lines.at(0), "0 " + Topic() + " 0");
  EXPECT_EQ(lines.at(1), "1 " + AppFolder + "\\TallyfoldUtilities.chm 0");
}

// The system-menu entry works while a job runs (Help itself is hidden).
TEST_F(ZentorHelp, SystemMenuEntryWorksDuringAJob) {
  StartZentor();
  Click(Ctl(Z::bCreateHash));
  ChooseFile("Original file", SharedBigFile());
  ChooseFile("Hash file", Path("big.ztch"));
  WaitZentorBusy();
  EXPECT_FALSE(Visible(Ctl(Z::bHelp)));
  WaitUntil([&] { return Status() == "Creating hash file..."; }, kDefaultWait, "the hash stage");
  // Both are taken at the loop's first refresh.
  PostSysCommand(App.MainWindow(), Z::HelpSysCommand);
  Click(Ctl(Z::bAbort));
  EXPECT_EQ(WaitHelpLog(1).at(0), "0 " + Topic() + " 0");
  EXPECT_EQ(AnswerBox(0, nullptr, 60000), "User aborted");
}

struct OfferCase {
  const char* Name;
  int Answer;
  bool OpensBrowser;
};

class ZentorHelpOffer : public ZentorHelp, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(ZentorHelpOffer, WithoutHelpFile) {
  StartZentor({}, true, false);
  Click(Ctl(Z::bHelp));
  std::vector<int> buttons;
  EXPECT_EQ(AnswerBox(GetParam().Answer, &buttons), kOffer);
  EXPECT_EQ(buttons, (std::vector<int>{IDYES, IDNO}));
  if (GetParam().OpensBrowser) {
    WaitUntil([&] { return !LogLines(BrowserLog).empty(); }, kDefaultWait, "the browser stand-in to be started");
    std::string line = LogLines(BrowserLog).at(0);
    EXPECT_NE(line.find(std::string(ZEN_MAKER_URL) + "/tallyfold/help/"), std::string::npos) << line;
  } else {
    ExpectNoDialogFor(1500);
    EXPECT_TRUE(LogLines(BrowserLog).empty()) << "the browser was started";
  }
  EXPECT_TRUE(LogLines(HelpLog).empty()) << "HTML Help was called without a help file";
  WaitZentorIdle();
}

INSTANTIATE_TEST_SUITE_P(Answers, ZentorHelpOffer,
                         ::testing::Values(OfferCase{"No", IDNO, false}, OfferCase{"Yes", IDYES, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace E2e
