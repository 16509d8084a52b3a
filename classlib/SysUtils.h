// Base exception classes, formatting and text conversion shared by every layer.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// Root of every exception this system raises itself; carries a message text
// that handlers may rewrite before raising the same object again.
class Exception : public std::exception {
 public:
  explicit Exception(std::string msg) : FMessage(std::move(msg)) {}
  ~Exception() override = default;
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string msg) { FMessage = std::move(msg); }

 private:
  std::string FMessage;
};

// A failed operating-system call: the system's error code and its text.
class EOSError : public Exception {
 public:
  EOSError(uint32_t code, std::string msg) : Exception(std::move(msg)), ErrorCode(code) {}
  uint32_t ErrorCode;
};

// Failure of the run time's file I/O on an open binary file (std::FILE*).
class EInOutError : public Exception {
 public:
  EInOutError(int code, std::string msg) : Exception(std::move(msg)), ErrorCode(code) {}
  int ErrorCode;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The same with a va_list.
std::string FormatV(const char* fmt, va_list ap);

// UTF-8 <-> UTF-16. Invalid UTF-8 bytes become U+FFFD; unpaired surrogates
// are kept as they are when going to UTF-8 (WTF-8), so names round-trip.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// The calling thread's last system error (GetLastError / errno) and the
// system's text for an error code.
uint32_t GetLastOSError();
void SetLastOSError(uint32_t code);
std::string SysErrorMessage(uint32_t code);

// Raise EOSError for the given code (or the thread's last error).
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(uint32_t code);

// The folder of a file name with its last delimiter (empty when it has
// none) and the name without its folder. The delimiters are the platform's:
// "\\", "/" and the drive colon on Windows, "/" elsewhere.
std::string ExtractFilePath(const std::string& aFilename);
std::string ExtractFileName(const std::string& aFilename);
// The platform's delimiters of file names (SysUtils_win.cpp / _posix.cpp).
const char* FileNameDelimiters();
