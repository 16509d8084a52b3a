#include <sys/stat.h>

#include <string_view>

#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"

namespace {

// Simple upper-casing of the scripts that commonly appear in file names, so
// that names compare without regard to case without depending on a locale.
char16_t UpcaseUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : static_cast<char16_t>(c - 0x20);  // Latin-1, less the division sign
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs: upper case on even code points, except in
    // U+0139..U+0148 and U+0179..U+017E where it is on odd ones.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    bool isOdd = (c & 1) != 0;
    if (oddUpper ? !isOdd : isOdd) return static_cast<char16_t>(c - 1);
    return c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);  // Greek
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);               // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

std::string AppendDelimiter(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

}  // namespace

// Outside Windows a name needs no other form.
std::string TFilenameUtils::WideFilename(const std::string& aFilename) { return aFilename; }

std::string TFilenameUtils::WideDirectory(const std::string& aDirectory) {
  return AppendDelimiter(WideFilename(aDirectory));
}

std::string TFilenameUtils::UnWideDirectory(const std::string& aDirectory, bool aSafe) {
  return AppendDelimiter(UnWideFilename(aDirectory, aSafe));
}

bool TFilenameUtils::SameFilename(const std::string& Filename1, const std::string& Filename2, uint32_t MaxLen,
                                  bool CaseSensitive) {
  std::u16string a = Utf8ToUtf16(Filename1);
  std::u16string b = Utf8ToUtf16(Filename2);
  if (MaxLen != 0) {
    if (a.size() > MaxLen) a.resize(MaxLen);
    if (b.size() > MaxLen) b.resize(MaxLen);
  }
  if (a.size() != b.size()) return false;
  if (CaseSensitive) return a == b;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpcaseUnit(a[i]) != UpcaseUnit(b[i])) return false;
  return true;
}

// The system's code page here is UTF-8; bytes that are not are replaced.
std::string FilenameUtilsDetail::AnsiToUtf8(const std::string& aText) { return Utf16ToUtf8(Utf8ToUtf16(aText)); }

bool FilenameUtilsDetail::FileExistsFollowingLinks(const std::string& aFilename) {
  struct stat st;
  if (aFilename.empty() || ::stat(aFilename.c_str(), &st) != 0) return false;
  // Only a regular file: a pipe or a device would block the reading or
  // never end.
  return S_ISREG(st.st_mode);
}
