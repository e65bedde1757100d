#include "setup/interpreter/condition.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/text/casefold.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

/// An integer of the condition language: an optional sign and at least one
/// digit, nothing else.
bool integerShaped(std::string_view text) {
  std::size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (digits == text.size()) return false;
  for (std::size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

/// Throws ConversionError for an integer that does not fit 32 bits.
std::int32_t integerValue(std::string_view text) {
  std::optional<std::int32_t> value = parseInteger(text);
  if (!value) throw ConversionError(text);
  return *value;
}

/// Byte by byte as unsigned bytes; a text sorts before a longer text that
/// begins with it.
int compareBytes(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareOperands(std::string_view a, std::string_view b) {
  if (!integerShaped(a) || !integerShaped(b)) return compareBytes(a, b);
  std::int32_t x = integerValue(a), y = integerValue(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

/// Deeper parentheses make no condition (and cannot exhaust the stack).
constexpr int kMaxNesting = 256;

/// The three outcomes of a term.
enum class Term { False, True, Invalid };

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  /// The whole text as an expression; nothing when it is invalid.
  std::optional<bool> whole() {
    std::optional<bool> result = expression();
    skipBlanks();
    if (!result || pos_ != text_.size()) return std::nullopt;
    return result;
  }

 private:
  void skipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }

  /// The characters up to the next blank or double quote.
  std::string_view word() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '"') ++pos_;
    return text_.substr(start, pos_ - start);
  }

  /// A quoted operand, or nothing (and nothing consumed) when none starts
  /// here or it has no closing quote.
  std::optional<std::string> operand() {
    if (peek() != '"') return std::nullopt;
    std::string value;
    for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
      if (text_[i] != '"') {
        value += text_[i];
      } else if (i + 1 < text_.size() && text_[i + 1] == '"') {
        value += '"';
        ++i;
      } else {
        pos_ = i + 1;
        return value;
      }
    }
    return std::nullopt;
  }

  /// expression: term { word term }, up to the end or a ")". Nothing when
  /// invalid.
  std::optional<bool> expression() {
    std::optional<Term> first = term();
    if (!first) return std::nullopt;
    // A lone invalid comparison is no condition; joined, it counts as false.
    bool joined = false;
    bool value = *first == Term::True;
    bool invalidAlone = *first == Term::Invalid;
    for (;;) {
      skipBlanks();
      if (atEnd() || peek() == ')') break;
      std::string_view op = word();
      if (op != "and" && op != "or") return std::nullopt;
      std::optional<Term> next = term();
      if (!next) return std::nullopt;
      bool right = *next == Term::True;
      value = op == "and" ? (value && right) : (value || right);
      joined = true;
    }
    if (invalidAlone && !joined) return std::nullopt;
    return value;
  }

  /// term: "(" expression ")" or a comparison; nothing for a term that
  /// starts with neither (or an unclosed parenthesis).
  std::optional<Term> term() {
    skipBlanks();
    if (peek() == '(') {
      if (++depth_ > kMaxNesting) return std::nullopt;
      ++pos_;
      std::optional<bool> inner = expression();
      --depth_;
      skipBlanks();
      if (!inner || peek() != ')') return std::nullopt;
      ++pos_;
      return *inner ? Term::True : Term::False;
    }
    if (peek() != '"') return std::nullopt;
    return comparison();
  }

  Term comparison() {
    std::optional<std::string> left = operand();
    skipBlanks();
    std::string_view op = word();
    skipBlanks();
    std::optional<std::string> right = operand();
    skipBlanks();
    static constexpr std::string_view kOperators[] = {"=", "<>", "<", "<=", ">", ">="};
    bool known = false;
    for (std::string_view k : kOperators) known = known || op == k;
    if (!left || !right || !known) return Term::Invalid;
    int order = compareOperands(*left, *right);
    bool result = op == "="    ? order == 0
                  : op == "<>" ? order != 0
                  : op == "<"  ? order < 0
                  : op == "<=" ? order <= 0
                  : op == ">"  ? order > 0
                               : order >= 0;
    return result ? Term::True : Term::False;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

std::string EvaluateCondition(std::string_view text) {
  std::string wrapped = "(" + std::string(text) + ")";
  std::optional<bool> result = Parser(wrapped).whole();
  if (!result) return std::string(kConditionError);
  return BoolToText(*result);
}

bool IsValidCondition(std::string_view text) {
  std::string quoted(text);
  for (char& c : quoted) {
    if (c == '$') c = '"';
  }
  try {
    return EvaluateCondition(quoted) != kConditionError;
  } catch (const ConversionError&) {
    return true;
  }
}

bool compareByOperator(std::string_view op, std::string_view left, std::string_view right) {
  if (op == "6") return CompareDottedVersions(left, right);
  std::optional<std::int32_t> l = parseInteger(left);
  std::optional<std::int32_t> r = parseInteger(right);
  if (l && r) {
    if (op == "0" || op == "1" || op == "3" || op == "4") return *l == *r;
    if (op == "2") return *l > *r;
    return false;
  }
  if (op == "0") return left == right;
  if (op == "1") return left.find(right) != std::string_view::npos;
  if (op == "2") return compareBytes(left, right) > 0;
  if (op == "3") return platform::text::findNoCase(left, right) != std::string_view::npos;
  if (op == "4") return platform::text::equalsNoCaseAscii(left, right);
  return false;
}

}  // namespace setup
