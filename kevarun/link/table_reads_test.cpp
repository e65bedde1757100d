/*
 * Runs the table reads against a scripted driver and compares the frames sent, the trace lines and
 * the time taken. The fixture's answer helpers script one reply per request frame; a request left
 * without one runs into its time-out, which is how the silent rows are made. Trace lines are kept
 * with their destination in front, two marks and a bar such as "LF|"; fileLines picks them by that
 * mark and sendLines by the frame text behind it.
 */
#include "kevarun/link/table_reads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kevarun/link/link_test_fixture.h"

namespace kevarun {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::frameOf;
using ::testing::StartsWith;

const std::string kSeparator = " " + std::string(60, '-');

// Each field starts with a character that depends on its length: a blank for an empty one, "!" for
// one character, a double quote for two, "$" for four. Hence rows 9 and 10, where the row number
// gains a digit and its lead changes from "!" to the quote.
TEST(TableRequests, FramesOfTheRowsAtTheEdgesOfTheirLengths) {
  struct Case {
    std::string frame;
    std::string expected;
  };
  const Case cases[] = {
      {departmentRequest(1), "$3213!0 !1!1 "},    {departmentRequest(9), "$3213!0 !9!1 "},
      {departmentRequest(10), "$3213!0 \"10!1 "}, {departmentRequest(17), "$3213!0 \"17!1 "},
      {serviceRequest(1), "$5300\"18!1"},         {serviceRequest(9), "$5300\"18!9"},
      {serviceRequest(10), "$5300\"18\"10"},      {serviceRequest(22), "$5300\"18\"22"},
      {rtRowRequest(1), "$3413!0!1!1!1 "},        {rtRowRequest(9), "$3413!0!1!9!1 "},
      {rtRowRequest(10), "$3413!0!1\"10!1 "},     {rtRowRequest(17), "$3413!0!1\"17!1 "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.frame);
}

/// A register answering the table reads: department n has the VAT link
/// "V<n>", service n the texts "S<n>" and "Q<n>", RT row n the values
/// "a<n>" to "f<n>".
class TableReadsTest : public testing::LinkBench {
 public:
  TableReadsTest() { main.Picture7.setVisible(false); }

  void rtAnswer(const std::string& value) {
    // The old entry goes first, so a test can call this once per case and get the new value each
    // time.
    driver.script.erase("$1064");
    answer("$1064", frameOf({"1064", "0", value}), 20);
  }
  // Rows start at 1, so the default 0 leaves none silent.
  void answerDepartments(int silentRow = 0) {
    for (int n = 1; n <= 17; ++n) {
      if (n == silentRow) continue;
      const std::string row = std::to_string(n);
      // "V<n>" stands at index 12, the field that readRegisterTables prints; the name and numbers
      // before it must not turn up in the trace line.
      answer(departmentRequest(n),
             frameOf({"3213", "0", "0", "", row, "1", "", "REPARTO " + row, "100", "0", "0", "0",
                      "V" + row}),
             20);
    }
  }
  void answerServices(int silentRow = 0) {
    for (int n = 1; n <= 22; ++n) {
      if (n == silentRow) continue;
      const std::string row = std::to_string(n);
      answer(serviceRequest(n), frameOf({"5300", "0", "18", "S" + row, "Q" + row}), 20);
    }
  }
  void answerRtRows(int silentRow = 0) {
    for (int n = 1; n <= 17; ++n) {
      if (n == silentRow) continue;
      const std::string r = std::to_string(n);
      // The values fill indexes 8 to 13; index 10 is empty, which the expected lines show as two
      // separators with nothing between.
      answer(rtRowRequest(n),
             frameOf({"3413", "0", "0", "1", r, "1", "", "", "a" + r, "b" + r, "", "d" + r, "e" + r,
                      "f" + r}),
             20);
    }
  }
  void answerFinalReads() {
    answer("$5300!2", frameOf({"5300", "0", "2", "99SIM", "7"}), 20);
    answer("$1302!1", frameOf({"1302", "0", "1", "99SIM"}), 20);
    answer("$1002!3", frameOf({"1002", "0", "3", "99SIM"}), 20);
    answer("$1002!8", frameOf({"1002", "0", "8", "12"}), 20);
  }

  std::vector<std::string> fileLines() const {
    std::vector<std::string> out;
    for (const std::string& line : trace.lines) {
      // Character 1 is "F" when the line went to the file; the text begins at 3, after the bar.
      if (line[1] == 'F') out.push_back(line.substr(3));
    }
    return out;
  }
  /// The trace lines (with their destinations) of the frames sent that
  /// start with `prefix`.
  std::vector<std::string> sendLines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : trace.lines) {
      if (line.substr(3).starts_with(" S:" + prefix)) out.push_back(line);
    }
    return out;
  }

  // reads keeps a reference to this flag, so the flag is declared first and destroyed last.
  bool FlagRT = false;
  TableReads reads{context, exchange, FlagRT};
};

struct RtCase {
  const char* value;
  bool rt;
};

TEST_F(TableReadsTest, RtQueryTakesOnlyAnExactOne) {
  const RtCase cases[] = {{"1", true}, {"01", false}, {" 1", false}, {"", false}, {"0", false}};
  answerDepartments();
  answerServices();
  for (const RtCase& c : cases) {
    SCOPED_TRACE(c.value);
    rtAnswer(c.value);
    // Starting from the opposite value proves that the query wrote the flag.
    FlagRT = !c.rt;
    reads.readRegisterTables();
    EXPECT_EQ(c.rt, FlagRT);
    EXPECT_EQ(c.rt, main.Picture7.visible());
  }
}

TEST_F(TableReadsTest, UnansweredRtQueryIsNoRtRegisterWhateverTheLastFrameSaid) {
  answerDepartments();
  answerServices();
  FlagRT = true;
  main.Picture7.setVisible(true);
  state.frame.CampiRisposta[0] = "1064";
  state.frame.CampiRisposta[2] = "1";  // a frame decoded before the query
  const auto start = now();
  reads.readRegisterTables();
  EXPECT_FALSE(FlagRT);
  EXPECT_FALSE(main.Picture7.visible());
  // The silent query alone takes its full 5000 ms before the rows begin.
  EXPECT_GE(now() - start, 5000);
}

TEST_F(TableReadsTest, RegisterTablesGoToTheFileWhateverTheTraceSetting) {
  rtAnswer("1");
  answerDepartments();
  answerServices();
  trace.switches.FlagTraceFile = true;  // overwritten: the step leaves it False
  reads.readRegisterTables();

  const std::vector<std::string> lines = fileLines();
  ASSERT_EQ(3u + 17 + 22, lines.size());
  EXPECT_EQ(kSeparator, lines[0]);
  EXPECT_EQ(" S:$1064", lines[1]);
  EXPECT_EQ(" R:" + frameOf({"1064", "0", "1"}), lines[2]);
  EXPECT_EQ(" R1  (m264) : V1", lines[3]);
  EXPECT_EQ(" R9  (m264) : V9", lines[11]);
  EXPECT_EQ(" R10 (m264) : V10", lines[12]);
  EXPECT_EQ(" R17 (m264) : V17", lines[19]);
  EXPECT_EQ(" Servizio 1 : S1 --- Q1", lines[20]);
  EXPECT_EQ(" Servizio 9 : S9 --- Q9", lines[28]);
  EXPECT_EQ(" Servizio 10: S10 --- Q10", lines[29]);
  EXPECT_EQ(" Servizio 22: S22 --- Q22", lines[41]);
  // The row requests are traced nowhere, their replies not to the file.
  EXPECT_THAT(sendLines("$3213"), Each(StartsWith("--|")));
  EXPECT_THAT(sendLines("$5300"), Each(StartsWith("--|")));
  // Each also holds for an empty list, so the counts are checked as well.
  EXPECT_EQ(17u, sendLines("$3213").size());
  EXPECT_EQ(22u, sendLines("$5300").size());
  EXPECT_FALSE(trace.switches.FlagTraceFile);
  // No lamp is lit before the RT query and the service reads.
  EXPECT_EQ(17, std::count(console.lamps.begin(), console.lamps.end(), "1 on"));
}

TEST_F(TableReadsTest, WithTheListOnOnlyTheReplyLinesReachIt) {
  rtAnswer("0");
  answerDepartments();
  answerServices();
  trace.switches.FlagTraceLista = true;
  reads.readRegisterTables();
  std::vector<std::string> listed;
  for (const std::string& line : trace.lines) {
    if (line[0] == 'L') listed.push_back(line.substr(3, 3));
  }
  // One reply line for the RT query, 17 for the departments and 22 for the services; no send line,
  // since request gets toList as false here.
  EXPECT_EQ(40u, listed.size());
  EXPECT_THAT(listed, Each(std::string(" R:")));
}

TEST_F(TableReadsTest, UnansweredRowCarriesEmptyValuesNotThePreviousRows) {
  rtAnswer("0");
  // Department 5 and service 3 stay unanswered; their neighbours show that a gap does not shift
  // the rows around it.
  answerDepartments(5);
  answerServices(3);
  reads.readRegisterTables();
  EXPECT_THAT(fileLines(), Contains(" R4  (m264) : V4"));
  EXPECT_THAT(fileLines(), Contains(" R5  (m264) : "));
  EXPECT_THAT(fileLines(), Contains(" R6  (m264) : V6"));
  EXPECT_THAT(fileLines(), Contains(" Servizio 3 :  --- "));
  // Every other row took its own reply.
  EXPECT_THAT(fileLines(), Contains(" Servizio 4 : S4 --- Q4"));
}

// A run-time error ends the reads: the set-up's error tail takes it.
TEST_F(TableReadsTest, FailedSendEndsTheReads) {
  driver.failSend = true;
  EXPECT_THROW(reads.readRegisterTables(), VbError);
  EXPECT_THAT(driver.sent, ElementsAre("$1064"));
  EXPECT_THROW(reads.readRtRowsAndFinalReads(), VbError);
  // The failed query left FlagRT as it was, False, so the second call skips the RT rows and starts
  // with "$1302!1".
  EXPECT_THAT(driver.sent, ElementsAre("$1064", "$1302!1"));
}

// FlagRT is still False from the fixture, which leaves out the RT rows and chooses "$1302!1" over
// "$5300!2".
TEST_F(TableReadsTest, OtherRegisterMakesOnlyTheThreeFinalReads) {
  answerFinalReads();
  trace.switches.FlagTraceLista = true;
  const auto start = now();
  reads.readRtRowsAndFinalReads();

  EXPECT_THAT(driver.sent, ElementsAre("$1302!1", "$1002!3", "$1002!8"));
  EXPECT_THAT(fileLines(),
              ElementsAre(kSeparator, " S:$1302!1", " R:" + frameOf({"1302", "0", "1", "99SIM"}),
                          " S:$1002!3", " R:" + frameOf({"1002", "0", "3", "99SIM"}), " S:$1002!8",
                          " R:" + frameOf({"1002", "0", "8", "12"}), " "));
  // The three reads show their send lines in the list too.
  EXPECT_THAT(sendLines("$1"), Each(StartsWith("LF|")));
  EXPECT_TRUE(trace.switches.FlagTraceFile);
  // Three 100 ms pauses besides the replies' 20 ms each.
  EXPECT_EQ(3 * 20 + 3 * 100, now() - start);
}

TEST_F(TableReadsTest, RtRegisterTracesItsSeventeenRowsThenReadsItsOwnTable) {
  FlagRT = true;
  answerRtRows(2);
  answerFinalReads();
  reads.readRtRowsAndFinalReads();

  std::vector<std::string> expectedSent;
  for (int n = 1; n <= 17; ++n) expectedSent.push_back(rtRowRequest(n));
  expectedSent.insert(expectedSent.end(), {"$5300!2", "$1002!3", "$1002!8"});
  EXPECT_THAT(driver.sent, ElementsAreArray(expectedSent));

  const std::vector<std::string> lines = fileLines();
  // The 17 rows are followed by a separator, three send and reply pairs and the closing blank
  // line, which makes 8; RT row n stands at index n - 1.
  ASSERT_EQ(17u + 8, lines.size());
  EXPECT_EQ(" m264 1 : a1 - b1 -  - d1 - e1 - f1", lines[0]);
  EXPECT_EQ(" m264 2 :  -  -  -  -  - ", lines[1]);  // no reply
  EXPECT_EQ(" m264 9 : a9 - b9 -  - d9 - e9 - f9", lines[8]);
  // The two literals join to " m26410 : ...": a two-digit row has no blank after the department
  // text, where row 9 has one.
  EXPECT_EQ(
      " m264"
      "10 : a10 - b10 -  - d10 - e10 - f10",
      lines[9]);
  EXPECT_EQ(
      " m264"
      "17 : a17 - b17 -  - d17 - e17 - f17",
      lines[16]);
  EXPECT_EQ(kSeparator, lines[17]);
  EXPECT_EQ(" S:$5300!2", lines[18]);
  EXPECT_THAT(sendLines("$3413"), Each(StartsWith("--|")));
}

}  // namespace
}  // namespace kevarun
