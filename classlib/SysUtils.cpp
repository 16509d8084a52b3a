/*
 * Formats text, converts between UTF-8 and UTF-16, raises system errors and splits file names. The
 * platform supplies the error codes, their texts and the file-name delimiters, while the work here
 * is the same everywhere.
 */
#include "classlib/SysUtils.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string FormatV(const char* fmt, va_list ap) {
  // The measuring pass uses up ap, so the writing pass needs a copy taken beforehand.
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  std::string out;
  if (n > 0) {
    // The extra byte is for the terminator that vsnprintf writes; the second resize takes it off
    // again.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string out = FormatV(fmt, ap);
  va_end(ap);
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text loses just its lead byte here; the bytes after it
    // are examined again.
    if (i + len > n) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Reject overlong forms and values outside Unicode; surrogates encoded
    // in three bytes are accepted so that WTF-8 names round-trip.
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The minimum is looked up by length: C0 80 decodes to 0 with len 2, below 0x80, and is
    // refused.
    if (!ok || cp < kMin[len] || cp > 0x10FFFF) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into 0x3D and 0x200 and gives the pair D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // The length test guards the look-ahead. A surrogate without its partner fails the condition
    // and is written as three bytes below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// The thread's error code is fetched first, before building the message can change it.
void RaiseLastOSError() { RaiseLastOSError(GetLastOSError()); }

void RaiseLastOSError(uint32_t code) {
  std::string msg = SysErrorMessage(code);
  if (code == 0) msg = "A call to an OS function failed";
  throw EOSError(code, msg);
}

std::string ExtractFilePath(const std::string& aFilename) {
  // The delimiter stays with the folder, so both parts joined give the input again: "a/b.txt"
  // splits into "a/" and "b.txt".
  size_t p = aFilename.find_last_of(FileNameDelimiters());
  return p == std::string::npos ? std::string() : aFilename.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& aFilename) {
  size_t p = aFilename.find_last_of(FileNameDelimiters());
  return p == std::string::npos ? aFilename : aFilename.substr(p + 1);
}
