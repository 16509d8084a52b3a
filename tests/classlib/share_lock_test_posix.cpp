// POSIX: only regular files keep share modes; a device given twice as an
// output is no conflict. A file system that cannot lock refuses no open;
// only a lock that another open holds does.
#include <fcntl.h>
#include <sys/file.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "classlib/Classes.h"
#include "classlib/ShareLock_posix.h"
#include "fixture.h"

TEST(ShareLockPosix, DevicesAreNeverLocked) {
  TFileStream first("/dev/null", fmCreate | fmShareDenyWrite);
  TFileStream second("/dev/null", fmCreate | fmShareDenyWrite);
  first.WriteBuffer("a", 1);
  second.WriteBuffer("b", 1);
}

namespace {

// What the lock call answers in place of flock: an error for every lock, or
// (NFSv4) EBADF for an exclusive lock on a descriptor open for reading only.
int GLockErrno = 0;
bool GOnlyWritersLockExclusively = false;

int FaultyLock(int aFd, int aOperation) {
  if (GOnlyWritersLockExclusively) {
    if ((aOperation & LOCK_EX) && (::fcntl(aFd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
      errno = EBADF;
      return -1;
    }
    return ::flock(aFd, aOperation);
  }
  errno = GLockErrno;
  return -1;
}

class FaultyLockTest : public ::testing::Test {
 protected:
  void SetUp() override { FOld = SetShareLockCall(FaultyLock); }
  void TearDown() override {
    SetShareLockCall(FOld);
    GLockErrno = 0;
    GOnlyWritersLockExclusively = false;
  }
  std::string ReadAll(const std::string& aName) {
    TFileStream in(aName, fmOpenRead | fmShareDenyNone);
    std::string s(static_cast<size_t>(in.Size()), '\0');
    in.ReadBuffer(s.data(), static_cast<int32_t>(s.size()));
    return s;
  }

  TempFolder dir;
  TLockCall FOld = nullptr;
};

// NFS without its lock daemon, FUSE and network file systems answer these.
TEST_F(FaultyLockTest, FileSystemThatCannotLockOpensWithoutTheLock) {
  for (int err : {ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL}) {
    GLockErrno = err;
    const std::string where = "errno " + std::to_string(err);
    const std::string in = dir.MakeFile("in" + std::to_string(err), "abc");
    const std::string out = dir.Name("out" + std::to_string(err));
    {
      TFileStream reader(in, fmOpenRead | fmShareDenyWrite);
      TFileStream exclusive(in, fmOpenRead | fmShareExclusive);
      TFileStream writer(out, fmCreate | fmShareDenyWrite);
      writer.WriteBuffer("new", 3);
      char buf[3];
      reader.ReadBuffer(buf, 3);
      EXPECT_EQ(std::string(buf, 3), "abc") << where;
    }
    EXPECT_EQ(ReadAll(out), "new") << where;
  }
}

struct RefusalCase {
  int Errno;
  const char* Reason;
};

// A lock that another open holds refuses; so does a lock call that fails
// for another reason. The file that the create made stays as it is, empty
// (another open may have found it and hold it by then), a file that was
// there keeps its bytes.
TEST_F(FaultyLockTest, RefusedCreateChangesNoFile) {
  const RefusalCase cases[] = {{EWOULDBLOCK, "Sharing violation"}, {EIO, "Input/output error"}};
  for (const auto& c : cases) {
    GLockErrno = c.Errno;
    const std::string fresh = dir.Name("fresh");
    std::filesystem::remove(TextPath(fresh));
    const std::string old = dir.MakeFile("old", "keep");
    for (const std::string& name : {fresh, old}) {
      try {
        TFileStream s(name, fmCreate | fmShareDenyWrite);
        ADD_FAILURE() << name << " was created";
      } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + name + "\". " + c.Reason);
      }
    }
    EXPECT_EQ(ReadAll(fresh), "") << c.Reason;
    EXPECT_EQ(ReadAll(old), "keep") << c.Reason;
  }
}

// NFSv4 locks flock-wise with byte-range locks: a reader that denies both
// reading and writing gets a shared lock there, which still keeps writers
// out.
TEST_F(FaultyLockTest, ExclusiveReaderWhereOnlyWritersLockExclusively) {
  GOnlyWritersLockExclusively = true;
  const std::string name = dir.MakeFile("data", "abc");
  TFileStream reader(name, fmOpenRead | fmShareExclusive);
  try {
    TFileStream writer(name, fmOpenWrite | fmShareDenyNone);
    ADD_FAILURE() << "a writer got in";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + name + "\". Sharing violation");
  }
}

}  // namespace
