/*
 * Runs edits over small in-memory documents and compares the exact bytes that come back, or the
 * remark when the file is left alone. Two helpers carry most tests: one builds the edit, the other
 * flattens the result to a single string so that a table can hold it. The tests cover the walk and
 * its operations, encodings, damaged input, save formats and white space, and the document type
 * declaration. Some results are also read back through the setting reader, to show that text
 * survives the round trip.
 */
#include "setup/engines/xml/xml_edit.h"

#include <gtest/gtest.h>

#include "setup/engines/xml/xml_queries.h"

namespace setup {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Save format, white-space flag and new encoding keep the defaults of XmlEdit; tests that depend
// on them set them afterwards.
XmlEdit editOf(const std::string& path, int operation, const std::string& value = "",
               Attributes attributes = {}, bool everyMatch = false) {
  XmlEdit edit;
  // The edit works on the bytes it is handed and does not open this path.
  edit.file = "C:\\x.xml";
  edit.elementPath = path;
  edit.operation = operation;
  edit.value = value;
  edit.attributes = std::move(attributes);
  edit.everyMatch = everyMatch;
  return edit;
}

/// The new bytes, or "left" and the remark when the file is left.
std::string edited(const std::optional<std::string>& input, const XmlEdit& edit) {
  XmlEditResult result = editXmlDocument(input, edit);
  // A walk that finds nothing to change still yields bytes, so "left" tells a file that is not
  // written from one written with the same content.
  if (!result.bytes) return "left" + (result.remark.empty() ? "" : ": " + result.remark);
  return *result.bytes;
}

TEST(EditXmlFileTest, Cases) {
  // One level more than the 200 an edit follows.
  std::string deepPath = "r";
  for (int level = 0; level < 200; ++level) deepPath += "\\x";  // 201 levels
  // Has no declaration and no final line end: the results gain no declaration, but saving ends
  // them with CR LF.
  const std::string twoItems = "<r><a><i k=\"1\">x</i><i k=\"2\">y</i></a></r>";
  struct Case {
    const char* what;
    XmlEdit edit;
    const char* result;
  };
  // A match needs the same text and exactly the listed attributes, so removing "y" with no
  // attributes listed leaves the element that has k="2". Update and remove-attributes do not
  // compare at all: they take the last element of that name, or every one. In the bad attribute
  // name case the walk has already added an element in memory, but the refusal returns no bytes,
  // so nothing of it is written.
  const Case cases[] = {
      {"update: the last match only", editOf("r\\a\\i", kXmlUpdate, "z", {{"k", "9"}}),
       "<r><a><i k=\"1\">x</i><i k=\"9\">z</i></a></r>\r\n"},
      {"update: every match", editOf("r\\a\\i", kXmlUpdate, "z", {{"k", "9"}}, true),
       "<r><a><i k=\"9\">z</i><i k=\"9\">z</i></a></r>\r\n"},
      {"update: no attribute is made", editOf("r\\a\\i", kXmlUpdate, "", {{"new", "n"}}),
       "<r><a><i k=\"1\">x</i><i k=\"2\">y</i></a></r>\r\n"},
      {"update: a missing level ends the walk", editOf("r\\b\\i", kXmlUpdate, "z"),
       "<r><a><i k=\"1\">x</i><i k=\"2\">y</i></a></r>\r\n"},
      {"add: appended, attributes made", editOf("r\\a\\i", kXmlAdd, "z", {{"k", "3"}}),
       "<r><a><i k=\"1\">x</i><i k=\"2\">y</i><i k=\"3\">z</i></a></r>\r\n"},
      {"add: an identical one again", editOf("r\\a\\i", kXmlAdd, "y", {{"k", "2"}}),
       "<r><a><i k=\"1\">x</i><i k=\"2\">y</i><i k=\"2\">y</i></a></r>\r\n"},
      {"add with every match: there already", editOf("r\\a\\i", kXmlAdd, "y", {{"k", "2"}}, true),
       "left"},
      {"add with every match: other attributes", editOf("r\\a\\i", kXmlAdd, "y", {}, true),
       "<r><a><i k=\"1\">x</i><i k=\"2\">y</i><i>y</i></a></r>\r\n"},
      {"add: every missing level made", editOf("r\\b\\c\\d", kXmlAdd, "v", {{"q", "\"<&>"}}),
       "<r><a><i k=\"1\">x</i><i k=\"2\">y</i></a><b><c><d q=\"&quot;&lt;&amp;&gt;\">v</d></c>"
       "</b></r>\r\n"},
      {"remove: the last match", editOf("r\\a\\i", kXmlRemove, "y", {{"k", "2"}}),
       "<r><a><i k=\"1\">x</i></a></r>\r\n"},
      {"remove: no match", editOf("r\\a\\i", kXmlRemove, "y"), twoItems.c_str()},
      {"remove attributes: all", editOf("r\\a\\i", kXmlRemoveAttributes, "", {}, true),
       "<r><a><i>x</i><i>y</i></a></r>\r\n"},
      {"remove attributes: listed ones",
       editOf("r\\a\\i", kXmlRemoveAttributes, "ignored", {{"k", ""}}),
       "<r><a><i k=\"1\">x</i><i>y</i></a></r>\r\n"},
      {"another root: update leaves the file", editOf("R\\a\\i", kXmlUpdate, "z"), "left"},
      {"another root: remove leaves the file", editOf("x", kXmlRemove), "left"},
      {"another root: add leaves the file", editOf("n\\m", kXmlAdd, "v"),
       "left: its root element is r, not n; nothing changed"},
      {"a root that differs in case only: add leaves the file", editOf("R\\a\\i", kXmlAdd, "v"),
       "left: its root element is r, not R; nothing changed"},
      {"one level: remove takes the root", editOf("r", kXmlRemove), ""},
      {"one level: update sets its text", editOf("r", kXmlUpdate, "t"), "<r>t</r>\r\n"},
      {"no element name", editOf("r\\a b", kXmlAdd, "v"),
       "left: a b is no element name; nothing changed"},
      {"no attribute name", editOf("r\\a", kXmlAdd, "", {{"1x", "v"}}),
       "left: 1x is no attribute name; nothing changed"},
      {"no path", editOf("", kXmlAdd), "left: an empty element path changes nothing"},
      {"too deep", editOf(deepPath, kXmlAdd), "left: the element path is too deep; nothing changed"},
      {"a control character", editOf("r\\a", kXmlAdd, "a\x01"),
       "left: a value holds a control character XML cannot hold; nothing changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = c.result;
    // Only the "remove: no match" case points at the input itself, which lacks the line end that
    // saving adds.
    if (expected == twoItems) expected += "\r\n";
    EXPECT_EQ(expected, edited(twoItems, c.edit));
  }
}

TEST(EditXmlFileTest, TheRemoveOfEveryMatchAndTheAddThatChecksFirst) {
  const std::string items = "<r><i>a</i><i>b</i><i>a</i></r>";
  // Children are visited from last to first, so the third element goes and the first stays.
  EXPECT_EQ("<r><i>a</i><i>b</i></r>\r\n", edited(items, editOf("r\\i", kXmlRemove, "a")));
  EXPECT_EQ("<r><i>b</i></r>\r\n", edited(items, editOf("r\\i", kXmlRemove, "a", {}, true)));
  // A text of several lines matches as the script writes it, with CR LF.
  const std::string lines = "<r><i>l1\r\nl2</i></r>";
  // The parser turns CR LF into LF, and the comparison turns it back before looking at the edit's
  // value. The add then finds its element present and leaves the file without a remark.
  EXPECT_EQ("left", edited(lines, editOf("r\\i", kXmlAdd, "l1\r\nl2", {}, true)));
}

TEST(EditXmlFileTest, ANewFileDeclaresTheEncodingAsked) {
  // E9 is an e with acute accent in a system code page such as windows-1252; the expected bytes
  // below rest on that.
  XmlEdit edit = editOf("Settings\\Server", kXmlAdd, "Caf\xE9", {{"port", "80"}});
  edit.newEncoding = "windows-1252";
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
      "<Settings><Server port=\"80\">Caf\xE9</Server></Settings>\r\n",
      edited(std::nullopt, edit));
  // The same character now takes two bytes, C3 A9.
  edit.newEncoding = "UTF-8";
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<Settings><Server port=\"80\">Caf\xC3\xA9</Server></Settings>\r\n",
      edited(std::nullopt, edit));
  edit.newEncoding = "";  // UTF-8 undeclared: what is not ASCII as a character reference
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\r\n"
      "<Settings><Server port=\"80\">Caf&#xE9;</Server></Settings>\r\n",
      edited(std::nullopt, edit));
  edit.newEncoding = "no-such-encoding";
  EXPECT_EQ("left: cannot be written in its encoding; left as it is", edited(std::nullopt, edit));
  // A name with a character the file's encoding lacks cannot be written.
  const std::string greek =
      "<?xml version=\"1.0\" encoding=\"windows-1253\"?>\r\n<Config><App/></Config>";
  // The literal is split because a hex escape swallows all hex digits after it, and "\xFF7" would
  // be one escape out of range. The character, FF in windows-1252, has no place in windows-1253,
  // and a name cannot hold a character reference instead.
  XmlEdit lacking = editOf("Config\\App\\It\xFF\xFF" "7", kXmlAdd, "v");
  // The check that the saved bytes load again comes before the new layout of formats 1 and 2, so
  // all formats must give the same answer. Format 3 saves as 0.
  for (int format : {0, 1, 2, 3}) {
    lacking.saveFormat = format;
    EXPECT_EQ("left: cannot be written in its encoding; left as it is", edited(greek, lacking))
        << "save format " << format;
  }
}

TEST(EditXmlFileTest, AWindows1252FileStaysWindows1252) {
  const std::string file =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<m><t>cr\xE8me</t></m>\r\n";
  // 80 and 9C are the euro sign and the oe ligature in windows-1252 but control codes in ISO
  // 8859-1, so confusing the two encodings would show here.
  std::optional<std::string> bytes =
      editXmlDocument(file, editOf("m\\u", kXmlAdd, "\x80 5 \x9C", {{"n", "\xE9t\xE9"}})).bytes;
  ASSERT_TRUE(bytes);
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
      "<m><t>cr\xE8me</t><u n=\"\xE9t\xE9\">\x80 5 \x9C</u></m>\r\n",
      *bytes);
  // An empty last argument reads the element's text, a name reads that attribute.
  EXPECT_EQ("\x80 5 \x9C", readXmlSetting(*bytes, "m\\u", ""));
  EXPECT_EQ("\xE9t\xE9", readXmlSetting(*bytes, "m\\u", "n"));
  EXPECT_EQ("cr\xE8me", readXmlSetting(*bytes, "m\\t", ""));
}

TEST(EditXmlFileTest, ADamagedFileIsLeftAsItIs) {
  EXPECT_EQ("left: cannot be loaded (line 1: Premature end of data in tag a line 1); left as it is",
            edited(std::string("<r><a>"), editOf("r\\a", kXmlAdd, "v")));
  // An empty file is not the same as no file: it is parsed and fails, where std::nullopt would
  // start a new document.
  EXPECT_EQ("left: cannot be loaded (line 1: Document is empty); left as it is",
            edited(std::string(""), editOf("r\\a", kXmlAdd, "v")));
}

TEST(EditXmlFileTest, SaveFormatsAndWhiteSpace) {
  // Line ends are LF and the indentation is four blanks, so the results show both the change to CR
  // LF and whether the old white space was kept.
  const std::string file = "<?xml version=\"1.0\"?>\n<r>\n    <a>x</a>\n</r>\n";
  XmlEdit edit = editOf("r\\b\\c", kXmlAdd, "y");
  struct Case {
    int format;
    bool keepWhiteSpace;
    const char* result;
  };
  // In the unformatted case the new element follows the last white space of the root directly,
  // which is why it starts at the left margin and shares its line with the closing tag. Format 7
  // is neither flat nor indented, so it skips the new layout and saves as 0.
  const Case cases[] = {
      {kXmlUnformatted, false, "<r>\r\n    <a>x</a>\r\n<b><c>y</c></b></r>\r\n"},
      {kXmlFlat, false, "<r>\r\n<a>x</a>\r\n<b>\r\n<c>y</c>\r\n</b>\r\n</r>\r\n"},
      {kXmlIndented, false, "<r>\r\n  <a>x</a>\r\n  <b>\r\n    <c>y</c>\r\n  </b>\r\n</r>\r\n"},
      // Kept: no line is broken where white space stands beside the elements.
      {kXmlIndented, true, "<r>\r\n    <a>x</a>\r\n<b><c>y</c></b></r>\r\n"},
      {7, false, "<r>\r\n    <a>x</a>\r\n<b><c>y</c></b></r>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    edit.saveFormat = c.format;
    edit.preserveWhiteSpace = c.keepWhiteSpace;
    EXPECT_EQ(std::string("<?xml version=\"1.0\"?>\r\n") + c.result, edited(file, edit));
  }
}

TEST(EditXmlFileTest, UnicodeFilesGetTheirLineEndsInTheirOwnCodeUnits) {
  XmlEdit edit = editOf("r\\a", kXmlAdd, "x");
  edit.newEncoding = "UTF-16";
  std::optional<std::string> bytes = editXmlDocument(std::nullopt, edit).bytes;
  ASSERT_TRUE(bytes);
  ASSERT_GE(bytes->size(), 4u);
  // Byte-order mark FF FE, then "<" with its low byte first. The explicit length keeps the zero
  // byte, at which a plain literal would end.
  EXPECT_EQ(std::string("\xFF\xFE<\0", 4), bytes->substr(0, 4));
  // The declaration's end and the line end as four two-byte units. A CR put in as a single byte
  // would shift every unit after it.
  EXPECT_NE(std::string::npos, bytes->find(std::string("?\0>\0\r\0\n\0", 8)));
  EXPECT_EQ("x", readXmlSetting(*bytes, "r\\a", ""));
}

// The file's document type declaration stays as it was written, with the
// parameter-entity reference the parser does not keep.
TEST(EditXmlFileTest, TheDocumentTypeDeclarationStaysAsWritten) {
  // The "]" in the comment and the ">" in the entity value both come before the real end, so a
  // search for the first of either would cut the declaration short.
  const std::string doctype =
      "<!DOCTYPE r [\n<!ENTITY % p SYSTEM \"x.dtd\">\n%p;\n<!-- a ']' in a comment -->\n"
      "<!ENTITY e \"v > w\">\n]>";
  const std::string file = "<?xml version=\"1.0\"?>\n" + doctype + "\n<r a=\"&e;\"><b/></r>\n";
  // The indented format parses and saves a second time, so the original declaration has to be put
  // back after that step.
  for (int format : {kXmlUnformatted, kXmlIndented}) {
    SCOPED_TRACE(format);
    XmlEdit edit = editOf("r\\c", kXmlAdd, "z");
    edit.saveFormat = format;
    std::string out = edited(file, edit);
    // Line ends inside the declaration stay LF, as in the input, while those around it become CR
    // LF.
    EXPECT_NE(std::string::npos, out.find("<?xml version=\"1.0\"?>\r\n" + doctype + "\r\n<r"))
        << out;
    // Shows that putting the old declaration back did not undo the edit.
    EXPECT_NE(std::string::npos, out.find("<c>z</c>")) << out;
  }
}

}  // namespace
}  // namespace setup
