/*
 * Translates the date and time formats of Windows locales and of strftime into the pattern syntax
 * of FormatDateTime, and holds the one process-wide settings object. Strftime formats go through
 * Expand, which replaces composite conversions such as %T, and then Tokenise, which splits them
 * into conversions and text. StrftimeLongDate and StrftimeShortTime cut a format down but still
 * return strftime syntax, so their result must go through StrftimePattern afterwards. Both
 * translators gather literal text and flush it through EmitLiteral before each field, which keeps
 * the order and stops letters from being read as specifiers.
 */
#include "classlib/FormatSettings.h"

#include <vector>

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Literal text in the date-time pattern syntax: quoted when it holds
// letters (which would be read as specifiers) or quote characters.
void EmitLiteral(std::string& out, const std::string& text) {
  if (text.empty()) return;
  bool needsQuotes = false, hasDouble = false, hasSingle = false;
  for (char c : text) {
    if (IsAsciiLetter(c)) needsQuotes = true;
    if (c == '"') hasDouble = needsQuotes = true;
    if (c == '\'') hasSingle = needsQuotes = true;
  }
  if (!needsQuotes) {
    out += text;
  } else if (!hasDouble) {
    out += '"' + text + '"';
  } else if (!hasSingle) {
    out += '\'' + text + '\'';
  } else {
    // A single character cannot hold both quote kinds, so quoting one at a time ends the recursion
    // after one level.
    for (char c : text) {
      std::string one(1, c);
      EmitLiteral(out, one);
    }
  }
}

size_t Run(const std::string& s, size_t i) {
  size_t n = 1;
  while (i + n < s.size() && s[i + n] == s[i]) ++n;
  return n;
}

// One piece of a strftime format: a conversion ("%-d" gives Conv 'd' with
// NoPad) or literal text.
struct TStrfToken {
  bool IsConv = false;
  char Conv = 0;
  bool NoPad = false;
  std::string Text;  // the piece as written
};

// Neighbouring literal characters join in one token, so StrftimeShortTime finds all the text
// before or after %S in the one token next to it. A lone % at the very end is kept as text.
std::vector<TStrfToken> Tokenise(const std::string& f) {
  std::vector<TStrfToken> out;
  size_t i = 0;
  while (i < f.size()) {
    if (f[i] == '%' && i + 1 < f.size()) {
      size_t j = i + 1;
      TStrfToken t;
      t.IsConv = true;
      while (j < f.size() && (f[j] == '-' || f[j] == '_' || f[j] == '0' || f[j] == '^' || f[j] == '#')) {
        if (f[j] == '-') t.NoPad = true;
        ++j;
      }
      // The E and O modifiers are skipped for Conv but stay in Text: "%Ey" gives Conv 'y'.
      if (j < f.size() && (f[j] == 'E' || f[j] == 'O')) ++j;
      // A conversion cut off by the end, such as "%-", is dropped.
      if (j >= f.size()) break;
      t.Conv = f[j];
      t.Text = f.substr(i, j + 1 - i);
      out.push_back(t);
      i = j + 1;
    } else {
      if (out.empty() || out.back().IsConv) out.push_back(TStrfToken{});
      out.back().Text += f[i];
      ++i;
    }
  }
  return out;
}

std::string Expand(const std::string& f, const std::string& ampm, int depth) {
  std::string out;
  for (const TStrfToken& t : Tokenise(f)) {
    if (!t.IsConv) {
      out += t.Text;
      continue;
    }
    switch (t.Conv) {
      case 'D': out += "%m/%d/%y"; break;
      case 'T': out += "%H:%M:%S"; break;
      case 'R': out += "%H:%M"; break;
      case 'F': out += "%Y-%m-%d"; break;
      // The 12-hour format may itself contain %r; after two nested expansions the fixed form takes
      // its place, so the recursion ends.
      case 'r': out += depth < 2 ? Expand(ampm, ampm, depth + 1) : std::string("%I:%M:%S %p"); break;
      default: out += t.Text; break;
    }
  }
  return out;
}

// Zone and epoch-second conversions count as time too, so that StrftimeLongDate leaves their words
// out.
bool IsTimeConv(char c) {
  switch (c) {
    case 'H': case 'I': case 'k': case 'l': case 'M': case 'S': case 'p': case 'P':
    case 'r': case 'R': case 'T': case 'X': case 'Z': case 'z': case 's':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Quoted and plain text gather in one literal until a field or separator comes: "d 'de' MMMM"
// gives d" de "mmmm.
std::string WindowsLocalePattern(const std::string& p) {
  std::string out, literal;
  auto flush = [&]() {
    EmitLiteral(out, literal);
    literal.clear();
  };
  size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\'') {
      // Quoted text; two quotes stand for one.
      ++i;
      while (i < p.size()) {
        if (p[i] == '\'') {
          if (i + 1 < p.size() && p[i + 1] == '\'') {
            literal += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal += p[i++];
      }
      continue;
    }
    size_t n = Run(p, i);
    std::string letters;
    switch (c) {
      // Capped at four, since five or six d would mean a whole short or long date in the target
      // syntax.
      case 'd': letters = std::string(n > 4 ? 4 : n, 'd'); break;
      case 'M': letters = n == 1 ? "m" : n == 2 ? "mm" : n == 3 ? "mmm" : "mmmm"; break;
      case 'y': letters = n <= 2 ? "yy" : "yyyy"; break;
      case 'g': letters = ""; break;  // era names are not shown
      case 'h': case 'H': letters = n == 1 ? "h" : "hh"; break;
      // Windows tells months from minutes by case; the target ignores case, so minutes become n.
      case 'm': letters = n == 1 ? "n" : "nn"; break;
      case 's': letters = n == 1 ? "s" : "ss"; break;
      case 't': letters = n == 1 ? "A/P" : "AMPM"; break;
      default:
        if (c == '/' || c == ':') {
          flush();
          out += c;
        } else {
          literal += c;
        }
        ++i;
        continue;
    }
    flush();
    out += letters;
    i += n;
  }
  flush();
  return out;
}

std::string StrftimePattern(const std::string& aFormat, const std::string& aAmPmTime) {
  std::string out, literal;
  auto flush = [&]() {
    EmitLiteral(out, literal);
    literal.clear();
  };
  for (const TStrfToken& t : Tokenise(Expand(aFormat, aAmPmTime, 0))) {
    if (!t.IsConv) {
      for (char c : t.Text) {
        // These two stay outside quotes so that the formatter reads them as the locale's
        // separators.
        if (c == '/' || c == ':') {
          flush();
          out += c;
        } else {
          literal += c;
        }
      }
      continue;
    }
    std::string letters;
    switch (t.Conv) {
      case 'd': letters = t.NoPad ? "d" : "dd"; break;
      case 'e': letters = "d"; break;
      case 'm': letters = t.NoPad ? "m" : "mm"; break;
      case 'y': letters = "yy"; break;
      case 'Y': letters = "yyyy"; break;
      case 'b': case 'h': letters = "mmm"; break;
      case 'B': letters = "mmmm"; break;
      case 'a': letters = "ddd"; break;
      case 'A': letters = "dddd"; break;
      case 'H': case 'I': letters = t.NoPad ? "h" : "hh"; break;
      case 'k': case 'l': letters = "h"; break;
      case 'M': letters = t.NoPad ? "n" : "nn"; break;
      case 'S': letters = t.NoPad ? "s" : "ss"; break;
      case 'p': case 'P': letters = "AMPM"; break;
      case 'n': case 't': literal += ' '; continue;
      case '%': literal += '%'; continue;
      default: continue;  // zone, week and day-of-year numbers are not shown
    }
    flush();
    out += letters;
  }
  flush();
  return out;
}

std::string StrftimeLongDate(const std::string& aDateTimeFormat) {
  // Both words of this %r form hold time conversions, so the whole of it is left out below.
  std::string expanded = Expand(aDateTimeFormat, "%I:%M:%S %p", 0);
  std::string out, word;
  auto endWord = [&]() {
    if (word.empty()) return;
    bool keep = true;
    std::string full;
    for (const TStrfToken& t : Tokenise(word)) {
      // One time conversion drops the whole word with its punctuation; a word of plain text is
      // kept.
      if (t.IsConv && IsTimeConv(t.Conv)) keep = false;
      if (t.IsConv && t.Conv == 'a') full += "%A";
      else if (t.IsConv && (t.Conv == 'b' || t.Conv == 'h')) full += "%B";
      else full += t.Text;
    }
    if (keep) {
      if (!out.empty()) out += ' ';
      out += full;
    }
    word.clear();
  };
  for (char c : expanded) {
    if (c == ' ' || c == '\t' || c == '\n') endWord();
    else word += c;
  }
  endWord();
  return out;
}

std::string StrftimeShortTime(const std::string& aTimeFormat, const std::string& aAmPmTime) {
  std::vector<TStrfToken> t = Tokenise(Expand(aTimeFormat, aAmPmTime, 0));
  for (size_t i = 0; i < t.size(); ++i) {
    if (!t[i].IsConv || t[i].Conv != 'S') continue;
    auto punct = [](const std::string& s) {
      for (char c : s)
        if (!(c == ':' || c == '.' || c == ',' || c == '-')) return false;
      return !s.empty();
    };
    size_t from = i, to = i + 1;
    // "%H:%M:%S" loses the colon before %S as well and gives "%H:%M"; in "%I:%M:%S %p" the blank
    // before %p stays.
    if (i > 0 && !t[i - 1].IsConv && punct(t[i - 1].Text)) {
      from = i - 1;
    } else if (to < t.size() && !t[to].IsConv && !t[to].Text.empty() && t[to].Text[0] != ' ') {
      // A unit word after the seconds ("%S秒") goes with them, up to a blank.
      size_t blank = t[to].Text.find(' ');
      if (blank == std::string::npos) ++to;
      else t[to].Text.erase(0, blank);
    }
    t.erase(t.begin() + static_cast<std::ptrdiff_t>(from), t.begin() + static_cast<std::ptrdiff_t>(to));
    break;
  }
  std::string out;
  for (const TStrfToken& x : t) out += x.Text;
  return out;
}

// The object is never freed, so static destructors may still use it, and the language makes it
// only once even when threads race for the first call. The reference is not const: a change made
// through it shows everywhere.
TFormatSettings& FormatSettings() {
  // Made on first use: callers may format before any start-up runs.
  static TFormatSettings* settings = new TFormatSettings(LoadFormatSettings(LOCALE_USER_DEFAULT_ID));
  return *settings;
}
