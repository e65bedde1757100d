/*
 * Checks the conversions of element values with tables of inputs and exact results: CONVSPECCHAR,
 * which replaces one reference, decodeCharacterReferences, which works through a value up to its
 * limit, and the two date forms. The two decoders report a bad reference differently, and the
 * tests pin both ways: CONVSPECCHAR returns "" and traces a line, the other names the reference in
 * its result.
 */
#include "kevarun/commands/xml_values.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kevarun {
namespace {

using Lines = std::vector<std::string>;

TEST(CONVSPECCHAR, ReplacesTheFirstReferenceOnly) {
  struct Case {
    const char* text;
    std::string result;
  };
  // In "a & b &gt; c" the first "&" has no name after it, so the search goes on to "&gt;". "&;"
  // has an empty name and stays as written.
  const Case cases[] = {
      {"A &amp; B", "A & B"},
      {"&lt;b&gt;", "<b&gt;"},
      {"<b&gt;", "<b>"},
      {"&#8364; 5", std::string(1, kEuroByte) + " 5"},
      {"&#x20AC;", std::string(1, kEuroByte)},
      {"&#X20ac;", std::string(1, kEuroByte)},
      {"&#65;&#66;&#67;", "A&#66;&#67;"},
      {"&65;", "A"},
      {"&#x41;", "A"},
      {"&quot;&apos;", "\"&apos;"},
      {"no reference", "no reference"},
      {"a & b", "a & b"},
      {"a &amp no end", "a &amp no end"},
      {"a & b &gt; c", "a & b > c"},
      {"&;", "&;"},
  };
  // Shared by all the cases and checked once after the loop: neither a replaced reference nor a
  // text without one may trace anything.
  Lines traced;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.result, CONVSPECCHAR(c.text, [&](const std::string& l) { traced.push_back(l); }));
  }
  EXPECT_EQ(Lines{}, traced);
}

TEST(CONVSPECCHAR, AnInvalidReferenceIsTracedAndLosesTheText) {
  // "&a#1;" is refused because a name holding "#" loses its first byte, here the "a", and the "#1"
  // left over is no number. "&#x1F600;" is read as a number but lies above 255.
  for (const char* text : {"Caff&#8217;e", "&#0;", "&#256;", "&nbsp;", "&#x1F600;", "&a#1;",
                           "PANE&#13;1320;0;1", "&#10;", "&#9;", "&#x1f;", "&#127;"}) {
    SCOPED_TRACE(text);
    Lines traced;
    EXPECT_EQ("", CONVSPECCHAR(text, [&](const std::string& l) { traced.push_back(l); }));
    EXPECT_EQ(Lines{" -----> Errore in routine CONVSPECCHAR :  5"}, traced);
  }
}

TEST(DecodeCharacterReferences, OnceLeftToRightAndAtMostEleven) {
  struct Case {
    const char* value;
    const char* text;
  };
  // The row of thirteen references runs from 65 to 77: eleven become A to K and the last two stay
  // as written.
  const Case cases[] = {
      // What a decode produced is not read again.
      {"&amp;lt;", "&lt;"},
      {"&amp;amp;amp;", "&amp;amp;"},
      {"&lt;b&gt;x&lt;/b&gt;", "<b>x</b>"},
      {"R&amp;D & co", "R&D & co"},
      {"&#65;&#66;&#67;&#68;&#69;&#70;&#71;&#72;&#73;&#74;&#75;&#76;&#77;",
       "ABCDEFGHIJK&#76;&#77;"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const DecodedValue d = decodeCharacterReferences(c.value);
    EXPECT_EQ(c.text, d.text);
    EXPECT_EQ("", d.invalidReference);
  }
  EXPECT_EQ("&#0;", decodeCharacterReferences("a&amp;&#0;b").invalidReference);
  // Raw, NUL and DEL are refused as their references, whichever comes first.
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of the literal; made from a plain char pointer, the view would
  // end at the NUL and the test would miss it.
  EXPECT_EQ("&#0;", decodeCharacterReferences("a\0b&#8217;"sv).invalidReference);
  // The reference stands before the raw DEL, so it is the one named.
  EXPECT_EQ("&#8217;", decodeCharacterReferences("a&#8217;\x7f"sv).invalidReference);
  EXPECT_EQ("&#127;", decodeCharacterReferences("&amp;\x7f"sv).invalidReference);
  EXPECT_EQ("&#8217;", decodeCharacterReferences("l&#8217;olio").invalidReference);
  // A twelfth reference is not read, valid or not.
  std::string twelve;
  // Uses up the whole allowance with eleven valid references, so whatever is appended comes
  // twelfth.
  for (int i = 0; i < kMaxReferencesPerValue; ++i) twelve += "&amp;";
  const DecodedValue d = decodeCharacterReferences(twelve + "&#0;");
  EXPECT_EQ(std::string(kMaxReferencesPerValue, '&') + "&#0;", d.text);
  EXPECT_EQ("", d.invalidReference);
  // A raw byte is no reference: it is refused wherever it stands.
  EXPECT_EQ("&#127;", decodeCharacterReferences(twelve + "\x7f").invalidReference);
}

TEST(CONVERTIDATA, DateForms) {
  struct Case {
    const char* text;
    const char* date;
  };
  // Only a result of six characters gets the "20": "1/2/24" shrinks to the four of "1224" and
  // stays so, and the third "/" of "1/2/3/4" is kept.
  const Case cases[] = {
      {"12/05/24", "12052024"},
      {"12/05/2024", "12052024"},
      {"120524", "12052024"},
      {"12052024", "12052024"},
      {"1/2/24", "1224"},
      {"1/2/3/4", "123/4"},
      {"", ""},
      {"12-05-24", "12-05-24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.date, CONVERTIDATA(c.text));
  }
}

TEST(CONVERTIDATA1, FirstFourCharacters) {
  EXPECT_EQ("1234", CONVERTIDATA1("12345"));
  EXPECT_EQ("1234", CONVERTIDATA1("1234"));
  EXPECT_EQ("123", CONVERTIDATA1("123"));
  // The cut is by position alone, whatever the characters are.
  EXPECT_EQ("1205", CONVERTIDATA1("120524;1"));
  EXPECT_EQ("", CONVERTIDATA1(""));
}

}  // namespace
}  // namespace kevarun
