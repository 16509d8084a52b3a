// Addresses, the banned-extension list and the read-only attribute.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <new>
#include <random>
#include <string_view>

#include "classlib/AsciiCase.h"
#include "classlib/Classes.h"
#include "classlib/SysUtils.h"
#include "support/FilenameUtils.h"
#include "support/InitErr.h"
#include "support/WindowsFS.h"

std::unique_ptr<TExtensionList> GBlockedExt;

namespace {

// Upper case, because the list compares exactly and entries read from a file are upper-cased too.
// The 46 entries are the steps 0 to 45 that BuildBlockedExt reports to aFault, so the count in the
// header changes with this table.
constexpr const char* kBuiltInBlocked[] = {
    "ADE", "ADP", "BAS", "BAT", "BCA", "CHM", "CMD", "COM", "CPL", "CRT", "DLL", "EXE", "EXX", "HLP", "HTA", "INF",
    "INS", "ISP", "JBC", "JSE", "KBB", "LNK", "MDB", "MDE", "MSC", "MSI", "MSP", "MST", "OCX", "PCD", "PIF", "POT",
    "PPT", "REG", "SCR", "SCT", "SHB", "SHS", "SYS", "URL", "VBE", "VBS", "VMX", "WSC", "WSF", "WSH",
};

// Calls of FilenameUtils_Init not yet matched by FilenameUtils_Done; the step from 0 to 1 builds
// the list and the step from 1 to 0 frees it.
std::atomic<int> gInitCount{0};

std::string UpperAscii(std::string s) {
  for (char& c : s) c = AsciiUpper(c);
  return s;
}

// Characters up to U+0020 are single bytes in UTF-8.
std::string Trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(b, e - b));
}

// A signed 32-bit decimal number making up the whole text, else 0.
int32_t IntOrZero(std::string_view s) {
  // from_chars takes a leading minus but no plus, so one plus is dropped here. "+21" gives 21;
  // "21x" gives 0, because the number ends before the text does.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return 0;
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

// Collects characters from aPos up to a stop character or the end; aPos is
// left on the stop character (or at the end).
std::string ReadPart(const std::string& s, size_t& aPos, std::string_view aStops) {
  size_t start = aPos;
  while (aPos < s.size() && aStops.find(s[aPos]) == std::string_view::npos) ++aPos;
  return Trimmed(std::string_view(s).substr(start, aPos - start));
}

// Creates the list on demand, so lines can be loaded before the start-up or after its creation of
// the list failed. BuildBlockedExt then adds to the list it finds.
TExtensionList& BlockedList() {
  if (!GBlockedExt) GBlockedExt = std::make_unique<TExtensionList>();
  return *GBlockedExt;
}

// Upper-cased to match the built-in entries and the names that RandomExtensionWith draws; blank
// lines add nothing.
void AddLine(const std::string& aLine) {
  std::string entry = Trimmed(UpperAscii(aLine));
  if (!entry.empty()) BlockedList().Add(entry);
}

enum class TTextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Splits a text file into lines as it is read (CR, LF and CR LF end a line),
// so that no more than a line is held at a time.
class TLineSplitter {
 public:
  void Feed(const uint8_t* aData, size_t aCount) {
    if (!FStarted) {
      // The byte-order mark is judged on the first three bytes, however the
      // reads split them.
      FHead.append(reinterpret_cast<const char*>(aData), aCount);
      // Too short to judge yet, so the bytes wait in FHead: reads of EF and then BB BF still make
      // one UTF-8 mark.
      if (FHead.size() < 3 && aCount != 0) return;
      Start();
      // Start has already passed on the whole of FHead, this read included; going on to the loop
      // below would take the same bytes twice.
      return;
    }
    for (size_t i = 0; i < aCount; ++i) Unit(aData[i]);
  }

  void Finish() {
    // A file of one or two bytes never got past the wait in Feed; its text is still in FHead and
    // would be lost without this.
    if (!FStarted) Start();
    // The last line may have no line end after it.
    if (!FLine.empty() || !FWide.empty()) Emit();
  }

 private:
  // Picks the encoding from the mark, then replays the held bytes without it. With no mark the
  // encoding stays Ansi.
  void Start() {
    FStarted = true;
    std::string head;
    head.swap(FHead);
    size_t skip = 0;
    if (head.size() >= 3 && head.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      FEncoding = TTextEncoding::Utf8;
      skip = 3;
    } else if (head.size() >= 2 && head.compare(0, 2, "\xFF\xFE") == 0) {
      FEncoding = TTextEncoding::Utf16LE;
      skip = 2;
    } else if (head.size() >= 2 && head.compare(0, 2, "\xFE\xFF") == 0) {
      FEncoding = TTextEncoding::Utf16BE;
      skip = 2;
    }
    for (size_t i = skip; i < head.size(); ++i) Unit(static_cast<uint8_t>(head[i]));
  }

  void Unit(uint8_t aByte) {
    uint32_t unit = aByte;
    if (FEncoding == TTextEncoding::Utf16LE || FEncoding == TTextEncoding::Utf16BE) {
      // A UTF-16 unit may be split between two reads, so its first byte is kept in the object and
      // not in a local variable. The bytes 41 00 in little-endian order and 00 41 in big-endian
      // order both give 0x0041.
      if (!FHaveHalf) {
        FHalf = aByte;
        FHaveHalf = true;
        return;
      }
      FHaveHalf = false;
      unit = FEncoding == TTextEncoding::Utf16LE ? (FHalf | (uint32_t{aByte} << 8)) : ((uint32_t{FHalf} << 8) | aByte);
    }
    if (unit == '\r' || unit == '\n') {
      // A CR ends the line at once, and an LF right after it is swallowed: "A", CR, LF, "B" gives
      // two lines. FAfterCR is false again after that LF, so another LF ends a line of its own.
      bool secondOfPair = unit == '\n' && FAfterCR;
      FAfterCR = unit == '\r';
      if (!secondOfPair) Emit();
      return;
    }
    FAfterCR = false;
    if (FEncoding == TTextEncoding::Utf16LE || FEncoding == TTextEncoding::Utf16BE)
      FWide.push_back(static_cast<char16_t>(unit));
    else
      FLine.push_back(static_cast<char>(unit));
  }

  void Emit() {
    std::string text;
    switch (FEncoding) {
      case TTextEncoding::Ansi: text = FilenameUtilsDetail::AnsiToUtf8(FLine); break;
      case TTextEncoding::Utf8: text = Utf16ToUtf8(Utf8ToUtf16(FLine)); break;
      default: text = Utf16ToUtf8(FWide); break;
    }
    FLine.clear();
    FWide.clear();
    AddLine(text);
  }

  bool FStarted = false;
  std::string FHead;
  TTextEncoding FEncoding = TTextEncoding::Ansi;
  bool FHaveHalf = false;
  uint8_t FHalf = 0;
  bool FAfterCR = false;
  std::string FLine;
  std::u16string FWide;
};

// Whether every extension RandomExtension can give is an entry.
bool AllThreeCharacterNamesBlocked(const TExtensionList& aList) {
  size_t n = 0;
  for (const std::string& e : aList.Items()) {
    if (e.size() != 3) continue;
    bool plain = std::all_of(e.begin(), e.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    if (plain) ++n;
  }
  return n >= 36u * 36u * 36u;
}

uint32_t DrawFromRuntime(uint32_t aRange) {
  // One generator per thread, seeded at its first draw there, so that draws need no lock.
  thread_local std::mt19937 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937(seed);
  }();
  // Both bounds are inclusive, hence the minus 1. aRange must be at least 1, as 0 would wrap round
  // to the largest uint32_t.
  return std::uniform_int_distribution<uint32_t>(0, aRange - 1)(generator);
}

// Sets or clears the read-only attribute; true only when it changed.
bool ChangeReadOnly(const std::string& aFilename, bool aSet) {
  try {
    // Read and written under the same name: a name that Windows would
    // shorten in its plain form (trailing dots or blanks) must not have one
    // file's attributes written to another.
    uint32_t attrs = TWindowsFS::GetFileAttr(aFilename);
    if (attrs == INVALID_FILE_ATTRIBUTES) return false;
    bool isSet = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
    // Already as wanted: nothing is written, and the answer is false because this call changed
    // nothing.
    if (isSet == aSet) return false;
    // The other attributes are carried over, since the write replaces the whole set.
    uint32_t wanted = aSet ? (attrs | FILE_ATTRIBUTE_READONLY) : (attrs & ~uint32_t{FILE_ATTRIBUTE_READONLY});
    return TWindowsFS::SetFileAttr(aFilename, wanted) == 0;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool TExtensionList::Add(const std::string& aText) { return FItems.insert(aText).second; }

bool TExtensionList::Contains(const std::string& aText) const { return FItems.count(aText) != 0; }

std::string TExtensionList::CommaText() const {
  std::string r;
  bool first = true;
  for (const std::string& e : FItems) {
    if (!first) r += ',';
    first = false;
    // The entry A"B comes out as "A""B", while plain entries such as EXE stay unquoted.
    bool quote = std::any_of(e.begin(), e.end(),
                             [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == ',' || c == '"'; });
    if (!quote) {
      r += e;
      continue;
    }
    r += '"';
    for (char c : e) {
      if (c == '"') r += '"';
      r += c;
    }
    r += '"';
  }
  return r;
}

// On false aHTTPS keeps the caller's value, while aStrippedURL has been emptied.
bool TFilenameUtils::ParseHTTPUrl(const std::string& aURL, bool& aHTTPS, std::string& aStrippedURL) {
  aStrippedURL.clear();
  std::string url = Trimmed(aURL);
  size_t rest;
  if (StartsWithText(url, "http://")) {
    aHTTPS = false;
    rest = 7;
  } else if (StartsWithText(url, "https://")) {
    aHTTPS = true;
    rest = 8;
  } else {
    return false;
  }
  size_t slash = url.find('/', rest);
  aStrippedURL = url.substr(rest, slash == std::string::npos ? std::string::npos : slash - rest);
  return true;
}

// Unlike ParseHTTPUrl this keeps the path; an address with neither scheme gives an empty text.
std::string TFilenameUtils::StripHTTPFromUrl(const std::string& aURL) {
  std::string url = Trimmed(aURL);
  if (StartsWithText(url, "http://")) return url.substr(7);
  if (StartsWithText(url, "https://")) return url.substr(8);
  return std::string();
}

// Resets the outputs, takes the type from the scheme, then reads part by part, where the character
// that stopped each part decides what the part was. A port of 0 means that none was given or that
// it was no number. Nothing is percent-decoded.
bool TFilenameUtils::ParseFTPUrl(const std::string& aURL, TFTPType& aType, std::string& aUsername,
                                 std::string& aPassword, std::string& aHostname, std::string& aPath, int32_t& aPort) {
  aType = EFTPT_Unknown;
  aUsername.clear();
  aPassword.clear();
  aHostname.clear();
  aPath.clear();
  aPort = 0;
  const std::string s = Trimmed(aURL);
  const size_t n = s.size();
  size_t pos;
  if (StartsWithText(s, "ftp://")) {
    aType = EFTPT_FTP;
    pos = 6;
  } else if (StartsWithText(s, "ftps://")) {
    aType = EFTPT_FTPS;
    pos = 7;
  } else if (StartsWithText(s, "sftp://")) {
    aType = EFTPT_SFTP;
    pos = 7;
  } else {
    // host:port without a scheme.
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    // All that follows the first colon must be a number: "h:21" gives host h and port 21, but
    // "h:21/x" reads as 0 and is refused. The type stays EFTPT_Unknown.
    aPort = IntOrZero(std::string_view(s).substr(colon + 1));
    if (aPort <= 0) return false;
    aHostname = Trimmed(std::string_view(s).substr(0, colon));
    return true;
  }

  auto atEnd = [&] { return pos >= n; };
  // Text before and after the first colon is read as user name and password until it is known
  // whether an "@" follows. When none does, as in "h:21/x" after the scheme, h and 21 are moved to
  // host and port here.
  auto hostAndPort = [&] {
    aHostname = aUsername;
    aPort = IntOrZero(aPassword);
    aUsername.clear();
    aPassword.clear();
  };

  std::string part = ReadPart(s, pos, "/:@");
  if (atEnd()) {
    aHostname = part;
    return true;
  }
  if (s[pos] == '@') {
    aUsername = part;
    ++pos;
    aHostname = ReadPart(s, pos, "/:");
    if (atEnd()) return true;
    if (s[pos] == ':') {
      ++pos;
      aPort = IntOrZero(ReadPart(s, pos, "/"));
    }
  } else if (s[pos] == ':') {
    aUsername = part;
    ++pos;
    aPassword = ReadPart(s, pos, "/:@");
    if (atEnd()) {
      hostAndPort();
      return true;
    }
    if (s[pos] == '@') {
      ++pos;
      aHostname = ReadPart(s, pos, "/:");
      if (pos + 1 >= n) return true;
      if (s[pos] == ':') {
        ++pos;
        aPort = IntOrZero(ReadPart(s, pos, "/"));
      }
    } else if (s[pos] == ':') {
      ++pos;
      aPort = IntOrZero(ReadPart(s, pos, "/"));
    } else {
      hostAndPort();
    }
  } else {
    aHostname = part;
  }
  // The path keeps its leading slash: "u:p@h:21/d/f" after the scheme gives "/d/f".
  if (pos < n && s[pos] == '/') aPath = Trimmed(std::string_view(s).substr(pos));
  return true;
}

std::string TFilenameUtils::LoadBannedExtensions(const std::string& aFilename) {
  try {
    if (!FilenameUtilsDetail::FileExistsFollowingLinks(aFilename)) return std::string();
    TFileStream file(WideFilename(aFilename), fmOpenRead | fmShareDenyWrite);
    return FilenameUtilsDetail::LoadBannedExtensionsFrom(&file);
  } catch (const Exception& e) {
    return e.Message();
  }
}

std::string TFilenameUtils::BannedExtensions() {
  if (!GBlockedExt) return "None";
  return GBlockedExt->CommaText();
}

std::string TFilenameUtils::RandomExtension() { return FilenameUtilsDetail::RandomExtensionWith(DrawFromRuntime); }

bool TFilenameUtils::RemoveReadOnly(const std::string& aFilename) { return ChangeReadOnly(aFilename, false); }

bool TFilenameUtils::AddReadOnly(const std::string& aFilename) { return ChangeReadOnly(aFilename, true); }

namespace FilenameUtilsDetail {

void BuildBlockedExt(const TBuildFault& aFault, const TInitReport& aReport) {
  try {
    if (!GBlockedExt) {
      if (aFault) aFault(-1);
      GBlockedExt = std::make_unique<TExtensionList>();
    }
    // An Exception in the loop leaves the entries added so far in place: raised at step 2, it
    // leaves ADE and ADP in a new list.
    int step = 0;
    for (const char* ext : kBuiltInBlocked) {
      if (aFault) aFault(step);
      GBlockedExt->Add(ext);
      ++step;
    }
  } catch (const Exception& e) {
    if (aReport) aReport("GBlockedExt", e.Message());
  }
}

// Lines enter GBlockedExt as they are read, so an error halfway keeps those before it. The stream
// is read from its current position and stays the caller's to free.
std::string LoadBannedExtensionsFrom(TStream* aStream) {
  if (aStream == nullptr) return std::string();
  try {
    TLineSplitter lines;
    std::vector<uint8_t> buffer(64 * 1024);
    for (;;) {
      int32_t got = aStream->Read(buffer.data(), static_cast<int32_t>(buffer.size()));
      if (got <= 0) break;
      lines.Feed(buffer.data(), static_cast<size_t>(got));
    }
    lines.Finish();
    return std::string();
  } catch (const Exception& e) {
    return e.Message();
  }
}

// Draws names until one is not in the list; with no list the first one is taken. Each character
// uses two draws, its kind and then its value: 0, 2, 30, 7, 26, 25 give "C7Z".
std::string RandomExtensionWith(const std::function<uint32_t(uint32_t aRange)>& aDraw) {
  bool checkedFull = false;
  for (;;) {
    std::string r(3, ' ');
    for (char& c : r) {
      // 27 of the 36 outcomes give a letter, the other nine a digit.
      uint32_t kind = aDraw(36);
      c = kind <= 26 ? static_cast<char>('A' + aDraw(26)) : static_cast<char>('0' + aDraw(10));
    }
    if (!GBlockedExt || !GBlockedExt->Contains(r)) return r;
    // A list that bans every such name would keep the draw going for ever.
    if (!checkedFull) {
      // Counted once at most, and only after a first hit, so the usual call never walks the list.
      if (AllThreeCharacterNamesBlocked(*GBlockedExt)) return std::string();
      checkedFull = true;
    }
  }
}

}  // namespace FilenameUtilsDetail

void FilenameUtils_Init() {
  // fetch_add returns the count before the call, so the caller that finds 0 does the building.
  if (gInitCount.fetch_add(1) != 0) return;
  FilenameUtilsDetail::BuildBlockedExt(nullptr, ReportInitError);
}

void FilenameUtils_Done() {
  int n = gInitCount.load();
  // A failed exchange reloads n, and a count of 0 is never lowered, so a surplus call does
  // nothing. Afterwards n is the count before this call: of two matched calls the first sees 2 and
  // keeps the list, the second sees 1 and frees it.
  while (n > 0 && !gInitCount.compare_exchange_weak(n, n - 1)) {
  }
  if (n == 1) GBlockedExt.reset();
}
