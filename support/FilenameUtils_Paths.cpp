// Pure text operations on Windows names: delimiters, roots, components,
// Unix/Windows conversions and validity. Delimiters and the characters the
// rules look at are ASCII, so they are found byte by byte in the UTF-8 text;
// rules that count characters count UTF-16 code units.
#include <array>
#include <string_view>

#include "classlib/AsciiCase.h"
#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"
#include "support/FilenameUtils_Upcase.h"

namespace {

constexpr std::string_view kLongUNCPrefix = "\\\\?\\UNC\\";
constexpr std::string_view kGlobalRootPrefix = "\\\\?\\GLOBALROOT\\";

bool IsDelim(char c) { return c == '\\' || c == '/'; }

// Characters up to U+0020 are single bytes in UTF-8.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  return std::string(s.substr(b));
}

// A character outside the basic plane counts as two. The result suits lengths that are compared
// with or cut from UTF-16 text, not positions in the UTF-8 string.
size_t Utf16Length(const std::string& s) { return Utf8ToUtf16(s).size(); }

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one is found at each
// position and the loop would not end.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

std::string ReplaceChar(std::string s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

// Drive part: "C:" of a name with a colon second; "\\server\share" of a
// name with two leading backslashes (the whole name when the share is not
// followed by a backslash); otherwise empty.
std::string DrivePart(const std::string& s) {
  // The first character is not checked to be a letter; callers that need one ask IsDriveLetter.
  if (s.size() >= 2 && s[1] == ':') return s.substr(0, 2);
  if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
    // In "\\srv\data\x" the server ends at 5 and the share at 10, so the first ten characters,
    // "\\srv\data", are the drive.
    size_t server = s.find('\\', 2);
    if (server == std::string::npos) return s;
    size_t share = s.find('\\', server + 1);
    if (share == std::string::npos) return s;
    return s.substr(0, share);
  }
  return std::string();
}

// The text after the last backslash or colon.
std::string FilePart(const std::string& s) {
  size_t p = s.find_last_of("\\:");
  return p == std::string::npos ? s : s.substr(p + 1);
}

// The two backslashes that end a device's part of a device name (searched
// from character 16 on); false when the name has not both.
bool DevicePartEnd(const std::string& s, size_t& aSecond) {
  if (s.size() <= kGlobalRootPrefix.size()) return false;
  // In "\\?\GLOBALROOT\Device\HarddiskVolume1\x" the prefix is 15 long, the first backslash after
  // it is at 21 and the second at 37. The caller gets 37, so the rest it cuts off starts with its
  // backslash. On false aSecond is left untouched.
  size_t first = s.find('\\', kGlobalRootPrefix.size());
  if (first == std::string::npos) return false;
  size_t second = s.find('\\', first + 1);
  if (second == std::string::npos) return false;
  aSecond = second;
  return true;
}

void AppendUtf16Char(std::string& s, char16_t c) { s += Utf16ToUtf8(std::u16string_view(&c, 1)); }

bool IsInvalidNameChar(char c) {
  // Without the cast, the bytes of non-ASCII characters would be negative where char is signed,
  // and would be rejected as control characters.
  if (static_cast<unsigned char>(c) < 0x20) return true;
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

// Compares the whole name, so an extension or a trailing dot or colon makes it no match; callers
// strip those first where they matter. The digit runs from 1 to 9, so "COM0" is not reserved.
bool IsReservedDeviceName(const std::string& s) {
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view r : kPlain)
    if (SameText(s, r)) return true;
  if (s.size() == 4 && (StartsWithText(s, "COM") || StartsWithText(s, "LPT")) && s[3] >= '1' && s[3] <= '9') return true;
  return false;
}

// Kept apart from the reserved names because the validity rules do not refuse these two; only
// BareDeviceName looks at them.
bool IsConsoleBufferName(const std::string& s) { return SameText(s, "CONIN$") || SameText(s, "CONOUT$"); }

// Null means that the character has no escape here. Slashes, control characters and a trailing
// blank or dot are dealt with in UNIXToDOS. The pairs must agree with the list in DOSToUNIX, or a
// name does not come back as it was.
const char* EscapeOf(char c) {
  switch (c) {
    case ':': return "%3A";
    case '*': return "%2A";
    case '?': return "%3F";
    case '"': return "%22";
    case '<': return "%3C";
    case '>': return "%3E";
    case '|': return "%7C";
    default: return nullptr;
  }
}

// Turns the run of aMark before the end of each component (or before the end
// of the whole name only) into aChar; the other marks become aEscape again.
std::string DecodeTrailing(const std::string& s, char aMark, char aChar, std::string_view aEscape, char aSep,
                           bool aLastOnly) {
  std::string r = s;
  size_t i = r.size();
  // In whole-name mode just the very last character is decoded, which mirrors the single escape
  // UNIXToDOS puts there.
  if (aLastOnly) {
    if (i > 0 && r[i - 1] == aMark) r[i - 1] = aChar;
  } else {
    // Goes from the end: over separators, then over marks, then over the rest of the component.
    // With a blank for the mark, "a%20/b%20c" becomes "a /b%20c", since the second mark has a "c"
    // behind it.
    while (i > 0) {
      while (i > 0 && r[i - 1] == aSep) --i;
      while (i > 0 && r[i - 1] == aMark) r[--i] = aChar;
      while (i > 0 && r[i - 1] != aSep) --i;
    }
  }
  std::string out;
  out.reserve(r.size());
  for (char c : r) {
    if (c == aMark)
      out += aEscape;
    else
      out += c;
  }
  return out;
}

}  // namespace

// The upper-case table Windows folds names with, so that names compare and
// hash here as they do there, without depending on a locale.
char16_t FilenameUtilsDetail::UpcaseUnit(char16_t c) {
  // ASCII is answered without the table, which spares the search for most names.
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  // The last run that starts at or before c.
  const TUpcaseRun* runs = kUpcaseRuns;
  // Ends with lo as the number of runs whose First is not above c, so the candidate is the run
  // before lo. This needs the table sorted by First.
  size_t lo = 0, hi = kUpcaseRunCount;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (runs[mid].First <= c)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return c;
  const TUpcaseRun& r = runs[lo - 1];
  // Step lets one run cover alternating letters: with First 0x101 and Step 2, 0x103 is mapped
  // while 0x102 stays as it is.
  if (c > r.Last || (c - r.First) % r.Step != 0) return c;
  return static_cast<char16_t>(c + r.Delta);
}

// The default algorithm of the file system's name hash: h * 65599 + unit.
uint32_t FilenameUtilsDetail::HashUnits(std::u16string_view aName, bool aCaseSensitive) {
  uint32_t h = 0;
  // Wraps at 32 bits, as the algorithm expects. "ab" without case is hashed as "AB": 65 * 65599 +
  // 66 = 4264001.
  for (char16_t c : aName) h = h * 65599u + (aCaseSensitive ? c : UpcaseUnit(c));
  return h;
}

// Only the sign of the result has a meaning: it is the difference of the first unequal units, or
// -1 or 1 when one name is the head of the other. "a" against "B" gives 65 - 66 = -1 without case,
// but 97 - 66 = 31 with it.
int32_t FilenameUtilsDetail::CompareUnits(std::u16string_view a, std::u16string_view b, bool aCaseSensitive) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t x = aCaseSensitive ? a[i] : UpcaseUnit(a[i]);
    char16_t y = aCaseSensitive ? b[i] : UpcaseUnit(b[i]);
    if (x != y) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The limit is in UTF-16 units because SameFilename cuts by them. An S shorter than StartText
// fails on its length. An empty StartText gives the limit 0, which means no limit, so then only an
// empty S matches.
bool TFilenameUtils::StartsFilename(const std::string& S, const std::string& StartText, bool aCaseSensitive) {
  return SameFilename(S, StartText, static_cast<uint32_t>(Utf16Length(StartText)), aCaseSensitive);
}

// Keeps the first name's spelling and adds what the second has beyond that length: "C:\Data" and
// "c:\data\sub" give "C:\Data\sub". The heads are not compared, so the caller must pass names that
// differ there in case alone.
std::string TFilenameUtils::CasePriority(const std::string& aKeepCaseFilename, const std::string& aFilename) {
  std::u16string k = Utf8ToUtf16(RemoveDoubleBackslashes(ReplaceChar(aKeepCaseFilename, '/', '\\'), false));
  std::u16string n = Utf8ToUtf16(RemoveDoubleBackslashes(ReplaceChar(aFilename, '/', '\\'), false));
  // Counted in UTF-16 units, since a change of case can change the length of the UTF-8 text and
  // the cut would then be misplaced.
  if (k.size() < n.size()) k += n.substr(k.size());
  return Utf16ToUtf8(k);
}

// With aSlashes the text is one component and its slashes are escaped too; without it the text is
// a path and "/" becomes the separator. As a path, "a:b/c." gives "a%3Ab\c%2E".
std::string TFilenameUtils::UNIXToDOS(const std::string& aFilename, bool aSlashes) {
  // These two would otherwise have their last dot escaped and lose their meaning as folders.
  if (aFilename == "." || aFilename == "..") return aFilename;
  std::string s = aSlashes ? aFilename : ReplaceChar(aFilename, '/', '\\');
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    if (const char* e = EscapeOf(c))
      r += e;
    else if (static_cast<unsigned char>(c) < 0x20)
      r += Format("%%%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    else
      r += c;
  }
  // Touches the character only if it is a blank or a dot, and makes the text two longer when it
  // does.
  auto escapeAt = [&r](size_t i) {
    if (r[i] == ' ')
      r.replace(i, 1, "%20");
    else if (r[i] == '.')
      r.replace(i, 1, "%2E");
  };
  if (aSlashes) {
    if (!r.empty()) escapeAt(r.size() - 1);
    r = ReplaceAll(ReplaceAll(r, "/", "%2F"), "\\", "%5C");
  } else {
    // From the end, so that a replacement does not move what is still to come.
    for (size_t i = r.size(); i > 0; --i) {
      size_t p = i - 1;
      // Just the last character of a component is escaped: in "a.." the last dot becomes "%2E",
      // and the dot before it is now followed by "%", so it stays, giving "a.%2E".
      if (r[p] != '\\' && (p + 1 == r.size() || r[p + 1] == '\\')) escapeAt(p);
    }
  }
  return r;
}

// Undoes UNIXToDOS when called with the same aSlashes: "a%3Ab\c%2E" comes back as "a:b/c.". The
// escapes are matched in upper case only.
std::string TFilenameUtils::DOSToUNIX(const std::string& aFilename, bool aSlashes) {
  if (aFilename == "." || aFilename == "..") return aFilename;
  std::string s;
  if (aSlashes)
    s = ReplaceAll(ReplaceAll(aFilename, "%2F", "/"), "%5C", "\\");
  else
    s = ReplaceChar(aFilename, '\\', '/');
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kEscapes = {{
      {"%3A", ":"}, {"%2A", "*"}, {"%3F", "?"}, {"%22", "\""}, {"%3C", "<"}, {"%3E", ">"}, {"%7C", "|"}}};
  for (const auto& e : kEscapes) s = ReplaceAll(s, e.first, e.second);
  // The escape is first turned into a one-byte mark, so that DecodeTrailing can tell by position
  // which ones to decode. A "%20" inside a component is put back, because UNIXToDOS escapes no
  // blank there.
  s = DecodeTrailing(ReplaceAll(s, "%20", "\x01"), '\x01', ' ', "%20", '/', aSlashes);
  s = DecodeTrailing(ReplaceAll(s, "%2E", "\x01"), '\x01', '.', "%2E", '/', aSlashes);
  return s;
}

// The slashes are turned first because WrapDirectory takes only a backslash for a delimiter.
// "INBOX/Sent" becomes "\INBOX\Sent\".
std::string TFilenameUtils::IMAPFolderToDos(const std::string& aFolder) {
  return WrapDirectory(ReplaceChar(aFolder, '/', '\\'));
}

// The closing backslash belongs to the test, so the bare server "\\wsl$" is not matched, nor is a
// server whose name merely begins that way.
bool TFilenameUtils::IsWSL(const std::string& aFilename) {
  std::string t = Trim(aFilename);
  return StartsWithText(t, "\\\\wsl$\\") || StartsWithText(t, "\\\\wsl.localhost\\");
}

// Works on one component, not on a path, since colons and slashes are replaced as well. An
// aValidChar of 0 drops the characters instead of replacing them.
std::string TFilenameUtils::MakeValidFilename(const std::string& aFilename, char16_t aValidChar, bool aStrict) {
  std::string valid;
  if (aValidChar != 0) AppendUtf16Char(valid, aValidChar);
  std::string r;
  for (char c : aFilename) {
    if (IsInvalidNameChar(c))
      r += valid;
    else
      r += c;
  }
  if (aStrict) {
    // Scan from the end: a replacement that is itself a blank or dot does
    // not stop the scan, it only moves it on.
    size_t i = r.size();
    // With "_", "a. " becomes "a__"; with 0 it becomes "a". What was put in lies behind i and is
    // not looked at again, whatever its length in bytes.
    while (i > 0 && (r[i - 1] == ' ' || r[i - 1] == '.')) {
      r.replace(i - 1, 1, valid);
      --i;
    }
  }
  // Looked at after cleaning: "con." or "aux:" become device names only
  // once their last character has gone. (A reserved input is its own
  // cleaned form.)
  if (IsReservedDeviceName(r)) return r + (aValidChar != 0 ? valid : std::string("_"));
  return r;
}

// aBlankValid speaks of the empty name; a name made of blanks fails on its last character. A path
// fails too, as its delimiters are invalid in a component.
bool TFilenameUtils::IsValidFilename(const std::string& aFilename, bool aBlankValid) {
  for (char c : aFilename)
    if (IsInvalidNameChar(c)) return false;
  if (aFilename.empty()) return aBlankValid;
  if (aFilename.back() == ' ' || aFilename.back() == '.') return false;
  return !IsReservedDeviceName(aFilename);
}

std::string TFilenameUtils::DiskSerialNumber(uint32_t SerialNumber) {
  // Both halves keep their leading zeros: 0x0012ABCD gives "0012-ABCD".
  return Format("%04X-%04X", static_cast<unsigned>(SerialNumber >> 16), static_cast<unsigned>(SerialNumber & 0xFFFF));
}

// The result begins with a backslash or a drive and ends with a backslash: "a\b" gives "\a\b\" and
// "C:" gives "C:\". The level count in ExtractParentDirectory relies on that closing backslash.
std::string TFilenameUtils::WrapDirectory(const std::string& aDirectory) {
  if (aDirectory.empty()) return "\\";
  std::string r = aDirectory;
  // A leading "/" is no root here: only a backslash or a drive is.
  if (r[0] != '\\' && !(r.size() >= 2 && r[1] == ':')) r.insert(0, 1, '\\');
  if (r.back() != '\\') r += '\\';
  return r;
}

// Takes one delimiter off each end, so "\a\b\" gives "a\b" and a lone "\" gives an empty text.
std::string TFilenameUtils::UnWrapDirectory(const std::string& aDirectory) {
  return ExcludeLeadingPathDelimiter(ExcludeTrailingPathDelimiter(aDirectory));
}

std::string TFilenameUtils::IncludeLeadingPathDelimiter(const std::string& aFilename) {
  if (aFilename.empty() || IsDelim(aFilename[0])) return aFilename;
  return "\\" + aFilename;
}

std::string TFilenameUtils::ExcludeLeadingPathDelimiter(const std::string& aFilename) {
  // A lone delimiter is kept here, whereas ExcludeTrailingPathDelimiter reduces it to an empty
  // text.
  if (aFilename.size() > 1 && IsDelim(aFilename[0])) return aFilename.substr(1);
  return aFilename;
}

std::string TFilenameUtils::ExcludeTrailingPathDelimiter(const std::string& aFilename) {
  // Roots are not spared: "C:\" becomes "C:". One delimiter is removed, not a run of them.
  if (!aFilename.empty() && IsDelim(aFilename.back())) return aFilename.substr(0, aFilename.size() - 1);
  return aFilename;
}

// A trailing backslash also counts as present and is not turned, and an empty name becomes "/".
std::string TFilenameUtils::IncludeTrailingForwardSlash(const std::string& aFilename) {
  if (!aFilename.empty() && IsDelim(aFilename.back())) return aFilename;
  return aFilename + "/";
}

bool TFilenameUtils::HasTrailingSlash(const std::string& aFilename) {
  return !aFilename.empty() && IsDelim(aFilename.back());
}

std::string TFilenameUtils::DosPathToUnixPath(const std::string& aFilename) { return ReplaceChar(aFilename, '\\', '/'); }

std::string TFilenameUtils::UnixPathToDosPath(const std::string& aFilename) { return ReplaceChar(aFilename, '/', '\\'); }

std::string TFilenameUtils::RemoveDoubleBackslashes(const std::string& aFilename, bool aNotUNC) {
  // Trimming comes first, so that the two backslashes of a network name stand at 0 and 1 even if
  // blanks came before them.
  std::string s = Trim(ReplaceChar(aFilename, '/', '\\'));
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Spares the second of two leading backslashes and no later one: "\\\srv\\a" gives "\\srv\a",
    // or "\srv\a" when aNotUNC is set.
    bool keepUNC = !aNotUNC && i == 1 && s[0] == '\\';
    if (c == '\\' && !r.empty() && r.back() == '\\' && !keepUNC) continue;
    r += c;
  }
  return r;
}

std::string TFilenameUtils::RemoveDoubleForwardSlashes(const std::string& aFilename) {
  if (aFilename.empty()) return std::string();
  size_t start = 0;
  if (StartsWithText(aFilename, "http://"))
    start = 7;
  else if (StartsWithText(aFilename, "https://"))
    start = 8;
  else if (StartsWithText(aFilename, "ftp://"))
    start = 6;
  else if (StartsWithText(aFilename, "ftps://") || StartsWithText(aFilename, "sftp://"))
    start = 7;
  std::string r = aFilename.substr(0, start);
  for (size_t i = start; i < aFilename.size(); ++i) {
    if (aFilename[i] == '/' && i > start && aFilename[i - 1] == '/') continue;
    r += aFilename[i];
  }
  return r;
}

std::string TFilenameUtils::ExtractDrive(const std::string& aFilename) {
  std::string t = TrimLeft(aFilename);
  if (StartsWithText(aFilename, kLongUNCPrefix)) {
    std::string d = DrivePart(UnWideFilename(t, true));
    // The two leading backslashes of d give way to the long prefix: "\\srv\share" becomes
    // "\\?\UNC\srv\share". A d of two characters or fewer has no server to put there.
    if (Utf16Length(d) > 2) return std::string(kLongUNCPrefix) + d.substr(2);
    return d;
  }
  // Must come before DrivePart, which would read "?" as a server and "GLOBALROOT" as its share.
  if (StartsWithText(t, kGlobalRootPrefix)) {
    size_t first = t.find('\\', kGlobalRootPrefix.size());
    if (first == std::string::npos) return std::string();
    size_t second = t.find('\\', first + 1);
    // A name that ends within its device part is all drive, whereas DevicePartEnd reports such a
    // name as false.
    if (second == std::string::npos) return t;
    return t.substr(0, second);
  }
  return DrivePart(t);
}

std::string TFilenameUtils::RemoveVolumeGUID(const std::string& aFilename, std::string& aVolumeGUID) {
  // Cleared before anything is read, so the caller must not pass the same string for both
  // parameters. It stays empty when the name has no volume GUID.
  aVolumeGUID.clear();
  size_t brace = aFilename.find('}');
  if (!IsVolumeGUID(aFilename) || brace == std::string::npos) return aFilename;
  aVolumeGUID = Trim(aFilename.substr(0, brace + 1));
  // The rest keeps its leading backslash, as RemoveDrive's other branches do.
  return aFilename.substr(brace + 1);
}

std::string TFilenameUtils::RemoveDrive(const std::string& aFilename) {
  if (IsVolumeGUID(aFilename)) {
    std::string guid;
    return RemoveVolumeGUID(aFilename, guid);
  }
  if (IsDevicePath(aFilename)) {
    size_t second = 0;
    return DevicePartEnd(aFilename, second) ? aFilename.substr(second) : aFilename;
  }
  if (!IsPipe(aFilename)) {
    // The prefix has to go first: DrivePart would read "\\?\C:\x" as server "?" with share "C:". A
    // name without a drive is returned as it was given, not in its plain form.
    std::string plain = UnWideFilename(aFilename, false);
    std::string d = DrivePart(plain);
    return d.empty() ? aFilename : plain.substr(d.size());
  }
  return aFilename.substr(8);
}

// A name without a drive gets the new one in front. A device name lacking one of its two
// backslashes is returned unchanged, because there is no telling where its device part ends.
std::string TFilenameUtils::ChangeFilenameDrive(const std::string& aNewDrive, const std::string& aFilename) {
  if (IsDevicePath(aFilename)) {
    size_t second = 0;
    return DevicePartEnd(aFilename, second) ? aNewDrive + aFilename.substr(second) : aFilename;
  }
  return aNewDrive + aFilename.substr(DrivePart(aFilename).size());
}

std::string TFilenameUtils::ExtractUNCServer(const std::string& aFolder) {
  if (!IsNetworkShare(aFolder)) return std::string();
  // For "\\srv\data" the server runs from 2 to the backslash at 5, giving "srv". In the long form
  // it starts after the eight characters of the prefix.
  size_t start = StartsWithText(aFolder, kLongUNCPrefix) ? kLongUNCPrefix.size() : 2;
  size_t end = aFolder.find('\\', start);
  return aFolder.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool TFilenameUtils::IsDrive(const std::string& aFilename) {
  std::string t = Trim(aFilename);
  // One backslash may follow the colon, so "C:" and "C:\" both pass, while "C:\a" and "C:/" do
  // not.
  if (!t.empty() && t.back() == '\\') t.pop_back();
  return t.size() == 2 && t[1] == ':' && IsDriveLetter(static_cast<unsigned char>(t[0]));
}

bool TFilenameUtils::IsDriveLetter(char16_t aChar) {
  return (aChar >= u'A' && aChar <= u'Z') || (aChar >= u'a' && aChar <= u'z');
}

bool TFilenameUtils::IsUsingDriveLetter(const std::string& aFilename) {
  if (IsNetworkShare(aFilename) || IsDevicePath(aFilename) || IsVolumeGUID(aFilename) || IsPipe(aFilename))
    return false;
  std::string plain = UnWideFilename(aFilename, false);
  return plain.size() >= 2 && IsDriveLetter(static_cast<unsigned char>(plain[0])) && plain[1] == ':';
}

std::string TFilenameUtils::ExtractParentDirectory(const std::string& aDirectory) {
  // The position found in the shortened text also holds in aDirectory, as only its end was cut.
  // "C:\a\b\" gives "C:\a\", and "C:\" gives an empty text because "C:" has no backslash.
  size_t p = ExcludeTrailingPathDelimiter(aDirectory).rfind('\\');
  return p == std::string::npos ? std::string() : aDirectory.substr(0, p + 1);
}

// Unlike the other overload, this one counts from the root: for "C:\a\b" level 1 is "C:\", level 2
// "C:\a\", level 3 "C:\a\b\", and level 4 is empty. Levels below 1 count as 1.
std::string TFilenameUtils::ExtractParentDirectory(const std::string& aDirectory, int32_t Level) {
  std::string w = WrapDirectory(aDirectory);
  int32_t wanted = Level < 1 ? 1 : Level;
  int32_t seen = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    if (w[i] == '\\' && ++seen == wanted) return w.substr(0, i + 1);
  }
  return std::string();
}

std::string TFilenameUtils::ExtractChildDirectory(const std::string& aDirectory) {
  size_t p = ExcludeTrailingPathDelimiter(aDirectory).rfind('\\');
  if (p == std::string::npos) return std::string();
  // The backslash at p is part of the result, so "C:\a\b" gives "\b\".
  std::string r = aDirectory.substr(p);
  if (r.back() != '\\') r += '\\';
  return r;
}

// A folder's trailing delimiter is dropped first, so "C:\a\b\" gives "b" rather than an empty
// text; the root "C:\" gives an empty one.
std::string TFilenameUtils::ExtractFilenameEx(const std::string& aFilename) {
  return FilePart(ExcludeTrailingPathDelimiter(aFilename));
}

std::string TFilenameUtils::ChangeFilename(const std::string& aFilename, const std::string& aNewFilename) {
  if (aNewFilename.empty()) return aFilename;
  // Names that differ in case alone yield the new spelling, not a name with the new one added.
  if (SameFilename(aFilename, aNewFilename, false)) return aNewFilename;
  bool suffix = !aFilename.empty() && aFilename.back() == '\\';
  // Leaves the closing backslash out of the search, so that a folder's own name is replaced:
  // "C:\a\b\" with "c" gives "C:\a\c\".
  std::string_view searched(aFilename.data(), aFilename.size() - (suffix ? 1 : 0));
  size_t p = searched.find_last_of("\\:");
  std::string r = (p != std::string_view::npos && searched[p] == '\\') ? aFilename.substr(0, p + 1) : aFilename;
  r += aNewFilename;
  if (suffix) r += '\\';
  return r;
}

int32_t TFilenameUtils::DirectoryCount(const std::string& aDirectory) {
  int32_t n = 0;
  for (char c : aDirectory)
    if (c == '\\') ++n;
  return n;
}

bool TFilenameUtils::IsFolder(const std::string& aFilename) { return !aFilename.empty() && aFilename.back() == '\\'; }

// Compares the head of aChild without case, so a folder counts as inside itself. aParent needs its
// trailing backslash for the match to end at a component.
bool TFilenameUtils::IsSubFolder(const std::string& aParent, const std::string& aChild) {
  return SameFilename(aChild, aParent, static_cast<uint32_t>(Utf16Length(aParent)), false);
}

bool TFilenameUtils::FolderNamesAreSpaces(const std::string& aFolder) {
  // One level per backslash of the wrapped name, so the loop ends.
  for (int32_t level = 1;; ++level) {
    std::string prefix = ExtractParentDirectory(aFolder, level);
    if (prefix.empty()) return false;
    std::string part = FilePart(ExcludeTrailingPathDelimiter(prefix));
    if (!part.empty() && Trim(part).empty()) return true;
  }
}

std::string TFilenameUtils::RemoveBaseFolder(const std::string& aBaseDir, const std::string& aFilename) {
  if (aBaseDir.empty() || IsVSSPath(aBaseDir) || IsNetworkShare(aBaseDir)) return std::string();
  // WideDirectory ends the base with a delimiter, so "C:\a" does not match "C:\ab\x" and the
  // remainder starts without one.
  std::string base = WideDirectory(aBaseDir);
  std::string name = WideFilename(aFilename);
  if (!StartsFilename(name, base, false)) return std::string();
  // Cut by code units: the matched head may differ from the base in case,
  // and so in its UTF-8 length.
  std::u16string n = Utf8ToUtf16(name);
  return Utf16ToUtf8(std::u16string_view(n).substr(Utf16Length(base)));
}

// "nul:" gives "nul" and "COM1. " gives "COM1", in the case they were written in. "nul.txt" or a
// name with a folder gives an empty text, so the caller can take empty as no device.
std::string FilenameUtilsDetail::BareDeviceName(const std::string& aFilename) {
  size_t end = aFilename.size();
  while (end > 0 && (aFilename[end - 1] == ':' || aFilename[end - 1] == '.' || aFilename[end - 1] == ' ')) --end;
  std::string name = aFilename.substr(0, end);
  return IsReservedDeviceName(name) || IsConsoleBufferName(name) ? name : std::string();
}
