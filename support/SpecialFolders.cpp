/*
 * Maps a folder code to a path by asking a TFolderSource and falling back to a guess when it has
 * no answer. GetSpecialFolderFrom splits the codes into three ranges: application data with an
 * optional backup subfolder, codes passed on as CSIDL values, and codes looked up in the GUID
 * table. An empty string means failure all the way through, so each step tests for it before
 * adding to the path. The system is reached only through the source's functions, which may be left
 * unset.
 */
#include "support/SpecialFolders.h"

#include <algorithm>
#include <iterator>

namespace {

// The CSIDL values that have a fallback of their own in GetSpecialFolderFrom, or stand behind the
// application-data codes below.
constexpr int kCsidlAppData = 0x1A;
constexpr int kCsidlLocalAppData = 0x1C;
constexpr int kCsidlWindows = 36;
constexpr int kCsidlProgramFiles = 38;
constexpr int kCsidlProgramFilesX86 = 42;

// The order of these values matters: GetSpecialFolderFrom tests them as a range and takes those
// below kAppData as local application data.
constexpr int kLocalAppData = 0xF000;
constexpr int kLocalAppDataBackup = 0xF001;
constexpr int kAppData = 0xF002;
constexpr int kAppDataBackup = 0xF003;
constexpr int kFirstKnownFolder = 0xF004;

// One row of the table below. The rows must stay in ascending order of Code, because
// KnownFolderGuid finds them by binary search.
struct TKnownFolder {
  int Code;
  const char* Guid;
};

// Codes 0xF01A-0xF01F, 0xF02E, 0xF037 and 0xF038 have no entry.
constexpr TKnownFolder kKnownFolders[] = {
    {0xF004, "{008CA0B1-55B4-4C56-B8A8-4DE4B299D3BE}"},
    {0xF005, "{724EF170-A42D-4FEF-9F26-B60E846FBA4F}"},
    {0xF006, "{B2C5E279-7ADD-439F-B28C-C41FE1BBF672}"},
    {0xF007, "{7BE16610-1F7F-44AC-BFF0-83E15F2FFCA1}"},
    {0xF008, "{7CFBEFBC-DE1F-45AA-B843-A542AC536CC9}"},
    {0xF009, "{559D40A3-A036-40FA-AF61-84CB430A4D34}"},
    {0xF00A, "{A3918781-E5F2-4890-B3D9-A7E54332328C}"},
    {0xF00B, "{AB5FB87B-7CE2-4F83-915D-550846C9537B}"},
    {0xF00C, "{56784854-C6CB-462B-8169-88E350ACB882}"},
    {0xF00D, "{5CE4A5E9-E4EB-479D-B89F-130C02886155}"},
    {0xF00E, "{7B0DB17D-9CD2-4A93-9733-46CC89022E7C}"},
    {0xF00F, "{374DE290-123F-4565-9164-39C4925E467B}"},
    {0xF010, "{054FAE61-4DD8-4787-80B6-090220C4B700}"},
    {0xF011, "{BCB5256F-79F6-4CEE-B725-DC34E402FD46}"},
    {0xF012, "{1B3EA5DC-B587-4786-B4EF-BD1DC332AEAE}"},
    {0xF013, "{BFB9D5E0-C6A9-404C-B2B2-AE6DB6AF4968}"},
    {0xF014, "{A520A1A4-1780-4FF6-BD18-167343C5AF16}"},
    {0xF015, "{2112AB0A-C86A-4FFE-A368-0DE96E47012E}"},
    {0xF016, "{31C0DD25-9439-4F12-BF41-7FF4EDA38722}"},
    {0xF017, "{2C36C0AA-5812-4B87-BFD0-4CD0DFB19B39}"},
    {0xF018, "{69D2CF90-FC33-4FB7-9A0C-EBB0F0FCB43C}"},
    {0xF019, "{A990AE9F-A03B-4E80-94BC-9912D7504104}"},
    {0xF020, "{DE92C1C7-837F-4F69-A3BB-86E631204A23}"},
    {0xF021, "{DFDF76A2-C82A-4D63-906A-5644AC457385}"},
    {0xF022, "{3D644C9B-1FB8-4F30-9B45-F670235F79C0}"},
    {0xF023, "{DEBF2536-E1A8-4C59-B6A2-414586476AEA}"},
    {0xF024, "{48DAF80B-E6CF-4F4E-B800-0E69D84EE384}"},
    {0xF025, "{E555AB60-153B-4D17-9F04-A5FE99FC15EC}"},
    {0xF026, "{0482AF6C-08F1-4C34-8C90-E17EC98B1E17}"},
    {0xF027, "{52A4F021-7B75-48A9-9F6B-4B87A210BC8F}"},
    {0xF028, "{1A6FDBA2-F42D-4358-A798-B74D745926C5}"},
    {0xF029, "{C870044B-F49E-4126-A9C3-B52A1FF411E8}"},
    {0xF02A, "{AAA8D5A5-F1D6-4259-BAA8-78E7EF60835E}"},
    {0xF02B, "{00BCFC5A-ED94-4E48-96A1-3F6217F21990}"},
    {0xF02C, "{B250C668-F57D-4EE1-A63C-290EE7D1AA1F}"},
    {0xF02D, "{C4900540-2379-4C75-844B-64E6FAF8716B}"},
    {0xF02F, "{859EAD94-2E85-48AD-A71A-0969CB56A6CD}"},
    {0xF030, "{4C5C32FF-BB9D-43B0-B5B4-2D72E54EAAA4}"},
    {0xF031, "{3B193882-D3AD-4EAB-965A-69829D1FB59F}"},
    {0xF032, "{E25B5812-BE88-4BD9-94B0-29233477B6C3}"},
    {0xF033, "{7D1D3A04-DEBB-4115-95CF-2F29DA2920DA}"},
    {0xF034, "{B7BEDE81-DF94-4682-A7D8-57A52620B86F}"},
    {0xF035, "{0D4C3DB6-03A3-462F-A0E6-08924C41B5D4}"},
    {0xF036, "{7E636BFE-DFA9-4D5E-B456-D7B39851D8A9}"},
    {0xF039, "{A52BBA46-E9E1-435F-B3D9-28DAA648C0F6}"},
    {0xF03A, "{767E6811-49CB-4273-87C2-20F355E1085B}"},
    {0xF03B, "{24D89E24-2F19-4534-9DDE-6A6671FBB8FE}"},
    {0xF03C, "{339719B5-8C47-4894-94C2-D8F77ADD44A6}"},
    {0xF03D, "{9E3995AB-1F9C-4F13-B827-48B24B6C7174}"},
    {0xF03E, "{0762D272-C50A-4BB0-A382-697DCD729B80}"},
    {0xF03F, "{5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}"},
    {0xF040, "{BCBD3057-CA5C-4622-B42D-BC56DB0AE516}"},
    {0xF041, "{491E922F-5643-4AF4-A7EB-4E7A138D8174}"},
    {0xF042, "{1777F761-68AD-4D8A-87BD-30B759FA33DD}"},
    {0xF043, "{ED4824AF-DCE4-45A8-81E2-FC7965083634}"},
    {0xF044, "{B6EBFB86-6907-413C-9AF7-4FC2ABF07CC5}"},
    {0xF045, "{2400183A-6185-49FB-A2D8-4A392A602BA3}"},
    {0xF046, "{3214FAB5-9757-4298-BB61-92A9DEAA44FF}"},
    {0xF047, "{FDD39AD0-238F-46AF-ADB4-6C85480369C7}"},
    {0xF048, "{33E28130-4E1E-4676-835A-98395C3BC3BB}"},
    {0xF049, "{18989B1D-99B5-455B-841C-AB7C74E4DDFC}"},
    {0xF04A, "{4BD8D571-6D19-48D3-BE97-422220080E43}"},
};

// Calling an empty std::function throws std::bad_function_call; here an unset one counts as a
// failed answer instead.
std::string Call(const std::function<std::string()>& f) { return f ? f() : std::string(); }

// An empty path stays empty. A backslash added to it would turn a failure into what looks like a
// root folder.
std::string WithDelimiter(std::string s) {
  if (!s.empty() && s.back() != '\\') s += '\\';
  return s;
}

// "C:" of the Windows folder.
std::string WindowsDrive(const SpecialFoldersDetail::TFolderSource& aSource) {
  std::string w = Call(aSource.WindowsDirectory);
  // "C:\Windows" gives "C:". A folder without a drive letter gives an empty string, and the
  // Program Files fallbacks then give up.
  return w.size() >= 2 && w[1] == ':' ? w.substr(0, 2) : std::string();
}

}  // namespace

std::string SpecialFoldersDetail::KnownFolderGuid(int aFolder) {
  auto it = std::lower_bound(std::begin(kKnownFolders), std::end(kKnownFolders), aFolder,
                             [](const TKnownFolder& k, int code) { return k.Code < code; });
  // lower_bound returns the first code not below aFolder, so the match must be confirmed: the
  // missing 0xF01A lands on the row of 0xF020 and gives an empty string.
  return it != std::end(kKnownFolders) && it->Code == aFolder ? std::string(it->Guid) : std::string();
}

std::string SpecialFoldersDetail::GetSpecialFolderFrom(int aFolder, bool aForceCreate, const TFolderSource& aSource) {
  std::string result;
  if (aFolder >= kLocalAppData && aFolder <= kAppDataBackup) {
    // 0xF000 and 0xF001 ask for the local folder, 0xF002 and 0xF003 for the other one.
    int csidl = aFolder < kAppData ? kCsidlLocalAppData : kCsidlAppData;
    if (aSource.FolderLocation) result = aSource.FolderLocation(csidl);
    // The program's own folder stands in before the subfolder is added, so a backup code still
    // gets its "Profiles Backup\" there.
    if (result.empty()) result = Call(aSource.ExeFolder);
    if (aFolder == kLocalAppDataBackup || aFolder == kAppDataBackup) {
      // The delimiter has to be there before the subfolder is appended: "C:\Data" becomes
      // "C:\Data\Profiles Backup\".
      result = WithDelimiter(result);
      // Without any folder there is nothing to put the subfolder in.
      if (!result.empty()) result += "Profiles Backup\\";
    }
  } else if (aFolder < kFirstKnownFolder) {
    // Any code below 0xF000 is passed on unchecked; the source decides whether it knows the value.
    if (aSource.FolderLocation) result = aSource.FolderLocation(aFolder);
  } else {
    std::string guid = KnownFolderGuid(aFolder);
    // A code without a GUID does not reach the source and leaves the result empty.
    if (!guid.empty() && aSource.KnownFolder) result = aSource.KnownFolder(guid);
  }
  // The cases below are all CSIDL values under 0xF000, so a known-folder code that failed stays
  // empty.
  if (result.empty()) {
    switch (aFolder) {
      case kCsidlAppData:
      case kCsidlLocalAppData:
        result = Call(aSource.ExeFolder);
        break;
      case kCsidlWindows:
        result = Call(aSource.WindowsDirectory);
        break;
      // Built from the drive of the Windows folder: "C:\Windows" leads to "C:\Program Files\".
      case kCsidlProgramFiles: {
        std::string drive = WindowsDrive(aSource);
        if (!drive.empty()) result = drive + "\\Program Files\\";
        break;
      }
      case kCsidlProgramFilesX86: {
        std::string drive = WindowsDrive(aSource);
        // An unset IsWindows64 counts as a 32-bit system, which has no separate x86 folder.
        bool is64 = aSource.IsWindows64 && aSource.IsWindows64();
        if (!drive.empty()) result = drive + (is64 ? "\\Program Files (x86)\\" : "\\Program Files\\");
        break;
      }
      default:
        break;
    }
  }
  // The source may answer with or without a trailing delimiter; this makes both the same before
  // the existence check and the return.
  result = WithDelimiter(result);
  // The empty test keeps a failed lookup from creating anything. Without DirectoryExists nothing
  // is created either, as it is not known whether the folder is missing. ForceDirectories returns
  // nothing, so the path comes back whether or not the folder could be made.
  if (aForceCreate && !result.empty() && aSource.DirectoryExists && !aSource.DirectoryExists(result) &&
      aSource.ForceDirectories)
    aSource.ForceDirectories(result);
  return result;
}

// The source is built anew for each call. On POSIX systems its functions are all unset, so the
// result is empty and nothing is created.
std::string GetSpecialFolder(int aFolder, bool aForceCreate) {
  return SpecialFoldersDetail::GetSpecialFolderFrom(aFolder, aForceCreate, SpecialFoldersDetail::SystemFolderSource());
}
