/*
 * Drives the report macros against a scripted register: each test queues the replies to given
 * frames, runs one macro, then checks the frames sent, the files left in the output and work
 * folders, the trace and the executed flag. The fixture gathers the report window's lines in a
 * list of its own, so that window text is compared whole. Replies must be queued before the macro
 * runs, because it sends and waits inside the one call. The cases go from a full save, through
 * failed reads and a failed publication, to a deletion by itself.
 */
#include "kevarun/commands/report_macros.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kevarun/commands/macro_test_bench.h"

namespace kevarun::testing {
namespace {

using ::testing::Contains;
using ::testing::Not;

/// A report frame: result 0, `more` "1" while lines follow, the line with the
/// two characters the register ends it with.
std::string reportLine(const std::string& more, const std::string& line) {
  // For "FINE" as last line the data fields are "0" and "FINE**"; the saved file must hold "FINE"
  // without the two closing characters.
  return CommandBench::reply("1082", "0", {more, line + "**"});
}

class ReportMacrosTest : public MacroBench {
 protected:
  ReportMacrosTest() {
    reportWindow.addItem = [this](const std::string& text) { windowList.push_back(text); };
  }
  /// The register answers the opening and the first read of report 10.
  void opens(const std::vector<std::string>& firstReads) {
    // Two opening replies, because a first read answered 3 makes the macro send "$1083" again; a
    // run that opens once needs only the first.
    replies("$1083", {reply("1083", "0"), reply("1083", "0")});
    // The character before the id is 32 plus its length: `"` (34) for the two characters of "10",
    // `!` (33) for the one of "7" in the deletion test.
    replies("$1082\"10", firstReads);
  }
  std::int16_t extract() { return set.reports.Macro_001("10"); }

  Lines windowList;
};

TEST_F(ReportMacrosTest, ReportIsSavedWholeThenDeleted) {
  trace.switches.FlagTraceLista = true;
  // An older copy under the same name: the comparison of the whole file below shows that it is
  // replaced, not appended to.
  putOutput("Rapporto_10.txt", "OLD\r\n");
  opens({reportLine("1", "TESTA")});
  replies("$1082", {reportLine("1", "RIGA \x80"), reportLine("0", "FINE")});
  replies("$1084\"10", {reply("1084", "0")});

  // The blanks must vanish from the frames and the file name, while the trace's first line shows
  // the id as it was given.
  EXPECT_EQ(0, set.reports.Macro_001(" 10 "));

  EXPECT_EQ((Lines{"$1083", "$1082\"10", "$1082", "$1082", "$1084\"10"}), driver.sent);
  EXPECT_EQ("TESTA\r\nRIGA \x80\r\nFINE\r\n", output("Rapporto_10.txt"));
  EXPECT_FALSE(inWork("Rapporto_10.txt"));
  EXPECT_TRUE(commands.ComandoEseguito);
  // The opening and the deletion stay out of the list, and the list's
  // switch is back as it was.
  EXPECT_EQ((Lines{"-F| Macro_001 ;  10 ", "-F| S:$1083", "-F| R:$1083!0", "LF| S:$1082\"10",
                   "LF| TESTA", "LF| RIGA \x80", "LF| FINE", "LF|" + kSeparatorLine, "LF| ",
                   "-F|m274C:\\KR\\KR_OUT\\Rapporto_10.txt", "-F| S:$1084\"10", "-F| R:$1084!0"}),
            trace.lines);
  EXPECT_TRUE(trace.switches.FlagTraceLista);
}

TEST_F(ReportMacrosTest, FrameDisplayOffLeavesTheListSwitchOff) {
  // With the switch off beforehand, a macro that just turned it on at its end would pass the test
  // above but fail here.
  trace.switches.FlagTraceLista = false;
  opens({reportLine("0", "SOLA")});
  replies("$1082", {reportLine("0", "")});
  replies("$1084\"10", {reply("1084", "0")});
  EXPECT_EQ(0, extract());
  EXPECT_FALSE(trace.switches.FlagTraceLista);
}

TEST_F(ReportMacrosTest, FirstReadAnswered3IsRepeatedOnceFromTheOpening) {
  trace.switches.FlagTraceLista = true;
  opens({reply("1082", "3"), reportLine("0", "UNICA")});
  // A report of one line: the request after its last line is answered past
  // the end; that answer is no line of the report.
  replies("$1082", {reportLine("0", "")});
  replies("$1084\"10", {reply("1084", "0")});
  const std::int64_t start = now();

  EXPECT_EQ(0, extract());

  EXPECT_EQ((Lines{"$1083", "$1082\"10", "$1083", "$1082\"10", "$1082", "$1084\"10"}), driver.sent);
  EXPECT_EQ("UNICA\r\n", output("Rapporto_10.txt"));
  EXPECT_THAT(trace.lines, Contains("LF| R:1083 - 0"));
  // The answer past the end holds an empty line, so the discarded text is just the two closing
  // characters.
  EXPECT_THAT(trace.lines, Contains("-F| Riga di rapporto scartata (rapporto gia' chiuso) : **"));
  EXPECT_GE(now() - start, 300);
}

TEST_F(ReportMacrosTest, FirstReadRefusedIsAFailureWithNothingLeft) {
  struct Case {
    std::vector<std::string> firstRead;
    std::string status;
    std::int16_t result;
    std::string windowText;
  };
  // An empty string plays the missing reply and gives -1. Result 8 is refined by the status: 800 +
  // 11 = 811, 800 + 4 = 804. The other results come back as the register gave them.
  const Case cases[] = {
      {{""}, "", -1, "m228m226 1082."},
      {{reply("1082", "2")}, "", 2, "m228m230"},
      {{reply("1082", "5")}, "", 5, "m228m231 (5)."},
      {{reply("1082", "8")}, "11", 811, "m228m232"},
      {{reply("1082", "8")}, "4", 804, "m228errore (4)"},
      {{reply("1082", "9")}, "", 9, "m228errore (9)"},
  };
  reportWindow.ModoFinestraRapporti = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowText);
    windowList.clear();
    driver.sent.clear();
    // Put back for each case: the old copy must be gone even when the first read fails.
    putOutput("Rapporto_10.txt", "OLD\r\n");
    opens(c.firstRead);
    if (!c.status.empty()) always("$1033", statusReply(c.status));

    EXPECT_EQ(c.result, extract());

    EXPECT_EQ((Lines{"m227"
                     "10",
                     c.windowText, "m229", " "}),
              windowList);
    EXPECT_FALSE(inOutput("Rapporto_10.txt"));
    EXPECT_FALSE(inWork("Rapporto_10.txt"));
    EXPECT_FALSE(commands.ComandoEseguito);
    // The bare "$1082" asks for a next line; the first read carries the id and so does not match.
    EXPECT_THAT(driver.sent, Not(Contains("$1082")));
  }
}

TEST_F(ReportMacrosTest, FailureInTheLineLoopKeepsTheLinesReadInTheWorkFolder) {
  struct Case {
    std::string next;
    std::int16_t result;
  };
  // One line is read, then the next request fails, by silence (-1) or by a result (7).
  const Case cases[] = {{"", -1}, {reply("1082", "7"), 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    trace.lines.clear();
    opens({reportLine("1", "TESTA")});
    replies("$1082", {c.next});

    EXPECT_EQ(c.result, extract());

    EXPECT_EQ("TESTA\r\n", work("Rapporto_10.txt"));
    EXPECT_FALSE(inOutput("Rapporto_10.txt"));
    // The trace line belongs to the refusal alone; silence must not produce it.
    EXPECT_EQ(c.result == 7, !traced(" Problema su risposta NEXT : 7").empty());
  }
}

TEST_F(ReportMacrosTest, ReportWindowWithoutItsDeleteBoxKeepsTheReportInTheRegister) {
  reportWindow.ModoFinestraRapporti = 1;
  reportWindow.Check4 = false;
  opens({reportLine("0", "SOLA")});
  replies("$1082", {reportLine("0", "")});

  EXPECT_EQ(0, extract());

  // With the box unticked no deletion is sent, and the result is still 0: a report kept in the
  // register is no failure here.
  EXPECT_THAT(driver.sent, Not(Contains("$1084\"10")));
  EXPECT_EQ((Lines{"m227"
                   "10",
                   "m228OK", " "}),
            windowList);
}

TEST_F(ReportMacrosTest, ReportThatCannotBePublishedIsAFailure) {
  // Without the output folder the reading succeeds and only the final copy fails, with error 76,
  // "Path not found".
  std::filesystem::remove_all(machine.root() + "/drive_c/KR/KR_OUT");
  opens({reportLine("0", "SOLA")});
  replies("$1082", {reportLine("0", "")});

  EXPECT_EQ(-2, extract());

  EXPECT_THAT(trace.lines, Contains("-F| -----> Err.  76in Macro_001 "));
  EXPECT_FALSE(commands.ComandoEseguito);
  // Nothing was published, so the register must keep its report.
  EXPECT_THAT(driver.sent, Not(Contains("$1084\"10")));
  EXPECT_EQ("SOLA\r\n", work("Rapporto_10.txt"));
}

TEST_F(ReportMacrosTest, DeletionIsJudgedByItsResult) {
  struct Case {
    const char* name;
    std::vector<std::string> opening;
    std::vector<std::string> deletion;
    std::string status;
    std::int16_t result;
  };
  // A refused opening (5) is passed over and the reply to the deletion decides; an opening without
  // reply ends the macro with -1. Status 3 after an 8 gives 800 + 3 = 803.
  const Case cases[] = {
      {"accepted", {reply("1083", "0")}, {reply("1084", "0")}, "", 0},
      {"a refused opening does not stop it", {reply("1083", "5")}, {reply("1084", "0")}, "", 0},
      {"no reply to the opening", {""}, {}, "", -1},
      {"no reply to the deletion", {reply("1083", "0")}, {""}, "", -1},
      {"refused", {reply("1083", "0")}, {reply("1084", "2")}, "", 2},
      {"the status after 8", {reply("1083", "0")}, {reply("1084", "8")}, "3", 803},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver.sent.clear();
    trace.lines.clear();
    replies("$1083", c.opening);
    replies("$1084!7", c.deletion);
    if (!c.status.empty()) always("$1033", statusReply(c.status));

    EXPECT_EQ(c.result, set.reports.Macro_002("7"));

    EXPECT_EQ(c.result == 0, commands.ComandoEseguito);
    EXPECT_EQ("-F| Macro_002 ; 7", trace.lines.at(0));
    EXPECT_EQ("-F| S:$1083", trace.lines.at(1));
    // One frame when the opening gets no reply, two for opening and deletion, three when an 8 also
    // makes the macro ask "$1033".
    EXPECT_EQ(c.opening[0].empty() ? 1u : 2u + (c.status.empty() ? 0u : 1u), driver.sent.size());
  }
}

}  // namespace
}  // namespace kevarun::testing
