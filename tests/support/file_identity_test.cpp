/*
 * Checks how TFileIdentity values tell whether two names, or a name and an open handle, mean the
 * same file. The first two tests take identities of real files, hard links and symbolic links with
 * NameIdentity and HandleIdentity. The last one fills the fields by hand to pin down the
 * comparison rule of SameFileIdentity, including the case where a device is unknown.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "SupportFixture.h"
#include "support/FileIdentity.h"

TEST(FileIdentity, NamesAndHandlesOfOneFileAgree) {
  TempFolder dir;
  const std::string a = dir.MakeFile("a", "same");
  // Same content and size as the first file, so nothing but the file's own identity can tell them
  // apart.
  const std::string other = dir.MakeFile("b", "same");
  const std::string link = dir.Name("a-link");
  // A hard link is a second name for the same file, so both names must give one identity.
  std::filesystem::create_hard_link(TextPath(a), TextPath(link));

  const TFileIdentity byName = NameIdentity(a);
  ASSERT_TRUE(byName.Valid);
  EXPECT_TRUE(byName.Regular);
  EXPECT_EQ(byName.Size, 4);
  EXPECT_TRUE(SameFileIdentity(byName, NameIdentity(link, true, &byName)));
  EXPECT_FALSE(SameFileIdentity(byName, NameIdentity(other, true, &byName)));
  EXPECT_FALSE(SameFileNumber(byName, NameIdentity(other, true, &byName)));

  // Sharing is left open so that the name lookups below can reach the file while the stream holds
  // it.
  TFileStream stream(a, fmOpenReadWrite | fmShareDenyNone);
  const TFileIdentity byHandle = HandleIdentity(stream.Handle());
  ASSERT_TRUE(byHandle.Valid);
  EXPECT_TRUE(SameFileIdentity(byHandle, NameIdentity(link, true, &byHandle)));
  // A file being written stays the same by its number.
  stream.Seek(0, TSeekOrigin::soEnd);
  stream.Write("more", 4);
  const TFileIdentity grown = NameIdentity(link, true, &byHandle);
  // The 4 bytes from MakeFile plus the 4 appended, seen through the other name.
  EXPECT_EQ(grown.Size, 8);
  EXPECT_TRUE(SameFileNumber(byHandle, grown));

  EXPECT_FALSE(NameIdentity(dir.Name("missing")).Valid);
  // A folder has an identity too; Regular is what sets it apart from a file.
  const TFileIdentity folder = NameIdentity(PathText(dir.Root));
  EXPECT_TRUE(folder.Valid);
  EXPECT_FALSE(folder.Regular);
}

TEST(FileIdentity, LinkIsFollowedOrItsOwnEntry) {
  TempFolder dir;
  const std::string target = dir.MakeFile("t");
  const std::string link = dir.Name("l");
  std::error_code ec;
  // The error_code form doesn't throw. Making symbolic links can need a special right on Windows,
  // so a refusal skips the test.
  std::filesystem::create_symlink(TextPath(target), TextPath(link), ec);
  if (ec) GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
  const TFileIdentity behind = NameIdentity(link);
  EXPECT_TRUE(SameFileIdentity(behind, NameIdentity(target, true, &behind)));
  // With false the link is not followed, and its own entry has another number than the target.
  EXPECT_FALSE(SameFileNumber(behind, NameIdentity(link, false, &behind)));
}

// Where a side does not tell its device, the same number on another device
// is told apart by the size and the last write.
TEST(FileIdentity, WithoutADeviceSizeAndLastWriteMustMatch) {
  TFileIdentity told;
  told.Valid = true;
  told.Inode = 7;
  told.Size = 10;
  told.Modified = 20;
  struct Case {
    bool HasDevice;
    uint64_t Device;
    int64_t Size, Modified;
    bool Same;
  };
  // With the same device, a changed size and time still match; another device never does. Without
  // a device, a difference in either size or time is enough to part them.
  const Case cases[] = {
      {true, 1, 10, 20, true},  {true, 1, 11, 21, true},   {true, 2, 10, 20, false},
      {false, 0, 10, 20, true}, {false, 0, 11, 20, false}, {false, 0, 10, 21, false},
  };
  for (const Case& c : cases) {
    TFileIdentity a = told, b = told;
    // This side tells its device in every case, so the last three rows show that one silent side
    // is enough for the stricter rule.
    a.HasDevice = true;
    a.Device = 1;
    b.HasDevice = c.HasDevice;
    b.Device = c.Device;
    b.Size = c.Size;
    b.Modified = c.Modified;
    EXPECT_EQ(SameFileIdentity(a, b), c.Same) << c.HasDevice << " " << c.Device << " " << c.Size << " " << c.Modified;
  }
  TFileIdentity unknownSize = told;
  // A size of -1 must not count as a match, not even against the very same values.
  unknownSize.Size = -1;
  EXPECT_FALSE(SameFileIdentity(unknownSize, unknownSize));
}
