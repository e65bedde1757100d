/*
 * Checks how XML elements become the fields of a command line by calling addElementFields
 * directly, with lambdas in place of the real value reader. The main table runs sequences of
 * elements through one state and one growing line, so an element that only sets something up is
 * judged by what a later one adds. The remaining tests cover what that table does not check: the
 * reordering of code 1330, quoting and the separator count, the font flag passed to the reader,
 * and the reasons returned on refusal.
 */
#include "kevarun/commands/xml_parameter_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kevarun {
namespace {

/// One element: its tag, the value the reader gives (nullptr: the rule must
/// not read it), and the whole line after it.
struct Step {
  const char* tag;
  // An empty string is not the same as nullptr: it must still be read. Code 1090 turns an empty
  // TYPE after ACTION READ into "; 2".
  const char* value;
  // The same text as in the step before means that the element added nothing: under code 2,
  // ATTRIBUTE 9 is read and the line stays ";1;5;4".
  const char* line;
};

// The order of the steps matters, since they share state and line. For code 1303, LINETYPE FOOTER
// leaves the line empty, and its effect shows only when FONT 0 adds ";1;2".
struct MappingCase {
  const char* code;
  std::vector<Step> steps;
  // What an earlier command would have left behind; the default is the state of a fresh file.
  XmlMappingState state = {};
};

// Starts a case as if a discount (1) or an increase (2) had come before. P_TYPE 2 of code 1025
// gives ";2" after the first and ";4" after the second.
XmlMappingState mode(int m) {
  XmlMappingState s;
  s.ModoSconto = m;
  return s;
}

// Starts a case with the lucky message still waiting for its FONT. With no line type remembered, "
// 0;3" then gives ";1;3", where the 3 comes from the value's own suffix.
XmlMappingState lucky() {
  XmlMappingState s;
  s.luckyMessage = true;
  return s;
}

// The rule table, row by row (and the rows' "other values").
const MappingCase kCases[] = {
    {"C", {{"DATA", "$1301%PENNA", "1301 ; PENNA"}}},
    {"2",
     {{"ATTRIBUTE", "1", ";1"},
      {"ATTRIBUTE", "3", ";1;5"},
      {"ATTRIBUTE", "4", ";1;5;4"},
      {"ATTRIBUTE", "9", ";1;5;4"},
      {"OTHER", nullptr, ";1;5;4"}}},
    {"002", {{"ATTRIBUTE", "2", ";2"}, {"ATTRIBUTE", "1;3", ";2"}}},
    {"102",
     {{"ATTRIBUTE", "1", ";12"},
      {"ATTRIBUTE", "2", ";12;12"},
      {"ATTRIBUTE", "3", ";12;12;0"},
      {"OTHER", nullptr, ";12;12;0"}}},
    {"102",
     {{"ATTRIBUTE", "7", ";10"},
      {"ATTRIBUTE", "8", ";10;9"},
      {"ATTRIBUTE", "9", ";10;9;4"},
      {"ATTRIBUTE", "10", ";10;9;4;1"},
      {"ATTRIBUTE", "x", ";10;9;4;1;0"}}},
    {"112",
     {{"STATION", "PAPER", ";1"},
      {"STATION", " JOURNAL ", ";1;2"},
      {"STATION", "PAPERJOURNAL", ";1;2;3"},
      {"STATION", "paper", ";1;2;3"},
      {"LINES", " 5", ";1;2;3; 5"},
      {"STATIONS", "1", ";1;2;3; 5;1"}}},
    {"122", {{"STATION", "3", ";3"}}},
    {"1340", {{"STATION", "2", ";2"}}},
    {"202",
     {{"ATTRIBUTE", "1", ";1"},
      {"ATTRIBUTE", "3", ";1;2"},
      {"ATTRIBUTE", "4", ";1;2;3"},
      {"ATTRIBUTE", "5", ";1;2;3;4"},
      {"ATTRIBUTE", "7 ", ";1;2;3;4;7 "}}},
    {"302", {{"ATTRIBUTE", "2", ";2"}, {"TEXT", "x", ";2;x"}}},
    {"1020", {{"TYPE", "1", ";1"}, {"DOCDATE", " 12/05/24", ";1;12052024"}}},
    {"1025", {{"P_TYPE", "2", ";2"}, {"P_TYPE", "1", ";2;1"}}, mode(1)},
    {"1025", {{"P_TYPE", "2", ";4"}, {"P_TYPE", "3", ";4"}}, mode(2)},
    {"1026", {{"P_TYPE", "1", ";3"}, {"AMOUNT", "50", ";3;50"}}, mode(0)},
    {"1090", {{"ACTION", "WRITE", ""}, {"TYPE", "15", "; 16"}, {"VALUE", "12345678", "; 16;1234"}}},
    {"1090",
     {{"ACTION", "CHECK", ""}, {"TYPE", "-5x", ";-2"}, {"VALUE", "12345678", ";-2;12345678"}}},
    {"1090", {{"ACTION", "READ", ""}, {"ACTION", "nothing", ""}, {"TYPE", "", "; 2"}}},
    {"1302", {{"ATTRIBUTE", "41", ";10;31"}, {"ATTRIBUTE", "10", ";10;31;10;0"}}},
    {"1302",
     {{"ATTRIBUTE", "5", ";5"},
      {"ATTRIBUTE", "01", ";5;10;0"},
      {"ATTRIBUTE", "11", ";5;10;0;10;1"}}},
    {"1302",
     {{"ATTRIBUTE", "76", ";10;66"},
      {"ATTRIBUTE", "26", ";10;66;10;0"},
      {"ATTRIBUTE", "50", ";10;66;10;0;10;40"},
      {"ATTRIBUTE", "77", ";10;66;10;0;10;40;10;0"}}},
    {"1303", {{"LINETYPE", "FOOTER", ""}, {"TEXT", "Ciao", ";Ciao"}, {"FONT", "0", ";Ciao;1;2"}}},
    {"1303",
     {{"LINETYPE", "RAEE", ""},
      {"FONT", "2", ";2;4"},
      {"LINETYPE", "9", ";2;4"},
      {"FONT", "3", ";2;4;3;9"}}},
    {"1303", {{"FONT", " 0;3", ";1;3"}, {"FONT", "0", ";1;3;1;"}}, lucky()},
    {"1303", {{"FONT", "2;3", ";2;3"}}, lucky()},
    {"1304", {{"CODETYPE", "WAITER", ""}, {"CODE", "42", ";42;3"}, {"NAME", nullptr, ";42;3"}}},
    {"1304", {{"CODETYPE", "X", ""}, {"CODE", "1", ";1;X"}}},
    {"1309", {{"A", "0", ";2"}, {"B", "1", ";2;1"}, {"C", "2", ";2;1"}}},
    {"1310", {{"A", "1", ";1"}}},
    {"1311", {{"A", "0", ";2"}}},
    {"1336",
     {{"ATTRIBUTE", "0", ";2"},
      {"DATEFROM", "01/02/2024", ";2;01022024"},
      {"DATETO", "010224", ";2;01022024;01022024"},
      {"ATTRIBUTE", "2", ";2;01022024;01022024"}}},
    {"1337", {{"TYPE", "LINKED", ";1"}, {"TYPE", "SEPARATED", ";1;2"}, {"TYPE", "3", ";1;2"}}},
    {"1339", {{"SLIPTYPE", "RECEIPT", ";2"}, {"SLIPTYPE", "1", ";2;1"}}},
    {"1341", {{"ID", "3", ""}, {"VATVALUE", "22", ";22;3"}}},
    {"1342", {{"VATVALUE", "10", ";10;"}}},
    {"1348", {{"ID", nullptr, ""}, {"OTHER", "v", ";v"}}},
    {"1352",
     {{"PRINTPOST", "ENABLE", ";1"},
      {"DOCTYPE", "LOCALINVOICE", ";1;7"},
      {"NOTE", nullptr, ";1;7"},
      {"PRINTPOST", "2", ";1;7;2"}}},
    {"1356", {{"TYPE", "INCREASE", ";2"}, {"TYPE", "DISCOUNT", ";2;1"}}},
    {"1357",
     {{"ACTION", "WRITE", ";2"},
      {"DOCTYPE", "INVOICE", ";2;1"},
      {"PRINTHEADER", "ENABLE", ";2;1;2"},
      {"PRINTHEADER", "DISABLE", ";2;1;2;1"},
      {"PRINTTYPE", "COMPACT", ";2;1;2;1;1"},
      {"PRINTTYPE", "1", ";2;1;2;1;1"}}},
    {"1358",
     {{"ACTION", "READ", ";1"},
      {"NUMBER", " 123456 ", ";1;12345"},
      {"DOCTYPE", "4", ";1;12345;4"},
      {"NUMBER", "123456", ";1;12345;4;123"}}},
    {"1358", {{"DOCTYPE", "1", ";1"}, {"DOCTYPE", "x", ";1"}, {"NUMBER", "123456", ";1;123"}}},
    {"1359", {{"ACTION", "WRITE", ";2"}, {"ACTION", "2", ";2;2"}}},
    {"1382", {{"DATE", "1/2/24", ";1224"}}},
    {"1301", {{"DESCRIPTION", " A ", "; A "}, {"AMOUNT", "150;3", "; A ;150;3"}}},
};

TEST(XmlParameterMapping, RulesByCode) {
  for (const MappingCase& c : kCases) {
    SCOPED_TRACE(std::string("code ") + c.code);
    // A copy, because the table is const and addElementFields changes the state as it goes.
    XmlMappingState state = c.state;
    std::string line;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(std::string(s.tag) + " " + (s.value ? s.value : "(not read)"));
      // The "v" between the tags differs from the value handed out below, so a rule that took its
      // value from the element instead of the reader would give the wrong line.
      const std::string element = "<" + std::string(s.tag) + ">v</" + s.tag + ">";
      // Reset for each step, so that a read by an earlier element cannot count for this one.
      bool read = false;
      const std::string error =
          addElementFields(c.code, element, state, line, [&](bool) -> ParameterValue {
            read = true;
            // With .value left empty, a ";" in .text passes as a suffix: "150;3" stays as it is
            // for code 1301. The refusal test fills both members with "A;888888" and gets an
            // error.
            return {.text = s.value ? s.value : "", .error = {}, .value = {}};
          });
      EXPECT_EQ("", error);
      EXPECT_EQ(s.value != nullptr, read);
      EXPECT_EQ(s.line, line);
    }
  }
}

TEST(XmlParameterMapping, TheElementsOf1330AreReordered) {
  XmlMappingState state;
  std::string line = ";F";  // a fixed field is dropped by the first element
  auto add = [&](const char* value) {
    return addElementFields("1330", "<X>v</X>", state, line,
                            [&](bool) -> ParameterValue { return {.text = value, .error = {}, .value = {}}; });
  };
  add("a");
  // The first element replaces the line and has no leading ";". The second goes in front of it and
  // brings both separators, giving ";b;a"; from the third on, shown here by c, the value is
  // appended.
  EXPECT_EQ("a", line);
  add("b");
  EXPECT_EQ(";b;a", line);
  add("c");
  EXPECT_EQ(";b;a;c", line);

  // The next 1330 command starts again.
  state.position = 0;
  // The caller starts a new command by resetting both position and line. With position still at 3,
  // x would not be taken as the first element and the swap with y would not happen.
  line.clear();
  add("x");
  add("y");
  EXPECT_EQ(";y;x", line);
}

TEST(XmlParameterMapping, AValueWithAQuoteIsQuotedAndItsSuffixFollows) {
  struct Case {
    const char* code;
    ParameterValue value;
    const char* line;
  };
  // .value is the data alone and .text is the data with its suffix. In the second case only "A and
  // its quote are wrapped, and ";1" follows outside the quotes as a field of its own. Inner quotes
  // are kept as they are, not doubled.
  const Case cases[] = {
      {"1301", {.text = "PANE \"BIO\"", .error = {}, .value = "PANE \"BIO\""},
       ";\"PANE \"BIO\"\""},
      {"1303", {.text = "\"A;1", .error = {}, .value = "\"A"}, ";\"\"A\";1"},
      {"1301", {.text = "PANE", .error = {}, .value = "PANE"}, ";PANE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    XmlMappingState state;
    std::string line;
    // The opening tag is enough, since an element is recognised by the start of its line.
    EXPECT_EQ("", addElementFields(c.code, "<TEXT>", state, line, [&](bool) { return c.value; }));
    EXPECT_EQ(c.line, line);
    // The state must count the suffix's separator too: the second case has 2, one leading the
    // field and one before the 1.
    EXPECT_EQ(separatorsIn(line), state.separators);
  }
}

TEST(XmlParameterMapping, OnlyTheLineTypeIsReadWithoutTheFontState) {
  for (const char* tag : {"LINETYPE", "FONT", "TEXT"}) {
    SCOPED_TRACE(tag);
    XmlMappingState state;
    std::string line;
    // Starts false, so FONT and TEXT pass only if the reader is really called with true.
    bool withFont = false;
    addElementFields("1303", "<" + std::string(tag) + ">1</" + tag + ">", state, line,
                     [&](bool font) -> ParameterValue {
                       withFont = font;
                       return {.text = "1", .error = {}, .value = {}};
                     });
    EXPECT_EQ(std::string(tag) != "LINETYPE", withFont);
  }
}

TEST(XmlParameterMapping, ElementsThatCannotBeConvertedGiveTheirReason) {
  struct Case {
    const char* code;
    const char* tag;
    ParameterValue value;
    // The CodiceAzione held before the call. With 32767, a TYPE of 1 would make 32768, one more
    // than 16 bits can hold, so the sum is refused.
    std::int16_t action;
    const char* error;
  };
  // For codes 1020 and 1358 the reason shows the value with quotes already put around it, so its
  // own quote appears next to an added one.
  const Case cases[] = {
      {"1301",
       "A",
       {.text = "", .error = "Carattere non valido &#0;", .value = {}},
       0,
       "Carattere non valido &#0;"},
      {"C", "DATA", {.text = "", .error = {}, .value = {}}, 0, "Trama non valida"},
      {"C", "DATA", {.text = "\x1F", .error = {}, .value = {}}, 0, "Trama non valida"},
      {"1090", "TYPE", {.text = "1", .error = {}, .value = {}}, 32767, "Valore non valido : 1"},
      {"1090", "TYPE", {.text = "1E400", .error = {}, .value = {}}, 0, "Valore non valido : 1E400"},
      {"1301", "DESCRIPTION", {.text = "A;888888", .error = {}, .value = "A;888888"}, 0,
       "Carattere ; non ammesso nel valore : A;888888"},
      {"1020", "DOCDATE", {.text = "\"1/2/24", .error = {}, .value = "\"1/2/24"}, 0,
       "Valore non valido : \"\"1/2/24\""},
      {"1358", "NUMBER", {.text = "12\"345", .error = {}, .value = "12\"345"}, 0,
       "Valore non valido : \"12\"345\""},
      {"C", "DATA", {.text = "$1301;A;;;;;;;;;;;;;;;;;;;;;;;;;;", .error = {}, .value = {}}, 0,
       "Trama non valida"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    XmlMappingState state;
    state.CodiceAzione = c.action;
    // Fields already on the line must survive a refusal unchanged, which an empty line could not
    // show.
    std::string line = ";kept";
    EXPECT_EQ(c.error, addElementFields(c.code, "<" + std::string(c.tag) + ">", state, line,
                                        [&](bool) { return c.value; }));
    EXPECT_EQ(";kept", line);
    // A refused TYPE must not leave a partly updated sum: 32767 is still 32767 afterwards.
    EXPECT_EQ(c.action, state.CodiceAzione);
  }
}

}  // namespace
}  // namespace kevarun
