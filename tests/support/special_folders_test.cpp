/*
 * Tests how folder codes turn into paths, using a fake system in place of the real shell. The fake
 * hands out callbacks that answer from its flags and log each request, so a test can check the
 * path, the fallback taken and the questions asked. Codes from 0xF000 are the program's own: the
 * first four build on application data, and later ones map to known folder GUIDs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SpecialFolders.h"

namespace {

using SpecialFoldersDetail::GetSpecialFolderFrom;
using SpecialFoldersDetail::KnownFolderGuid;
using SpecialFoldersDetail::TFolderSource;

// A system whose shell knows the local and roaming application-data folders
// and one known folder, and records what it is asked.
struct TFakeSystem {
  std::vector<int> AskedCsidl;
  std::vector<std::string> AskedGuids, Created;
  // HasAppData turns off every FolderLocation answer, not only application data. Exists is the
  // answer for any directory.
  bool HasAppData = true, Is64 = true, Exists = false;

  // The callbacks hold a pointer to this object, so it must outlive the returned source. Because
  // they read the flags when called, a flag changed between calls takes effect.
  TFolderSource Source() {
    TFolderSource s;
    s.FolderLocation = [this](int aCsidl) -> std::string {
      AskedCsidl.push_back(aCsidl);
      if (!HasAppData) return "";
      if (aCsidl == 0x1C) return "C:\\Users\\A\\AppData\\Local";
      // This path ends in a backslash and the Local one does not; the results must end in exactly
      // one either way.
      if (aCsidl == 0x1A) return "C:\\Users\\A\\AppData\\Roaming\\";
      if (aCsidl == 5) return "C:\\Users\\A\\Documents";
      return "";
    };
    s.KnownFolder = [this](const std::string& aGuid) -> std::string {
      AskedGuids.push_back(aGuid);
      return aGuid == "{374DE290-123F-4565-9164-39C4925E467B}" ? "C:\\Users\\A\\Downloads" : "";
    };
    // A drive other than C: shows that the Program Files fallbacks follow the Windows directory
    // instead of a fixed drive.
    s.WindowsDirectory = [] { return std::string("D:\\WinDir"); };
    s.ExeFolder = [] { return std::string("E:\\Prog\\"); };
    s.IsWindows64 = [this] { return Is64; };
    s.DirectoryExists = [this](const std::string&) { return Exists; };
    s.ForceDirectories = [this](const std::string& aDir) { Created.push_back(aDir); };
    return s;
  }
};

TEST(SpecialFolders, OwnApplicationDataCodes) {
  TFakeSystem sys;
  EXPECT_EQ(GetSpecialFolderFrom(0xF000, false, sys.Source()), "C:\\Users\\A\\AppData\\Local\\");
  EXPECT_EQ(GetSpecialFolderFrom(0xF001, false, sys.Source()), "C:\\Users\\A\\AppData\\Local\\Profiles Backup\\");
  EXPECT_EQ(GetSpecialFolderFrom(0xF002, false, sys.Source()), "C:\\Users\\A\\AppData\\Roaming\\");
  EXPECT_EQ(GetSpecialFolderFrom(0xF003, false, sys.Source()), "C:\\Users\\A\\AppData\\Roaming\\Profiles Backup\\");
  EXPECT_EQ(sys.AskedCsidl, (std::vector<int>{0x1C, 0x1C, 0x1A, 0x1A}));

  sys.HasAppData = false;
  // Without application data the program's own folder takes its place, and the subfolder is still
  // appended.
  EXPECT_EQ(GetSpecialFolderFrom(0xF003, false, sys.Source()), "E:\\Prog\\Profiles Backup\\");
  EXPECT_EQ(GetSpecialFolderFrom(0xF000, false, sys.Source()), "E:\\Prog\\");
}

TEST(SpecialFolders, ShellCodesAndFallBacks) {
  TFakeSystem sys;
  EXPECT_EQ(GetSpecialFolderFrom(5, false, sys.Source()), "C:\\Users\\A\\Documents\\");
  sys.HasAppData = false;
  struct Case {
    int Code;
    std::string Expected;
  };
  // With no answer from the shell, only some codes have a fallback. Codes 26 and 28 go to the
  // program folder and 36 to the Windows directory, while 38 and 42 are built on the Windows
  // drive. Code 5 has none and gives an empty string.
  const Case cases[] = {
      {5, ""},
      {26, "E:\\Prog\\"},
      {28, "E:\\Prog\\"},
      {36, "D:\\WinDir\\"},
      {38, "D:\\Program Files\\"},
      {42, "D:\\Program Files (x86)\\"},
      {0xF01A, ""},
      {0xF02E, ""},
      {0xF04B, ""},
      {0x7FFFFFFF, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetSpecialFolderFrom(c.Code, false, sys.Source()), c.Expected) << c.Code;
  // The "(x86)" folder is used only on 64-bit Windows, so code 42 loses the suffix here.
  sys.Is64 = false;
  EXPECT_EQ(GetSpecialFolderFrom(42, false, sys.Source()), "D:\\Program Files\\");
}

TEST(SpecialFolders, KnownFolders) {
  TFakeSystem sys;
  EXPECT_EQ(GetSpecialFolderFrom(0xF00F, false, sys.Source()), "C:\\Users\\A\\Downloads\\");
  // This code has a GUID, but the fake does not know it, so the request is logged and the result
  // is empty.
  EXPECT_EQ(GetSpecialFolderFrom(0xF004, false, sys.Source()), "");
  EXPECT_EQ(GetSpecialFolderFrom(0xF037, false, sys.Source()), "");
  // Unlisted codes ask nothing.
  EXPECT_EQ(sys.AskedGuids, (std::vector<std::string>{"{374DE290-123F-4565-9164-39C4925E467B}",
                                                      "{008CA0B1-55B4-4C56-B8A8-4DE4B299D3BE}"}));
  // Known folder codes must not be passed on to the older numeric lookup.
  EXPECT_TRUE(sys.AskedCsidl.empty());

  EXPECT_EQ(KnownFolderGuid(0xF019), "{A990AE9F-A03B-4E80-94BC-9912D7504104}");
  EXPECT_EQ(KnownFolderGuid(0xF020), "{DE92C1C7-837F-4F69-A3BB-86E631204A23}");
  EXPECT_EQ(KnownFolderGuid(0xF036), "{7E636BFE-DFA9-4D5E-B456-D7B39851D8A9}");
  EXPECT_EQ(KnownFolderGuid(0xF039), "{A52BBA46-E9E1-435F-B3D9-28DAA648C0F6}");
  EXPECT_EQ(KnownFolderGuid(0xF04A), "{4BD8D571-6D19-48D3-BE97-422220080E43}");
  int listed = 0;
  for (int code = 0xF000; code <= 0xF0FF; ++code)
    if (!KnownFolderGuid(code).empty()) ++listed;
  // The range holds 71 codes, 9 of them without a GUID, which leaves 62. Scanning up to 0xF0FF
  // also catches entries added past the end.
  EXPECT_EQ(listed, 0xF04A - 0xF004 + 1 - 9);
  for (int code : {0xF003, 0xF01A, 0xF01F, 0xF02E, 0xF037, 0xF038, 0xF04B}) EXPECT_EQ(KnownFolderGuid(code), "");
}

TEST(SpecialFolders, ForceCreateOnlyWhenMissing) {
  TFakeSystem sys;
  sys.Exists = true;
  GetSpecialFolderFrom(0xF001, true, sys.Source());
  EXPECT_TRUE(sys.Created.empty());
  sys.Exists = false;
  EXPECT_EQ(GetSpecialFolderFrom(0xF001, true, sys.Source()), "C:\\Users\\A\\AppData\\Local\\Profiles Backup\\");
  EXPECT_EQ(sys.Created, (std::vector<std::string>{"C:\\Users\\A\\AppData\\Local\\Profiles Backup\\"}));
  GetSpecialFolderFrom(0xF01A, true, sys.Source());
  // A code that gives no path must not create anything, even when creation is asked for, so the
  // count stays at one.
  EXPECT_EQ(sys.Created.size(), 1u);
}

}  // namespace
