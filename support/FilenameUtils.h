// File names: the long-path forms that every file-system call of the system
// goes through, the tests of name kinds they rest on, and name comparison.
// Names are UTF-8; rules counted in UTF-16 code units convert inside.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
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
  // components resolved first (Windows does not parse what follows "\\?\");
  // elsewhere the name itself.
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

// Platform parts: bytes in the system's ANSI code page as UTF-8, and whether
// a name is an existing file once links are followed.
std::string AnsiToUtf8(const std::string& aText);
bool FileExistsFollowingLinks(const std::string& aFilename);

}  // namespace FilenameUtilsDetail
