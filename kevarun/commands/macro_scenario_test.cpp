// Macro command files run against the register simulator, in process and in
// virtual time: the command-file run, the macro block and the real macros,
// the real exchange, frame handler and driver control, and the simulator
// scripted with its own control lines. Each macro's file is compared byte for
// byte with its golden file; each failure the register can give is answered
// KO and leaves no file in the output folder.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kevarun/commands/command_file_test_bench.h"
#include "kevarun/commands/macro_set.h"
#include "kevarun/link/simulated_register_test_util.h"
#include "tools/ecrsim/endpoint.h"

namespace kevarun::testing {
namespace {

// Built from the path the compiler recorded for this source, so the golden files must still lie
// beside it when the test runs.
const std::filesystem::path kTestData = std::filesystem::path(__FILE__).parent_path() / "testdata";

// Reads in binary so that line ends are compared as stored. A file that cannot be opened fails the
// test by name and yields empty text, but the test goes on.
std::string golden(const std::string& name) {
  std::ifstream in(kTestData / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MacroScenario : public CommandFileBench {
 public:
  MacroScenario() {
    // Fixes the time zone so that local times in the files do not depend on the machine; tzset has
    // to follow for the change to be taken up.
    setenv("TZ", "UTC", 1);
    tzset();
    settings.ComPort = 20;
    // publish traces this text followed by the final path, and the golden test looks for that
    // line.
    messages.set(274, " File creato : ");
    // The routines point back into macroSet, a member of this class, which is already constructed
    // when the constructor body runs.
    macros = macroSet.routines();
    // The reports carry the date and time: mid-morning, not midnight.
    advance(10 * 3600 * 1000 + 30 * 60 * 1000);
  }

  /// Applies control lines to the simulated register ("after MS ..." too).
  void script(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      const ecrsim::ControlOutcome outcome = sim.endpoint.control(line);
      // A failed assertion leaves script but not the test that called it: the remaining control
      // lines are skipped and the test continues with a register only partly scripted.
      ASSERT_TRUE(outcome.ok) << line << ": " << outcome.message;
    }
  }
  /// Runs a command file of the macro line `line`; the published answer.
  Lines runMacro(const std::string& line) {
    // Published means that an answer went out, whether OK or KO, so callers must still look at its
    // third line.
    EXPECT_EQ(RunAnswer::published, runFile("MACRO\r\n" + line + "\r\n"));
    return published();
  }
  std::string output(const std::string& name) const {
    // Reads the host's side of the emulated drive, where C:\KR\KR_OUT is drive_c/KR/KR_OUT.
    return machine.hostRead("drive_c/KR/KR_OUT/" + name);
  }
  bool inOutput(const std::string& name) const {
    return machine.hostExists("drive_c/KR/KR_OUT/" + name);
  }
  bool inWork(const std::string& name) const {
    return machine.hostExists("drive_c/KR/Temp/" + name);
  }

  // Members are built in declaration order: reg refers into sim and macroSet is given
  // reportWindow, so both must stay below what they use.
  SimulatedRegister sim{*this};
  ecrsim::Register& reg = sim.reg;
  ReportWindowLink reportWindow;
  MacroSet macroSet{{context, exchange, commands, files, "C:\\KR", *nomiIstanza("1")},
                    handler.reportCapture(),
                    reportWindow};
};

// ---- Each macro's file, byte for byte ----

struct GoldenCase {
  // Shown through SCOPED_TRACE to tell which case failed; it has no part in the run.
  const char* name;
  std::vector<std::string> script;
  const char* line;
  const char* file;
  const char* golden;
};

// One register serves all the cases and the test does not reset it between them, so a changed
// order or script can alter what later cases read. The parameter in "READDATI_ORA;ignored" does
// not reach the macro, because the macro block passes it an empty text.
const GoldenCase kGoldenCases[] = {
    {"a report of the register's memory",
     {"report 10 LETTURA GIORNALIERA|  REPARTO 1          12,50|TOTALE \x80           12,50"},
     "SALVA_RAPPORTO_SU_FILE; 10 ",
     "Rapporto_10.txt",
     "macro_report_10.golden"},
    {"the departments' settings",
     {"departments 3", "department 2 250 2 PANE", "department 3 0 4"},
     "READDATI_REP;1;0",
     "DatiDelDbReparti.txt",
     "macro_departments_settings.golden"},
    {"the totals of period 1 under a name of the shop software's",
     {"departments 4", "department-total 1 1 1250 5", "department-total 3 1 99 1",
      "department-total 4 2 700 7"},
     "READDATI_REP;2;0;Vendite.TXT",
     "Vendite.TXT",
     "macro_departments_period1.golden"},
    {"one department's totals of period 2",
     {"department-total 4 2 700 7"},
     "READDATI_REP;3;4",
     "DatiDelDbReparti.txt",
     "macro_department_4_period2.golden"},
    {"the hourly totals, the sales total in exponent form",
     {"hour-total 1 350 2", "hour-total 10 12345678 41", "hour-total 11 0 3", "hour-total 24 5 1"},
     "READDATI_ORA;ignored",
     "DatiDelDbOrari.txt",
     "macro_hours.golden"},
    {"the registers",
     {"value 8 4 " + std::string("CASSA \xe8 1"), "counter receipt 27", "counter closing 3"},
     "READVALORI_REGISTRI",
     "READ_REG.txt",
     "macro_read_registers.golden"},
};

TEST_F(MacroScenario, EachMacroWritesItsFileAndIsAnsweredOk) {
  for (const GoldenCase& c : kGoldenCases) {
    SCOPED_TRACE(c.name);
    script(c.script);
    const Lines answer = runMacro(c.line);
    // Guards the access to answer[2]; a shorter answer ends the test here.
    ASSERT_GE(answer.size(), 3u);
    EXPECT_EQ("ESITO : OK.", answer[2]);
    EXPECT_EQ(golden(c.golden), output(c.file));
    // The work copy is deleted once the final file is in place, so finding it here would mean that
    // publishing stopped half-way.
    EXPECT_FALSE(inWork(c.file));
    EXPECT_FALSE(traced(" File creato : C:\\KR\\KR_OUT\\" + std::string(c.file)).empty());
  }
}

TEST_F(MacroScenario, ExtractedReportIsDeletedFromTheRegister) {
  runMacro("SALVA_RAPPORTO_SU_FILE;1");
  // Report 1 is in the register without being scripted, and a successful extraction removes it.
  EXPECT_EQ(0u, reg.state().reports.count("1"));
  const Lines codes = reg.receivedCodes();
  ASSERT_GE(codes.size(), 7u);
  // The deletion, 1084, comes after the opening, 1083, and all four 1082 reads. Codes received
  // after these seven are not checked.
  EXPECT_EQ((Lines{"1033", "1083", "1082", "1082", "1082", "1082", "1084"}),
            Lines(codes.begin(), codes.begin() + 7));
}

TEST_F(MacroScenario, EveryValueTableIsReadWholeIntoItsOwnFile) {
  struct Case {
    const char* line;
    const char* file;
    std::size_t lines;
    const char* heading;
  };
  const Case cases[] = {{"READVALORI_FLAG", "READ_FLAG.txt", 250, " Valori FLAG "},
                        {"READVALORI_NUMERI", "READ_Numeri.txt", 600, " Valori NUMERI "},
                        {"READVALORI_DESCRIZIONI", "READ_DESCR.txt", 200, " Valori DESCRIZIONI "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ("ESITO : OK.", runMacro(c.line).at(2));
    const Lines file = platform::text::splitLines(output(c.file));
    // Five lines come before the values and one after them, so 250 flags make a file of 256 lines.
    ASSERT_EQ(c.lines + 6, file.size());
    EXPECT_EQ(c.heading, file[1]);
    EXPECT_EQ("     Id.    Valore", file[4]);
    EXPECT_EQ(" ", file.back());
  }
  // Id 1 stands at index 5, after the five opening lines, so id 10 is at index 14.
  EXPECT_EQ("     10       0", platform::text::splitLines(output("READ_Numeri.txt"))[14]);
  // The work folder is searched for an upper-case spelling, which differs from the output file's
  // READ_Numeri.txt.
  EXPECT_FALSE(inWork("READ_NUMERI.txt"));
}

// ---- Failures: answered KO, nothing in the output folder ----

struct FailureCase {
  const char* name;
  std::vector<std::string> script;
  const char* line;
  /// The error line of the macro line in the answer.
  const char* errorLine;
  /// The macro's file, which must not reach the output folder.
  const char* file;
};

// A missing reply gives -1, and a total that is empty or no number gives -2. For departments and
// hours a 5 is answered as 2 and an 8 stays a plain 8. For reports an 8 leads to a status request:
// with "fiscal 41 11" the macro returns 811, which the answer shows as "8 - 11".
const FailureCase kFailureCases[] = {
    {"report: no reply to the opening",
     {"silent 1083"},
     "SALVA_RAPPORTO_SU_FILE;1",
     "L002   R = -1",
     "Rapporto_1.txt"},
    {"report: no reply to the first read",
     {"silent 1082"},
     "SALVA_RAPPORTO_SU_FILE;1",
     "L002   R = -1",
     "Rapporto_1.txt"},
    {"report: not available (2)",
     {},
     "SALVA_RAPPORTO_SU_FILE;20",
     "L002   R = 2",
     "Rapporto_20.txt"},
    {"report: not readable (5)",
     {"result 1082 5 once"},
     "SALVA_RAPPORTO_SU_FILE;1",
     "L002   R = 5",
     "Rapporto_1.txt"},
    {"report: 8, and the status says 11",
     {"result 1082 8 once", "fiscal 41 11"},
     "SALVA_RAPPORTO_SU_FILE;1",
     "L002   R = 8 - 11",
     "Rapporto_1.txt"},
    {"report deletion: no reply to the deletion",
     {"silent 1084"},
     "CANCELLA_RAPPORTO;1",
     "L002   R = -1",
     "Rapporto_1.txt"},
    {"report deletion: an unknown report (2)",
     {},
     "CANCELLA_RAPPORTO;6",
     "L002   R = 2",
     "Rapporto_6.txt"},
    {"report deletion: 8, and the status says 3",
     {"result 1084 8 once", "fiscal 41 3"},
     "CANCELLA_RAPPORTO;1",
     "L002   R = 8 - 3",
     "Rapporto_1.txt"},
    {"departments: no reply",
     {"silent 3213"},
     "READDATI_REP;1;0",
     "L002   R = -1",
     "DatiDelDbReparti.txt"},
    {"departments: 5 for a department",
     {"result 3213 5 once"},
     "READDATI_REP;2;0",
     "L002   R = 2",
     "DatiDelDbReparti.txt"},
    {"departments: 8 for a department",
     {"result 3213 8 once"},
     "READDATI_REP;2;0",
     "L002   R = 8",
     "DatiDelDbReparti.txt"},
    {"departments: a total that is no number",
     {"result 3213 0 0 \"\" 1 2 \"\" TOT 1 once"},
     "READDATI_REP;2;1",
     "L002   R = -2",
     "DatiDelDbReparti.txt"},
    {"hours: no reply", {"silent 3613"}, "READDATI_ORA", "L002   R = -1", "DatiDelDbOrari.txt"},
    {"hours: 2 for an hour",
     {"result 3613 2 once"},
     "READDATI_ORA",
     "L002   R = 2",
     "DatiDelDbOrari.txt"},
    {"hours: 5 for an hour",
     {"result 3613 5 once"},
     "READDATI_ORA",
     "L002   R = 2",
     "DatiDelDbOrari.txt"},
    {"hours: 8 for an hour",
     {"result 3613 8 once"},
     "READDATI_ORA",
     "L002   R = 8",
     "DatiDelDbOrari.txt"},
    {"hours: an empty sales field",
     {"result 3613 0 0 \"\" 1 2 \"\" \"\" 3 once"},
     "READDATI_ORA",
     "L002   R = -2",
     "DatiDelDbOrari.txt"},
    {"values: no reply", {"silent 1090"}, "READVALORI_REGISTRI", "L002   R = -1", "READ_REG.txt"},
};

TEST_F(MacroScenario, EachFailureIsAnsweredKoAndLeavesNoFileInTheOutputFolder) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    // The cases share one register. Without this a "silent" rule or the status value left by an
    // earlier case could decide the result of the next one.
    script({"clear", "fiscal 41 0"});
    script(c.script);
    const Lines answer = runMacro(c.line);
    // A KO answer needs its three opening lines and the error line before index 3 can be read.
    ASSERT_GE(answer.size(), 4u);
    EXPECT_EQ("ESITO : KO.", answer[2]);
    EXPECT_EQ(c.errorLine, answer[3]);
    EXPECT_FALSE(inOutput(c.file));
    // The answer's publishing empties the work folder of "*.TXT" files.
    EXPECT_FALSE(inWork(c.file));
    // An exchange may have set this flag to true before the failure, so the macro must have
    // cleared it again.
    EXPECT_FALSE(commands.ComandoEseguito);
  }
}

TEST_F(MacroScenario, RefusedDeletionFailsAndKeepsTheSavedReport) {
  // The rule holds for one 1084 only, so the reads before it succeed and just the deletion is
  // refused.
  script({"result 1084 2 once"});
  const Lines answer = runMacro("SALVA_RAPPORTO_SU_FILE;1");
  EXPECT_EQ("ESITO : KO.", answer.at(2));
  EXPECT_EQ("L002   R = 2", answer.at(3));
  // The macro fails although the file is complete: the report is published before its deletion is
  // asked for, so the register and the output folder both hold it.
  EXPECT_EQ(1u, reg.state().reports.count("1"));
  // The report read whole stays where the shop software finds it.
  EXPECT_EQ(4u, platform::text::splitLines(output("Rapporto_1.txt")).size());
}

TEST_F(MacroScenario, UnsolicitedReportLineDuringAValueReadingGoesNowhere) {
  // The delay on 1090 stretches the reading, so that the foreign report line arrives at 220 ms
  // while values are still being read.
  script({"delay 1090 50", "after 220 event 1082 0 1 ESTRANEO.."});
  EXPECT_EQ("ESITO : OK.", runMacro("READVALORI_REGISTRI").at(2));
  EXPECT_EQ(std::string::npos, output("READ_REG.txt").find("ESTRANEO"));
  // Shows that the line did arrive and was dropped. Without this check the test would also pass if
  // the event had not fired.
  EXPECT_FALSE(
      traced(" Riga di rapporto scartata (nessuna estrazione in corso) : ESTRANEO").empty());
}

}  // namespace
}  // namespace kevarun::testing
