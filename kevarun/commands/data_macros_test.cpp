/*
 * Runs both data macros against a scripted register and checks what they leave behind. A test
 * first ties replies to exact request frames, then calls the macro through `set.data`, and last
 * compares the return code, the frames sent, the trace, and the files in the work and output
 * folders. The frame builders and `recordReply` produce both sides of that exchange, and `body`
 * cuts the report down to the lines that depend on the records. Replies must be in place before
 * the macro is called, because it runs to its end inside that call.
 */
#include "kevarun/commands/data_macros.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kevarun/commands/macro_test_bench.h"
#include "platform/text/lines.h"

namespace kevarun::testing {
namespace {

using ::testing::Contains;

TEST(DepartmentReportName, OnlyAPlainTxtNameIsTaken) {
  struct Case {
    const char* given;
    const char* used;
  };
  // "a.txt" has exactly the five characters required, while ".TXT" has four and falls back to the
  // default name. "C:Vendite.txt" contains no slash of either kind, so it tests the colon rule by
  // itself.
  const Case cases[] = {{"Vendite.TXT", "Vendite.TXT"},
                        {"a.txt", "a.txt"},
                        {"", "DatiDelDbReparti.txt"},
                        {".TXT", "DatiDelDbReparti.txt"},
                        {"vendite.csv", "DatiDelDbReparti.txt"},
                        {"..\\Vendite.txt", "DatiDelDbReparti.txt"},
                        {"../Vendite.txt", "DatiDelDbReparti.txt"},
                        {"C:Vendite.txt", "DatiDelDbReparti.txt"},
                        {"\\\\srv\\x\\a.txt", "DatiDelDbReparti.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(c.used, departmentReportName(c.given));
  }
}

std::string departmentFrame(const std::string& department, const std::string& type) {
  // Both values go through CODIFICACAMPO, department before type. Swapping them would build the
  // frame of another request, and the scripted reply would no longer match.
  return "$3213!0 " + CODIFICACAMPO(department) + CODIFICACAMPO(type) + " ";
}

std::string hourFrame(int hour) {
  return "$3613!0 " + CODIFICACAMPO(std::to_string(hour)) + "!2 ";
}

/// A record reply: `result`, the request echoed at indexes 2 to 6, then the
/// data by index (indexes not given are empty).
std::string recordReply(const std::string& code, const std::map<int, std::string>& data,
                        const std::string& result = "0") {
  // These five fields stand for indexes 2 to 6, so index i sits at position i - 2 of the vector
  // and the first data field, index 7, lands at position 5.
  std::vector<std::string> fields{"0", "", "", "", ""};
  // The map is ordered, so its last key is the highest index given. Without data the value 6 keeps
  // the loop below from running.
  const int last = data.empty() ? 6 : data.rbegin()->first;
  // Gaps have to be sent as empty fields, because a field is known only by its position. With data
  // at 7 and 15, indexes 8 to 14 are pushed empty; without them the value for 15 would arrive as
  // index 8.
  for (int i = 7; i <= last; ++i) {
    auto it = data.find(i);
    fields.push_back(it == data.end() ? "" : it->second);
  }
  return CommandBench::reply(code, result, fields);
}

class DataMacrosTest : public MacroBench {
 protected:
  /// The report's lines after its four header lines.
  Lines body(const std::string& name) const {
    const Lines all = platform::text::splitLines(output(name));
    // A report with fewer than four lines also gives an empty list, so an empty body does not
    // prove that the header is complete.
    return all.size() < 4 ? Lines{} : Lines(all.begin() + 4, all.end());
  }
  /// Every frame sent.
  const Lines& sent() const { return driver.sent; }
};

TEST_F(DataMacrosTest, DepartmentArgumentChoosesWhatIsRead) {
  struct Case {
    const char* department;
    Lines frames;
  };
  // Departments 1 and 2 answer with zero sales, which yields no block, and 3 ends the table. The
  // body therefore stays empty in each case and the frames alone tell the cases apart.
  always(departmentFrame("1", "2"), recordReply("3213", {{7, "0"}}));
  always(departmentFrame("2", "2"), recordReply("3213", {{7, "0"}}));
  always(departmentFrame("3", "2"), reply("3213", "3"));
  for (const char* d : {"0", "4", "7"}) always(departmentFrame(d, "2"), reply("3213", "3"));
  // Only the literal "0" starts the scan, which stops after the third frame because department 3
  // answers with the end of the table. "REPARTO" also becomes number 0 but is sent as one request
  // for department 0. Halves round to the even number: 2.5 asks for 2 and 3.5 asks for 4.
  const Case cases[] = {
      {"0", {departmentFrame("1", "2"), departmentFrame("2", "2"), departmentFrame("3", "2")}},
      {"7", {departmentFrame("7", "2")}},
      {"REPARTO", {departmentFrame("0", "2")}},
      {"2.5", {departmentFrame("2", "2")}},
      {"3.5", {departmentFrame("4", "2")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.department);
    // The fixture is shared by all cases of the loop, so frames of the previous case would
    // otherwise be counted in this one.
    driver.sent.clear();
    EXPECT_EQ(0, set.data.Macro_003("2", c.department, ""));
    EXPECT_EQ(c.frames, sent());
    EXPECT_EQ(Lines{}, body("DatiDelDbReparti.txt"));
  }
  EXPECT_EQ(platform::forms::kDefaultPointer, main.mousePointer());
}

TEST_F(DataMacrosTest, TotalsShowOnlyWhatIsNeitherBlankNorZero) {
  // Amount and quantity form a pair that appears or disappears with its amount. Index 35 holds 5,
  // so its quantity line is printed although index 36 was not given; 15 is blank and 33 is empty,
  // so neither gets a line. The negative amount -40 counts as a value and is shown.
  always(departmentFrame("5", "3"), recordReply("3213", {{7, "100"},
                                                         {8, "2"},
                                                         {15, "  "},
                                                         {29, "-40"},
                                                         {30, "1"},
                                                         {33, ""},
                                                         {34, ""},
                                                         {35, "5"},
                                                         {39, "7"},
                                                         {40, "1"}}));

  EXPECT_EQ(0, set.data.Macro_003("3", "5", "Periodo2.txt"));

  EXPECT_EQ((Lines{"  Reparto 5", "    Listino 1           : 100", "        (Qta)           : 2",
                   "    Supero HALO         : -40", "        (Qta)           : 1",
                   "    Cambio merce        : 5",
                   "        (Qta)           : ", "  Buoni acq. incamerati : 7",
                   "        (Qta)           : 1", " " + std::string(40, '-'), " "}),
            body("Periodo2.txt"));
  // The period is named in the second header line, which `body` cuts off, so the whole report is
  // split here. Type 3 must show period 2.
  EXPECT_EQ(" DB Reparti : Dati relativi a PERIODICO 2",
            platform::text::splitLines(output("Periodo2.txt")).at(1));
}

TEST_F(DataMacrosTest, DepartmentWithNoSalesInTheFourPriceListsGetsNoBlock) {
  // The 500 at index 15 lies outside the four price lists, so it cannot bring up a block by
  // itself.
  always(departmentFrame("5", "2"), recordReply("3213", {{7, "0"}, {15, "500"}}));
  EXPECT_EQ(0, set.data.Macro_003("2", "5", ""));
  EXPECT_EQ(Lines{}, body("DatiDelDbReparti.txt"));
}

TEST_F(DataMacrosTest, SettingsListEveryLineEvenEmpty) {
  always(departmentFrame("9", "1"), recordReply("3213", {{7, "PANE"}, {8, "250"}}));

  EXPECT_EQ(0, set.data.Macro_003("1", "9", ""));

  const Lines block = body("DatiDelDbReparti.txt");
  // Two fields are filled, yet all 19 lines must be there. The size is asserted first because the
  // checks below index into the block.
  ASSERT_EQ(19u, block.size());
  EXPECT_EQ("    Descrizione         : PANE", block[1]);
  EXPECT_EQ("    Soglia minima       : ", block[16]);
}

TEST_F(DataMacrosTest, TotalThatIsNoNumberIsAFailure) {
  // An older report is put in place so that the test can tell an untouched output file from one
  // replaced by a partial report.
  putOutput("DatiDelDbReparti.txt", "OLD\r\n");
  // The decimal comma makes "12,50" no number here, so the macro ends with -2 and traces error 13
  // instead of totalling a wrong amount.
  always(departmentFrame("5", "2"), recordReply("3213", {{7, "12,50"}}));

  EXPECT_EQ(-2, set.data.Macro_003("2", "5", ""));

  EXPECT_THAT(trace.lines, Contains("-F| -----> Err.  13in Macro_003 "));
  EXPECT_EQ("OLD\r\n", output("DatiDelDbReparti.txt"));
  EXPECT_TRUE(inWork("DatiDelDbReparti.txt"));
  EXPECT_FALSE(commands.ComandoEseguito);
  EXPECT_EQ(platform::forms::kDefaultPointer, main.mousePointer());
}

TEST_F(DataMacrosTest, RecordFailuresLeaveTheOlderReport) {
  struct Case {
    std::string answer;
    std::int16_t result;
    bool workCopyStays;
  };
  // Results 2 and 5 both come back as 2 and leave the work copy. The case for 9 runs after them,
  // so finding no work copy there shows that the macro removed it.
  const Case cases[] = {{"", -1, false},
                        {reply("3213", "2"), 2, true},
                        {reply("3213", "5"), 2, true},
                        {reply("3213", "9"), 9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    putOutput("DatiDelDbReparti.txt", "OLD\r\n");
    replies(departmentFrame("5", "2"), {c.answer});

    EXPECT_EQ(c.result, set.data.Macro_003("2", "5", ""));

    EXPECT_EQ("OLD\r\n", output("DatiDelDbReparti.txt"));
    EXPECT_EQ(c.workCopyStays, inWork("DatiDelDbReparti.txt"));
    EXPECT_FALSE(commands.ComandoEseguito);
  }
}

TEST_F(DataMacrosTest, HoursWithoutSalesGiveZeroTotals) {
  // All 24 hours answer, so the run ends by its own hour limit and not by an end-of-table reply.
  for (int h = 1; h <= 24; ++h) always(hourFrame(h), recordReply("3613", {{7, "0"}, {8, "0"}}));

  EXPECT_EQ(0, set.data.Macro_004());

  const std::string dots = " " + std::string(40, '.');
  EXPECT_EQ((Lines{dots, " ", "  Totale Venduto          : 0", "  Totale Clienti serviti  : 0", " ",
                   dots}),
            body("DatiDelDbOrari.txt"));
  EXPECT_EQ(24u, sent().size());
}

TEST_F(DataMacrosTest, EndOfTheHoursTableClosesTheReportWithItsTotals) {
  for (int h = 1; h <= 12; ++h) {
    // Only hour 2 has sales, so one block is printed, headed "1 -  2": an hour h is labelled from
    // h - 1 to h.
    always(hourFrame(h), recordReply("3613", {{7, h == 2 ? "0.5" : "0"}, {8, h == 2 ? "1" : "0"}}));
  }
  always(hourFrame(13), reply("3613", "3"));

  EXPECT_EQ(0, set.data.Macro_004());

  const Lines report = body("DatiDelDbOrari.txt");
  // The hour block takes five lines and the closing totals six, which puts the sales total at
  // index 5 + 2 = 7. The total 0.5 is written without its leading zero.
  ASSERT_EQ(11u, report.size());
  EXPECT_EQ("  Orario  1 -  2", report[0]);
  EXPECT_EQ("  Totale Venduto          : .5", report[7]);
  // The thirteenth frame is the one answered with the end of the table; hours 14 to 24 are not
  // requested.
  EXPECT_EQ(13u, sent().size());
}

TEST_F(DataMacrosTest, EmptySalesFieldIsAFailure) {
  // An empty sales field fails the hourly macro, whereas "0" is accepted as an hour without sales.
  always(hourFrame(1), recordReply("3613", {{7, ""}, {8, "3"}}));

  EXPECT_EQ(-2, set.data.Macro_004());

  EXPECT_THAT(trace.lines, Contains("-F| -----> Err.  13in Macro_004 "));
  EXPECT_FALSE(inOutput("DatiDelDbOrari.txt"));
  EXPECT_TRUE(inWork("DatiDelDbOrari.txt"));
}

}  // namespace
}  // namespace kevarun::testing
