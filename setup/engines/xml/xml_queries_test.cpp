/*
 * Feeds small documents to the two reading functions as strings, with no file involved, and
 * compares the texts they return. Most cases stand in tables, one row for each path or query, with
 * the row's input named in a failure message. Failing input is expected to give an empty result,
 * not an exception. Further tests cover encodings and entities.
 */
#include "setup/engines/xml/xml_queries.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

// The second App shows whether a path follows only the first, the item without an id whether a
// missing attribute is passed over, and the note's line end how line breaks are returned.
const char* const kConfig =
    "<Config><App><Item id=\"1\">one</Item><Item>two</Item><Item id=\"3\">three</Item></App>"
    "<App><Item>other</Item></App><Note>l1\r\nl2</Note></Config>";

TEST(ReadXmlSettingTest, Cases) {
  struct Case {
    const char* path;
    const char* attribute;
    const char* result;
  };
  // Config\App ends at a level with two elements, so both are targets and the second comes first;
  // the texts within the first run together as onetwothree.
  const Case cases[] = {
      // The last level's elements, the last first; earlier levels follow the first.
      {"Config\\App\\Item", "", "three$NEWLINE$two$NEWLINE$one"},
      {"Config\\App\\Item", "id", "3$NEWLINE$1"},  // only those that carry it
      {"config\\App\\Item", "", ""},               // the root's name, case and all
      {"Config\\app\\Item", "", ""},
      {"\\Config\\\\App\\Item\\", "", "three$NEWLINE$two$NEWLINE$one"},  // empty levels go
      {"Config\\Missing", "", ""},
      {"Config\\App\\Item\\Deeper", "", ""},
      {"Config\\App", "", "other$NEWLINE$onetwothree"},
      {"Config\\Note", "", "l1$NEWLINE$l2"},  // a line end read as one line feed
      {"Config\\App\\Item", "none", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.result, readXmlSetting(kConfig, c.path, c.attribute));
  }
  EXPECT_EQ("", readXmlSetting("<Config><App>", "Config", ""));  // not a document
  EXPECT_EQ("", readXmlSetting("", "Config", ""));
}

// The three documents state their encoding by declaration, by the UTF-8 default and by a byte
// order mark. Byte 80 is the euro sign in windows-1252, so the three UTF-8 bytes of that sign come
// back as this one byte.
TEST(ReadXmlSettingTest, TextsComeInTheCodePageFromTheFilesEncoding) {
  std::string latin = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a b=\"\x80\">Cr\xE8me</a>";
  EXPECT_EQ("Cr\xE8me", readXmlSetting(latin, "a", ""));
  EXPECT_EQ("\x80", readXmlSetting(latin, "a", "b"));
  std::string utf8 = "<?xml version=\"1.0\"?><a>Cr\xC3\xA8me \xE2\x82\xAC \xE4\xB8\xAD</a>";
  EXPECT_EQ("Cr\xE8me \x80 ?", readXmlSetting(utf8, "a", ""));  // what 1252 lacks is "?"
  const char utf16Bytes[] = "\xFF\xFE<\0a\0>\0x\0<\0/\0a\0>\0";
  // The length is given because the text is full of zero bytes and would otherwise end at the
  // first. One is taken off for the terminator the compiler adds, which leaves the mark and eight
  // characters, 18 bytes.
  std::string utf16(utf16Bytes, sizeof utf16Bytes - 1);
  EXPECT_EQ("x", readXmlSetting(utf16, "a", ""));
}

TEST(ReadXmlSettingTest, NoExternalEntityOrDtdIsLoaded) {
  // The reference stays a reference: nothing of the named file is read.
  std::string doc =
      "<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"/etc/hostname\" "
      "[<!ENTITY e SYSTEM \"/etc/passwd\"><!ENTITY i \"inner\">]><a>&e;|&i;</a>";
  // The external entity adds nothing before the bar, while the one defined in the document itself
  // is replaced by its text.
  EXPECT_EQ("|inner", readXmlSetting(doc, "a", ""));
  // Entity a is 10 bytes long and each of the ten entities from b to k repeats the one before ten
  // times, so k would expand to 10 to the power of 11 bytes.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
  std::string previous = "a";
  for (char level = 'b'; level <= 'k'; ++level) {
    laughs += std::string("<!ENTITY ") + level + " \"";
    for (int i = 0; i < 10; ++i) laughs += "&" + previous + ";";
    laughs += "\">";
    previous = std::string(1, level);
  }
  laughs += "]><l>&k;</l>";
  EXPECT_EQ("", readXmlSetting(laughs, "l", ""));  // refused, not expanded
}

// Picks one text of each node, 0 for markup, 1 for name, 2 for value and 3 for text, and joins
// them with bars. No bar is set while the output is still empty.
std::string joined(const std::vector<XPathNodeTexts>& nodes, int kind) {
  std::string out;
  for (const XPathNodeTexts& n : nodes) {
    const std::string* texts[] = {&n.markup, &n.name, &n.value, &n.text};
    out += (out.empty() ? "" : "|") + *texts[kind];
  }
  return out;
}

TEST(EvaluateXPathQueryTest, ChainsAndTextKinds) {
  const char* doc =
      "<r><group name=\"g1\"><v k=\"a\">1</v><v k=\"b\">2</v></group>"
      "<group name=\"g2\"><v k=\"c\">3<!--c--></v></group></r>";
  struct Case {
    const char* query;
    const char* markup;
    const char* name;
    const char* value;
    const char* text;
  };
  // In the second row group selects two elements but only the first is searched further, so the k
  // of the other group is absent. The first row shows that a comment is part of an element's
  // markup but not of its text.
  const Case cases[] = {
      {"group[@name='g2'] + v", "<v k=\"c\">3<!--c--></v>", "v", "", "3"},
      {"group + v/@k", "k=\"a\"|k=\"b\"", "k|k", "a|b", "a|b"},  // the first group goes on
      {" group[2] +  v/text() ", "3", "#text", "3", "3"},
      {"group[2] + v/comment()", "<!--c-->", "#comment", "c", "c"},
      {"//v[@k='b']", "<v k=\"b\">2</v>", "v", "", "2"},
      {"/", "", "#document", "", "123"},
      {".", "", "r", "", "123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<XPathNodeTexts> nodes = evaluateXPathQuery(doc, c.query);
    // An empty markup in a row means that it is not compared, as for the rows that select the
    // whole document or its root.
    if (*c.markup) {
      EXPECT_EQ(c.markup, joined(nodes, 0));
    }
    EXPECT_EQ(c.name, joined(nodes, 1));
    EXPECT_EQ(c.value, joined(nodes, 2));
    EXPECT_EQ(c.text, joined(nodes, 3));
  }
  // Nothing to go on from, no nodes, no XPath, no document.
  for (const char* none : {"group[@name='x'] + v", "group + nothing", "count(group)", "v[", "",
                           "group +", "namespace::* + v"}) {
    SCOPED_TRACE(none);
    // These end at different points: a first or last step without nodes, a number as result, an
    // expression that does not compile, an empty one, and a namespace, which is selected but
    // cannot be searched further.
    EXPECT_TRUE(evaluateXPathQuery(doc, none).empty());
  }
  EXPECT_TRUE(evaluateXPathQuery("<r>", "group").empty());
}

}  // namespace
}  // namespace setup
