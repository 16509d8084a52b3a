// The engines' way to the support library: long-path names, read-only
// attributes, deletion and temporary files.
#pragma once

#include <memory>
#include <string>

#include "classlib/Classes.h"

class TDeltaUtils {
 public:
  TDeltaUtils() = delete;

  // Deletes the file (read-only attribute cleared first when needed); the
  // outcome is not reported.
  static void DeleteFileEx(const std::string& aFilename);
  static std::string WideFilename(const std::string& aFilename);
  // Long-path form of a folder name with a trailing delimiter.
  static std::string WideDirectory(const std::string& aDirectory);
  // True when the file was read-only and the attribute was cleared (asked).
  static bool RemoveReadOnly(const std::string& aFilename);
  // True when the file was writable and the attribute was set (asked).
  static bool AddReadOnly(const std::string& aFilename);

  // The folder part of a name: everything up to and including its last
  // delimiter; empty when there is none.
  static std::string FolderPart(const std::string& aFilename);
  // True when the name has no folder part or its folder exists.
  static bool FolderOfExists(const std::string& aFilename);
  // Creates the folder of a file name, with all missing parents, when it
  // does not exist yet.
  static void ForceFolderOf(const std::string& aFilename);

  // Creates the named output anew (long form, writing denied to others).
  // When it cannot be created, a read-only attribute removed before it
  // (aWasReadOnly) is put back and the flag cleared, and the failure raised.
  static std::unique_ptr<TFileStream> CreateOutputFile(const std::string& aFilename, bool& aWasReadOnly);

  // A new, empty temporary file in the system temporary folder, name prefix
  // "tmp", open for reading and writing with writing denied to others.
  // Raises EOSError with the system's text on failure.
  static std::unique_ptr<TFileStream> CreateTempFile(std::string& aName);
};
