// File names: the long-path forms that every file-system call of the system
// goes through, the tests of name kinds they rest on, and name comparison.
// Names are UTF-8; rules counted in UTF-16 code units convert inside.
#pragma once

#include <cstdint>
#include <string>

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
};
