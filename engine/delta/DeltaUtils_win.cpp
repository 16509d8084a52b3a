#include <windows.h>

#include <algorithm>
#include <vector>

#include "classlib/WinText.h"
#include "engine/delta/DeltaUtils.h"

// Windows keeps the name of an open file: the caller deletes it by name.
std::unique_ptr<TFileStream> TDeltaUtils::CreateTempFile(std::string& aName, bool /*aByStreamOnly*/) {
  std::vector<wchar_t> path(MAX_PATH + 1);
  DWORD n = ::GetTempPathW(static_cast<DWORD>(path.size()), path.data());
  if (n > path.size()) {
    path.resize(n + 1);
    n = ::GetTempPathW(static_cast<DWORD>(path.size()), path.data());
  }
  if (n == 0 || n > path.size()) RaiseLastOSError();
  const std::string given = FromWide(std::wstring(path.data(), n));
  // Named, or the failure would be taken for one of the job's own files.
  std::string shown = given;
  if (shown.size() > 3 && shown.back() == '\\') shown.pop_back();
  auto fail = [&shown](DWORD aErr) { throw TTempFileStream::Failure("create", shown, aErr); };
  std::wstring folder = ToWide(WideDirectory(given));
  // The name buffer must hold at least MAX_PATH characters.
  std::vector<wchar_t> name(std::max<size_t>(MAX_PATH + 1, folder.size() + 64));
  // GetTempFileNameW creates the file empty; it is then opened with writing
  // denied to others.
  if (::GetTempFileNameW(folder.c_str(), L"tmp", 0, name.data()) == 0) fail(::GetLastError());
  aName = FromWide(name.data());
  HANDLE h = ::CreateFileW(name.data(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    ::DeleteFileW(name.data());
    aName.clear();
    fail(err);
  }
  return std::make_unique<TTempFileStream>(reinterpret_cast<THandle>(h), aName, shown);
}

namespace {

// mingw-w64 declares this class only for a _WIN32_WINNT beyond any real
// one; its number is the system's.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

bool IsTheOutput(const TFileIdentity& aFound, const TOutputFile& aOutput) {
  return aFound.Regular && SameFileNumber(aFound, aOutput.Identity);
}

// An open for attributes alone is refused by no sharing mode.
HANDLE OpenExisting(const std::wstring& aName, DWORD aAccess, DWORD aFlags) {
  return ::CreateFileW(aName.c_str(), aAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, aFlags, nullptr);
}

// Opened with aAccess: whether the handle is the output; it stays open in
// aHandle for the caller to use and close.
bool OpenTheOutput(const std::wstring& aName, DWORD aAccess, const TOutputFile& aOutput, HANDLE& aHandle) {
  aHandle = OpenExisting(aName, aAccess, 0);
  if (aHandle == INVALID_HANDLE_VALUE) return false;
  return IsTheOutput(HandleIdentity(reinterpret_cast<THandle>(aHandle), &aOutput.Identity), aOutput);
}

}  // namespace

// With the right to delete, so that a failed job can mark the file for
// deletion through this very handle and its name goes with the close (an
// open for deletion by name would have to wait until the handle is closed,
// and another writer could take the name in between). A program that
// holds the file already without sharing its deletion refuses that right:
// the file is then opened as ever, and a failed job removes it by name.
std::unique_ptr<TFileStream> TDeltaUtils::OpenOutputFile(const std::string& aWideName) {
  // The sharing of fmShareDenyWrite: others may read.
  HANDLE h = ::CreateFileW(ToWide(aWideName).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) return std::make_unique<TFileStream>(reinterpret_cast<THandle>(h), aWideName);
  return std::make_unique<TFileStream>(aWideName, fmCreate | fmShareDenyWrite);
}

bool TDeltaUtils::NameLeadsToAFile(const std::string& aWideName) {
  HANDLE h = OpenExisting(ToWide(aWideName), FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND;
  }
  ::CloseHandle(h);
  return true;
}

void TDeltaUtils::IdentifyOutput(TFileStream& aStream, TOutputFile& aOutput) {
  // A device, console or pipe given as the output is no file of the job's.
  aOutput.Regular = ::GetFileType(reinterpret_cast<HANDLE>(aStream.Handle())) == FILE_TYPE_DISK;
  if (!aOutput.Regular) return;
  // Without an identity the output is removed by its name alone.
  aOutput.Identity = HandleIdentity(aStream.Handle());
}

bool TDeltaUtils::NameLeadsToOutput(const std::string& aWideName, const TOutputFile& aOutput) {
  return IsTheOutput(NameIdentity(aWideName, true, &aOutput.Identity), aOutput);
}

// The name's own entry is another file than the one that it leads to.
// (Other reparse points, such as a cloud file's placeholder, open as
// themselves.)
bool TDeltaUtils::NameIsALink(const std::string& aWideName) {
  const TFileIdentity behind = NameIdentity(aWideName);
  const TFileIdentity own = NameIdentity(aWideName, false, &behind);
  return behind.Valid && own.Valid && !SameFileNumber(own, behind);
}

bool TDeltaUtils::EmptyNamedOutput(const std::string& aWideName, const TOutputFile& aOutput) {
  HANDLE h;
  LARGE_INTEGER zero = {};
  bool emptied = OpenTheOutput(ToWide(aWideName), GENERIC_WRITE, aOutput, h) &&
                 ::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  return emptied;
}

bool TDeltaUtils::RemoveBehindLink(const std::string& aWideName, const TOutputFile& aOutput) {
  HANDLE h;
  FILE_DISPOSITION_INFO dispose = {TRUE};
  bool removed = OpenTheOutput(ToWide(aWideName), DELETE, aOutput, h) &&
                 ::SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  return removed;
}

// The handle's file is the one it was opened as: behind a link, the file
// that the link leads to. The name goes when the handle is closed; with
// POSIX semantics also while another program that shares the deletion
// holds the file, which would else keep the name, refusing every open,
// until it closes it. A system that knows no such flags takes the plain
// disposition.
bool TDeltaUtils::RemoveWhileHeld(const std::string& /*aWideName*/, const TOutputFile& /*aOutput*/, TFileStream& aHeld,
                                  bool /*aBehindLink*/) {
  HANDLE h = reinterpret_cast<HANDLE>(aHeld.Handle());
  FILE_DISPOSITION_INFO_EX disposeEx = {FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                        FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
  if (::SetFileInformationByHandle(h, kFileDispositionInfoEx, &disposeEx, sizeof disposeEx)) return true;
  FILE_DISPOSITION_INFO dispose = {TRUE};
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

// A name that is marked for deletion goes at the last close and is counted
// among the links until then.
void TDeltaUtils::ReadOnlyBackThrough(THandle aHandle) {
  HANDLE h = reinterpret_cast<HANDLE>(aHandle);
  FILE_STANDARD_INFO standard = {};
  FILE_BASIC_INFO basic = {};
  if (h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) ||
      standard.NumberOfLinks <= (standard.DeletePending ? 1u : 0u) ||
      !::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
    return;
  // Times of 0 are left as they are.
  FILE_BASIC_INFO attributes = {};
  attributes.FileAttributes = (basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY;
  ::SetFileInformationByHandle(h, FileBasicInfo, &attributes, sizeof attributes);
}

THandle TDeltaUtils::OpenOutputAttributes(const std::string& aWideName, const TOutputFile& aOutput) {
  HANDLE h;
  if (OpenTheOutput(ToWide(aWideName), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, aOutput, h))
    return reinterpret_cast<THandle>(h);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  return INVALID_HANDLE_VALUE_T;
}

void TDeltaUtils::CloseAttributes(THandle aHandle) { ::CloseHandle(reinterpret_cast<HANDLE>(aHandle)); }

bool TDeltaUtils::RemoveEmptyFolder(const std::string& aFolder) {
  return ::RemoveDirectoryW(ToWide(WideDirectory(aFolder)).c_str()) != 0;
}
