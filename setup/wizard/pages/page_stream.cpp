/*
 * Reads a page file into a tree of components and turns single values of that tree into text.
 * readPageFile cuts off the resource header and gives the rest to a StreamReader, whose one cursor
 * only moves forward while components, property lists and values call each other down the tree.
 * Lengths are checked against the bytes left before the cursor moves. A fault throws
 * PageStreamError with the cursor's position, so some checks step back first to point at the
 * offending byte, and readPageFile then shifts that position to count from the start of the file.
 */
#include "setup/wizard/pages/page_stream.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/text/codepage.h"

namespace setup::wizard {

namespace {

constexpr std::string_view kSignature = "TPF0";
constexpr unsigned char kResourceMark = 0xFF;
constexpr std::uint16_t kRawDataType = 10;

/// UTF-16 units to UTF-8; a lone surrogate becomes U+FFFD, which the code
/// page conversion turns into '?'.
std::string utf16ToUtf8(std::string_view bytes) {
  std::string out;
  // An odd last byte would be dropped here; longLength(2) only yields even sizes, so that does not
  // arise for stream values.
  std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) {
    // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended and spoiling
    // the other half of the unit.
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = unit(i);
    // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600, and the extra step of i skips the second half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    // The value decides the number of bytes: U+00E9 is below 0x800 and becomes C3 A9, from 0xC0 |
    // 3 and 0x80 | 0x29.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

/// An 80-bit extended value (64-bit mantissa with its integer bit, 15-bit
/// exponent, sign) as a double; values beyond a double's range become
/// infinite.
double extendedToDouble(const unsigned char* b) {
  std::uint64_t mantissa = 0;
  // The lowest byte comes first, so the loop starts at the top one, b[7].
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | b[i];
  int exponent = ((b[9] & 0x7F) << 8) | b[8];
  bool negative = (b[9] & 0x80) != 0;
  double value;
  if (exponent == 0x7FFF) {
    // The shift drops the explicit integer bit. If no fraction bits remain the value is infinite,
    // otherwise it is not a number.
    value = (mantissa << 1) == 0 ? HUGE_VAL : std::nan("");
  } else if (exponent == 0 && mantissa == 0) {
    value = 0;
  } else {
    // The mantissa is taken as a whole number, so 63 comes off the exponent besides the bias of
    // 16383. For 1.5 the mantissa is 0xC000000000000000 and the exponent 16383: 1.5 * 2^63 scaled
    // by 2^-63. Exponent 0 marks denormals, which scale as if it were 1.
    value = std::ldexp(static_cast<double>(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
  }
  return negative ? -value : value;
}

// Reads one stream, once: neither the cursor nor the node count is ever reset. It holds only a
// view, so the bytes must outlive the reader, but the tree it returns owns copies of its strings.
// pos_ never exceeds bytes_.size(), and the length checks subtract on the strength of that.
class StreamReader {
 public:
  explicit StreamReader(std::string_view bytes) : bytes_(bytes) {}

  StreamComponent readRoot() {
    if (bytes_.substr(0, kSignature.size()) != kSignature) fail("no TPF0 signature");
    pos_ = kSignature.size();
    return readComponent(0);
  }

 private:
  [[noreturn]] void fail(const std::string& detail) const { throw PageStreamError(pos_, detail); }

  void need(std::size_t n) const {
    // Compares with what is left instead of adding n to pos_, a sum that could wrap round for a
    // huge n.
    if (n > bytes_.size() - pos_) fail("the stream ends inside a value");
  }
  std::uint8_t byte() {
    need(1);
    return static_cast<unsigned char>(bytes_[pos_++]);
  }
  std::uint8_t peek() const {
    need(1);
    return static_cast<unsigned char>(bytes_[pos_]);
  }
  // Gives the raw bits for sizes up to 8. Callers cast to the signed type of the same width to get
  // the sign back.
  std::uint64_t unsignedLe(int size) {
    need(size);
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes_[pos_ + i]);
    pos_ += size;
    return v;
  }
  std::string take(std::size_t n) {
    need(n);
    std::string out(bytes_.substr(pos_, n));
    pos_ += n;
    return out;
  }
  // A length byte of 0 gives an empty string, which the property and set loops take as their end
  // mark.
  std::string shortString() { return take(byte()); }
  /// A 32-bit length of `unit`-byte units, checked against the bytes left
  /// before anything is allocated.
  std::size_t longLength(std::size_t unit) {
    std::uint64_t length = unsignedLe(4);
    // Dividing the bytes left avoids the overflow that length * unit could have. With 5 bytes left
    // and two-byte units, a length of 2 passes and 3 fails.
    if (length > (bytes_.size() - pos_) / unit) fail("a length runs past the end of the stream");
    return static_cast<std::size_t>(length) * unit;
  }
  void countNode() {
    // The count covers the whole stream. It limits long rows of siblings, which the nesting bound
    // does not touch.
    if (++nodes_ > kMaxStreamNodes) fail("too many values");
  }
  void enter(int depth) const {
    if (depth >= kMaxStreamNesting) fail("values or components nested too deeply");
  }

  // The narrow signed cast comes before the widening, so the bytes D4 FE of an Int16 become -300
  // and not 65236.
  std::int64_t integerOf(ValueType type) {
    switch (type) {
      case ValueType::Int8:
        return static_cast<std::int8_t>(unsignedLe(1));
      case ValueType::Int16:
        return static_cast<std::int16_t>(unsignedLe(2));
      case ValueType::Int32:
        return static_cast<std::int32_t>(unsignedLe(4));
      case ValueType::Int64:
        return static_cast<std::int64_t>(unsignedLe(8));
      default:
        fail("an integer was expected");
    }
  }

  static bool isIntegerType(std::uint8_t code) {
    return code == static_cast<std::uint8_t>(ValueType::Int8) ||
           code == static_cast<std::uint8_t>(ValueType::Int16) ||
           code == static_cast<std::uint8_t>(ValueType::Int32) ||
           code == static_cast<std::uint8_t>(ValueType::Int64);
  }

  std::int64_t integerValue() {
    std::uint8_t code = byte();
    if (!isIntegerType(code)) {
      // Steps back so that the reported offset is that of the type byte.
      --pos_;
      fail("an integer was expected");
    }
    return integerOf(static_cast<ValueType>(code));
  }

  StreamValue readValue(int depth) {
    enter(depth);
    countNode();
    StreamValue v;
    std::size_t at = pos_;
    std::uint8_t code = byte();
    // Double has the highest code and the codes have no gaps, so past this check the switch sees
    // only known types.
    if (code > static_cast<std::uint8_t>(ValueType::Double)) {
      pos_ = at;
      fail("unknown value type " + std::to_string(code));
    }
    v.type = static_cast<ValueType>(code);
    switch (v.type) {
      case ValueType::Null:
      case ValueType::Nil:
      case ValueType::False:
      case ValueType::True:
        break;
      case ValueType::Int8:
      case ValueType::Int16:
      case ValueType::Int32:
      case ValueType::Int64:
        v.integer = integerOf(v.type);
        break;
      case ValueType::Currency:
        // Currency stays a scaled integer, so its four decimals are never rounded through a
        // double.
        v.integer = static_cast<std::int64_t>(unsignedLe(8));
        break;
      case ValueType::Extended: {
        // The ten bytes are read straight from the buffer, so they need their own check first.
        need(10);
        v.number = extendedToDouble(reinterpret_cast<const unsigned char*>(bytes_.data() + pos_));
        pos_ += 10;
        break;
      }
      case ValueType::Single: {
        auto bits = static_cast<std::uint32_t>(unsignedLe(4));
        float f;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&f, &bits, sizeof f);
        v.number = f;
        break;
      }
      case ValueType::Double:
      case ValueType::Date: {
        std::uint64_t bits = unsignedLe(8);
        std::memcpy(&v.number, &bits, sizeof v.number);
        break;
      }
      case ValueType::String:
      case ValueType::Ident:
        v.text = shortString();
        break;
      case ValueType::LString:
      case ValueType::Binary:
        v.text = take(longLength(1));
        break;
      case ValueType::Utf8String:
        v.text = platform::text::fromUtf8(take(longLength(1)));
        break;
      case ValueType::WString:
        v.text = platform::text::fromUtf8(utf16ToUtf8(take(longLength(2))));
        break;
      case ValueType::Set:
        for (std::string item = shortString(); !item.empty(); item = shortString()) {
          countNode();
          v.set.push_back(std::move(item));
        }
        break;
      case ValueType::List:
        // The mark is only looked at, as it is also the type byte that readValue must read for the
        // next element. If the stream runs out, peek throws, so the loop cannot run on.
        while (peek() != static_cast<std::uint8_t>(ValueType::Null)) {
          v.list.push_back(readValue(depth + 1));
        }
        ++pos_;
        break;
      case ValueType::Collection:
        while (peek() != static_cast<std::uint8_t>(ValueType::Null)) {
          // Items do not pass through readValue, so they are counted here; otherwise empty items
          // would escape the limit.
          countNode();
          CollectionItem item;
          // An item is an optional integer and then a property list opened by the List code.
          // Without the integer, index stays unset, which differs from an index of 0.
          if (isIntegerType(peek())) item.index = integerValue();
          if (byte() != static_cast<std::uint8_t>(ValueType::List)) {
            --pos_;
            fail("a collection item does not start with a list");
          }
          item.properties = readProperties(depth + 1);
          v.items.push_back(std::move(item));
        }
        ++pos_;
        break;
    }
    return v;
  }

  std::vector<StreamProperty> readProperties(int depth) {
    std::vector<StreamProperty> properties;
    // The empty name that ends the loop is the list's terminating zero byte, so the caller has
    // nothing more to skip.
    for (std::string name = shortString(); !name.empty(); name = shortString()) {
      StreamProperty p;
      p.name = std::move(name);
      p.value = readValue(depth);
      properties.push_back(std::move(p));
    }
    return properties;
  }

  StreamComponent readComponent(int depth) {
    enter(depth);
    countNode();
    StreamComponent c;
    // A class name's length byte shares its place with the prefix, so a name of 240 bytes or more
    // would be taken for one. 0xF3, for example, gives flags 3: inherited, with a child position
    // following.
    if ((peek() & 0xF0) == 0xF0) {
      c.flags = byte() & 0x0F;
      if (c.flags & kChildPos) c.childPos = integerValue();
    }
    c.className = shortString();
    c.name = shortString();
    // A child without a prefix cannot get here with an empty class name, since its zero byte would
    // have ended the parent's child list. This catches the root and components with a prefix.
    if (c.className.empty()) fail("a component without a class name");
    // Properties come before children, and each list has its own zero at the end; the one skipped
    // below closes the children.
    c.properties = readProperties(depth + 1);
    while (peek() != 0) c.children.push_back(readComponent(depth + 1));
    ++pos_;
    return c;
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::size_t nodes_ = 0;
};

std::string numberText(double value, bool single) {
  char buffer[64];
  // A Single goes back to float first, so that 0.1 prints as "0.1" and not with the digits its
  // double form needs.
  auto result = single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value))
                       : std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string currencyText(std::int64_t units) {
  bool negative = units < 0;
  // Magnitude in unsigned arithmetic, so the most negative value has one.
  std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  // For -123456 units the magnitude splits into 12 and 3456, giving "-12.3456". The sign is
  // written separately, so it survives when the whole part is 0.
  std::string out = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  // Leading zeros have to return before the trailing ones go: 5 units give "0005" and so "0.0005",
  // 15000 give "5000" and so "1.5". An amount without a fraction gets no point at all.
  fraction.insert(0, 4 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

}  // namespace

const char* valueTypeName(ValueType type) {
  // Indexed by the type's code, so the order must follow the enum exactly.
  static const char* const names[] = {
      "Null",   "List", "Int8",     "Int16", "Int32",      "Extended", "String", "Ident",
      "False",  "True", "Binary",   "Set",   "LString",    "Nil",      "Collection",
      "Single", "Currency", "Date", "WString", "Int64",    "Utf8String", "Double"};
  auto index = static_cast<std::size_t>(type);
  return index < std::size(names) ? names[index] : "?";
}

bool StreamValue::isInteger() const {
  return type == ValueType::Int8 || type == ValueType::Int16 || type == ValueType::Int32 ||
         type == ValueType::Int64;
}

// Ident and Binary fill the text field too but do not count as strings, so a list that holds one
// has no text form.
bool StreamValue::isString() const {
  return type == ValueType::String || type == ValueType::LString || type == ValueType::WString ||
         type == ValueType::Utf8String;
}

PageStreamError::PageStreamError(std::size_t offset, std::string detail)
    : std::runtime_error("Invalid stream format"), offset_(offset), detail_(std::move(detail)) {}

std::string_view pageFileStream(std::string_view file) {
  // The size test comes first and guards the three byte accesses after it.
  if (file.size() < 3 || static_cast<unsigned char>(file[0]) != kResourceMark ||
      (static_cast<unsigned char>(file[1]) | (static_cast<unsigned char>(file[2]) << 8)) !=
          kRawDataType) {
    throw PageStreamError(0, "not a form resource");
  }
  std::size_t nameEnd = file.find('\0', 3);
  if (nameEnd == std::string_view::npos) throw PageStreamError(3, "the resource name has no end");
  // With the name "X" the zero is at 4 and the stream starts at 11. A start equal to the file size
  // passes here and fails later for lack of a signature.
  std::size_t start = nameEnd + 1 + 2 + 4;  // name, flags, size
  if (start > file.size()) throw PageStreamError(file.size(), "the resource header is cut short");
  return file.substr(start);
}

StreamComponent readComponentStream(std::string_view stream) {
  return StreamReader(stream).readRoot();
}

StreamComponent readPageFile(std::string_view file) {
  std::string_view stream = pageFileStream(file);
  try {
    return readComponentStream(stream);
  } catch (const PageStreamError& e) {
    // The stream is the tail of the file, so the difference in size is the header's length: a
    // fault at 4 behind an 11-byte header is reported at 15.
    throw PageStreamError(e.offset() + (file.size() - stream.size()), e.detail());
  }
}

std::string streamValueText(const StreamValue& value) {
  switch (value.type) {
    case ValueType::Int8:
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
      return std::to_string(value.integer);
    case ValueType::Extended:
    case ValueType::Double:
    case ValueType::Date:
      return numberText(value.number, false);
    case ValueType::Single:
      return numberText(value.number, true);
    case ValueType::Currency:
      return currencyText(value.integer);
    case ValueType::False:
      return "False";
    case ValueType::True:
      return "True";
    case ValueType::String:
    case ValueType::LString:
    case ValueType::WString:
    case ValueType::Utf8String:
    case ValueType::Ident:
    case ValueType::Binary:
      return value.text;
    case ValueType::Set: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.set.size(); ++i) {
        if (i) out += ",";
        out += value.set[i];
      }
      return out + "]";
    }
    case ValueType::List: {
      std::string out;
      for (std::size_t i = 0; i < value.list.size(); ++i) {
        // One element that is not a string discards the lines gathered so far. An empty list never
        // gets here and gives "".
        if (!value.list[i].isString()) return "(List)";
        if (i) out += "\r\n";
        out += value.list[i].text;
      }
      return out;
    }
    case ValueType::Collection:
      return "(Collection)";
    case ValueType::Null:
    case ValueType::Nil:
      return "";
  }
  return "";
}

}  // namespace setup::wizard
