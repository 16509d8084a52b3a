/*
 * Checks the reading, interpreting and building of Windows reparse data on byte buffers in memory,
 * without touching a real link. The helpers write raw images, which are decoded into a
 * TReparseData; the folder, directory-entry and file-entry readers then turn that into a target
 * and, for the entry readers, a link type. Images from the junction builder go back through the
 * same decoder, so both directions have to agree on the layout. Damaged images are made by cutting
 * or overwriting good ones, and the decoder has to refuse them with an error code.
 */
#include "support/ReparseData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes the low byte first, whatever the byte order of the host. The buffer must already reach to
// at + 1, since nothing here grows it.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// Reparse data as Windows lays it out: substitute name first, then a NUL,
// then the print name, in the path buffer (after the flags for a link).
std::vector<uint8_t> MakeReparse(uint32_t aTag, const std::u16string& aSub, const std::u16string& aPrint = u"",
                                 bool aRelative = false) {
  // The names start after the 8-byte header and four 16-bit name fields, which makes 16; a
  // symbolic link has 4 bytes of flags before them as well.
  size_t pathAt = aTag == kReparseTagSymlink ? 20 : 16;
  // Offsets and lengths are in bytes, count from the start of the path buffer and leave out the
  // NULs. For a substitute name "x", subBytes is 2 and printAt is 4.
  size_t subBytes = 2 * aSub.size(), printAt = subBytes + 2, printBytes = 2 * aPrint.size();
  // The zero fill supplies both closing NULs; the final + 2 is the one after the print name. A
  // junction to "x" without a print name takes 16 + 4 + 0 + 2 = 22 bytes.
  std::vector<uint8_t> b(pathAt + printAt + printBytes + 2, 0);
  Put32(b, 0, aTag);
  // The stored length leaves out the 8-byte header, so the 22-byte junction above stores 14.
  Put16(b, 4, static_cast<uint32_t>(b.size() - 8));
  Put16(b, 8, 0);
  Put16(b, 10, static_cast<uint32_t>(subBytes));
  Put16(b, 12, static_cast<uint32_t>(printAt));
  Put16(b, 14, static_cast<uint32_t>(printBytes));
  if (aTag == kReparseTagSymlink) Put32(b, 16, aRelative ? 1 : 0);
  for (size_t i = 0; i < aSub.size(); ++i) Put16(b, pathAt + 2 * i, aSub[i]);
  for (size_t i = 0; i < aPrint.size(); ++i) Put16(b, pathAt + printAt + 2 * i, aPrint[i]);
  return b;
}

// Any other tag: the header and some bytes of its own.
std::vector<uint8_t> MakeOther(uint32_t aTag) {
  std::vector<uint8_t> b(8 + 12, 0);
  Put32(b, 0, aTag);
  Put16(b, 4, 12);
  // The payload looks like a path on purpose: the tests below expect targets without a trace of
  // it, because such tags carry no name fields to read. The 12 bytes leave out the literal's NUL.
  const char* text = "C:\\elsewhere";
  for (size_t i = 0; i < 12; ++i) b[8 + i] = static_cast<uint8_t>(text[i]);
  return b;
}

TReparseData Decode(const std::vector<uint8_t>& b) {
  TReparseData d;
  // A fatal ASSERT cannot be used in a function that returns a value, so after a failure the
  // caller goes on with whatever d holds.
  EXPECT_EQ(DecodeReparseData(b.data(), b.size(), d), 0u);
  return d;
}

}  // namespace

TEST(ReparseData, DecodesJunctionAndLinkNames) {
  TReparseData j = Decode(MakeReparse(kReparseTagMountPoint, u"\\??\\D:\\Data", u"D:\\Data"));
  EXPECT_EQ(j.Tag, kReparseTagMountPoint);
  EXPECT_EQ(j.SubstituteName, u"\\??\\D:\\Data");
  EXPECT_EQ(j.PrintName, u"D:\\Data");

  TReparseData s = Decode(MakeReparse(kReparseTagSymlink, u"..\\x", u"..\\x", true));
  EXPECT_EQ(s.SubstituteName, u"..\\x");
  EXPECT_TRUE(s.Relative);
  EXPECT_FALSE(Decode(MakeReparse(kReparseTagSymlink, u"\\??\\C:\\t")).Relative);
}

// Cuts a good image at each length from 0 to one byte short. Even the loss of the last NUL must be
// refused, because the stored data length still counts it.
TEST(ReparseData, EveryCutOfTheDataIsRefused) {
  for (uint32_t tag : {kReparseTagMountPoint, kReparseTagSymlink}) {
    std::vector<uint8_t> b = MakeReparse(tag, u"\\??\\C:\\Target", u"C:\\Target");
    for (size_t n = 0; n < b.size(); ++n) {
      // A buffer of just the returned bytes, so a read past them is caught by the sanitizers.
      std::vector<uint8_t> cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
      TReparseData d;
      EXPECT_EQ(DecodeReparseData(cut.data(), n, d), kErrorInvalidReparseData) << "tag " << tag << " cut " << n;
      EXPECT_TRUE(d.SubstituteName.empty());
    }
  }
  TReparseData d;
  // A null pointer must be refused even though the size claims 100 bytes.
  EXPECT_EQ(DecodeReparseData(nullptr, 100, d), kErrorInvalidReparseData);
}

// Each case overwrites one 16-bit name field of a good image. The path buffer is 28 bytes here: 16
// for the substitute name, 8 for the print name and two NULs.
TEST(ReparseData, NamesOutsideThePathBufferAreRefused) {
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  // The odd values would fit in the buffer, so only a parity check catches them: a print name at 5
  // would end at 13. Offset 0xFFFE is even, and adding the length 16 in 16 bits would wrap to 14
  // and seem to fit, so the sum needs a wider type.
  const Case cases[] = {
      {"odd substitute offset", 8, 1},
      {"odd substitute length", 10, 3},
      {"substitute past the buffer", 10, 0x200},
      {"substitute offset past the buffer", 8, 0xFFFE},
      {"print name past the buffer", 14, 0x100},
      {"odd print offset", 12, 5},
  };
  for (uint32_t tag : {kReparseTagMountPoint, kReparseTagSymlink}) {
    for (const Case& c : cases) {
      std::vector<uint8_t> b = MakeReparse(tag, u"\\??\\C:\\T", u"C:\\T");
      Put16(b, c.at, c.value);
      TReparseData d;
      EXPECT_EQ(DecodeReparseData(b.data(), b.size(), d), kErrorInvalidReparseData) << c.what;
    }
  }
  // A data length that leaves no room for the name fields.
  for (uint32_t tag : {kReparseTagMountPoint, kReparseTagSymlink}) {
    std::vector<uint8_t> b = MakeReparse(tag, u"x");
    // One byte less than the fields need: 8 for a junction, 12 with the flags of a link. The
    // buffer itself is complete, so the decoder has to go by the stored length as well as by the
    // bytes received.
    Put16(b, 4, tag == kReparseTagSymlink ? 11 : 7);
    TReparseData d;
    EXPECT_EQ(DecodeReparseData(b.data(), b.size(), d), kErrorInvalidReparseData);
  }
}

TEST(ReparseData, OtherTagsNeedOnlyTheHeader) {
  std::vector<uint8_t> b(8, 0);
  Put32(b, 0, 0x80000017u);
  TReparseData d;
  EXPECT_EQ(DecodeReparseData(b.data(), b.size(), d), 0u);
  EXPECT_EQ(d.Tag, 0x80000017u);
  Put16(b, 4, 1);  // one data byte claimed, none returned
  EXPECT_EQ(DecodeReparseData(b.data(), b.size(), d), kErrorInvalidReparseData);
}

TEST(ReparseData, TargetNameRule) {
  struct Case {
    std::u16string name, target;
    bool volume;
  };
  const Case cases[] = {
      {u"\\??\\D:\\Data", u"D:\\Data", false},
      {u"\\??\\volume{1-2}\\", u"volume{1-2}\\", true},
      {u"\\?\\C:\\x", u"C:\\x", false},
      {u"C:\\x", u"C:\\x", false},
      {u"\\?", u"\\?", false},
      {u"\\??", u"\\??", false},
      {u"", u"", false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a call that never sets the flag fails.
    bool volume = !c.volume;
    EXPECT_EQ(ReparseTargetName(c.name, volume), c.target);
    EXPECT_EQ(volume, c.volume);
  }
}

TEST(ReparseData, LinkClassification) {
  const std::string dir = "C:\\Base\\Link";
  // One decoded image goes through three readers. The folder and directory readers end a target
  // with a backslash; the file reader does not.
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    std::string folder;  // the folder reader
    std::string dirTarget;
    TWinFSLinkType dirType;
    std::string fileTarget;
    TWinFSLinkType fileType;
  };
  // The link's own path as a folder, expected where the data names no usable target: a lone
  // backslash or a cloud-type tag.
  const std::string self = dir + "\\";
  const Case cases[] = {
      {"junction", MakeReparse(kReparseTagMountPoint, u"\\??\\D:\\Data"), "D:\\Data\\", "D:\\Data\\",
       EWFSLT_JunctionPoint, "", EWFSLT_None},
      {"junction to a volume", MakeReparse(kReparseTagMountPoint, u"\\??\\Volume{a-b}\\"), "\\\\?\\Volume{a-b}\\",
       "\\\\?\\Volume{a-b}\\", EWFSLT_JunctionPoint, "", EWFSLT_None},
      {"junction to a share", MakeReparse(kReparseTagMountPoint, u"\\??\\UNC\\server\\share"),
       "\\\\?\\UNC\\server\\share\\", "\\\\?\\UNC\\server\\share\\", EWFSLT_JunctionPoint, "", EWFSLT_None},
      {"junction to a lone backslash", MakeReparse(kReparseTagMountPoint, u"\\"), self, self, EWFSLT_JunctionPoint,
       "", EWFSLT_None},
      {"absolute link", MakeReparse(kReparseTagSymlink, u"\\??\\C:\\t"), "C:\\t\\", "C:\\t\\", EWFSLT_AbsoluteSym,
       "C:\\t", EWFSLT_AbsoluteSym},
      {"link to a volume file", MakeReparse(kReparseTagSymlink, u"\\??\\Volume{a}\\f"), "\\\\?\\Volume{a}\\f\\",
       "\\\\?\\Volume{a}\\f\\", EWFSLT_AbsoluteSym, "\\\\?\\Volume{a}\\f", EWFSLT_AbsoluteSym},
      {"link to a share", MakeReparse(kReparseTagSymlink, u"\\??\\UNC\\s\\h\\f"), "\\\\?\\UNC\\s\\h\\f\\",
       "\\\\?\\UNC\\s\\h\\f\\", EWFSLT_AbsoluteSym, "\\\\?\\UNC\\s\\h\\f", EWFSLT_AbsoluteSym},
      {"link, brace too early", MakeReparse(kReparseTagSymlink, u"Volume}"), "Volume}\\", "Volume}\\",
       EWFSLT_AbsoluteSym, "Volume}", EWFSLT_AbsoluteSym},
      {"link to a backslash", MakeReparse(kReparseTagSymlink, u"\\"), self, self, EWFSLT_AbsoluteSym, "\\",
       EWFSLT_AbsoluteSym},
      {"dedup", MakeOther(kReparseTagDedup), self, self, EWFSLT_Cloud, dir, EWFSLT_Cloud},
      {"placeholder", MakeOther(kReparseTagPlaceholder), self, self, EWFSLT_Cloud, dir, EWFSLT_Cloud},
      {"cloud 1", MakeOther(0x9000101Au), self, self, EWFSLT_Cloud, dir, EWFSLT_Cloud},
      {"cloud F", MakeOther(0x9000F01Au), self, self, EWFSLT_Cloud, dir, EWFSLT_Cloud},
      {"another Microsoft tag", MakeOther(0x80000017u), "", "", EWFSLT_None, "", EWFSLT_None},
      {"third-party tag", MakeOther(0x00000001u), "", "", EWFSLT_Unknown, "", EWFSLT_Unknown},
      {"third-party tag, high bits", MakeOther(0x7000001Au), "", "", EWFSLT_Unknown, "", EWFSLT_Unknown},
  };
  for (const Case& c : cases) {
    // Adds the row's name to each failure below, including one inside Decode.
    SCOPED_TRACE(c.what);
    TReparseData d = Decode(c.data);
    TReparseTarget f = JunctionPointTarget(d, dir);
    EXPECT_EQ(f.Target, c.folder);
    EXPECT_FALSE(f.ResolveRelative);
    // Only this row expects a message; 2147483671 is its tag 0x80000017 in decimal. Wrapping the
    // literal in std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(f.ErrMsg, c.what == std::string("another Microsoft tag")
                            ? "WhereJunctionPoint: Unsupported ReparseTag: 2147483671"
                            : "");
    TReparseTarget dt = JunctionPointDirTarget(d, dir);
    EXPECT_EQ(dt.Target, c.dirTarget);
    EXPECT_EQ(dt.LinkType, c.dirType);
    TReparseTarget ft = JunctionPointFileTarget(d, dir);
    EXPECT_EQ(ft.Target, c.fileTarget);
    EXPECT_EQ(ft.LinkType, c.fileType);
  }
}

// The folder reader reports the base tag as unsupported (2415919130 is 0x9000001A), although it
// accepts the numbered cloud tags in the table above. The two entry readers take it as a cloud
// item and return the item's own path.
TEST(ReparseData, BaseCloudTagIsKnownToTheEntryReadersOnly) {
  TReparseData d = Decode(MakeOther(kReparseTagCloud));
  TReparseTarget f = JunctionPointTarget(d, "C:\\c");
  EXPECT_EQ(f.Target, "");
  EXPECT_EQ(f.ErrMsg, "WhereJunctionPoint: Unsupported ReparseTag: 2415919130");
  EXPECT_EQ(JunctionPointDirTarget(d, "C:\\c").Target, "C:\\c\\");
  EXPECT_EQ(JunctionPointDirTarget(d, "C:\\c").LinkType, EWFSLT_Cloud);
  EXPECT_EQ(JunctionPointFileTarget(d, "C:\\c").Target, "C:\\c");
  EXPECT_EQ(JunctionPointFileTarget(d, "C:\\c").LinkType, EWFSLT_Cloud);
}

TEST(ReparseData, RelativeLinkIsResolvedAgainstTheParentFolder) {
  TReparseData d = Decode(MakeReparse(kReparseTagSymlink, u"..\\Other", u"", true));
  TReparseTarget f = JunctionPointTarget(d, "C:\\Base\\Link");
  // The folder reader does not join the paths itself: it hands back the relative target with the
  // link's parent as base and asks the caller to resolve them. The directory reader leaves the
  // target relative and asks for nothing.
  EXPECT_TRUE(f.ResolveRelative);
  EXPECT_EQ(f.Target, "..\\Other\\");
  EXPECT_EQ(f.RelativeBase, "C:\\Base\\");
  TReparseTarget dt = JunctionPointDirTarget(d, "C:\\Base\\Link");
  EXPECT_EQ(dt.Target, "..\\Other\\");
  EXPECT_EQ(dt.LinkType, EWFSLT_RelativeSym);
  EXPECT_FALSE(dt.ResolveRelative);

  // Finishing applies the same rules to a path that is already resolved: a share gets its prefix,
  // in upper case whatever the input, and a lone backslash falls back to the link's own path.
  EXPECT_EQ(FinishJunctionPointTarget("unc\\s\\h\\", "C:\\x"), "\\\\?\\UNC\\s\\h\\");
  EXPECT_EQ(FinishJunctionPointTarget("\\", "C:\\x"), "C:\\x\\");
  EXPECT_EQ(FinishJunctionPointTarget("C:\\Base\\Other\\", "C:\\x"), "C:\\Base\\Other\\");
}

TEST(ReparseData, JunctionDataLayout) {
  std::string absolutised;
  // Stands in for the step that makes a path absolute and records what it was given.
  auto same = [&](const std::string& s) {
    absolutised = s;
    return s;
  };
  std::vector<uint8_t> b;
  ASSERT_EQ(BuildJunctionReparseData("D:\\Data\\", same, b), 0u);
  // "\??\D:\Data": n = 11.
  const std::vector<uint8_t> head = {0x03, 0x00, 0x00, 0xA0, 34, 0, 0, 0, 0, 0, 22, 0, 24, 0, 0, 0};
  // 16 bytes of header and fields, 22 for 11 characters and two NULs of 2 bytes each make 42. The
  // stored length is 42 - 8 = 34, and the empty print name sits at 22 + 2 = 24.
  ASSERT_EQ(b.size(), 42u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 16), head);
  EXPECT_EQ(b[16], '\\');
  EXPECT_EQ(b[17], 0);
  // The eleventh and last character is the final letter of "Data": the trailing backslash is not
  // stored, though the callback below still received it.
  EXPECT_EQ(b[16 + 2 * 10], 'a');
  for (size_t i = 38; i < 42; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(absolutised, "D:\\Data\\");

  TReparseData d = Decode(b);
  EXPECT_EQ(d.SubstituteName, u"\\??\\D:\\Data");
  EXPECT_EQ(d.PrintName, u"");
  EXPECT_EQ(JunctionPointTarget(d, "C:\\j").Target, "D:\\Data\\");
}

TEST(ReparseData, JunctionTargetIsPreparedBeforeAnythingOpens) {
  // Puts the base in front of anything it is given, so a name that comes out without it was not
  // passed through.
  auto underBase = [](const std::string& s) { return "C:\\Base\\" + s; };
  std::vector<uint8_t> b;
  ASSERT_EQ(BuildJunctionReparseData("sub\\", underBase, b), 0u);
  EXPECT_EQ(Decode(b).SubstituteName, u"\\??\\C:\\Base\\sub");
  ASSERT_EQ(BuildJunctionReparseData("\\\\?\\E:\\x", [](const std::string& s) { return s; }, b), 0u);
  EXPECT_EQ(Decode(b).SubstituteName, u"\\??\\E:\\x");
  ASSERT_EQ(BuildJunctionReparseData("\\\\?\\Volume{a-b}\\", underBase, b), 0u);
  EXPECT_EQ(Decode(b).SubstituteName, u"\\??\\Volume{a-b}");

  // An empty name, shares and device paths cannot be junction targets. The buffer still holds the
  // previous good image, so the check for empty shows that a refusal clears it.
  for (const char* bad : {"", "\\\\server\\share", "\\\\?\\UNC\\server\\share", "\\\\?\\GLOBALROOT\\Device\\X\\",
                          "\\\\.\\C:"}) {
    EXPECT_EQ(BuildJunctionReparseData(bad, underBase, b), kErrorInvalidParameter) << bad;
    EXPECT_TRUE(b.empty());
  }
  // A made-absolute name that ends up on a share is refused too.
  EXPECT_EQ(BuildJunctionReparseData("x", [](const std::string&) { return std::string("\\\\s\\h\\x"); }, b),
            kErrorInvalidParameter);
}

TEST(ReparseData, JunctionTargetLengthLimit) {
  auto same = [](const std::string& s) { return s; };
  std::vector<uint8_t> b;
  // "\??\" and "C:\" leave the rest of the limit for the folder name.
  std::string fits = "C:\\" + std::string(kMaxJunctionSubstituteChars - 7, 'a');
  ASSERT_EQ(BuildJunctionReparseData(fits, same, b), 0u);
  // The longest name fills the buffer exactly: 16 + 2 * characters + 4 for the NULs. One more
  // character would need two more bytes.
  EXPECT_EQ(b.size(), kReparseBufferSize);
  EXPECT_EQ(Decode(b).SubstituteName.size(), kMaxJunctionSubstituteChars);
  EXPECT_EQ(BuildJunctionReparseData(fits + "a", same, b), kErrorFilenameExcedRange);
  EXPECT_TRUE(b.empty());
}

TEST(ReparseData, DeleteData) {
  // Only the tag 0xA0000003 is set. The data length has to stay zero, as Windows requires when a
  // reparse point is deleted.
  std::vector<uint8_t> expect(24, 0);
  expect[0] = 0x03;
  expect[3] = 0xA0;
  EXPECT_EQ(DeleteJunctionReparseData(), expect);
}
