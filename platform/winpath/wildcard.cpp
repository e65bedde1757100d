/*
 * Matches a file name against a wildcard pattern in two steps: the pattern becomes a list of
 * tokens that carry the DOS rules, then a recursive search tries them against the name from left
 * to right. The answer for each pair of token and name position is remembered, so many stars cost
 * a bounded amount of work.
 */
#include "platform/winpath/wildcard.h"

#include <vector>

#include "platform/text/casefold.h"

namespace platform::winpath {
namespace {

// The pattern after the translation FindFirstFile makes, in the kernel's
// terms: DosStar ("*" before "."), DosDot ("." before "*", "?" or the end),
// DosQm (every "?").
enum class Kind { Literal, Star, DosStar, DosDot, DosQm };

struct Token {
  Kind kind;
  unsigned char upper;  // for Literal
};

// What "*", "." and "?" mean is settled here by looking one character ahead: "*.*" becomes
// DosStar, DosDot, Star.
std::vector<Token> translate(std::string_view p) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char next = i + 1 < p.size() ? p[i + 1] : '\0';
    switch (p[i]) {
      case '?':
        tokens.push_back({Kind::DosQm, 0});
        break;
      case '*':
        tokens.push_back({next == '.' ? Kind::DosStar : Kind::Star, 0});
        break;
      case '.':
        if (next == '*' || next == '?' || next == '\0') {
          tokens.push_back({Kind::DosDot, 0});
          break;
        }
        [[fallthrough]];
      default:
        tokens.push_back(
            {Kind::Literal, platform::text::upperByte(static_cast<unsigned char>(p[i]))});
    }
  }
  return tokens;
}

class Matcher {
 public:
  Matcher(std::vector<Token> tokens, std::string_view name)
      : t_(std::move(tokens)),
        name_(name),
        lastDot_(name.rfind('.')),
        memo_((t_.size() + 1) * (name.size() + 1), Unknown) {}

  bool match(std::size_t pi, std::size_t ni) {
    char& m = memo_[pi * (name_.size() + 1) + ni];
    if (m == Unknown) m = compute(pi, ni) ? Yes : No;
    return m == Yes;
  }

 private:
  enum : char { Unknown, Yes, No };

  bool compute(std::size_t pi, std::size_t ni) {
    std::size_t n = name_.size();
    if (pi == t_.size()) return ni == n;
    const Token& tok = t_[pi];
    switch (tok.kind) {
      case Kind::Literal:
        return ni < n &&
               platform::text::upperByte(static_cast<unsigned char>(name_[ni])) == tok.upper &&
               match(pi + 1, ni + 1);
      case Kind::DosQm:
        // At a dot or the end the whole run of "?" takes nothing: in "KR?.INI" against "KR.INI"
        // the "?" is skipped at the dot.
        if (ni == n || name_[ni] == '.') {
          std::size_t j = pi;
          while (j < t_.size() && t_[j].kind == Kind::DosQm) ++j;
          return match(j, ni);
        }
        return match(pi + 1, ni + 1);
      case Kind::Star:
        for (std::size_t k = ni; k <= n; ++k)
          if (match(pi + 1, k)) return true;
        return false;
      case Kind::DosStar: {
        // May take any characters but the name's last dot.
        std::size_t limit = (lastDot_ != std::string_view::npos && lastDot_ >= ni) ? lastDot_ : n;
        // In "a.b.txt" the last dot is at 3, so "*" ends at 3 at the latest and ".TXT" can match
        // there. With that dot already behind ni, the run may reach the end.
        for (std::size_t k = ni; k <= limit; ++k)
          if (match(pi + 1, k)) return true;
        return false;
      }
      case Kind::DosDot:
        // This lets "*.*" match "LEGGIMI": the star takes the name, the dot nothing.
        if (ni == n) return match(pi + 1, ni);
        return name_[ni] == '.' && match(pi + 1, ni + 1);
    }
    return false;
  }

  // Must stay declared before memo_, whose size is computed from it.
  std::vector<Token> t_;
  std::string_view name_;
  std::size_t lastDot_;
  std::vector<char> memo_;
};

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  return Matcher(translate(pattern), name).match(0, 0);
}

bool hasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

}  // namespace platform::winpath
