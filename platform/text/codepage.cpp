/*
 * Converts between single-byte code pages, UTF-8 and UTF-16 through tables built on first use.
 * Each conversion asks tableFor for the page's table, which comes from a per-thread cache, then
 * from a shared map under a mutex, and is built through iconv if it is in neither. Two atomics
 * hold the system and the display code page, and both setters load the table first, so a page that
 * cannot be used throws before anything is stored.
 */
#include "platform/text/codepage.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace platform::text {
namespace {

// A single-byte code page as two tables, built once through iconv. Converting
// with tables keeps undefined bytes round-trippable, which iconv alone refuses.
struct CodePageTable {
  std::array<char32_t, 256> toUnicode{};
  // Holds the code points the page can express; a lookup that fails is how fromUtf8 knows to write
  // '?'.
  std::unordered_map<char32_t, unsigned char> fromUnicode;
};

std::string iconvName(int codePage) {
  return "CP" + std::to_string(codePage);
}

std::unique_ptr<CodePageTable> buildTable(int codePage) {
  iconv_t cd = iconv_open("UTF-32LE", iconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::invalid_argument("unknown code page " + std::to_string(codePage));
  }
  auto table = std::make_unique<CodePageTable>();
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[8] = {};
    char* inPtr = &in;
    size_t inLeft = 1;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    // Puts the converter back in its initial state, so that a byte refused in the previous round
    // cannot affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // A byte that only begins a character (a lead byte of a double-byte
    // code page) is an incomplete sequence.
    const bool incomplete = r == static_cast<size_t>(-1) && errno == EINVAL;
    char32_t cp = static_cast<char32_t>(b);  // undefined byte: same-valued C1 control
    // Four output bytes are exactly one UTF-32 unit, low byte first: 0x80 in 1252 gives AC 20 00
    // 00, hence 0x20AC. A byte iconv rejects as invalid skips both branches and keeps its own
    // value.
    if (r != static_cast<size_t>(-1) && sizeof out - outLeft == 4) {
      cp = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    } else if (incomplete || (r != static_cast<size_t>(-1) && sizeof out - outLeft != 0)) {
      iconv_close(cd);
      throw std::invalid_argument("code page " + std::to_string(codePage) + " is not single-byte");
    }
    table->toUnicode[b] = cp;
    // emplace keeps the first entry, so if two bytes shared a code point the lower byte would be
    // the one written back.
    table->fromUnicode.emplace(cp, static_cast<unsigned char>(b));
  }
  iconv_close(cd);
  return table;
}

std::mutex tablesMutex;
std::map<int, std::unique_ptr<CodePageTable>>& tables() {
  static std::map<int, std::unique_ptr<CodePageTable>> t;
  return t;
}

const CodePageTable& tableFor(int codePage) {
  // Tables are never removed: a thread keeps the one it asked for last.
  thread_local int lastPage = 0;
  thread_local const CodePageTable* last = nullptr;
  // The fast path takes no lock. It may hold a bare pointer because the map owns each table
  // through a unique_ptr, so adding other pages does not move it.
  if (last && lastPage == codePage) return *last;
  std::lock_guard lock(tablesMutex);
  auto& t = tables();
  auto it = t.find(codePage);
  // buildTable runs before the insertion; if it throws, the map and this thread's cached page stay
  // as they were.
  if (it == t.end()) it = t.emplace(codePage, buildTable(codePage)).first;
  lastPage = codePage;
  last = it->second.get();
  return *last;
}

std::atomic<int> currentCodePage{1252};
/// 0: the texts shown follow the system code page.
std::atomic<int> shownCodePage{0};

// Splits the code point into groups of six bits below a lead byte that tells the length: U+20AC
// takes the third branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `i`; returns U+FFFD (and moves by one byte)
// for anything malformed.
char32_t nextUtf8(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  // The high bits of the lead byte give the length; 0 marks a continuation byte or an impossible
  // lead.
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Moves past the lead byte alone, so the byte that broke the sequence is decoded afresh: in
      // C3 'b' the 'b' survives.
      ++i;
      return 0xFFFD;
    }
    cp = cp << 6 | (b & 0x3F);
  }
  // Smallest code point allowed for each length, which rejects overlong forms: C0 AF decodes to
  // 0x2F, below 0x80, so C0 is refused, and AF is then refused as a lead byte.
  static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

}  // namespace

int systemCodePage() {
  return currentCodePage.load();
}

void setSystemCodePage(int codePage) {
  tableFor(codePage);  // validates
  currentCodePage.store(codePage);
}

int displayCodePage() {
  // Read once, so the value tested is the value returned even if another thread changes it
  // meanwhile.
  const int shown = shownCodePage.load();
  return shown != 0 ? shown : systemCodePage();
}

void setDisplayCodePage(int codePage) {
  if (codePage != 0) tableFor(codePage);  // validates
  shownCodePage.store(codePage);
}

DisplayCodePageScope::DisplayCodePageScope() : saved_(shownCodePage.load()) {}

DisplayCodePageScope::~DisplayCodePageScope() {
  shownCodePage.store(saved_);
}

std::string shownUtf8(std::string_view bytes) {
  return toUtf8(bytes, displayCodePage());
}

std::string fromShownUtf8(std::string_view utf8) {
  return fromUtf8(utf8, displayCodePage());
}

char32_t toCodePoint(unsigned char byte, int codePage) {
  return tableFor(codePage).toUnicode[byte];
}

std::string toUtf16Le(std::string_view bytes, int codePage) {
  const CodePageTable& t = tableFor(codePage);
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char32_t unit = t.toUnicode[static_cast<unsigned char>(bytes[i])];
    // Low byte first: 0x80 in 1252 is U+20AC and is written as AC 20.
    out[2 * i] = static_cast<char>(unit & 0xFF);
    out[2 * i + 1] = static_cast<char>((unit >> 8) & 0xFF);
  }
  return out;
}

std::string toUtf8(std::string_view bytes, int codePage) {
  const CodePageTable& t = tableFor(codePage);
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) appendUtf8(out, t.toUnicode[static_cast<unsigned char>(c)]);
  return out;
}

std::string fromUtf8(std::string_view utf8, int codePage) {
  const CodePageTable& t = tableFor(codePage);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = nextUtf8(utf8, i);
    auto it = t.fromUnicode.find(cp);
    out += it == t.fromUnicode.end() ? '?' : static_cast<char>(it->second);
  }
  return out;
}

}  // namespace platform::text
