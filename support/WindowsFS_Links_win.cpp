// Junction points, symbolic links and the final location of a file: the
// Windows calls. The reparse data is decoded and built by ReparseData.
#include <windows.h>
#include <winioctl.h>

#include <vector>

#include "classlib/SysUtils.h"
#include "classlib/WinText.h"
#include "support/FilenameUtils.h"
#include "support/ReparseData.h"
#include "support/VolumeDecoders.h"
#include "support/WindowsFS.h"
#include "support/WindowsFS_win.h"

namespace {

// Lets callers tell a failed open from a failed read, so that WhereJunctionPoint can name the call
// in its message and stay quiet about a folder that is no reparse point.
enum class TReparseStep { Ok, OpenFailed, ReadFailed };

// Data counts only while Step is Ok. Error holds either a Windows error or the code that
// DecodeReparseData returned.
struct TReparseRead {
  TReparseStep Step = TReparseStep::Ok;
  DWORD Error = 0;
  TReparseData Data;
};

// Opens the reparse point itself (never its target) and decodes its data
// from what Windows said it returned.
TReparseRead ReadReparsePoint(const std::string& aLongName) {
  TReparseRead r;
  // Asks for no access rights at all, which is enough to query a reparse point, so a link whose
  // content may not be read can still be looked at.
  THandleHolder h(
      ::CreateFileW(ToWide(aLongName).c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kReparseReadFlags, nullptr));
  if (!h.Valid()) {
    r.Step = TReparseStep::OpenFailed;
    r.Error = ::GetLastError();
    // Keeps a failed open from ever carrying error 0, which would read as success in the message
    // built from it.
    if (r.Error == 0) r.Error = ERROR_INVALID_HANDLE;
    return r;
  }
  std::vector<uint8_t> buf(kReparseBufferSize, 0);
  DWORD returned = 0;
  if (!::DeviceIoControl(h.Get(), kFsctlGetReparsePoint, nullptr, 0, buf.data(), static_cast<DWORD>(buf.size()),
                         &returned, nullptr)) {
    r.Step = TReparseStep::ReadFailed;
    r.Error = ::GetLastError();
    return r;
  }
  // The count is cut to the buffer size, so the decoder never gets a length beyond the memory it
  // may read.
  size_t n = returned < buf.size() ? returned : buf.size();
  uint32_t e = DecodeReparseData(buf.data(), n, r.Data);
  // Data that cannot be decoded is handed on as a failed read, so callers have one path for both.
  if (e != 0) {
    r.Step = TReparseStep::ReadFailed;
    r.Error = e;
  }
  return r;
}

std::string NoTrailingDelimiter(const std::string& s) { return TFilenameUtils::ExcludeTrailingPathDelimiter(s); }

// The absolute form of a junction's target, as Windows resolves it.
std::string FullPathOf(const std::string& aName) {
  std::wstring name = ToWide(aName);
  // With no buffer the call returns the size including the closing zero, the second call the
  // length without it. For "C:\a" n is 5 and got is 4.
  DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::string();
  std::vector<wchar_t> buf(n + 1, 0);
  DWORD got = ::GetFullPathNameW(name.c_str(), n + 1, buf.data(), nullptr);
  // A result above n means the path grew between the two calls, for example because another thread
  // changed the current folder. The buffer then holds no usable text.
  if (got == 0 || got > n) return std::string();
  return FromWide(std::wstring(buf.data(), got));
}

// The security descriptor of a folder (owner, group, DACL); empty when none.
std::vector<uint8_t> FolderSecurity(const std::string& aLongDir) {
  const SECURITY_INFORMATION info = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  std::wstring name = ToWide(aLongDir);
  DWORD needed = 0;
  // The size query is expected to fail with ERROR_INSUFFICIENT_BUFFER. Any other error ends the
  // search here, before the second way through a handle is tried.
  if (!::GetFileSecurityW(name.c_str(), info, nullptr, 0, &needed) && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return {};
  std::vector<uint8_t> sd(needed > 0 ? needed : 1, 0);
  // When the read by name fails, or no size came back, control falls through to the handle below.
  if (needed > 0 && ::GetFileSecurityW(name.c_str(), info, sd.data(), needed, &needed)) return sd;
  // Through a handle of the link itself, not of what it leads to.
  THandleHolder h(::CreateFileW(name.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.Valid()) return {};
  needed = 0;
  if (!::GetKernelObjectSecurity(h.Get(), info, nullptr, 0, &needed) && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return {};
  if (needed == 0) return {};
  // Sized anew, since the handle may belong to a different object than the name led to and needs
  // its own length.
  sd.assign(needed, 0);
  if (!::GetKernelObjectSecurity(h.Get(), info, sd.data(), needed, &needed)) return {};
  return sd;
}

// Runs the access check of Windows for this process against a descriptor. Every failure on the
// way, an empty descriptor included, gives false, so false means "not shown to be readable" and
// not only "denied".
bool ProcessMayRead(const std::vector<uint8_t>& aSD) {
  if (aSD.empty()) return false;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_READ | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &token))
    return false;
  THandleHolder processToken(token);
  HANDLE dup = nullptr;
  // AccessCheck accepts only an impersonation token, while a process owns a primary one, hence the
  // duplicate.
  if (!::DuplicateToken(processToken.Get(), SecurityImpersonation, &dup)) return false;
  THandleHolder impersonation(dup);
  GENERIC_MAPPING mapping = {0x120089, 0x120116, 0x1200A0, 0x1F01FF};
  // AccessCheck takes no generic rights, so GENERIC_READ is first turned into the specific ones,
  // here the first entry of the mapping, 0x120089.
  DWORD access = GENERIC_READ;
  ::MapGenericMask(&access, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privilegesLength = sizeof(privileges);
  DWORD granted = 0;
  BOOL status = FALSE;
  auto* sd = const_cast<uint8_t*>(aSD.data());
  if (!::AccessCheck(reinterpret_cast<PSECURITY_DESCRIPTOR>(sd), impersonation.Get(), access, &mapping, &privileges,
                     &privilegesLength, &granted, &status))
    return false;
  // The return value of AccessCheck tells only that the check ran; the verdict itself is in
  // status.
  return status != FALSE;
}

}  // namespace

// Gives the target of a link, or an empty string with the reason in ErrMsg. A target that is
// relative is completed against the base that JunctionPointTarget supplies, then finished for
// aDir.
std::string TWindowsFS::WhereJunctionPoint(const std::string& aDir, std::string& ErrMsg,
                                           const TWinFileErrCallback& aErrCallback) {
  ErrMsg.clear();
  TReparseRead rd = ReadReparsePoint(TFilenameUtils::WideDirectory(aDir));
  if (rd.Step == TReparseStep::OpenFailed) {
    ErrMsg = "CreateFile: " + SysErrorMessage(rd.Error);
    ReportWinFileErr(aErrCallback, rd.Error, aDir, ErrMsg);
    return std::string();
  }
  if (rd.Step == TReparseStep::ReadFailed) {
    // ErrMsg is set even for an ordinary folder; only the callback is spared that case.
    ErrMsg = "DeviceIoControl: " + SysErrorMessage(rd.Error);
    // A folder that is no reparse point is the common case, not a fault.
    if (rd.Error != kErrorNotAReparsePoint) ReportWinFileErr(aErrCallback, rd.Error, aDir, ErrMsg);
    return std::string();
  }
  TReparseTarget t = JunctionPointTarget(rd.Data, aDir);
  if (!t.ErrMsg.empty()) {
    ErrMsg = t.ErrMsg;
    return std::string();
  }
  if (t.ResolveRelative)
    return FinishJunctionPointTarget(TFilenameUtils::RelativeToAbsolute(t.Target, t.RelativeBase), aDir);
  return t.Target;
}

// The quiet variant: no message and no callback. A failed read shows as an empty string with
// EWFSLT_None.
std::string TWindowsFS::WhereJunctionPointDir(const std::string& aFilename, TWinFSLinkType& aLinkType) {
  aLinkType = EWFSLT_None;
  TReparseRead rd = ReadReparsePoint(TFilenameUtils::WideDirectory(aFilename));
  if (rd.Step != TReparseStep::Ok) return std::string();
  TReparseTarget t = JunctionPointDirTarget(rd.Data, aFilename);
  aLinkType = t.LinkType;
  return t.Target;
}

// Works like WhereJunctionPointDir, but the name is widened as a file name and the target is read
// by the rules for files.
std::string TWindowsFS::WhereJunctionPointFile(const std::string& aFilename, TWinFSLinkType& aLinkType) {
  aLinkType = EWFSLT_None;
  TReparseRead rd = ReadReparsePoint(TFilenameUtils::WideFilename(aFilename));
  if (rd.Step != TReparseStep::Ok) return std::string();
  TReparseTarget t = JunctionPointFileTarget(rd.Data, aFilename);
  aLinkType = t.LinkType;
  return t.Target;
}

// Turns an existing folder into a junction and returns 0 or an error code, which the callback has
// then heard too. OPEN_EXISTING means the folder must be there already.
uint32_t TWindowsFS::CreateJunctionPoint(const std::string& aDir, const std::string& aPointTo,
                                         const TWinFileErrCallback& aErrCallback) {
  // The data is built and checked before anything is opened.
  std::vector<uint8_t> data;
  // FullPathOf is passed in as a function, so the builder can have the target made absolute
  // without calling Windows itself.
  uint32_t r = BuildJunctionReparseData(aPointTo, FullPathOf, data);
  if (r != 0) {
    ReportWinFileErr(aErrCallback, r, aDir);
    return r;
  }
  // Share mode 0 makes the open fail while someone else holds the folder open, and keeps others
  // out until h is closed.
  THandleHolder h(::CreateFileW(ToWide(TFilenameUtils::WideFilename(NoTrailingDelimiter(aDir))).c_str(), GENERIC_WRITE,
                                0, nullptr, OPEN_EXISTING, kReparseWriteFlags, nullptr));
  if (!h.Valid()) {
    r = ::GetLastError();
    ReportWinFileErr(aErrCallback, r, aDir);
    return r;
  }
  DWORD returned = 0;
  if (!::DeviceIoControl(h.Get(), kFsctlSetReparsePoint, data.data(), static_cast<DWORD>(data.size()), nullptr, 0,
                         &returned, nullptr)) {
    r = ::GetLastError();
    ReportWinFileErr(aErrCallback, r, aDir);
  }
  // Still 0 from the build step unless the control call failed.
  return r;
}

// Takes the reparse data off and leaves the folder itself in place. Both the open and the control
// call put their error into r, so there is a single report at the end.
uint32_t TWindowsFS::DeleteJunctionPoint(const std::string& aFilename, const TWinFileErrCallback& aErrCallback) {
  uint32_t r = 0;
  THandleHolder h(::CreateFileW(ToWide(TFilenameUtils::WideFilename(NoTrailingDelimiter(aFilename))).c_str(),
                                GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, kReparseWriteFlags, nullptr));
  if (!h.Valid()) {
    r = ::GetLastError();
  } else {
    std::vector<uint8_t> data = DeleteJunctionReparseData();
    DWORD returned = 0;
    if (!::DeviceIoControl(h.Get(), kFsctlDeleteReparsePoint, data.data(), static_cast<DWORD>(data.size()), nullptr, 0,
                           &returned, nullptr))
      r = ::GetLastError();
  }
  if (r != 0) ReportWinFileErr(aErrCallback, r, aFilename);
  return r;
}

// True for a reparse point that this process is not shown to be able to read. As ProcessMayRead
// gives false for an empty descriptor, a link whose security cannot be fetched counts as one too.
bool TWindowsFS::IsBackwardCompatibilityJunctionPoint(const std::string& aDir, uint32_t aAttr) {
  // INVALID_FILE_ATTRIBUTES from the caller means "not known yet"; if the lookup gives the same
  // value, there is nothing to judge.
  if (aAttr == INVALID_FILE_ATTRIBUTES) aAttr = GetFileAttr(aDir);
  if (aAttr == INVALID_FILE_ATTRIBUTES) return false;
  if ((aAttr & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  return !ProcessMayRead(FolderSecurity(TFilenameUtils::WideFilename(NoTrailingDelimiter(aDir))));
}

std::string TWindowsFS::WhereFileReallyIs(const std::string& aFilename, std::string& ErrMsg,
                                          const TWinFileErrCallback& aErrCallback, bool aCanReturnWithDrive) {
  ErrMsg.clear();
  std::wstring name = ToWide(TFilenameUtils::WideFilename(aFilename));
  HANDLE opened = INVALID_HANDLE_VALUE;
  // Tries one set of open flags after the other and stops at the first that works. If none does,
  // the error reported is that of the last attempt.
  for (uint32_t flags : kFinalPathOpenFlags) {
    opened = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
    if (opened != INVALID_HANDLE_VALUE) break;
  }
  THandleHolder h(opened);
  if (!h.Valid()) {
    DWORD e = ::GetLastError();
    ErrMsg = "CreateFile: " + SysErrorMessage(e);
    ReportWinFileErr(aErrCallback, e, aFilename, ErrMsg);
    return std::string();
  }
  DWORD needed = 0, flags = 0;
  // The flags that gave a size are kept, because the text must be fetched in the same form;
  // another form could need a longer buffer.
  for (uint32_t f : FinalPathFlagSchedule(aCanReturnWithDrive)) {
    flags = f;
    needed = ::GetFinalPathNameByHandleW(h.Get(), nullptr, 0, flags);
    if (needed != 0) break;
  }
  std::string result;
  if (needed != 0) {
    std::vector<wchar_t> buf(needed + 1, 0);
    DWORD got = ::GetFinalPathNameByHandleW(h.Get(), buf.data(), needed, flags);
    // An empty text is treated as a failure, so a caller never gets an empty result without a
    // message.
    if (FinalPathText(buf.data(), needed, got, result) && !result.empty()) return result;
  }
  DWORD e = ::GetLastError();
  ErrMsg = "GetFinalPathNameByHandle: " + SysErrorMessage(e);
  ReportWinFileErr(aErrCallback, e, aFilename, ErrMsg);
  return std::string();
}

// Returns the real place only when it differs from the given name. Empty therefore means either
// "not a link" or "could not be found out".
std::string TWindowsFS::WhereFileReallyIsEx(const std::string& aFilename, bool aCanReturnWithDrive) {
  std::string err;
  std::string real = WhereFileReallyIs(aFilename, err, {}, aCanReturnWithDrive);
  if (!err.empty() || real.empty()) return std::string();
  // Both names are widened and lose their trailing delimiter first, so that a mere difference in
  // spelling does not pass for a link.
  if (TFilenameUtils::SameFilename(NoTrailingDelimiter(TFilenameUtils::WideFilename(real)),
                                   NoTrailingDelimiter(TFilenameUtils::WideFilename(aFilename)), false))
    return std::string();
  return real;
}
