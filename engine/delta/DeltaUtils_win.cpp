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
  auto fail = [&given](DWORD aErr) {
    std::string shown = given;
    if (shown.size() > 3 && shown.back() == '\\') shown.pop_back();
    throw EOSError(aErr,
                   Format("Cannot create a temporary file in %s: %s", shown.c_str(), SysErrorMessage(aErr).c_str()));
  };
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
  return std::make_unique<TFileStream>(reinterpret_cast<THandle>(h), aName);
}

TOutputFile TDeltaUtils::OutputFileOf(TFileStream&) {
  TOutputFile out;
  out.Created = true;
  out.Regular = true;
  return out;
}

void TDeltaUtils::DeleteOutput(const std::string& aFilename, const TOutputFile&) { DeleteFileEx(aFilename); }
