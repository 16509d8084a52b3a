// The engines' way to the support library: long-path names, read-only
// attributes, deletion and temporary files.
#pragma once

#include <memory>
#include <string>

#include "classlib/Classes.h"

// The file that a job created as its output, as its open descriptor told
// (POSIX; on Windows the name is all that counts).
struct TOutputFile {
  bool Created = false;
  bool Regular = false;
  uint64_t Device = 0;
  uint64_t Inode = 0;
};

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
  // does not exist yet. The Windows error code of the folder that could not
  // be made, 0 when none failed.
  static uint32_t ForceFolderOf(const std::string& aFilename);

  // Creates the named output anew (long form, writing denied to others) and
  // tells which file it is in aOutput. When it cannot be created, a
  // read-only attribute removed before it (aWasReadOnly) is put back and the
  // flag cleared, and the failure raised: with the error that stopped the
  // creation of its folder when there was one (aFolderError, from
  // ForceFolderOf), as that is why the file could not be made.
  static std::unique_ptr<TFileStream> CreateOutputFile(const std::string& aFilename, bool& aWasReadOnly,
                                                       TOutputFile& aOutput, uint32_t aFolderError = 0);
  // Deletes the output of a job that did not come out whole. On POSIX only
  // while the name still leads to the very file that the job created: a
  // device, FIFO or socket given as the output is never removed, nor a
  // symbolic link (the file behind it was the output), nor a file that has
  // taken the name since.
  static void DeleteOutput(const std::string& aFilename, const TOutputFile& aOutput);

  // A new, empty temporary file in the system temporary folder, name prefix
  // "tmp", open for reading and writing with writing denied to others; its
  // name in aName. Where an open file can lose its name (POSIX), a file that
  // is used only through this stream (aByStreamOnly) loses it at once, so
  // that it is gone however the process ends; aName is then empty.
  // Raises EOSError with the system's code on failure, its text naming the
  // temporary folder and the system's reason.
  static std::unique_ptr<TFileStream> CreateTempFile(std::string& aName, bool aByStreamOnly = false);

 private:
  static TOutputFile OutputFileOf(TFileStream& aStream);
};
