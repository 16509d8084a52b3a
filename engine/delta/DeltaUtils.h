// The engines' way to the support library: long-path names, read-only
// attributes, deletion and temporary files.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classlib/Classes.h"
#include "support/FileIdentity.h"

// The output that a job created by name, as it was found when it was
// created: what its removal needs to leave no byte of the job under any name
// and no folder that the job made for it.
struct TOutputFile {
  bool Created = false;
  // A file of its own: no device, FIFO or socket.
  bool Regular = false;
  // The file's identity, where it could be read (POSIX: device and inode;
  // Windows: volume serial number and file index).
  TFileIdentity Identity;
  // The name led to a file before the job (behind a symbolic link: the
  // link's target); else the job made it.
  bool Existed = false;
  // The file was read-only and was made writable for the job: the
  // attribute goes back once the job's result stands, and on a file that
  // stays after a failed job once the job's bytes are gone from it (behind
  // a link, under another hard link, a name that could not go).
  bool ReadOnly = false;
  // The folders that the job made for it, in the order made.
  std::vector<std::string> Folders;
};

// A file of TDeltaUtils::CreateTempFile. Its failed write names the
// temporary folder, as a failed creation does, whatever stage writes the
// file: a full temporary folder must not be taken for a bad input file.
class TTempFileStream : public TFileStream {
 public:
  // aFolder: the temporary folder as the failure names it.
  TTempFileStream(THandle aHandle, const std::string& aFileName, std::string aFolder)
      : TFileStream(aHandle, aFileName), FFolder(std::move(aFolder)) {}
  // Raises EOSError with the system's code and the text
  // Cannot write a temporary file in FOLDER: REASON.
  int32_t Write(const void* buffer, int32_t count) override;
  // The failure of a temporary file in aFolder: aWhat is "create" or "write".
  static EOSError Failure(const char* aWhat, const std::string& aFolder, uint32_t aCode);

 private:
  std::string FFolder;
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
  // does not exist yet; the folders made go to aOutput, when given, for
  // DeleteOutput. The Windows error code of the folder that could not be
  // made, 0 when none failed.
  static uint32_t ForceFolderOf(const std::string& aFilename, TOutputFile* aOutput = nullptr);

  // Creates the named output anew (long form, writing denied to others) and
  // tells in aOutput which file it is; a read-only attribute found on an
  // existing file is cleared first (aOutput.ReadOnly). When it cannot be
  // created, that attribute is put back, the folders that ForceFolderOf made
  // for it are removed, and the failure raised: with the error that stopped
  // the creation of its folder when there was one (aFolderError, from
  // ForceFolderOf), as that is why the file could not be made.
  static std::unique_ptr<TFileStream> CreateOutputFile(const std::string& aFilename, TOutputFile& aOutput,
                                                       uint32_t aFolderError = 0);
  // Takes away the output of a job that did not come out whole, so that no
  // name leads to bytes that the job wrote, whether or not its name can go,
  // then the folders made for it, deepest first, while they are empty. The
  // job's own stream of the output (aOpen), when it is still open, empties
  // the file, and the name goes before that stream is closed: while the job
  // still holds the file (its lock, or its share mode), no other writer can
  // have taken the name, and one that comes after the close makes a file of
  // its own. Where the system refuses that removal, the name goes after the
  // close. Only while the name still leads to the very file that the job
  // created: a device, FIFO or socket given as the output, and a file that
  // has taken the name since, are left alone. The file is emptied before
  // its name goes; a symbolic link stays, and the file behind it is removed
  // where the job made it. Whatever stays with a name and was read-only
  // (aOutput.ReadOnly) gets that attribute back, once it is emptied.
  static void DeleteOutput(const std::string& aFilename, const TOutputFile& aOutput, TFileStream* aOpen = nullptr);

  // A new, empty temporary file in the system temporary folder, name prefix
  // "tmp", open for reading and writing with writing denied to others; its
  // name in aName. Where an open file can lose its name (POSIX), a file that
  // is used only through this stream (aByStreamOnly) loses it at once, so
  // that it is gone however the process ends; aName is then empty.
  // Raises EOSError with the system's code on failure, its text naming the
  // temporary folder and the system's reason; so do the stream's writes.
  static std::unique_ptr<TFileStream> CreateTempFile(std::string& aName, bool aByStreamOnly = false);

 private:
  // Before the output is created: whether the name leads to a file already
  // (behind a link too).
  static bool NameLeadsToAFile(const std::string& aWideName);
  // Creates the output (the long form of its name) for CreateOutputFile.
  static std::unique_ptr<TFileStream> OpenOutputFile(const std::string& aWideName);
  // After: which file the open stream is.
  static void IdentifyOutput(TFileStream& aStream, TOutputFile& aOutput);
  // The file behind the name, when it is still the job's output; aEmptied:
  // its bytes are gone already. With aHeld, the job's open stream of it,
  // the name goes through RemoveWhileHeld; false when the system refused
  // that (the caller then comes again without aHeld, once it is closed).
  static bool RemoveOutputFile(const std::string& aFilename, const TOutputFile& aOutput, bool aEmptied,
                               TFileStream* aHeld = nullptr);
  // The calls of each system that RemoveOutputFile is made of, on the long
  // form of the name. Whether the name (links followed) leads to the output.
  static bool NameLeadsToOutput(const std::string& aWideName, const TOutputFile& aOutput);
  // Whether the name's own entry is a symbolic link.
  static bool NameIsALink(const std::string& aWideName);
  // Opens the file behind the name for writing and empties it when the open
  // handle is the output; true when it was emptied.
  static bool EmptyNamedOutput(const std::string& aWideName, const TOutputFile& aOutput);
  // Removes the file that a link leads to (the link stays) when it is still
  // the output; false when it stays.
  static bool RemoveBehindLink(const std::string& aWideName, const TOutputFile& aOutput);
  // Removes the name, or with aBehindLink the file that the link leads to,
  // while aHeld, the job's stream of the output, is still open; false when
  // it stays.
  static bool RemoveWhileHeld(const std::string& aWideName, const TOutputFile& aOutput, TFileStream& aHeld,
                              bool aBehindLink);
  // Puts the read-only attribute back on the file of an open handle when
  // that file still has a name; one whose last name went needs nothing.
  static void ReadOnlyBackThrough(THandle aHandle);
  // A handle for the attributes alone of the file behind the name, when it
  // is the output (else INVALID_HANDLE_VALUE_T), for CloseAttributes.
  static THandle OpenOutputAttributes(const std::string& aWideName, const TOutputFile& aOutput);
  static void CloseAttributes(THandle aHandle);
  // Removes one folder when it is empty; false when it stays.
  static bool RemoveEmptyFolder(const std::string& aFolder);
  static void RemoveFolders(const std::vector<std::string>& aFolders);
};
