#pragma once
// Page files: the binary component stream that the page designer writes (a
// form resource wrapping a stream that begins "TPF0"), read into a tree of
// components, properties and values. Nothing here knows any class: the page
// loader (page_loader.h) puts the tree onto a page host. The writer of the
// same format is tools/pagebuild.
//
// Stream layout, as this reader takes it (all integers little-endian):
//   file      = 0xFF, u16 10, resource name, 0, u16 flags, u32 size, stream
//   stream    = "TPF0" component
//   component = [prefix] shortstr class, shortstr name, property* 0, component* 0
//   prefix    = byte 0xF0|flags (1 inherited, 2 child position, 4 inline),
//               then an integer value when the child-position flag is set
//   property  = shortstr name (may hold dots: "Font.Name"), value
//   shortstr  = u8 length, bytes
// The size field of the resource header is not examined: the stream ends
// where its root component ends, and what follows is ignored.
//
// A damaged or hostile file never makes the reader read past its end or
// allocate beyond what its bytes can describe: every length and count is
// checked against the bytes left, nesting is bounded, and so is the number
// of values one file may hold. Any such fault raises PageStreamError.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace setup::wizard {

/// The value types of the stream, with their codes.
enum class ValueType : std::uint8_t {
  Null = 0,  // also ends a list, a collection and a set
  List = 1,
  Int8 = 2,
  Int16 = 3,
  Int32 = 4,
  Extended = 5,  // 80-bit floating point
  String = 6,    // up to 255 bytes
  Ident = 7,
  False = 8,
  True = 9,
  Binary = 10,
  Set = 11,
  LString = 12,  // 32-bit length
  Nil = 13,
  Collection = 14,
  Single = 15,
  Currency = 16,  // 64-bit integer scaled by 10000
  Date = 17,      // 64-bit floating point: days since 1899-12-30
  WString = 18,   // UTF-16 units
  Int64 = 19,
  Utf8String = 20,
  Double = 21,
};

/// The name a text form gives the type ("Int16", "WString"...).
const char* valueTypeName(ValueType type);

struct StreamProperty;

/// One item of a collection value, with the order index the designer may
/// give it.
struct CollectionItem {
  std::optional<std::int64_t> index;
  std::vector<StreamProperty> properties;
};

struct StreamValue {
  ValueType type = ValueType::Null;
  /// Integers of every width, and Currency in units of 1/10000.
  std::int64_t integer = 0;
  /// Extended, Single, Double and Date.
  double number = 0;
  /// Strings of every kind in the system code page (wide and UTF-8 strings
  /// are converted; a character the code page lacks becomes '?'), the
  /// identifier, and the bytes of Binary.
  std::string text;
  std::vector<std::string> set;
  std::vector<StreamValue> list;
  std::vector<CollectionItem> items;

  bool isInteger() const;
  bool isString() const;
};

struct StreamProperty {
  std::string name;
  StreamValue value;
};

/// Flags of the prefix of a component.
enum ComponentFlags : std::uint8_t { kInherited = 1, kChildPos = 2, kInline = 4 };

struct StreamComponent {
  std::uint8_t flags = 0;
  std::optional<std::int64_t> childPos;
  std::string className;
  std::string name;
  std::vector<StreamProperty> properties;
  std::vector<StreamComponent> children;
};

/// Any fault of a page file's format. what() is "Invalid stream format";
/// detail() says what was wrong and offset() where.
class PageStreamError : public std::runtime_error {
 public:
  PageStreamError(std::size_t offset, std::string detail);
  std::size_t offset() const { return offset_; }
  const std::string& detail() const { return detail_; }

 private:
  std::size_t offset_;
  std::string detail_;
};

/// Bounds of one read.
inline constexpr int kMaxStreamNesting = 64;           // components and values
inline constexpr std::size_t kMaxStreamNodes = 1 << 17;  // values and components

/// The component stream inside a page file (after the resource header).
std::string_view pageFileStream(std::string_view file);
/// Reads a component stream ("TPF0" ...).
StreamComponent readComponentStream(std::string_view stream);
/// Reads a page file: header, then the stream.
StreamComponent readPageFile(std::string_view file);

/// The value as the property interface gives it in text: integers in
/// decimal, floating point in its shortest decimal form ("1.5"), currency
/// with up to four decimals, dates as their day number, True/False, strings
/// and identifiers as they are, sets as "[a,b]", lists of strings as lines
/// joined with CR LF, binary data as its bytes, nil and null as "".
/// Collections and lists of other values have no text form: "(Collection)"
/// and "(List)".
std::string streamValueText(const StreamValue& value);

}  // namespace setup::wizard
