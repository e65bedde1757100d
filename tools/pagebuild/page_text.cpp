/*
 * Turns the text form of a page into a component tree, and in buildPageFile passes that tree on to
 * the writer. Lexer cuts the text into tokens and holds one ready, so Parser can look at it before
 * taking it. Parser descends recursively: component() reads a header, then properties and child
 * components up to its "end"; property() calls value(), which calls itself for lists and
 * property() for collection items. They share one Lexer and one depth counter. The first fault in
 * the text ends the parse with a PageTextError.
 */
#include "tools/pagebuild/page_text.h"

#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <map>

#include "platform/text/casefold.h"
#include "tools/pagebuild/page_writer.h"

namespace tools::pagebuild {

using setup::wizard::CollectionItem;
using setup::wizard::kChildPos;
using setup::wizard::kInherited;
using setup::wizard::kInline;
using setup::wizard::StreamComponent;
using setup::wizard::StreamProperty;
using setup::wizard::StreamValue;
using setup::wizard::ValueType;

// The line goes in twice: into the message for people, and into line_ for callers that want the
// number itself.
PageTextError::PageTextError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}

namespace {

enum class Tok { End, Ident, Integer, Number, String, Punct, Percent };

struct Token {
  Tok kind = Tok::End;
  // Kept as written, because binary() later glues hexadecimal digits together from whatever tokens
  // they were split into.
  std::string text;  // identifier, punctuation, the string's bytes, the number as written
  int line = 1;
};

// The cast matters: isalpha is undefined for a negative char, which a byte above 127 is where char
// is signed.
bool identStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
// The dot is part of an identifier, so Font.Style or Memo1.Lines.Strings arrives as a single token
// and property() needs no path syntax.
bool identPart(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

class Lexer {
 public:
  // Reads the first token at once, so a malformed string at the very start throws from the
  // constructor.
  explicit Lexer(std::string_view text) : s_(text) { advance(); }

  const Token& peek() const { return current_; }
  // Returns a copy, since advance() overwrites current_. Reading ahead also means that a bad
  // string is reported while the token before it is being taken: the "=" in P = 'open.
  Token next() {
    Token t = current_;
    advance();
    return t;
  }
  // Names the line of the token not yet taken. Code that has already called next() throws
  // PageTextError with its own token's line instead, because the following token may stand on a
  // later line.
  [[noreturn]] void fail(const std::string& message) const {
    throw PageTextError(current_.line, message);
  }

 private:
  void skipBlank() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      // Line breaks are counted only here. A quoted part may not cross one, so line_ stays right
      // without counting anywhere else.
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  /// One string: quoted parts and #codes, joined by adjacency or by +.
  std::string stringToken() {
    std::string out;
    while (true) {
      if (pos_ < s_.size() && s_[pos_] == '\'') {
        ++pos_;
        while (true) {
          if (pos_ >= s_.size() || s_[pos_] == '\n') throw PageTextError(line_, "a string has no end");
          if (s_[pos_] == '\'') {
            // A doubled quote stands for one quote and the part goes on: 'it''s' gives it's. A
            // single quote closes the part.
            if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
              out += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          out += s_[pos_++];
        }
      } else if (pos_ < s_.size() && s_[pos_] == '#') {
        ++pos_;
        int base = 10;
        if (pos_ < s_.size() && s_[pos_] == '$') {
          base = 16;
          ++pos_;
        }
        std::size_t start = pos_;
        while (pos_ < s_.size() && (base == 16 ? std::isxdigit(static_cast<unsigned char>(s_[pos_]))
                                               : std::isdigit(static_cast<unsigned char>(s_[pos_])))) {
          ++pos_;
        }
        unsigned code = 0;
        auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, code, base);
        // Refuses a # with no digits, a number too large for unsigned, and a code that does not
        // fit one byte. #$0D gives byte 13, #300 throws.
        if (start == pos_ || ec != std::errc() || end != s_.data() + pos_ || code > 255) {
          throw PageTextError(line_, "a character code must be 0 to 255");
        }
        out += static_cast<char>(code);
      } else {
        break;
      }
      // A part right after this one, or "+" (possibly after a line break)
      // and a part, continue the string.
      if (pos_ < s_.size() && (s_[pos_] == '\'' || s_[pos_] == '#')) continue;
      // Looking for a + may run over line breaks. When there is none, position and line go back
      // together; restoring only pos_ would make the next skipBlank() count those breaks twice.
      std::size_t save = pos_;
      int saveLine = line_;
      skipBlank();
      if (pos_ < s_.size() && s_[pos_] == '+') {
        ++pos_;
        skipBlank();
        if (pos_ >= s_.size() || (s_[pos_] != '\'' && s_[pos_] != '#')) {
          throw PageTextError(line_, "a string part expected after +");
        }
        continue;
      }
      pos_ = save;
      line_ = saveLine;
      break;
    }
    return out;
  }

  // Replaces current_ with the next token. At the end of the text the fresh Token keeps kind End,
  // and further calls give End again, so the parser can peek there as often as it likes.
  void advance() {
    skipBlank();
    current_ = Token{};
    // Set before the token is read, so a string joined over several lines carries the line it
    // starts on.
    current_.line = line_;
    if (pos_ >= s_.size()) return;
    char c = s_[pos_];
    if (c == '\'' || c == '#') {
      current_.kind = Tok::String;
      current_.text = stringToken();
    } else if (identStart(c)) {
      std::size_t start = pos_;
      while (pos_ < s_.size() && identPart(s_[pos_])) ++pos_;
      current_.kind = Tok::Ident;
      current_.text = s_.substr(start, pos_ - start);
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '$') {
      std::size_t start = pos_;
      if (c == '-') ++pos_;
      bool number = false;
      // Hexadecimal digits follow the optional minus, so -$80 is one Integer token with the value
      // -128.
      if (pos_ < s_.size() && s_[pos_] == '$') {
        ++pos_;
        while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      } else {
        while (pos_ < s_.size()) {
          char d = s_[pos_];
          if (std::isdigit(static_cast<unsigned char>(d))) {
            ++pos_;
          } else if (d == '.' || d == 'e' || d == 'E') {
            number = true;
            ++pos_;
            if ((d == 'e' || d == 'E') && pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) ++pos_;
          } else {
            break;
          }
        }
      }
      current_.kind = number ? Tok::Number : Tok::Integer;
      current_.text = s_.substr(start, pos_ - start);
    } else if (c == '%') {
      ++pos_;
      std::size_t start = pos_;
      while (pos_ < s_.size() && identPart(s_[pos_])) ++pos_;
      current_.kind = Tok::Percent;
      // Lower-cased here because forced() looks the name up in a map with lower-case keys; %Int8
      // and %int8 are the same.
      current_.text = platform::text::lowerAscii(s_.substr(start, pos_ - start));
    } else {
      // Any other character becomes a one-character Punct, even one the grammar has no use for;
      // the parser rejects it where it does not fit.
      ++pos_;
      current_.kind = Tok::Punct;
      current_.text = std::string(1, c);
    }
  }

  // A view, not a copy: the text must outlive the lexer. Tokens own their text, so the finished
  // tree does not depend on it.
  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
  Token current_;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : lex_(text) {}

  StreamComponent root() {
    StreamComponent c = component();
    if (lex_.peek().kind != Tok::End) lex_.fail("text after the root's end");
    return c;
  }

 private:
  // Keywords are ordinary identifiers compared without regard to case, and only at the places that
  // ask. A value may therefore be the identifier end, while a property with exactly that name
  // cannot be written.
  bool isKeyword(const Token& t, const char* word) const {
    return t.kind == Tok::Ident && platform::text::equalsNoCaseAscii(t.text, word);
  }
  bool startsComponent(const Token& t) const {
    return isKeyword(t, "object") || isKeyword(t, "inherited") || isKeyword(t, "inline");
  }
  void expect(const char* punct) {
    Token t = lex_.next();
    if (t.kind != Tok::Punct || t.text != punct) {
      throw PageTextError(t.line, std::string("\"") + punct + "\" expected");
    }
  }
  bool accept(const char* punct) {
    if (lex_.peek().kind == Tok::Punct && lex_.peek().text == punct) {
      lex_.next();
      return true;
    }
    return false;
  }
  std::string identifier(const char* what) {
    Token t = lex_.next();
    if (t.kind != Tok::Ident) throw PageTextError(t.line, std::string(what) + " expected");
    return t.text;
  }
  // Reads the digits as an unsigned magnitude and applies the sign last, so that
  // -9223372036854775808 works: its magnitude 2^63 is one more than the largest positive value. A
  // lone - or $ leaves no digits and is refused.
  std::int64_t integerText(const Token& t) {
    std::string_view s = t.text;
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    int base = 10;
    if (!s.empty() && s[0] == '$') {
      base = 16;
      s.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() ||
        magnitude > (negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull)) {
      throw PageTextError(t.line, "bad integer " + t.text);
    }
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  }
  double numberText(const Token& t) {
    char* end = nullptr;
    double v = std::strtod(t.text.c_str(), &end);
    // strtod stops at the first character it cannot use, so anything left over means the token was
    // not a number.
    if (end != t.text.c_str() + t.text.size()) throw PageTextError(t.line, "bad number " + t.text);
    return v;
  }

  // The ranges are tried from narrow to wide: 127 gives Int8, 128 Int16, 65536 Int32.
  static ValueType smallestInteger(std::int64_t v) {
    return v >= INT8_MIN && v <= INT8_MAX     ? ValueType::Int8
           : v >= INT16_MIN && v <= INT16_MAX ? ValueType::Int16
           : v >= INT32_MIN && v <= INT32_MAX ? ValueType::Int32
                                              : ValueType::Int64;
  }

  // Reads the value after a % type. The width is not checked here: %int8 300 parses, and the
  // writer then refuses it with std::invalid_argument, which carries no line.
  StreamValue forced(const Token& typeToken) {
    static const std::map<std::string, ValueType> types = {
        {"int8", ValueType::Int8},         {"int16", ValueType::Int16},
        {"int32", ValueType::Int32},       {"int64", ValueType::Int64},
        {"extended", ValueType::Extended}, {"single", ValueType::Single},
        {"double", ValueType::Double},     {"currency", ValueType::Currency},
        {"date", ValueType::Date},         {"string", ValueType::String},
        {"lstring", ValueType::LString},   {"wide", ValueType::WString},
        {"utf8", ValueType::Utf8String},   {"ident", ValueType::Ident},
        {"binary", ValueType::Binary},     {"null", ValueType::Null}};
    auto it = types.find(typeToken.text);
    if (it == types.end()) throw PageTextError(typeToken.line, "unknown type %" + typeToken.text);
    StreamValue v;
    v.type = it->second;
    // Null has no operand, so this must return before a token is taken, or it would swallow the
    // next property's name.
    if (v.type == ValueType::Null) return v;
    if (v.type == ValueType::Binary) {
      v.text = binary();
      return v;
    }
    Token t = lex_.next();
    switch (v.type) {
      case ValueType::Int8:
      case ValueType::Int16:
      case ValueType::Int32:
      case ValueType::Int64:
        if (t.kind != Tok::Integer) throw PageTextError(t.line, "an integer expected");
        v.integer = integerText(t);
        break;
      case ValueType::Currency:
        if (t.kind != Tok::Integer && t.kind != Tok::Number) throw PageTextError(t.line, "a number expected");
        // Held as a whole number of ten-thousandths: 1.25 becomes 12500. Rounding absorbs the
        // small error of the binary fraction.
        v.integer = static_cast<std::int64_t>(std::llround(numberText(t) * 10000));
        break;
      case ValueType::Extended:
      case ValueType::Single:
      case ValueType::Double:
      case ValueType::Date:
        if (t.kind != Tok::Integer && t.kind != Tok::Number) throw PageTextError(t.line, "a number expected");
        v.number = numberText(t);
        break;
      case ValueType::Ident:
        if (t.kind != Tok::Ident) throw PageTextError(t.line, "an identifier expected");
        v.text = t.text;
        break;
      default:  // the string kinds
        if (t.kind != Tok::String) throw PageTextError(t.line, "a string expected");
        v.text = t.text;
        break;
    }
    return v;
  }

  // Joins the token texts up to "}" and then reads them in pairs. The lexer knows nothing of
  // hexadecimal here: 0A arrives as "0" and "A", and 1E5F as the number "1E5" and "F", yet the
  // joined text is right. Blanks vanish, so a pair may be split by one.
  std::string binary() {
    // Taken before the brace, so faults in the digits name the line where the data starts.
    int line = lex_.peek().line;
    expect("{");
    std::string digits;
    while (!accept("}")) {
      Token t = lex_.next();
      if (t.kind == Tok::End) throw PageTextError(t.line, "binary data has no end");
      digits += t.text;
    }
    std::string bytes;
    for (char c : digits) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) {
        throw PageTextError(line, "binary data must be hexadecimal");
      }
    }
    // {0A 1} joins to three digits and fails here.
    if (digits.size() % 2) throw PageTextError(line, "binary data needs whole bytes");
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return bytes;
  }

  /// Counts one level of nesting for as long as it lives; deeper than the
  /// page reader takes is refused.
  class Level {
   public:
    explicit Level(Parser& p) : p_(p) {
      // Components and values share the count: the root is level 1 and a property's value in it
      // level 2. The limit itself is already refused. If this throws, the destructor does not run,
      // but the parse is over then anyway.
      if (++p_.depth_ >= setup::wizard::kMaxStreamNesting) p_.lex_.fail("nested too deeply");
    }
    ~Level() { --p_.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    Parser& p_;
  };

  // Reads one value and picks its type from the first token, or from a % prefix.
  StreamValue value() {
    Level level(*this);
    Token t = lex_.peek();
    StreamValue v;
    if (t.kind == Tok::Percent) {
      lex_.next();
      return forced(t);
    }
    // Must come before the next() below, because binary() takes the "{" itself.
    if (t.kind == Tok::Punct && t.text == "{") {
      v.type = ValueType::Binary;
      v.text = binary();
      return v;
    }
    lex_.next();
    switch (t.kind) {
      case Tok::Integer:
        v.integer = integerText(t);
        v.type = smallestInteger(v.integer);
        return v;
      case Tok::Number:
        v.type = ValueType::Extended;
        v.number = numberText(t);
        return v;
      case Tok::String:
        // A short string has a one-byte length in the stream, so 256 bytes is the first size that
        // needs the long form.
        v.type = t.text.size() > 255 ? ValueType::LString : ValueType::String;
        v.text = t.text;
        return v;
      case Tok::Ident:
        if (platform::text::equalsNoCaseAscii(t.text, "True")) {
          v.type = ValueType::True;
        } else if (platform::text::equalsNoCaseAscii(t.text, "False")) {
          v.type = ValueType::False;
        } else if (platform::text::equalsNoCaseAscii(t.text, "nil")) {
          v.type = ValueType::Nil;
        } else {
          v.type = ValueType::Ident;
          v.text = t.text;
        }
        return v;
      case Tok::Punct:
        if (t.text == "[") {
          v.type = ValueType::Set;
          while (!accept("]")) {
            v.set.push_back(identifier("a set element"));
            // A comma is needed between elements but may also follow the last one: [a,] is
            // accepted, [a b] is not.
            if (!accept(",") && !(lex_.peek().kind == Tok::Punct && lex_.peek().text == "]")) {
              lex_.fail("\",\" or \"]\" expected");
            }
          }
          return v;
        }
        if (t.text == "(") {
          v.type = ValueType::List;
          while (!accept(")")) {
            if (lex_.peek().kind == Tok::End) lex_.fail("a list has no end");
            v.list.push_back(value());
          }
          return v;
        }
        if (t.text == "<") {
          v.type = ValueType::Collection;
          while (!accept(">")) {
            if (!isKeyword(lex_.peek(), "item")) lex_.fail("\"item\" or \">\" expected");
            lex_.next();
            CollectionItem item;
            // Without [n] the index stays unset, and the writer then writes none.
            if (accept("[")) {
              Token index = lex_.next();
              if (index.kind != Tok::Integer) throw PageTextError(index.line, "an index expected");
              item.index = integerText(index);
              expect("]");
            }
            while (!isKeyword(lex_.peek(), "end")) item.properties.push_back(property());
            lex_.next();
            v.items.push_back(std::move(item));
          }
          return v;
        }
        break;
      default:
        break;
    }
    throw PageTextError(t.line, "a value expected");
  }

  StreamProperty property() {
    Token name = lex_.next();
    if (name.kind != Tok::Ident) throw PageTextError(name.line, "a property name expected");
    expect("=");
    return {name.text, value()};
  }

  StreamComponent component() {
    Level level(*this);
    Token keyword = lex_.next();
    StreamComponent c;
    if (isKeyword(keyword, "inherited")) {
      c.flags |= kInherited;
    } else if (isKeyword(keyword, "inline")) {
      c.flags |= kInline;
    } else if (!isKeyword(keyword, "object")) {
      throw PageTextError(keyword.line, "\"object\", \"inherited\" or \"inline\" expected");
    }
    // The name may be left out: "object : TForm" gives a component with an empty name.
    if (!accept(":")) {
      c.name = identifier("a component name");
      expect(":");
    }
    c.className = identifier("a class name");
    if (accept("[")) {
      Token index = lex_.next();
      if (index.kind != Tok::Integer) throw PageTextError(index.line, "a child position expected");
      c.childPos = integerText(index);
      c.flags |= kChildPos;
      expect("]");
    }
    while (true) {
      // A reference to the lexer's current token, which property() and component() replace; do not
      // read t after calling them.
      const Token& t = lex_.peek();
      if (t.kind == Tok::End) lex_.fail("\"end\" expected for " + c.name);
      if (isKeyword(t, "end")) {
        lex_.next();
        return c;
      }
      // Properties and children may be mixed in the text. The tree keeps them in separate lists,
      // each in its own order, and the writer puts all properties first.
      if (startsComponent(t)) {
        c.children.push_back(component());
      } else {
        c.properties.push_back(property());
      }
    }
  }

  Lexer lex_;
  int depth_ = 0;
};

}  // namespace

StreamComponent parsePageText(std::string_view text) {
  return Parser(text).root();
}

// Faults in the text throw PageTextError; values the stream cannot hold throw
// std::invalid_argument from the writer.
std::string buildPageFile(std::string_view text, std::string_view resourceName) {
  return writePageFile(parsePageText(text), resourceName);
}

}  // namespace tools::pagebuild
