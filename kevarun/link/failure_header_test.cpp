/*
 * Checks the failure header by its visible results: the exact bytes of the reply file, the outcome
 * variable and the recorded trace lines. The fixture writes through a Windows path on a file
 * system that can be told to fail, and reads the result back through the host path of the same
 * file. In the recorded lines the mark before "|" shows where a line went: "LF" with the list
 * switch on, "-F" for the trace file alone. The status line is also tested on its own, without
 * file or trace.
 */
#include "kevarun/link/failure_header.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kevarun/link/link_test_fixture.h"
#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun {
namespace {

using Lines = std::vector<std::string>;

// The host-side spelling, below the machine's root, of "C:\KR\Temp\risp.txt"; it has to match the
// path that the fixture gives the writer.
constexpr const char* kReplyHost = "drive_c/KR/Temp/risp.txt";

// The register of the worked example: an open receipt out of paper.
ReplyHeaderStatus exampleStatus(std::int16_t language) {
  ReplyHeaderStatus s;
  s.RigaNumeroScontrino = "Numero Scontrino : -";
  s.PosizioneChiave = "COM";
  // "FINE" stands in one field only, which tells the two equal Romanian labels apart: the first
  // "HARTIE B=" must read "FINE" and the second "---".
  s.printer = {.StatoCartaScontrino = "FINE",
               .StatoCartaGiornale = "---",
               .StatoCoperchio = "CHIUSO",
               .StatoDGFE = "CHIUSO",
               .StatoCartuccia = "---",
               .StatoCartaSP = "---",
               .StatoClamTesto = "---"};
  s.CodiceLingua = language;
  return s;
}

class FailureHeaderTest : public ::testing::Test {
 protected:
  FailureHeaderTest() {
    // The writer creates a missing file but not a missing folder, so the folder must exist before
    // the first write.
    machine.mkdir("drive_c/KR/Temp");
    messages.set(345, "STARE");
  }

  void write(const std::string& fis, const ReplyHeaderStatus& status) {
    writer.SCRITTURAHEADERFILERISPOSTA_KO(fis, status, EsitoProcesso);
  }
  std::string reply() const { return machine.hostRead(kReplyHost); }

  // Declaration order matters from here on: the faulty file system is built on the machine, and
  // the writer keeps references to files, trace and messages, so it must be constructed after them
  // and destroyed before them.
  platform::winpath::TempMachine machine;
  platform::winpath::FaultyFileSystem files{machine.fs()};
  testing::RecordingTrace trace;
  ElencoMessaggi messages;
  FailureHeaderWriter writer{files, trace, messages,
                             fileRispostaPath("C:\\KR", *instanceNames("1"))};
  std::string EsitoProcesso;
};

TEST_F(FailureHeaderTest, ItalianHeaderInTheFileAndInTheTrace) {
  trace.switches.FlagTraceLista = true;
  trace.switches.FlagTraceFile = false;  // the Trace setting 0 does not keep these lines out
  write("42", exampleStatus(0));

  EXPECT_EQ(
      "Numero Scontrino : -\r\n"
      "STATO : FIS= 42  CHIAVE=COM  CARTA SC=FINE  CARTA G=---  COPERCHIO=CHIUSO  DGFE=CHIUSO"
      "  CARTUCCIA=---  CARTA SP=---  CLAM=---\r\n"
      "ESITO : KO.\r\n",
      reply());
  EXPECT_EQ("1", EsitoProcesso);
  EXPECT_EQ(
      (Lines{"LF| STATO : FIS= 42  CHIAVE=COM  CARTA SC=FINE",
             "LF|         CARTA G=---  COPERCHIO=CHIUSO",
             "LF|         DGFE=CHIUSO  CARTUCCIA=---  CARTA SP=---  CLAM=---", "LF| ESITO : KO."}),
      trace.lines);
}

TEST_F(FailureHeaderTest, RomanianHeaderInTheFileAndInTheTrace) {
  // Neither trace switch is touched here, so the "-F" marks show the recorder's defaults. The
  // failure header's extra blank is absent too: Romanian gives "FIS=?", not "FIS= ?".
  write("?", exampleStatus(5));

  EXPECT_EQ(
      "Numero Scontrino : -\r\n"
      "STARE : FIS=?  CHEIE=COM  HARTIE B=FINE  HARTIE J=---  CAPAC=CHIUSO  DGFE=CHIUSO"
      "  CARTUS=---  HARTIE B=---  CUPA=---\r\n"
      "ESITO : KO.\r\n",
      reply());
  EXPECT_EQ("1", EsitoProcesso);
  EXPECT_EQ(
      (Lines{"-F| STARE : FIS=?  CHEIE=COM  HARTIE B=FINE",
             "-F|         HARTIE J=---  CAPAC=CHIUSO",
             "-F|         DGFE=CHIUSO  CARTUS=---  HARTIE B=---  CUPA=---", "-F| ESITO : KO."}),
      trace.lines);
}

TEST(ReplyStatusLine, EmptyValuesAndLeads) {
  ElencoMessaggi messages;  // message 345 empty
  // Language code 0 by default, hence Italian labels, with each value empty.
  ReplyHeaderStatus nothingDecoded;
  ReplyHeaderStatus romanianNothing;
  romanianNothing.CodiceLingua = 5;
  struct Case {
    // Refers to the locals above, which outlive the table.
    const ReplyHeaderStatus& status;
    const char* fis;
    StatusLead lead;
    const char* line;
  };
  // In the first line three blanks follow "FIS=": one from the failure lead-in and two from the
  // "CHIAVE=" label. With message 345 empty the Romanian line starts at " : FIS=", and the lead
  // makes no difference to it.
  const Case cases[] = {
      {nothingDecoded, "", StatusLead::failureHeader,
       "STATO : FIS=   CHIAVE=  CARTA SC=  CARTA G=  COPERCHIO=  DGFE=  CARTUCCIA=  CARTA SP="
       "  CLAM="},
      {romanianNothing, "", StatusLead::failureHeader,
       " : FIS=  CHEIE=  HARTIE B=  HARTIE J=  CAPAC=  DGFE=  CARTUS=  HARTIE B=  CUPA="},
      {nothingDecoded, "41", StatusLead::otherHeaders,
       "STATO : FIS=41  CHIAVE=  CARTA SC=  CARTA G=  COPERCHIO=  DGFE=  CARTUCCIA=  CARTA SP="
       "  CLAM="},
      {romanianNothing, "41", StatusLead::otherHeaders,
       " : FIS=41  CHEIE=  HARTIE B=  HARTIE J=  CAPAC=  DGFE=  CARTUS=  HARTIE B=  CUPA="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.line, replyStatusLine(c.status, c.fis, messages, c.lead));
  }
}

TEST_F(FailureHeaderTest, AppendsToWhatTheFileHolds) {
  machine.put(kReplyHost, "earlier\r\n");
  ReplyHeaderStatus status = exampleStatus(0);
  write("", status);
  // Changed between the two calls to show that each header reports the status passed to it: the
  // first keeps "FINE", the second reads "OK".
  status.printer.StatoCartaScontrino = "OK";
  write("?", status);

  const std::string rest =
      "  CARTA G=---  COPERCHIO=CHIUSO  DGFE=CHIUSO  CARTUCCIA=---  CARTA SP=---  CLAM=---\r\n"
      "ESITO : KO.\r\n";
  EXPECT_EQ(
      "earlier\r\n"
      "Numero Scontrino : -\r\nSTATO : FIS=   CHIAVE=COM  CARTA SC=FINE" +
          rest + "Numero Scontrino : -\r\nSTATO : FIS= ?  CHIAVE=COM  CARTA SC=OK" + rest,
      reply());
  // Four trace lines for each of the two headers; the receipt line is in the file only.
  EXPECT_EQ(8u, trace.lines.size());
}

TEST_F(FailureHeaderTest, AFileThatCannotBeWrittenIsTracedAndLeavesTheOutcomeAlone) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* tail;
  };
  // The cases share one fixture and run in order. The second clears the fault set by the first, so
  // that the removed folder alone causes its error 76.
  const Case cases[] = {
      {"file in use", [this] { files.failPath("C:\\KR\\Temp\\risp.txt", 32); }, "  70"},
      {"missing work folder",
       [this] {
         files.clearFaults();
         std::filesystem::remove_all(machine.root() + "/drive_c/KR/Temp");
       },
       "  76"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace.lines.clear();
    // A value other than the "1" of a written header, so that an outcome set in spite of the error
    // would show.
    EsitoProcesso = "0";
    c.arrange();
    write("42", exampleStatus(0));
    EXPECT_EQ("0", EsitoProcesso);
    EXPECT_EQ(
        Lines{std::string("-F| -----> Errore in routine SCRITTURAHEADERFILERISPOSTA_KO") + c.tail},
        trace.lines);
    // Holds in both cases because the open itself fails, before a first line could create the
    // file.
    EXPECT_FALSE(machine.hostExists(kReplyHost));
  }
}

}  // namespace
}  // namespace kevarun
