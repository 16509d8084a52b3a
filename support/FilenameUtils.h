// File names: the long-path forms that every file-system call of the system
// goes through, the tests of name kinds they rest on, and name comparison.
// Names are UTF-8; rules counted in UTF-16 code units convert inside.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TStream;

// The kind of an FTP address.
enum TFTPType : uint8_t { EFTPT_Unknown = 0, EFTPT_FTP = 1, EFTPT_FTPS = 2, EFTPT_SFTP = 3 };

// A sorted list of texts, ordered and searched case-sensitively (by code
// point); adding a text that is already present changes nothing.
class TExtensionList {
 public:
  // False when the text was already present.
  bool Add(const std::string& aText);
  bool Contains(const std::string& aText) const;
  size_t Count() const { return FItems.size(); }
  const std::set<std::string>& Items() const { return FItems; }
  // The entries joined by commas; one holding a blank, a control character,
  // a comma or a double quote is quoted, with its quotes doubled.
  std::string CommaText() const;

 private:
  std::set<std::string> FItems;
};

// The banned extensions (upper case, no dot): built by the unit's start-up,
// freed by its shut-down; absent when its creation failed.
extern std::unique_ptr<TExtensionList> GBlockedExt;

class TFilenameUtils {
 public:
  TFilenameUtils() = delete;

  // The name under which the platform is handed a file. On Windows the
  // "\\?\" form, with relative names, forward slashes and "." / ".."
  // components resolved first (Windows does not parse what follows "\\?\"),
  // and a device name alone (BareDeviceName) as "\\.\NAME"; elsewhere the
  // name itself.
  static std::string WideFilename(const std::string& aFilename);
  // The pure text rule of the "\\?\" form: prefix only, nothing resolved.
  static std::string LongPathForm(const std::string& aFilename);
  static std::string UnWideFilename(const std::string& aFilename, bool aSafe);
  // The same with a trailing path delimiter; an empty name gives a lone one.
  static std::string WideDirectory(const std::string& aDirectory);
  static std::string UnWideDirectory(const std::string& aDirectory, bool aSafe);

  static bool IsPipe(const std::string& aFilename);
  static bool IsNetworkShare(const std::string& aFolder);
  static bool IsDevicePath(const std::string& aFilename);
  static bool IsVSSPath(const std::string& aFilename);
  static bool IsReallyVSSPath(const std::string& aFilename);
  static bool IsVolumeGUID(const std::string& aFilename);

  // Equal names the way the file system compares them; with aMaxLen not 0
  // both names are cut to at most that many UTF-16 code units first.
  static bool SameFilename(const std::string& Filename1, const std::string& Filename2, uint32_t MaxLen,
                           bool CaseSensitive);
  static bool SameFilename(const std::string& Filename1, const std::string& Filename2, bool CaseSensitive);
  // Order of two names as the file system compares them; with MaxLen not 0
  // both are cut to at most that many UTF-16 code units first.
  static int32_t CompareFilename(const std::string& Filename1, const std::string& Filename2, bool CaseSensitive,
                                 uint32_t MaxLen = 0);
  // The same on two UTF-16 buffers whose lengths are given in bytes.
  static int32_t CompareFilename(const char16_t* Filename1, const char16_t* Filename2, int32_t Len1Bytes,
                                 int32_t Len2Bytes, bool CaseSensitive);
  // S begins with StartText (an empty StartText matches only an empty S).
  static bool StartsFilename(const std::string& S, const std::string& StartText, bool aCaseSensitive);
  // The file system's 32-bit hash of the name; 0 when it cannot be made.
  static uint64_t HashFilename(const std::string& aStr, bool aCaseSensitive);
  static std::string CasePriority(const std::string& aKeepCaseFilename, const std::string& aFilename);

  // Unix names to names Windows accepts and back; aSlashes: the name is one
  // component whose slashes are characters of it.
  static std::string UNIXToDOS(const std::string& aFilename, bool aSlashes);
  static std::string DOSToUNIX(const std::string& aFilename, bool aSlashes);
  static std::string IMAPFolderToDos(const std::string& aFolder);
  static bool IsWSL(const std::string& aFilename);
  // aValidChar U+0000 drops the invalid characters.
  static std::string MakeValidFilename(const std::string& aFilename, char16_t aValidChar, bool aStrict);
  static bool IsValidFilename(const std::string& aFilename, bool aBlankValid);
  static std::string DiskSerialNumber(uint32_t SerialNumber);

  // Delimiters, roots and components of Windows names (backslash-separated).
  static std::string WrapDirectory(const std::string& aDirectory);
  static std::string UnWrapDirectory(const std::string& aDirectory);
  static std::string IncludeLeadingPathDelimiter(const std::string& aFilename);
  static std::string ExcludeLeadingPathDelimiter(const std::string& aFilename);
  static std::string ExcludeTrailingPathDelimiter(const std::string& aFilename);
  static std::string IncludeTrailingForwardSlash(const std::string& aFilename);
  static bool HasTrailingSlash(const std::string& aFilename);
  static std::string DosPathToUnixPath(const std::string& aFilename);
  static std::string UnixPathToDosPath(const std::string& aFilename);
  static std::string RemoveDoubleBackslashes(const std::string& aFilename, bool aNotUNC);
  static std::string RemoveDoubleForwardSlashes(const std::string& aFilename);
  static std::string ExtractDrive(const std::string& aFilename);
  static std::string RemoveDrive(const std::string& aFilename);
  static std::string RemoveVolumeGUID(const std::string& aFilename, std::string& aVolumeGUID);
  static std::string ChangeFilenameDrive(const std::string& aNewDrive, const std::string& aFilename);
  static std::string ExtractUNCServer(const std::string& aFolder);
  static bool IsDrive(const std::string& aFilename);
  static bool IsDriveLetter(char16_t aChar);
  static bool IsUsingDriveLetter(const std::string& aFilename);
  static std::string ExtractParentDirectory(const std::string& aDirectory);
  static std::string ExtractParentDirectory(const std::string& aDirectory, int32_t Level);
  static std::string ExtractChildDirectory(const std::string& aDirectory);
  static std::string ExtractFilenameEx(const std::string& aFilename);
  static std::string ChangeFilename(const std::string& aFilename, const std::string& aNewFilename);
  static int32_t DirectoryCount(const std::string& aDirectory);
  static bool IsFolder(const std::string& aFilename);
  static bool IsSubFolder(const std::string& aParent, const std::string& aChild);
  static bool FolderNamesAreSpaces(const std::string& aFolder);
  static std::string RemoveBaseFolder(const std::string& aBaseDir, const std::string& aFilename);

#if defined(_WIN32)
  // Asking the shell: Explorer's order of names, and relative and absolute
  // forms (empty when the shell finds none).
  static int32_t CompareFilenameVisual(const std::string& aFilename1, const std::string& aFilename2);
  static std::string AbsoluteToRelative(const std::string& AbsPath, const std::string& BasePath);
  static std::string RelativeToAbsolute(const std::string& RelPath, const std::string& BasePath);
  // The name in the form found on disk, component by component (short
  // names become long, letter case as stored); a last component that does
  // not exist stays as written. Empty for network names and when a folder
  // on the way cannot be resolved. (windows.h defines GetLongPathName as a
  // macro; the inline forwarder works under either spelling.)
  static std::string LongPathNameOnDisk(const std::string& aPathName);
  static std::string GetLongPathName(const std::string& aPathName) { return LongPathNameOnDisk(aPathName); }
#endif

  // Addresses. Schemes are recognised at the start of the trimmed address,
  // without regard to case. aStrippedURL is the host (and port) of an HTTP
  // or HTTPS address.
  static bool ParseHTTPUrl(const std::string& aURL, bool& aHTTPS, std::string& aStrippedURL);
  static std::string StripHTTPFromUrl(const std::string& aURL);
  static bool ParseFTPUrl(const std::string& aURL, TFTPType& aType, std::string& aUsername, std::string& aPassword,
                          std::string& aHostname, std::string& aPath, int32_t& aPort);

  // Adds the lines of a text file to GBlockedExt; empty, or the message of
  // the error that stopped the loading. A missing file changes nothing.
  static std::string LoadBannedExtensions(const std::string& aFilename);
  // GBlockedExt as one comma-separated text, or "None" when it is absent.
  static std::string BannedExtensions();
  // Three characters from A-Z and 0-9 that are no entry of GBlockedExt
  // (empty only when the list holds every such combination).
  static std::string RandomExtension();

  // True when the read-only attribute was cleared / set by this call; every
  // failure gives false.
  static bool RemoveReadOnly(const std::string& aFilename);
  static bool AddReadOnly(const std::string& aFilename);
};

// Start-up (builds GBlockedExt, reporting a failure through ReportInitError)
// and shut-down (frees it); further calls only count.
void FilenameUtils_Init();
void FilenameUtils_Done();

namespace FilenameUtilsDetail {

// The start-up's building of GBlockedExt. aFault runs before the list is
// created (step -1) and before each built-in entry is added (steps 0 to 45);
// an Exception it raises is caught and passed to aReport with the place.
using TBuildFault = std::function<void(int aStep)>;
using TInitReport = std::function<void(const std::string& aWhere, const std::string& aMessage)>;
void BuildBlockedExt(const TBuildFault& aFault, const TInitReport& aReport);

// The loading of an open text file (nullptr: nothing); as LoadBannedExtensions.
std::string LoadBannedExtensionsFrom(TStream* aStream);

// RandomExtension with its numbers drawn by aDraw(n), each from 0 to n - 1.
std::string RandomExtensionWith(const std::function<uint32_t(uint32_t aRange)>& aDraw);

// The case fold of name comparisons where Windows does not do it, and the
// file system's default name hash built on it.
char16_t UpcaseUnit(char16_t c);
uint32_t HashUnits(std::u16string_view aName, bool aCaseSensitive);
// Order of two counted names by code unit (upper-cased when aCaseSensitive
// is false), then by length.
int32_t CompareUnits(std::u16string_view a, std::u16string_view b, bool aCaseSensitive);

// The device that a name made of nothing but a device name leads to on
// Windows: NUL, CON, AUX, PRN, COM1 to COM9, LPT1 to LPT9, CONIN$ or CONOUT$
// in any case, with nothing after it but colons, dots and blanks (which are
// dropped: "nul." gives "nul"). Empty for every other name, among them one
// with a folder or drive part ("dir\NUL") or an extension ("nul.ztc").
std::string BareDeviceName(const std::string& aFilename);

// Platform parts: bytes in the system's ANSI code page as UTF-8, and whether
// a name is an existing file once links are followed.
std::string AnsiToUtf8(const std::string& aText);
bool FileExistsFollowingLinks(const std::string& aFilename);

}  // namespace FilenameUtilsDetail
