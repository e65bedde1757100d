/*
 * Checks the two line splitters and the placeholder expansion against tables of input and expected
 * text, then against lines at and past the field limit. A Traced collects the trace lines of the
 * calls, so a test can demand silence or an exact list of errors. Split results are mostly
 * compared as one joined string that stops at UltimoCampoComando; fields beyond that index are
 * read directly where a test needs them.
 */
#include "kevarun/commands/command_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kevarun {
namespace {

struct Traced {
  std::vector<std::string> lines;
  // The closure captures this, so the Traced must outlive the sink it hands out.
  TraceSink sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

/// The fields 0 to UltimoCampoComando, joined by "|".
std::string joined(const CampiComando& c) {
  // Field 0 is taken whatever the index: "1030" has last index 0 and gives no bar, while "1030;"
  // has last index 1 and gives "1030|", the bar showing the empty last field.
  std::string out = c[0];
  for (int i = 1; i <= c.UltimoCampoComando; ++i) out += "|" + c[i];
  return out;
}

struct SplitCase {
  const char* line;
  bool macro;
  const char* fields;  // fields 0..UltimoCampoComando joined by "|"
  int last;
};

const SplitCase kSplitCases[] = {
    {"1030;1;2", false, "1030|1|2", 2},
    {"1030", false, "1030", 0},
    {"1030;", false, "1030|", 1},
    {"1030; ;x ;", false, "1030||x|", 3},
    {" 0112 ; A", false, "112|A", 1},
    {"2;1", false, "002|1", 1},
    {"2", false, "2", 0},
    {"PAUSA;500", false, "0|500", 1},
    {"PAUSA;500", true, "PAUSA|500", 1},
    {" Macro_001 ", true, "Macro_001", 0},
    {"2;1", true, "2|1", 1},
    // Quotes are ordinary characters here; execution strips them later.
    {"1022;\"A;B\";1", false, "1022|\"A|B\"|1", 3},
    // Only blanks are trimmed.
    {"1022;\tX\t", false, "1022|\tX\t", 1},
    {"1.50;x", false, "1.5|x", 1},
    {"-3;x", false, "-3|x", 1},
    {"&H10;x", false, "16|x", 1},
    {"", false, "0", 0},
    {";", false, "0|", 1},
    {"1030;CHRSPACENUM3 TOTALE", false, "1030|   TOTALE", 1},
    {"1030;chrspacenum2 T ;x", false, "1030|  T|x", 2},
};

TEST(CommandFields, SplitTable) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(std::string(c.macro ? "ASSEGNAMACRO " : "ASSEGNACOMANDO ") + c.line);
    Traced traced;
    const CampiComando fields =
        c.macro ? ASSEGNAMACRO(c.line, traced.sink()) : ASSEGNACOMANDO(c.line, traced.sink());
    EXPECT_EQ(c.fields, joined(fields));
    // Checked on its own too, since a bar inside a field would look like a separator in the joined
    // text.
    EXPECT_EQ(c.last, fields.UltimoCampoComando);
    EXPECT_TRUE(traced.lines.empty());
  }
}

// The count includes the code: 3 gives "1030;p1;p2", so the last parameter is p(count - 1) and 101
// fields end in p100.
std::string lineOfFields(int count) {
  std::string line = "1030";
  for (int i = 1; i < count; ++i) line += ";p" + std::to_string(i);
  return line;
}

TEST(CommandFields, HundredAndOneFieldsSplitWhole) {
  Traced traced;
  const CampiComando fields = ASSEGNACOMANDO(lineOfFields(101), traced.sink());
  EXPECT_EQ(100, fields.UltimoCampoComando);
  EXPECT_EQ("p100", fields[100]);
  EXPECT_TRUE(traced.lines.empty());
}

TEST(CommandFields, HundredAndTwoFieldsKeepTheCodeAloneForReaders) {
  Traced traced;
  const CampiComando fields = ASSEGNACOMANDO(lineOfFields(102), traced.sink());
  // Readers that loop up to the index see no parameters, although field 100 still holds its text;
  // p101 has no slot.
  EXPECT_EQ(0, fields.UltimoCampoComando);
  EXPECT_EQ("1030", fields[0]);
  EXPECT_EQ("p100", fields[100]);
  EXPECT_EQ(std::vector<std::string>{" -----> Errore in routine ASSEGNACOMANDO  9"}, traced.lines);

  Traced macro;
  ASSEGNAMACRO("M" + lineOfFields(102), macro.sink());
  EXPECT_EQ(std::vector<std::string>{" -----> Errore in routine ASSEGNAMACRO  9"}, macro.lines);
}

TEST(CommandFields, EverySplitStartsFromEmptyFields) {
  Traced traced;
  CampiComando fields = ASSEGNACOMANDO(lineOfFields(101), traced.sink());
  // The first split filled every slot, so anything carried over would show in fields 2 to 100.
  fields = ASSEGNACOMANDO("1030;1", traced.sink());
  for (int i = 2; i < CampiComando::kCount; ++i) EXPECT_EQ("", fields[i]) << "field " << i;
}

TEST(CommandFields, EachCallerKeepsItsOwnFields) {
  Traced traced;
  const CampiComando running = ASSEGNACOMANDO("1320;1000;1", traced.sink());
  const CampiComando client = ASSEGNACOMANDO("1302;10;30", traced.sink());
  // Read only after the second split: storage shared between calls would show the client's fields
  // here.
  EXPECT_EQ("1320|1000|1", joined(running));
  EXPECT_EQ("1302|10|30", joined(client));
}

struct PlaceholderCase {
  const char* field;
  const char* expanded;
};

// A count that is no number is taken as 0, so "CHRSPACENUMA X" leaves "X" without a trace line.
const PlaceholderCase kPlaceholderCases[] = {
    {"CHRSPACENUM3 TOTALE", "   TOTALE"},
    {"chrspacenum3 TOTALE", "   TOTALE"},
    {"XCHRSPACENUM2 Y", "  Y"},
    {"CHRSPACENUM5", " "},
    {"CHRSPACENUM-1 X", " "},
    {"CHRSPACENUM40000 X", " "},
    {"CHRSPACENUM2.5 X", "  X"},  // halves to the even neighbour
    {"CHRSPACENUM3.5 X", "    X"},
    {"CHRSPACENUMA X", "X"},
    {"CHRSPACENUM1  A  ", " A"},
    {"A CHRSPACENUM1 B CHRSPACENUM1 C", " B CHRSPACENUM1 C"},
    {"PLAIN", "PLAIN"},
    {"", ""},
};

TEST(CommandFields, PlaceholderTable) {
  for (const PlaceholderCase& c : kPlaceholderCases) {
    SCOPED_TRACE(c.field);
    Traced traced;
    EXPECT_EQ(c.expanded, CONVERTICHRSPACE(c.field, traced.sink()));
    EXPECT_TRUE(traced.lines.empty());
  }
}

TEST(CommandFields, PlaceholderWithAnUnreadableCountIsEmptyAndTraced) {
  Traced traced;
  // 1E400 is beyond the range of a double, so reading the count fails before the 32767 limit can
  // apply: the result is "" and not " ".
  EXPECT_EQ("", CONVERTICHRSPACE("CHRSPACENUM1E400 X", traced.sink()));
  EXPECT_EQ(std::vector<std::string>{" -----> Errore in routine CONVERTICHRSPACE :  6"},
            traced.lines);
}

}  // namespace
}  // namespace kevarun
