/*
 * Writes a component tree depth first as a binary stream and wraps that stream in a resource
 * header. StreamWriter appends to one string: component() writes a component's head, properties
 * and children, and write() puts a type byte before each value and recurses for lists and
 * collections. Properties, children and elements are not counted in advance; a zero byte closes
 * each sequence. The stream is built before the header, which needs its size.
 */
#include "tools/pagebuild/page_writer.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/text/casefold.h"
#include "platform/text/codepage.h"

namespace tools::pagebuild {

using setup::wizard::CollectionItem;
using setup::wizard::kChildPos;
using setup::wizard::StreamComponent;
using setup::wizard::StreamProperty;
using setup::wizard::StreamValue;
using setup::wizard::ValueType;

namespace {

class StreamWriter {
 public:
  std::string out;

  void component(const StreamComponent& c) {
    // An empty class name would write a zero length, the same byte that ends a list of children.
    if (c.className.empty()) throw std::invalid_argument("a component needs a class name");
    if (c.flags != 0 || c.childPos) {
      // Flags and childPos may be set apart from each other: a position alone turns the flag on,
      // and the flag alone writes position 0. "inherited Next: TButton [2]" starts with F3 02 02,
      // that is the flags, the type Int8 and the value 2.
      std::uint8_t flags = c.flags | (c.childPos ? kChildPos : 0);
      byte(0xF0 | (flags & 0x0F));
      if (flags & kChildPos) integer(c.childPos.value_or(0));
    }
    shortString(c.className);
    shortString(c.name);
    properties(c.properties);
    for (const StreamComponent& child : c.children) component(child);
    byte(0);
  }

 private:
  void byte(std::uint8_t b) { out += static_cast<char>(b); }
  // Lowest byte first, whatever the order of the host: 300 in two bytes is 2C 01.
  void le(std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void type(ValueType t) { byte(static_cast<std::uint8_t>(t)); }
  void shortString(std::string_view s) {
    if (s.size() > 255) throw std::invalid_argument("a short string over 255 bytes");
    byte(static_cast<std::uint8_t>(s.size()));
    out += s;
  }
  // The count may be in units other than bytes: for wide strings it is the number of 16-bit units.
  void longBytes(std::string_view s, std::size_t units) {
    le(units, 4);
    out += s;
  }
  /// An integer in the smallest width that holds it.
  void integer(std::int64_t v) {
    StreamValue value;
    value.integer = v;
    value.type = v >= INT8_MIN && v <= INT8_MAX     ? ValueType::Int8
                 : v >= INT16_MIN && v <= INT16_MAX ? ValueType::Int16
                 : v >= INT32_MIN && v <= INT32_MAX ? ValueType::Int32
                                                    : ValueType::Int64;
    write(value);
  }
  void fixed(std::int64_t v, int size) {
    if (size < 8) {  // eight bytes hold every value (and -2^63 has no negation)
      // For one byte low is -128 and -low - 1 is 127. Without this check le() would drop the high
      // bytes silently.
      const std::int64_t low = -(std::int64_t{1} << (8 * size - 1));
      if (v < low || v > -low - 1)
        throw std::invalid_argument(std::to_string(v) + " does not fit " + std::to_string(size) +
                                    " bytes");
    }
    le(static_cast<std::uint64_t>(v), size);
  }
  // Builds the ten-byte extended form from a double: a 64-bit mantissa whose top bit is written
  // out, then 15 bits of exponent and the sign. Zero keeps both fields at 0 but not its sign.
  void extended(double v) {
    std::uint64_t mantissa = 0;
    int exponent = 0;
    bool negative = std::signbit(v);
    double magnitude = std::fabs(v);
    if (std::isnan(v)) {
      exponent = 0x7FFF;
      mantissa = 0xC000000000000000ull;
    } else if (std::isinf(v)) {
      exponent = 0x7FFF;
      mantissa = 0x8000000000000000ull;
    } else if (magnitude != 0) {
      int e = 0;
      double m = std::frexp(magnitude, &e);  // m in [0.5, 1)
      // As m is below 1, the result fits 64 bits, and a double's 53 bits lose nothing. For 1.0, m
      // is 0.5 and e is 1: the mantissa is 2^63 and the exponent 16383.
      mantissa = static_cast<std::uint64_t>(std::ldexp(m, 64));
      exponent = e - 1 + 16383;
    }
    le(mantissa, 8);
    le(static_cast<std::uint64_t>(exponent | (negative ? 0x8000 : 0)), 2);
  }
  void properties(const std::vector<StreamProperty>& list) {
    for (const StreamProperty& p : list) {
      // An empty name would be a zero byte, which ends the property list.
      if (p.name.empty()) throw std::invalid_argument("a property needs a name");
      shortString(p.name);
      write(p.value);
    }
    byte(0);
  }

 public:
  // Writes the type byte, then the payload; for Null, Nil, False and True the type is the whole
  // value.
  void write(const StreamValue& v) {
    type(v.type);
    switch (v.type) {
      case ValueType::Null:
      case ValueType::Nil:
      case ValueType::False:
      case ValueType::True:
        break;
      case ValueType::Int8:
        fixed(v.integer, 1);
        break;
      case ValueType::Int16:
        fixed(v.integer, 2);
        break;
      case ValueType::Int32:
        fixed(v.integer, 4);
        break;
      case ValueType::Int64:
      case ValueType::Currency:
        fixed(v.integer, 8);
        break;
      case ValueType::Extended:
        extended(v.number);
        break;
      case ValueType::Single: {
        auto f = static_cast<float>(v.number);
        std::uint32_t bits;
        // Copies the bit pattern, so that le() can fix the byte order.
        std::memcpy(&bits, &f, sizeof bits);
        le(bits, 4);
        break;
      }
      case ValueType::Double:
      case ValueType::Date: {
        std::uint64_t bits;
        std::memcpy(&bits, &v.number, sizeof bits);
        le(bits, 8);
        break;
      }
      case ValueType::String:
      case ValueType::Ident:
        shortString(v.text);
        break;
      case ValueType::LString:
      case ValueType::Binary:
        longBytes(v.text, v.text.size());
        break;
      case ValueType::Utf8String: {
        std::string utf8 = platform::text::toUtf8(v.text);
        longBytes(utf8, utf8.size());
        break;
      }
      case ValueType::WString: {
        std::string units = platform::text::toUtf16Le(v.text);
        // UTF-16 takes two bytes a unit: 'Hi' is written with count 2 and four bytes.
        longBytes(units, units.size() / 2);
        break;
      }
      case ValueType::Set:
        for (const std::string& item : v.set) {
          if (item.empty()) throw std::invalid_argument("an empty set element");
          shortString(item);
        }
        byte(0);
        break;
      case ValueType::List:
        for (const StreamValue& item : v.list) write(item);
        byte(0);
        break;
      case ValueType::Collection:
        for (const CollectionItem& item : v.items) {
          // The optional index comes before the List byte that opens the item. properties() closes
          // the item with its own zero, and one more zero closes the collection.
          if (item.index) integer(*item.index);
          type(ValueType::List);
          properties(item.properties);
        }
        byte(0);
        break;
    }
  }
};

}  // namespace

std::string writeComponentStream(const StreamComponent& root) {
  StreamWriter writer;
  // The signature must be in place before component() starts appending.
  writer.out = "TPF0";
  writer.component(root);
  return std::move(writer.out);
}

std::string writePageFile(const StreamComponent& root, std::string_view resourceName) {
  std::string stream = writeComponentStream(root);
  std::string name = platform::text::upperAscii(resourceName.empty() ? root.className : resourceName);
  // The name ends at its first zero in the header, so one inside it would shift every field after
  // it.
  if (name.find('\0') != std::string::npos) throw std::invalid_argument("a NUL in the resource name");
  std::string file;
  file += '\xFF';
  file += '\x0A';
  file += '\x00';
  file += name;
  file += '\0';
  file += '\x30';  // flags 0x1030: moveable, pure, discardable
  file += '\x10';
  // The size covers the stream with its "TPF0" but not the header: 73 bytes give 49 00 00 00.
  for (int i = 0; i < 4; ++i) file += static_cast<char>((stream.size() >> (8 * i)) & 0xFF);
  return file + stream;
}

}  // namespace tools::pagebuild
