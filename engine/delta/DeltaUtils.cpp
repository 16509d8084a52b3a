#include "engine/delta/DeltaUtils.h"

#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"
#include "support/WinErrors.h"
#include "support/WindowsFS.h"

void TDeltaUtils::DeleteFileEx(const std::string& aFilename) {
  TWindowsFS::DeleteFileEx(aFilename, TWinFileErrCallback(), false);
}

std::string TDeltaUtils::WideFilename(const std::string& aFilename) { return TFilenameUtils::WideFilename(aFilename); }

std::string TDeltaUtils::WideDirectory(const std::string& aDirectory) {
  return TFilenameUtils::WideDirectory(aDirectory);
}

std::string TDeltaUtils::FolderPart(const std::string& aFilename) { return ExtractFilePath(aFilename); }

bool TDeltaUtils::FolderOfExists(const std::string& aFilename) {
  std::string folder = FolderPart(aFilename);
  return folder.empty() || TWindowsFS::DirectoryExists(folder, TWinFileErrCallback());
}

uint32_t TDeltaUtils::ForceFolderOf(const std::string& aFilename, TOutputFile* aOutput) {
  if (FolderOfExists(aFilename)) return 0;
  return TWindowsFS::ForceDirectories(FolderPart(aFilename), false, TWinFileErrCallback(),
                                      aOutput ? &aOutput->Folders : nullptr);
}

// The attribute is read and written under the same long name: the plain form
// of a name ending in a dot or blank would name another file.
bool TDeltaUtils::RemoveReadOnly(const std::string& aFilename) {
  if (aFilename.empty()) return false;
  uint32_t a = TWindowsFS::GetFileAttr(aFilename, TWinFileErrCallback());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_READONLY) || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  TWindowsFS::SetFileAttr(aFilename, a & ~FILE_ATTRIBUTE_READONLY, TWinFileErrCallback());
  return true;
}

bool TDeltaUtils::AddReadOnly(const std::string& aFilename) {
  if (aFilename.empty()) return false;
  uint32_t a = TWindowsFS::GetFileAttr(aFilename, TWinFileErrCallback());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_READONLY) || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  TWindowsFS::SetFileAttr(aFilename, a | FILE_ATTRIBUTE_READONLY, TWinFileErrCallback());
  return true;
}

std::unique_ptr<TFileStream> TDeltaUtils::CreateOutputFile(const std::string& aFilename, TOutputFile& aOutput,
                                                           uint32_t aFolderError) {
  const std::string wide = WideFilename(aFilename);
  aOutput.ReadOnly = RemoveReadOnly(aFilename);
  try {
    const bool existed = NameLeadsToAFile(wide);
    auto stream = OpenOutputFile(wide);
    aOutput.Created = true;
    aOutput.Existed = existed;
    IdentifyOutput(*stream, aOutput);
    return stream;
  } catch (...) {
    // The existing file was not replaced: give it its attribute back.
    if (aOutput.ReadOnly) AddReadOnly(aFilename);
    aOutput.ReadOnly = false;
    RemoveFolders(aOutput.Folders);
    aOutput.Folders.clear();
    // The file's own error would only say that its folder is missing.
    if (aFolderError != 0) throw EFCreateError(CannotCreateText(wide, WinErrorText(aFolderError)));
    throw;
  }
}

namespace {

bool EmptyThrough(TFileStream& aStream) {
  if (aStream.Handle() == INVALID_HANDLE_VALUE_T) return false;
  try {
    aStream.SetSize(0);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void TDeltaUtils::DeleteOutput(const std::string& aFilename, const TOutputFile& aOutput, TFileStream* aOpen) {
  const bool ours = aOutput.Created && aOutput.Regular;
  bool emptied = false;
  bool settled = false;
  if (aOpen) {
    // The job's own handle reaches the file under every name it has, and
    // needs no right that may be missing now: to write the folder, to
    // delete a file that another program holds, to write a file that was
    // read-only.
    if (ours) emptied = EmptyThrough(*aOpen);
    // The name goes while the handle still holds the file: once it is
    // closed, another writer may take the file by that name, and a removal
    // by name would then take its file away.
    if (emptied) settled = RemoveOutputFile(aFilename, aOutput, true, aOpen);
    // With the job's bytes gone, a file that keeps a name gets its attribute
    // back; where the job's name went, only this handle still reaches it.
    if (aOutput.ReadOnly && (emptied || !ours)) ReadOnlyBackThrough(aOpen->Handle());
    try {
      aOpen->Close();
    } catch (const std::exception&) {
      // Its bytes are not wanted; the handle is gone either way.
    }
  }
  if (ours && !settled) {
    // Not emptied through the job's handle (a failed close took it): one
    // opened by the name before the name goes still reaches the file that
    // another hard link keeps.
    const THandle attributes =
        aOutput.ReadOnly && !emptied ? OpenOutputAttributes(WideFilename(aFilename), aOutput) : INVALID_HANDLE_VALUE_T;
    RemoveOutputFile(aFilename, aOutput, emptied);
    if (attributes != INVALID_HANDLE_VALUE_T) {
      ReadOnlyBackThrough(attributes);
      CloseAttributes(attributes);
    }
  }
  RemoveFolders(aOutput.Folders);
}

bool TDeltaUtils::RemoveOutputFile(const std::string& aFilename, const TOutputFile& aOutput, bool aEmptied,
                                   TFileStream* aHeld) {
  if (!aOutput.Identity.Valid) {
    // A file system that tells no identity leaves only the name to go by.
    if (aHeld) return false;
    DeleteFileEx(aFilename);
    return true;
  }
  const std::string wide = WideFilename(aFilename);
  // A file that has taken the name since, or a link that leads elsewhere
  // now, is someone else's.
  if (!NameLeadsToOutput(wide, aOutput)) return true;
  // The bytes go first: the name may be one that cannot go (a folder the
  // user may not write, a file another program holds), or one of several.
  if (!aEmptied) EmptyNamedOutput(wide, aOutput);
  if (NameIsALink(wide)) {
    // Removing the link would leave the file behind it.
    if (aOutput.Existed) return true;
    if (aHeld) return RemoveWhileHeld(wide, aOutput, *aHeld, true);
    RemoveBehindLink(wide, aOutput);
    return true;
  }
  if (aHeld) return RemoveWhileHeld(wide, aOutput, *aHeld, false);
  DeleteFileEx(aFilename);
  return true;
}

// Last made first, each only while it is empty, so that one that stays
// (another file came into it) keeps the folders above it. The next one made
// need not lie inside the one before ("g1", then "g1/../pre/x"), so one that
// stays does not end the removal.
void TDeltaUtils::RemoveFolders(const std::vector<std::string>& aFolders) {
  for (auto it = aFolders.rbegin(); it != aFolders.rend(); ++it) RemoveEmptyFolder(*it);
}

EOSError TTempFileStream::Failure(const char* aWhat, const std::string& aFolder, uint32_t aCode) {
  return EOSError(aCode, Format("Cannot %s a temporary file in %s: %s", aWhat, aFolder.c_str(),
                                SysErrorMessage(aCode).c_str()));
}

int32_t TTempFileStream::Write(const void* buffer, int32_t count) {
  try {
    return TFileStream::Write(buffer, count);
  } catch (const EOSError& e) {
    throw Failure("write", FFolder, e.ErrorCode);
  }
}
