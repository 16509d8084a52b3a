/*
 * Runs the handle streams on a pseudo terminal, which they must recognise as a console. The test
 * writes on the master side and reads on the slave side, and is skipped where no terminal can be
 * opened.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/streams/NVStreams.h"
#include "tests/common/ExceptionText.h"

namespace {

// A pseudo terminal in raw mode, so that every byte passes as it is.
struct TPty {
  // Any failure leaves slave at -1, which the test takes as the sign to skip. O_NOCTTY keeps the
  // terminal from becoming the process's controlling one.
  TPty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios t;
    if (slave >= 0 && ::tcgetattr(slave, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(slave, TCSANOW, &t);
    }
  }
  ~TPty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  int master = -1, slave = -1;
};


}  // namespace

TEST(ConsoleHandle, CtrlZEndsTheInputAndSeekingIsRefused) {
  TPty pty;
  if (pty.slave < 0) GTEST_SKIP() << "no pseudo terminal";
  ASSERT_EQ(::write(pty.master, "line\x1Arest", 9), 9);
  // The stream does not own the handle; TPty closes it.
  TSafeHandleStream_I in(pty.slave, false);
  ASSERT_TRUE(in.IsConsole());
  char buf[64];
  EXPECT_EQ(in.ReadBytes(buf, 64, false), 4);
  EXPECT_EQ(std::string(buf, 4), "line");
  EXPECT_TRUE(in.EofSeen());
  // The bytes after the Ctrl-Z were sent but must not be delivered, even by a later read.
  EXPECT_EQ(in.ReadBytes(buf, 64, false), 0);

  EXPECT_EQ(MessageOf([&] { in.Seek(0, TSeekOrigin::soBeginning); }),
            "NVStreams.TSafeHandleStream.Seek: cannot seek on the console");
  EXPECT_EQ(MessageOf([&] { in.SetSize(0); }),
            "NVStreams.TSafeHandleStream.SetSize: cannot set the size of the console");
  TSafeHandleStream_O out(pty.slave, false);
  EXPECT_NO_THROW(out.FlushSelf());
}
