// The window's jobs with the temporary folder on a full volume (the
// temporary file is made, then its writes fail): each names the folder and
// the system's reason.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "classlib/SysUtils.h"
#include "gui_test_util.h"

namespace {

class GuiFullTemp : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Text, so that the patch body is in blocks, which patching unpacks to
    // a temporary file.
    Bytes text;
    const std::string line = "a line of text that repeats itself all through the file, again.\n";
    while (text.size() < 300000) text.insert(text.end(), line.begin(), line.end());
    orig = File("orig.bin");
    mod = File("mod.bin");
    WriteFileBytes(orig, text);
    text.insert(text.end(), 10000, 'x');
    WriteFileBytes(mod, text);
    ASSERT_TRUE(MakePatchFile(orig, mod, File("p.ztc")));
    ASSERT_EQ(ReadFileBytes(File("p.ztc"))[14], 1);
    WriteFileBytes(File("orig.ztch"), MakeHashBytes(ReadFileBytes(orig), true));
    vol = File("vol");
    MakeFolder(vol);
    // A tmpfs of 64 KiB, filled up: mounting needs root.
    if (::mount("zen-guifulltemp", vol.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0) {
      skip = std::string("no small volume to fill (tmpfs mount: ") + std::strerror(errno) + ")";
      return;
    }
    mounted = true;
    int fd = ::open((vol + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    SetTempFolderEnv(vol);
  }
  void TearDown() override {
    if (mounted) ::umount2(vol.c_str(), MNT_DETACH);
    GuiTest::TearDown();
  }
  std::string orig, mod, vol, skip;
  bool mounted = false;
};

TEST_F(GuiFullTemp, EveryJobNamesTheFolder) {
  if (!mounted) GTEST_SKIP() << skip;
  const std::string named = "Cannot write a temporary file in " + vol + ": " + SysErrorMessage(ENOSPC);
  struct TCase {
    const char* Job;
    std::unique_ptr<TButton> TfrmMain::*Button;
    std::initializer_list<std::string> Names;  // the output is the last
    std::string Box;
  };
  const TCase cases[] = {
      {"patch file", &TfrmMain::bCreatePatch, {orig, mod, File("out.ztc")},
       "Failed to create hash file: There was an error writing to the hash file (" + named + ", 5)"},
      {"patch file via hash file", &TfrmMain::bCreatePatchUsingHash, {File("orig.ztch"), mod, File("out.ztc")}, named},
      {"patch a file", &TfrmMain::bPatchFile, {orig, File("p.ztc"), File("out.bin")},
       "Failed to create new file: The patch file is corrupted or not a patch file (" + named + ", 16)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Job);
    auto f = MakeForm();
    Boxes.clear();
    Answer(c.Names);
    ((*f).*c.Button)->Click();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(Boxes[0].Text, c.Box);
    EXPECT_FALSE(FileExistsT(*(c.Names.end() - 1)));
    EXPECT_EQ(FilesIn(vol), std::vector<std::string>{"filler"});
  }
}

}  // namespace
