/*
 * Gives the file name calls their form outside Windows. Names pass through as they are, and folder
 * names gain a trailing "/". Comparing and hashing turn the UTF-8 text into UTF-16 units and share
 * the case folding of CompareUnits and HashUnits, so names that are equal without case also hash
 * alike without it. The check for an existing file is the one step here that asks the disk.
 */
#include <sys/stat.h>

#include <string_view>

#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"

namespace {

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
  // 0 means no limit. A name shorter than the limit is not filled up, so its length still has to
  // match.
  if (MaxLen != 0) {
    if (a.size() > MaxLen) a.resize(MaxLen);
    if (b.size() > MaxLen) b.resize(MaxLen);
  }
  return a.size() == b.size() && FilenameUtilsDetail::CompareUnits(a, b, CaseSensitive) == 0;
}

int32_t TFilenameUtils::CompareFilename(const std::string& Filename1, const std::string& Filename2,
                                        bool CaseSensitive, uint32_t MaxLen) {
  std::u16string a = Utf8ToUtf16(Filename1);
  std::u16string b = Utf8ToUtf16(Filename2);
  if (MaxLen != 0) {
    if (a.size() > MaxLen) a.resize(MaxLen);
    if (b.size() > MaxLen) b.resize(MaxLen);
  }
  return FilenameUtilsDetail::CompareUnits(a, b, CaseSensitive);
}

// The lengths are in bytes: 7 gives 3 units. A null pointer or a length of 0 or less stands for an
// empty name.
int32_t TFilenameUtils::CompareFilename(const char16_t* Filename1, const char16_t* Filename2, int32_t Len1Bytes,
                                        int32_t Len2Bytes, bool CaseSensitive) {
  std::u16string_view a, b;
  if (Filename1 != nullptr && Len1Bytes > 0) a = std::u16string_view(Filename1, static_cast<size_t>(Len1Bytes) / 2);
  if (Filename2 != nullptr && Len2Bytes > 0) b = std::u16string_view(Filename2, static_cast<size_t>(Len2Bytes) / 2);
  return FilenameUtilsDetail::CompareUnits(a, b, CaseSensitive);
}

uint64_t TFilenameUtils::HashFilename(const std::string& aStr, bool aCaseSensitive) {
  // The hash has 32 bits, so the upper half of the result is zero.
  return FilenameUtilsDetail::HashUnits(Utf8ToUtf16(aStr), aCaseSensitive);
}

// The system's code page here is UTF-8; bytes that are not are replaced.
std::string FilenameUtilsDetail::AnsiToUtf8(const std::string& aText) { return Utf16ToUtf8(Utf8ToUtf16(aText)); }

bool FilenameUtilsDetail::FileExistsFollowingLinks(const std::string& aFilename) {
  struct stat st;
  // stat follows links, so a link counts as its target and a dangling one fails.
  if (aFilename.empty() || ::stat(aFilename.c_str(), &st) != 0) return false;
  // Only a regular file: a pipe or a device would block the reading or
  // never end.
  return S_ISREG(st.st_mode);
}
