// The driver itself, against the system's own message box and open dialog
// (a tiny probe program): a fault here is the driver's, not Zentor's.
#include "tests/e2e/E2eFixture.h"

namespace E2e {
namespace {

class DriverTest : public E2eTest {
 protected:
  std::string Probe() const { return ToolsDir() + "\\window_probe.exe"; }
};

TEST_F(DriverTest, ReadsAndAnswersASystemMessageBox) {
  Start(Probe(), {"box", "Line one\r\nLine two", "40"});
  std::vector<int> buttons;
  EXPECT_EQ(AnswerBox(IDNO, &buttons), "Line one\r\nLine two");
  EXPECT_EQ(buttons, (std::vector<int>{IDCANCEL, IDYES, IDNO}));
  EXPECT_EQ(App.WaitExit(), 40u + IDNO);
}

// A Windows program's exit code -1 reaches a Windows parent whole.
TEST_F(DriverTest, ExitCodeMinusOneArrivesWhole) {
  Start(Probe(), {"box", "", "-1"});
  EXPECT_EQ(App.WaitExit(), 0xFFFFFFFFu);
}

TEST_F(DriverTest, TypesAFullPathIntoAnOpenDialog) {
  std::string chosen = MakeFile("some file.bin", "abc");
  Start(Probe(), {"open", "Pick a file", Path("out.txt")});
  HWND dialog = App.WaitFileDialog("Pick a file");
  ASSERT_NE(WinDriver::FileNameEdit(dialog), nullptr);
  App.FileDialogEnter(dialog, chosen);
  EXPECT_EQ(App.WaitExit(), 0u);
  EXPECT_EQ(LoadFile(Path("out.txt")), chosen);
}

TEST_F(DriverTest, CancelsAnOpenDialog) {
  Start(Probe(), {"open", "Pick a file", Path("out.txt")});
  CancelFile("Pick a file");
  EXPECT_EQ(App.WaitExit(), 1u);
  EXPECT_FALSE(FileExists(Path("out.txt")));
}

}  // namespace
}  // namespace E2e
