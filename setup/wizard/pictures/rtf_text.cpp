#include "setup/wizard/pictures/rtf_text.h"

#include <cctype>
#include <vector>

namespace setup::wizard {
namespace {

bool isRtfLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Gives -1 for a character that is no hex digit, so the caller has to test both halves before
// combining them.
int rtfHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Destinations whose content is never shown.
bool isHiddenDestination(std::string_view word) {
  // Names are compared whole and with case, so "header" does not cover "headerl" and each variant
  // needs its own entry.
  for (const char* name : {"fonttbl",
                           "colortbl",
                           "stylesheet",
                           "info",
                           "pict",
                           "object",
                           "header",
                           "footer",
                           "headerl",
                           "headerr",
                           "footerl",
                           "footerr",
                           "listtable",
                           "listoverridetable",
                           "rsidtbl",
                           "generator",
                           "xmlnstbl",
                           "themedata",
                           "colorschememapping",
                           "latentstyles",
                           "datastore",
                           "filetbl",
                           "revtbl",
                           "fldinst",
                           "bkmkstart",
                           "bkmkend"}) {
    if (word == name) return true;
  }
  return false;
}

}  // namespace

std::string RtfToPlainText(std::string_view rtf) {
  std::size_t start = 0;
  while (start < rtf.size() && std::isspace(static_cast<unsigned char>(rtf[start]))) ++start;
  // Only the check and the parser skip leading white space; text that is no rich text is returned
  // with it. Empty input also leaves here, as substr() at the very end gives an empty view.
  if (rtf.substr(start, 5) != "{\\rtf") return std::string(rtf);

  struct Group {
    bool hidden = false;
    int skipAfterUnicode = 1;  // \ucN
  };
  // The bottom group belongs to no brace and is never popped, so groups.back() is valid even after
  // too many closes.
  std::vector<Group> groups{Group{}};
  std::string out;
  int pendingSkip = 0;  // fallback characters still to drop after \uN
  // True from a "{" until the next thing other than a raw line break. A destination name or \*
  // hides the group only in that place.
  bool groupStart = false;

  auto hidden = [&] { return groups.back().hidden; };
  auto emit = [&](char c) {
    if (pendingSkip > 0) {
      --pendingSkip;
      return;
    }
    if (!hidden()) out += c;
  };

  std::size_t i = start;
  while (i < rtf.size()) {
    char c = rtf[i];
    if (c == '{') {
      groups.push_back(groups.back());
      groupStart = true;
      ++i;
      continue;
    }
    if (c == '}') {
      // An unbalanced close is ignored rather than unwinding past the document.
      if (groups.size() > 1) groups.pop_back();
      groupStart = false;
      ++i;
      continue;
    }
    // Raw line breaks only wrap the source. They leave groupStart alone, so a destination name may
    // stand on the line after its brace.
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      groupStart = false;
      emit(c);
      ++i;
      continue;
    }
    // A control word or symbol.
    ++i;
    if (i >= rtf.size()) break;
    char s = rtf[i];
    if (!isRtfLetter(s)) {
      // Saved before it is cleared, since \* below still needs to know.
      bool atGroupStart = groupStart;
      groupStart = false;
      ++i;
      switch (s) {
        case '\'': {
          int hi = i < rtf.size() ? rtfHexDigit(rtf[i]) : -1;
          int lo = i + 1 < rtf.size() ? rtfHexDigit(rtf[i + 1]) : -1;
          // \'e9 gives 14 * 16 + 9 = 233, the byte E9. Without two valid digits nothing is emitted
          // and i stays put, so what follows is read as ordinary input.
          if (hi >= 0 && lo >= 0) {
            emit(static_cast<char>(hi * 16 + lo));
            i += 2;
          }
          break;
        }
        case '*':
          if (atGroupStart) groups.back().hidden = true;
          break;
        case '~':
          emit('\xA0');
          break;
        case '-':
          break;  // an optional hyphen shows nowhere in plain text
        case '_':
          emit('-');
          break;
        case '\r':
        case '\n':
          // A backslash before a line break means the same as \par.
          if (!hidden()) out += "\r\n";
          break;
        default:
          emit(s);  // \\ \{ \} and other literal symbols
          break;
      }
      continue;
    }
    std::size_t wordStart = i;
    while (i < rtf.size() && isRtfLetter(rtf[i])) ++i;
    std::string_view word = rtf.substr(wordStart, i - wordStart);
    bool hasParam = false;
    long param = 0;
    bool negative = false;
    if (i < rtf.size() && rtf[i] == '-') {
      negative = true;
      ++i;
    }
    while (i < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[i]))) {
      hasParam = true;
      // Caps the value at 9,999,999 so that a long run of digits cannot overflow a 32-bit long.
      // The remaining digits are still consumed, or they would show up as text.
      if (param < 1000000) param = param * 10 + (rtf[i] - '0');
      ++i;
    }
    if (negative) param = -param;
    // Only one space is taken; a second one is text.
    if (i < rtf.size() && rtf[i] == ' ') ++i;  // the delimiter belongs to the word

    bool atGroupStart = groupStart;
    groupStart = false;
    if (atGroupStart && isHiddenDestination(word)) {
      groups.back().hidden = true;
      continue;
    }
    // Words outside this chain, such as \b or \f0, print nothing; their parameter and delimiter
    // are already consumed. The dashes, quotes and bullet are written as Windows-1252 bytes.
    if (word == "par" || word == "line" || word == "sect" || word == "page") {
      if (!hidden()) out += "\r\n";
    } else if (word == "tab") {
      emit('\t');
    } else if (word == "emdash") {
      emit('\x97');
    } else if (word == "endash") {
      emit('\x96');
    } else if (word == "bullet") {
      emit('\x95');
    } else if (word == "lquote") {
      emit('\x91');
    } else if (word == "rquote") {
      emit('\x92');
    } else if (word == "ldblquote") {
      emit('\x93');
    } else if (word == "rdblquote") {
      emit('\x94');
    } else if (word == "uc" && hasParam) {
      groups.back().skipAfterUnicode = param < 0 ? 0 : static_cast<int>(param);
    } else if (word == "u" && hasParam) {
      // The parameter is a signed 16-bit number, so codes above 32767 are written as negatives:
      // -3913 means 61623, which prints as "?".
      long code = param < 0 ? param + 65536 : param;
      // Only what the code page holds byte for byte; the fallback follows.
      if (!hidden()) out += code < 256 ? static_cast<char>(code) : '?';
      pendingSkip = groups.back().skipAfterUnicode;
    }
  }
  return out;
}

}  // namespace setup::wizard
