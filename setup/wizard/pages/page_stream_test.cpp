// The page-file reader: every value type, the hand-made file, and damaged
// or hostile files refused without reading past their end.

#include "setup/wizard/pages/page_stream.h"

#include <gtest/gtest.h>

#include <random>

#include "tools/pagebuild/hand_made_page.h"
#include "tools/pagebuild/page_text.h"
#include "tools/pagebuild/page_writer.h"
#include "platform/machine/test_rounds_test_util.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

using tools::pagebuild::buildPageFile;

// The result refers into the static tree, so it holds only until the next call, which overwrites
// it. Finish with one value before reading another.
const StreamValue& readValue(const std::string& valueText) {
  static StreamComponent root;
  root = readPageFile(buildPageFile("object A: TForm\n  P = " + valueText + "\nend"));
  return root.properties.at(0).value;
}

// Writes each value in the text form, reads it back and checks both type and text. Plain integers
// take the narrowest type that fits, so -5, -300 and 70000 cover three widths; the "%" words force
// a type that plain text would not choose.
TEST(PageStream, EveryValueTypeReadsBackWithItsText) {
  struct Case {
    const char* written;
    ValueType type;
    const char* text;  // streamValueText
  };
  const Case cases[] = {
      {"-5", ValueType::Int8, "-5"},
      {"-300", ValueType::Int16, "-300"},
      {"70000", ValueType::Int32, "70000"},
      {"%int64 -5000000000", ValueType::Int64, "-5000000000"},
      {"1.5", ValueType::Extended, "1.5"},
      {"-0.1", ValueType::Extended, "-0.1"},
      {"%extended 1e300", ValueType::Extended, "1e+300"},
      {"%single 0.1", ValueType::Single, "0.1"},
      {"%double 2.25", ValueType::Double, "2.25"},
      {"%currency -12.3456", ValueType::Currency, "-12.3456"},
      {"%currency 1.5", ValueType::Currency, "1.5"},
      {"%date 45000.5", ValueType::Date, "45000.5"},
      {"'caf'#233", ValueType::String, "caf\xE9"},
      {"%lstring 'long'", ValueType::LString, "long"},
      {"%wide 'caf'#233' '#128", ValueType::WString, "caf\xE9 \x80"},
      {"%utf8 'caf'#233", ValueType::Utf8String, "caf\xE9"},
      {"clBtnFace", ValueType::Ident, "clBtnFace"},
      {"False", ValueType::False, "False"},
      {"True", ValueType::True, "True"},
      {"[fsBold, fsItalic]", ValueType::Set, "[fsBold,fsItalic]"},
      {"[]", ValueType::Set, "[]"},
      {"('one' 'two')", ValueType::List, "one\r\ntwo"},
      {"(1 2)", ValueType::List, "(List)"},
      {"<item Width = 5 end item [3] end>", ValueType::Collection, "(Collection)"},
      {"{00FF0A}", ValueType::Binary, std::string("\x00\xFF\x0A", 3).c_str()},
      {"nil", ValueType::Nil, ""},
      {"%null", ValueType::Null, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const StreamValue& v = readValue(c.written);
    EXPECT_EQ(c.type, v.type) << valueTypeName(v.type);
    if (c.type != ValueType::Binary) {
      EXPECT_EQ(c.text, streamValueText(v));
    }
  }
  // The expected bytes start with a zero, so the length has to be given; as a plain C string they
  // would be empty.
  EXPECT_EQ(std::string("\x00\xFF\x0A", 3), readValue("{00FF0A}").text);
  const StreamValue& items = readValue("<item Width = 5 end item [3] Caption = 'x' end>");
  ASSERT_EQ(2u, items.items.size());
  EXPECT_FALSE(items.items[0].index.has_value());
  // The fallback of -1 makes a missing index an ordinary mismatch instead of an exception.
  EXPECT_EQ(3, items.items[1].index.value_or(-1));
  EXPECT_EQ("Caption", items.items[1].properties.at(0).name);
  // A short string's length byte ends at 255, so 300 characters must travel in another form and
  // still arrive whole.
  EXPECT_EQ(std::string(300, 'x'), readValue("'" + std::string(300, 'x') + "'").text);
}

TEST(PageStream, ReadsTheHandMadeFile) {
  // The array holds zero bytes, so its size comes from sizeof and not from a terminator.
  std::string file(reinterpret_cast<const char*>(tools::pagebuild::kHandMade),
                   sizeof tools::pagebuild::kHandMade);
  StreamComponent root = readPageFile(file);
  EXPECT_EQ("TWelcomeForm", root.className);
  EXPECT_EQ("Welcome", root.name);
  ASSERT_EQ(2u, root.properties.size());
  EXPECT_EQ("Hi", root.properties[0].value.text);
  EXPECT_EQ(ValueType::Int16, root.properties[1].value.type);
  EXPECT_EQ(300, root.properties[1].value.integer);
  ASSERT_EQ(1u, root.children.size());
  const StreamComponent& next = root.children[0];
  // Both flags come from one prefix byte, 0xF3, and the child position follows it as an integer
  // value.
  EXPECT_EQ(kInherited | kChildPos, next.flags);
  EXPECT_EQ(2, next.childPos.value_or(-1));
  EXPECT_EQ("Next", next.name);
  EXPECT_EQ(ValueType::False, next.properties.at(0).value.type);
  EXPECT_EQ("Font.Name", readPageFile(buildPageFile("object A: TForm\n Font.Name = 'x'\nend"))
                             .properties.at(0)
                             .name)
      << "dotted names stay whole";
}

TEST(PageStream, TruncationAtEveryByteOfASamplePageIsRefused) {
  std::string file = buildPageFile(sampleText("License.txt"));
  // The whole file must read first; otherwise the refusals below would say nothing about the cuts.
  ASSERT_NO_THROW(readPageFile(file));
  // Even the cut that loses only the last byte must fail, because that byte closes the root's list
  // of children.
  for (std::size_t size = 0; size < file.size(); ++size) {
    SCOPED_TRACE(size);
    try {
      readPageFile(file.substr(0, size));
      ADD_FAILURE() << "a page cut at " << size << " bytes was read";
    } catch (const PageStreamError& e) {
      EXPECT_STREQ("Invalid stream format", e.what());
      // The cursor moves only after a length check, so the offset of a fault cannot lie beyond the
      // bytes that were there.
      EXPECT_LE(e.offset(), size);
    }
  }
}

// Puts the smallest accepted header before a stream: mark and type, the name "X", and six zero
// bytes for flags and size, 11 bytes in all. Zeros are appended one by one because a literal would
// end at them. The size may stay 0, as the reader skips it.
std::string withStream(const std::string& stream) {
  std::string file = "\xFF\x0A";
  file += '\0';
  file += "X";
  file += '\0';
  file += std::string(6, '\0');
  return file + stream;
}

TEST(PageStream, HostileFilesAreRefusedCleanly) {
  // Ends right after the property name P, so whatever a case appends is read as that property's
  // value. The literal is split before "A" because a hex escape would otherwise take the letter in
  // as another digit.
  std::string head = "TPF0\x05TForm\x01" "A\x01P";
  // Each 0x01 opens a list inside the one before. The nesting bound has to stop this after a few
  // dozen levels, long before 100000 recursive calls use up the stack.
  std::string deep = "TPF0\x05TForm\x01" "A\x01P" + std::string(100000, '\x01');
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"no resource mark", std::string("\x00\x0A\x00", 3)},
      {"another resource type", "\xFF\x05\x00X"},
      {"a name without end", std::string("\xFF\x0A\x00NAME", 7)},
      {"no signature", withStream("TPF1\x05TForm\x01" "A\x00\x00")},
      {"a binary length of 4 GB", withStream(head + "\x0A\xFF\xFF\xFF\xFF" "ab")},
      {"a wide string past the end", withStream(head + std::string("\x12\x00\x00\x00\x40", 5) + "ab")},
      {"an unknown value type", withStream(head + "\x7F")},
      {"lists nested too deeply", withStream(deep)},
      {"a collection item that is no list", withStream(head + "\x0E\x02\x01\x05")},
      {"an empty class name", withStream(std::string("TPF0\x00\x01" "A\x00\x00", 9))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(readPageFile(c.file), PageStreamError);
  }
}

TEST(PageStream, TooManyValuesAreRefused) {
  // A list of nils costs one byte each; the bound stops it long before the
  // memory it would take.
  std::string stream = "TPF0\x05TForm\x01" "A\x01P\x01" + std::string(kMaxStreamNodes + 1, '\x0D') + '\0';
  // The list and the component are properly closed, so nothing but the count can refuse this
  // stream. The root and the list count as well, so the limit is passed two nils before the last.
  EXPECT_THROW(readPageFile(withStream(stream + std::string(3, '\0'))), PageStreamError);
}

TEST(PageStream, RandomDamageIsReadOrRefusedNeverMore) {
  // Bounded random input: mutations of a real page (flipped, inserted,
  // deleted bytes), all read or refused with the format error.
  std::string file = buildPageFile(sampleText("Welcome.txt"));
  // The seed is fixed, so each run makes the same damage and a failing round can be repeated.
  std::mt19937 random(25);
  int refused = 0;
  const int rounds = platform::machine::testRounds(3000, 600);
  for (int round = 0; round < rounds; ++round) {
    std::string damaged = file;
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = random() % damaged.size();
      switch (random() % 3) {
        case 0:
          damaged[at] = static_cast<char>(random());
          break;
        case 1:
          damaged.insert(at, 1, static_cast<char>(random()));
          break;
        default:
          // The erase may ask for more bytes than remain; the string then just ends at that
          // position.
          damaged.erase(at, 1 + random() % 8);
          break;
      }
      // The next edit takes a remainder by the size, which must not be 0.
      if (damaged.empty()) damaged = "x";
    }
    try {
      readPageFile(damaged);
    } catch (const PageStreamError&) {
      ++refused;
    }
  }
  // Some damage is harmless, for example a changed letter in a caption, so no exact number is
  // expected. None refused at all would mean that the edits never reached the format.
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace setup::wizard
