/*
 * Checks the list of banned extensions: its order and text form, the counted start-up and
 * shut-down, and loading more entries from a file or stream. The list hangs on the global
 * GBlockedExt, and while that is null its text reads "None". The fixture clears the pointer around
 * each test but not the start-up count, so a test that calls FilenameUtils_Init has to match it
 * with FilenameUtils_Done. Failures are provoked through a step callback while the list is built
 * and through a trickling stream while it is loaded.
 */
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "NamesFixture.h"
#include "classlib/Classes.h"
#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"

namespace {

using Reports = std::vector<std::pair<std::string, std::string>>;

// The returned callback holds aReports by reference, so the vector must outlive it.
FilenameUtilsDetail::TInitReport Collect(Reports& aReports) {
  return [&aReports](const std::string& aWhere, const std::string& aMessage) {
    aReports.emplace_back(aWhere, aMessage);
  };
}

// Hands out its data a few bytes at a time and can fail after it.
class TTrickleStream : public TStream {
 public:
  // aStep caps the bytes of one read. With aFailAtEnd the read after the last byte raises instead
  // of returning 0, so all data is handed out before the error.
  TTrickleStream(std::string aData, int32_t aStep, bool aFailAtEnd)
      : FData(std::move(aData)), FStep(aStep), FFailAtEnd(aFailAtEnd) {}
  int32_t Read(void* buffer, int32_t count) override {
    if (FPos >= FData.size()) {
      if (FFailAtEnd) throw EReadError(SReadError);
      return 0;
    }
    // The smallest of the request, the step and the rest decides: six bytes with a step of 4 come
    // out as 4 and then 2, if the caller asks for enough.
    size_t n = std::min<size_t>({static_cast<size_t>(count), static_cast<size_t>(FStep), FData.size() - FPos});
    FData.copy(static_cast<char*>(buffer), n, FPos);
    FPos += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return static_cast<int64_t>(FPos); }

 private:
  std::string FData;
  int32_t FStep;
  bool FFailAtEnd;
  size_t FPos = 0;
};

std::string Utf16(const std::u16string& aText, bool aBigEndian) {
  std::string r = aBigEndian ? "\xFE\xFF" : "\xFF\xFE";
  // Works by UTF-16 unit, so a character above U+FFFF arrives as its two surrogates. U+00E4
  // becomes E4 00, or 00 E4 when big-endian.
  for (char16_t c : aText) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    r += aBigEndian ? hi : lo;
    r += aBigEndian ? lo : hi;
  }
  return r;
}

}  // namespace

TEST(ExtensionList, SortedCaseSensitiveWithoutDuplicates) {
  TExtensionList list;
  EXPECT_TRUE(list.Add("VBS"));
  EXPECT_TRUE(list.Add("ADE"));
  EXPECT_TRUE(list.Add("exe"));
  EXPECT_TRUE(list.Add("EXE"));
  EXPECT_FALSE(list.Add("ADE"));
  EXPECT_TRUE(list.Add("7Z"));
  // Byte order puts digits before capitals and capitals before small letters, so EXE and exe are
  // two entries that stand apart.
  EXPECT_EQ(std::vector<std::string>(list.Items().begin(), list.Items().end()),
            (std::vector<std::string>{"7Z", "ADE", "EXE", "VBS", "exe"}));
  EXPECT_TRUE(list.Contains("exe"));
  EXPECT_FALSE(list.Contains("Exe"));
}

TEST(ExtensionList, CommaTextQuotesWhatNeedsIt) {
  TExtensionList list;
  for (const char* e : {"A B", "X,Y", "Q\"Z", "TAB\t", "PLAIN.EXT"}) list.Add(e);
  // A space, comma, quote or tab puts the entry in quotes, and a quote inside is doubled; a dot
  // needs none. Sorting goes by the bare entry, not by its quoted form.
  EXPECT_EQ(list.CommaText(), "\"A B\",PLAIN.EXT,\"Q\"\"Z\",\"TAB\t\",\"X,Y\"");
  EXPECT_EQ(TExtensionList().CommaText(), "");
}

TEST_F(BannedListTest, StartUpBuildsTheBuiltInListAndShutDownFreesIt) {
  EXPECT_EQ(TFilenameUtils::BannedExtensions(), "None");
  FilenameUtils_Init();
  ASSERT_TRUE(GBlockedExt);
  EXPECT_EQ(GBlockedExt->Count(), 46u);
  EXPECT_EQ(TFilenameUtils::BannedExtensions(), kBuiltInText);
  // Counted: only the last shut-down frees the list.
  FilenameUtils_Init();
  FilenameUtils_Done();
  EXPECT_EQ(TFilenameUtils::BannedExtensions(), kBuiltInText);
  FilenameUtils_Done();
  EXPECT_FALSE(GBlockedExt);
  EXPECT_EQ(TFilenameUtils::BannedExtensions(), "None");
  // A shut-down too many changes nothing.
  FilenameUtils_Done();
  EXPECT_EQ(TFilenameUtils::BannedExtensions(), "None");
}

TEST_F(BannedListTest, FailedCreationIsReportedAndLeavesNoList) {
  Reports reports;
  // The callback is called with -1 for the creation of the list, so throwing there means that no
  // entry is ever added.
  FilenameUtilsDetail::BuildBlockedExt(
      [](int aStep) {
        if (aStep == -1) throw Exception("Out of handles");
      },
      Collect(reports));
  EXPECT_EQ(reports, (Reports{{"GBlockedExt", "Out of handles"}}));
  EXPECT_FALSE(GBlockedExt);
  EXPECT_EQ(TFilenameUtils::BannedExtensions(), "None");
}

TEST_F(BannedListTest, FailureHalfwayKeepsWhatWasAdded) {
  Reports reports;
  FilenameUtilsDetail::BuildBlockedExt(
      [](int aStep) {
        if (aStep == 3) throw EOSError(5, "Access is denied");
      },
      Collect(reports));
  EXPECT_EQ(reports, (Reports{{"GBlockedExt", "Access is denied"}}));
  // Step numbers count from 0 and come before the entry is added, so a throw at step 3 leaves the
  // entries of steps 0, 1 and 2.
  EXPECT_EQ(TFilenameUtils::BannedExtensions(), "ADE,ADP,BAS");
}

TEST_F(BannedListTest, OtherRaisedObjectsAreNotCaught) {
  Reports reports;
  // std::runtime_error does not derive from the class library's Exception, so it passes through to
  // the caller and no report is made.
  EXPECT_THROW(FilenameUtilsDetail::BuildBlockedExt(
                   [](int aStep) {
                     if (aStep == 0) throw std::runtime_error("foreign");
                   },
                   Collect(reports)),
               std::runtime_error);
  EXPECT_TRUE(reports.empty());
}

TEST_F(BannedListTest, LoadAddsUpperCasedTrimmedLines) {
  TempFolder dir;
  FilenameUtils_Init();
  // CR LF, a lone CR and a lone LF each end a line, and the last line needs no end. Of the five
  // names exe is already listed as EXE, which leaves four new ones.
  std::string file = dir.MakeFile("ext.txt", "exe\r\n  txt  \r\n\r\n\tTar.gz\rjs\nlast");
  EXPECT_EQ(TFilenameUtils::LoadBannedExtensions(file), "");
  EXPECT_EQ(GBlockedExt->Count(), 46u + 4u);
  for (const char* e : {"TXT", "TAR.GZ", "JS", "LAST"}) EXPECT_TRUE(GBlockedExt->Contains(e)) << e;
  EXPECT_FALSE(GBlockedExt->Contains(""));
  FilenameUtils_Done();
}

TEST_F(BannedListTest, LoadCreatesAnAbsentListOnlyForEntries) {
  TempFolder dir;
  EXPECT_EQ(TFilenameUtils::LoadBannedExtensions(dir.MakeFile("blank.txt", "\r\n  \r\n")), "");
  EXPECT_FALSE(GBlockedExt);
  // No start-up came before, so the list is made for this first entry and holds nothing else.
  EXPECT_EQ(TFilenameUtils::LoadBannedExtensions(dir.MakeFile("one.txt", "doc\n")), "");
  EXPECT_EQ(TFilenameUtils::BannedExtensions(), "DOC");
}

TEST_F(BannedListTest, LoadOfNoFileChangesNothing) {
  TempFolder dir;
  std::filesystem::create_directories(dir.Root / "sub");
  // A missing file, a missing folder, a folder in place of a file and an empty name all count as
  // nothing to load, not as errors.
  for (const std::string& name : {dir.Name("missing.txt"), dir.Name("nofolder/x.txt"), dir.Name("sub"),
                                  std::string()}) {
    EXPECT_EQ(TFilenameUtils::LoadBannedExtensions(name), "") << name;
    EXPECT_FALSE(GBlockedExt) << name;
  }
}

TEST_F(BannedListTest, ByteOrderMarkDecidesTheEncoding) {
  const std::u16string lines = u"doc\r\nx\u00e4\r\n\U0001F600\n";
  // x is upper-cased, but U+00E4 keeps its small form.
  const std::string utf8Names[] = {"DOC", "X\xC3\xA4", "\xF0\x9F\x98\x80"};
  // The literal is split after the mark because d is a hex digit and would otherwise be read as
  // part of the escape \xBF.
  const std::string files[] = {"\xEF\xBB\xBF" "doc\r\nx\xC3\xA4\r\n\xF0\x9F\x98\x80\n", Utf16(lines, false),
                               Utf16(lines, true)};
  for (const std::string& data : files) {
    // One byte per read: marks and code units split across reads.
    for (int32_t step : {1, 3, 65536}) {
      GBlockedExt.reset();
      TTrickleStream stream(data, step, false);
      EXPECT_EQ(FilenameUtilsDetail::LoadBannedExtensionsFrom(&stream), "");
      ASSERT_TRUE(GBlockedExt);
      EXPECT_EQ(GBlockedExt->Count(), 3u) << "step " << step;
      for (const std::string& n : utf8Names) EXPECT_TRUE(GBlockedExt->Contains(n)) << n << " step " << step;
    }
  }
}

TEST_F(BannedListTest, FilesTooShortForAMark) {
  // A mark alone gives no entry, and neither does a single byte after a UTF-16 mark, being half a
  // unit. The data is passed as a C string, so a case cannot contain a zero byte.
  const std::pair<const char*, const char*> cases[] = {
      {"a", "A"}, {"ab", "AB"}, {"ab\n", "AB"}, {"\xFF\xFE", "None"}, {"\xEF\xBB\xBF", "None"}, {"\xFF\xFE" "a", "None"},
  };
  for (const auto& [data, listed] : cases) {
    GBlockedExt.reset();
    TTrickleStream stream(data, 1, false);
    EXPECT_EQ(FilenameUtilsDetail::LoadBannedExtensionsFrom(&stream), "");
    EXPECT_EQ(TFilenameUtils::BannedExtensions(), listed) << data;
  }
}

TEST_F(BannedListTest, ReadErrorGivesItsMessageAndKeepsEarlierLines) {
  TTrickleStream stream("abc\nde", 4, true);
  // The error comes after all six bytes were handed out. The first line was complete and stays,
  // while "de" had no line end yet and is dropped.
  EXPECT_EQ(FilenameUtilsDetail::LoadBannedExtensionsFrom(&stream), "Stream read error");
  EXPECT_EQ(TFilenameUtils::BannedExtensions(), "ABC");
  EXPECT_EQ(FilenameUtilsDetail::LoadBannedExtensionsFrom(nullptr), "");
}
