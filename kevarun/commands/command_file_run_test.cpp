/*
 * Runs whole command files through a test bench and checks what comes out at its edges: the frames
 * sent to the driver, the published answer, the traces, the shared state and the files left in the
 * folders. A case scripts the replies to frames, sets settings or faults, drops a file and runs
 * it, then compares the outcome. The later cases go on to what happens to the input file once the
 * run has returned its result. Scripts, settings and faults stay in force until a case changes
 * them, so tests that run several files reset the sent frames, traces or flags they compare.
 */
#include "kevarun/commands/command_file_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kevarun/commands/command_file_test_bench.h"

namespace kevarun {
namespace {

using Lines = std::vector<std::string>;

class CommandFileRunTest : public testing::CommandFileBench {
 protected:
  // A line "1001;1" goes out as the frame "$1001!1", so the replies are keyed by frame. Result "0"
  // lets the run go on; a test that needs a failure scripts the same frame again with "1".
  CommandFileRunTest() {
    always("$1001!1", reply("1001", "0"));
    always("$1001!2", reply("1001", "0"));
  }

  /// Lines 0 to 2 of the published answer: receipt line, the status line's
  /// lead-in up to the fiscal state, the result line.
  Lines header() const {
    // An answer of fewer than three lines is returned as it is, so a broken answer shows up as a
    // failed comparison instead of an index past the end.
    const Lines all = published();
    if (all.size() < 3) return all;
    // Cutting at the key field keeps the expected headers independent of the rest of the status
    // line. Without that field, `find` gives `npos` and the whole line is kept.
    return {all[0], all[1].substr(0, all[1].find("  CHIAVE=")), all[2]};
  }
  /// The published lines after the header.
  Lines body() const {
    const Lines all = published();
    // The length check guards `begin() + 3`. An answer that is too short also gives an empty body,
    // so a test that expects no body lines has to check the header as well.
    return all.size() <= 3 ? Lines{} : Lines(all.begin() + 3, all.end());
  }
  // Hides the bench's own `traced`, which returns the matches, to give a plain yes or no.
  bool traced(const std::string& text) const { return !CommandBench::traced(text).empty(); }
};

const Lines kOkHeader = {"Numero Scontrino : -", "STATO : FIS=41", "ESITO : OK."};
/// Before the register was asked: its state is not known yet.
const Lines kNotProcessedHeader = {"Numero Scontrino : -",
                                   "STATO : FIS=", "ESITO : NON PROCESSATO."};

// ---- The run ----

TEST_F(CommandFileRunTest, GoodLinesAreAnsweredOkAndTheFileIsDeleted) {
  // Four lines: a command, an empty line, a comment, and a command with blanks around it that must
  // still go out as "$1001!2". The empty line and the comment count too, hence line number 4
  // below.
  const RunAnswer answer = runFile("1001;1\r\n\r\n// nota\r\n  1001;2  \r\n");

  EXPECT_EQ(RunAnswer::published, answer);
  // The state is asked for twice, before the first command and again after the last one.
  EXPECT_EQ((Lines{"$1033", "$1001!1", "$1001!2", "$1033"}), driver.sent);
  EXPECT_EQ(kOkHeader, header());
  EXPECT_EQ(Lines{}, body());
  EXPECT_EQ(4, commands.NumeroLinea);
  EXPECT_EQ("// nota", commands.DatiLinee[3]);

  // The run leaves the input file in place; deleting it is this separate step, which needs the
  // run's result.
  EXPECT_EQ(InputFileFate::deleted, fileRun().disposeOfInputFile(inputPath(), answer));
  EXPECT_FALSE(inInput("VENDITA.TXT"));
  EXPECT_FALSE(machine.hostExists("drive_c/KR/Temp/risp.txt"));
  EXPECT_FALSE(machine.hostExists("drive_c/KR/Temp/VENDITA.TXT"));
}

TEST_F(CommandFileRunTest, FailedCommandEndsTheRunWithTheKoHeaderAndItsErrorLines) {
  always("$1001!2", reply("1001", "1"));

  EXPECT_EQ(RunAnswer::published, runFile("1001;1\r\n1001;2\r\n1001;3\r\n"));

  EXPECT_EQ(0, sentCount("$1001!3"));
  // The failure header writes "FIS= 41" with a blank after the equals sign, where the OK header
  // has "FIS=41".
  EXPECT_EQ((Lines{"Numero Scontrino : -", "STATO : FIS= 41", "ESITO : KO."}), header());
  EXPECT_EQ(Lines{"L002   R = 1"}, body());
  EXPECT_FALSE(state.FlagRotazioneChiave);
  // The counterpart is the test with `ComPort` 20, where the same kind of failure must be followed
  // by "#100".
  EXPECT_NE("#100", driver.sent.back());
}

// The program is to end: the run stops before its next line and says so.
TEST_F(CommandFileRunTest, ExitAskedForStopsTheRunBeforeItsNextLine) {
  struct Case {
    const char* name;
    int exitAfterSends;  // frames sent before the exit is asked for
    Lines sent;
    Lines header;
    const char* reason;
  };
  const Case cases[] = {
      {"during the state check",
       1,
       {"$1033"},
       {"Numero Scontrino : -", "STATO : FIS=41", "ESITO : NON PROCESSATO."},
       "Esecuzione interrotta dalla chiusura del programma dopo la riga 0."},
      {"during line 1",
       2,
       {"$1033", "$1001!1"},
       {"Numero Scontrino : -", "STATO : FIS= ?", "ESITO : KO."},
       "Esecuzione interrotta dalla chiusura del programma dopo la riga 1."},
  };
  // Copied once, before the loop. A wrapper that called `sendFrame` itself would recurse, and one
  // stacked on the previous case's wrapper would still ask for the exit after the first send.
  const auto scripted = sendFrame;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver.sent.clear();
    state.exitRequested = false;
    sendFrame = [&](const std::string& frame) {
      const bool sent = scripted(frame);
      // Counted after the frame has been passed on, so the frame that reaches the count is sent
      // and answered before the exit is asked for.
      if (static_cast<int>(driver.sent.size()) == c.exitAfterSends) state.exitRequested = true;
      return sent;
    };

    EXPECT_EQ(RunAnswer::published, runFile("1001;1\r\n1001;2\r\n"));

    EXPECT_EQ(c.sent, driver.sent);
    EXPECT_EQ(c.header, header());
    EXPECT_EQ(c.reason, published().back());
  }
}

TEST_F(CommandFileRunTest, FailedCommandOnTheLanChannelIsFollowedByHash100) {
  settings.ComPort = 20;
  always("$1001!1", reply("1001", "1"));
  runFile("1001;1\r\n");
  EXPECT_EQ("ESITO : KO.", header().at(2));
  EXPECT_EQ("#100", driver.sent.back());
}

TEST_F(CommandFileRunTest, TraceDirectivesGoToTheDriverAsOneFieldFrames) {
  // The blank after TRACE_ON must not keep the directive from being recognised.
  EXPECT_EQ(RunAnswer::published, runFile("TRACE_ON \r\n1001;1\r\nTRACE_OFF\r\n"));
  EXPECT_EQ((Lines{"(TRACE_ON", "$1001!1", ")TRACE_OFF"}), commandsSent());
  EXPECT_TRUE(traced(" S:(TRACE_ON"));
  EXPECT_EQ(kOkHeader, header());
  EXPECT_FALSE(main.RichiestaNome.enabled());
}

TEST_F(CommandFileRunTest, CloseApplicationCountsOnlyAsTheFirstLine) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {{"CHIUDI_APPLICAZIONE\r\n1001;1", true},
                        {"1001;1\r\nCHIUDI_APPLICAZIONE", false},
                        {"CHIUDI_APPLICAZIONE\r\nCHIUDI_APPLICAZIONE", false},
                        {"\r\nCHIUDI_APPLICAZIONE", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts from the opposite value, so a run that leaves the flag untouched fails in every case.
    commands.FlagChiudiApplicazione = !c.expected;
    EXPECT_EQ(RunAnswer::published, runFile(c.text));
    EXPECT_EQ(c.expected, commands.FlagChiudiApplicazione);
    EXPECT_EQ("ESITO : OK.", header().at(2));
  }
}

TEST_F(CommandFileRunTest, PauseLinesWaitTheirMilliseconds) {
  struct Case {
    const char* line;
    int ms;
  };
  // A missing, zero, negative or unreadable value falls back to 100, as does one not set off by a
  // semicolon. Fractions do not count: 1200.5 waits 1200, and 0.3 comes to nothing and so to 100.
  const Case cases[] = {{"PAUSA;2500", 2500}, {"PAUSA", 100},        {"PAUSA;0", 100},
                        {"PAUSA;-5", 100},    {"PAUSA;abc", 100},    {"PAUSA 2500", 100},
                        {"PAUSA;0.3", 100},   {"PAUSA;1200.5", 1200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Clears the interval left by the case before; otherwise the many cases that expect 100 could
    // pass without the run setting it.
    main.PausaCmd.setInterval(1);
    const std::int64_t start = now();
    runFile(c.line);
    EXPECT_EQ(c.ms, main.PausaCmd.interval());
    EXPECT_GE(now() - start, c.ms);
    EXPECT_EQ("Pausa.", commands.DatiLinee[1]);
    EXPECT_FALSE(main.PausaCmd.enabled());
  }
}

TEST_F(CommandFileRunTest, CommentsWinOverPausesAndCommands) {
  // The marker counts anywhere in the line, even with no blanks around it, and the whole line is
  // kept as data, including the part before the marker. In the source, four backslashes stand for
  // two in the file.
  runFile("A // B\r\nPAUSA \\\\ 10\r\nx\\\\y\r\n");
  // Entry 0 stays empty because lines are numbered from 1.
  EXPECT_EQ((Lines{"", "A // B", "PAUSA \\\\ 10", "x\\\\y"}),
            Lines(commands.DatiLinee.begin(), commands.DatiLinee.begin() + 4));
  EXPECT_EQ(Lines{}, commandsSent());
}

TEST_F(CommandFileRunTest, MacroAfterTheFirstLineIsRefused) {
  runFile("\r\nMACRO\r\nREADDATI_ORA\r\n");
  EXPECT_EQ("ESITO : MACRO NON PROCESSATA.", header().at(2));
  EXPECT_EQ(Lines{"Posizione nel file errata."}, body());
}

TEST_F(CommandFileRunTest, CommandFamiliesAFileMayNotRunAreAnsweredNotProcessed) {
  struct Case {
    const char* line;
    const char* result;
    bool beeps;
  };
  status.StatoCartaSP = "FINE";
  const Case cases[] = {{"1380", "ESITO : CMD DGFE NON PROCESSATO.", false},
                        {"1083", "ESITO : CMD RAPPORTI NON PROCESSATO.", false},
                        {"1020;7", "ESITO : CMD SLIP NON PROCESSATO.", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    console.calls.clear();
    driver.sent.clear();
    // A good command follows the refused one, so the empty list of commands below also proves that
    // the run stopped there.
    EXPECT_EQ(RunAnswer::published, runFile(std::string(c.line) + "\r\n1001;1"));
    EXPECT_EQ(c.result, header().at(2));
    EXPECT_EQ(Lines{}, commandsSent());
    EXPECT_EQ(c.beeps, !console.calls.empty() && console.calls.back() == "beep");
  }
}

TEST_F(CommandFileRunTest, RegisterThatCannotTakeTheFileGetsANotProcessedAnswer) {
  struct Case {
    const char* fiscal;
    const char* key;
    int regola05;
    bool rotation;
    const char* trace;
    bool blocked;
  };
  // The first case has `Regola_05` on but a key rotation under way, so the file is answered and
  // not held back. The second is refused for the same state with the rule off; in the third the
  // state is good and the key position is what stops the file.
  const Case cases[] = {{"42", "COM", 1, true, "-F|m265( 3 )", false},
                        {"42", "COM", 0, false, "-F|m265( 3 )", false},
                        {"41", "?", 0, false, "-F|m265( 9 )", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fiscal) + " " + c.key);
    always("$1033", statusOf(c.fiscal));
    state.PosizioneChiave = c.key;
    settings.Regola_05 = static_cast<std::int16_t>(c.regola05);
    state.FlagRotazioneChiave = c.rotation;
    // Polling starts out blocked here, so the run itself must clear the block for the check at the
    // end to hold.
    state.FlagBloccoPolling = !c.blocked;
    trace.lines.clear();

    EXPECT_EQ(RunAnswer::published, runFile("1001;1"));
    EXPECT_EQ(Lines{}, commandsSent());
    EXPECT_EQ("ESITO : NON PROCESSATO.", header().at(2));
    EXPECT_EQ(Lines{}, body());
    EXPECT_TRUE(traced(c.trace));
    EXPECT_EQ(c.blocked, state.FlagBloccoPolling);
  }
}

// `Regola_05` exists to keep such a file: it runs, once, when polling resumes.
TEST_F(CommandFileRunTest, FileRefusedBeforeItsFirstLineIsKeptUnansweredUnderRule05) {
  settings.Regola_05 = 1;
  state.FlagRotazioneChiave = false;
  always("$1033", statusOf("42"));
  const RunAnswer answer = runFile("1001;1");
  EXPECT_EQ(RunAnswer::notRun, answer);
  EXPECT_TRUE(state.FlagBloccoPolling);
  EXPECT_FALSE(isPublished());
  EXPECT_EQ(Lines{}, commandsSent());
  EXPECT_TRUE(traced("trattenuto senza risposta (Regola 05)"));
  // Passing on `notRun` leaves the file under its own name, where the poll still lists it.
  EXPECT_EQ(InputFileFate::stuck, fileRun().disposeOfInputFile(inputPath(), answer));
  EXPECT_EQ(Lines{"VENDITA.TXT"}, listed());

  // Polling resumes with the register ready: the file runs and is answered.
  state.FlagBloccoPolling = false;
  always("$1033", statusOf("41"));
  // Runs the file that was kept in the folder, without dropping a new one.
  EXPECT_EQ(RunAnswer::published, fileRun().LEGGIESEGUIFILE(inputPath()));
  EXPECT_EQ(Lines{"$1001!1"}, commandsSent());
  EXPECT_EQ(kOkHeader, header());
}

TEST_F(CommandFileRunTest, AFileNamedLikeTheReplyIsCopiedInUnderAnotherName) {
  // Windows file names ignore case, so both spellings collide with the reply in the work folder.
  for (const char* name : {"risp.txt", "RISP.TXT"}) {
    SCOPED_TRACE(name);
    // The answer keeps the spelling of the input name: "risp.OUT" and "RISP.OUT".
    const std::string out = std::string(name).substr(0, 4) + ".OUT";
    EXPECT_EQ(RunAnswer::published,
              fileRun().LEGGIESEGUIFILE(dropFile("1001;1\r\n1001;2\r\n", name)));
    const Lines answer = published(out);
    ASSERT_EQ(3u, answer.size());
    EXPECT_EQ("ESITO : OK.", answer[2]);
    // The renamed work copy must be cleaned up like an ordinary one.
    EXPECT_FALSE(machine.hostExists("drive_c/KR/Temp/_" + std::string(name)));
  }
}

TEST_F(CommandFileRunTest, LineWhoseCodeCannotBeReadFailsThereAndSendsNothing) {
  EXPECT_EQ(RunAnswer::published, runFile("1001;1\r\n1E400;1\r\n1001;2"));
  EXPECT_EQ(Lines{"$1001!1"}, commandsSent());
  EXPECT_EQ("ESITO : KO.", header().at(2));
  EXPECT_EQ(Lines{"L002   R = -2"}, body());
  EXPECT_TRUE(traced(" CMD:1E400;1 (codice comando non leggibile)"));
}

// ---- Every run that took its file in publishes an answer ----

TEST_F(CommandFileRunTest, CopyIntoTheWorkFolderFailingIsAnsweredNotProcessed) {
  faults.failPath("C:\\KR\\Temp\\VENDITA.TXT", 5);
  EXPECT_EQ(RunAnswer::published, runFile("1001;1"));
  // Not even the state was asked for, which is why the header below has nothing after "FIS=".
  EXPECT_EQ(Lines{}, driver.sent);
  EXPECT_EQ(kNotProcessedHeader, header());
  EXPECT_EQ(Lines{"Copia del file in TMP non riuscita, errore 70."}, body());
  EXPECT_TRUE(traced("-F| -----> Errore in routine LEGGIESEGUIFILE (copy in TMP) 70"));
}

TEST_F(CommandFileRunTest, UnexpectedErrorIsAnsweredKoWithItsReason) {
  // A pause beyond the timer's range overflows.
  EXPECT_EQ(RunAnswer::published, runFile("1001;1\r\nPAUSA;99999999999\r\n1001;2"));
  EXPECT_EQ(0, sentCount("$1001!2"));
  EXPECT_EQ((Lines{"Numero Scontrino : -", "STATO : FIS= ?", "ESITO : KO."}), header());
  EXPECT_EQ(Lines{"Errore 6 durante l'esecuzione del file."}, body());
  EXPECT_TRUE(traced("-F| -----> Errore in routine LEGGIESEGUIFILE  6"));
}

TEST_F(CommandFileRunTest, UnknownFileKindIsAnsweredNotProcessedAndTheProgramGoesOn) {
  settings.TipoFileKEVA = 2;
  EXPECT_EQ(RunAnswer::published, runFile("1001;1"));
  EXPECT_EQ(Lines{}, driver.sent);
  EXPECT_EQ(kNotProcessedHeader, header());
  EXPECT_EQ(Lines{"Tipo file KEVA 2 non gestito."}, body());
}

TEST_F(CommandFileRunTest, XmlFileIsNotProcessedWhileItsConversionIsNotBuilt) {
  settings.TipoFileKEVA = 3;
  EXPECT_EQ(RunAnswer::published, runFile("<xml/>"));
  EXPECT_EQ(Lines{}, driver.sent);
  // Here the reason is part of the result line, unlike the other refusals, which put it in the
  // body.
  EXPECT_EQ("ESITO : XML NON PROCESSATO : Conversione XML non disponibile in questa versione.",
            header().at(2));
}

TEST_F(CommandFileRunTest, XmlFileRunsWhatItsConversionWrites) {
  settings.TipoFileKEVA = 3;
  std::vector<std::string> converted;
  // Stands in for the conversion: it finds the "T_" copy already made by the run and writes the
  // plain file itself. It accepts the first file and refuses the second.
  xmlConversion = [&](const std::string& name) {
    converted.push_back(name);
    EXPECT_EQ("<xml/>", machine.hostRead("drive_c/KR/Temp/T_" + name));
    machine.put("drive_c/KR/Temp/" + name, "1001;1\r\n");
    return std::string(converted.size() == 1 ? "OK" : "Tag sconosciuto");
  };
  EXPECT_EQ(RunAnswer::published, runFile("<xml/>"));
  EXPECT_EQ(Lines{"VENDITA.TXT"}, converted);
  EXPECT_EQ(Lines{"$1001!1"}, commandsSent());
  EXPECT_EQ(kOkHeader, header());

  // The conversion writes a plain file this time too, but its returned text decides, and that text
  // becomes the reason in the answer.
  runFile("<xml/>");
  EXPECT_EQ("ESITO : XML NON PROCESSATO : Tag sconosciuto", header().at(2));
}

TEST_F(CommandFileRunTest, AnswerThatCannotBePublishedKeepsTheFileUnderAnErrorName) {
  // The commands can still run; it is the output folder that fails, so the result is `missing` and
  // the input file must be kept.
  faults.failPath("C:\\KR\\KR_OUT", 5);
  const RunAnswer answer = runFile("1001;1");
  EXPECT_EQ(RunAnswer::missing, answer);
  EXPECT_EQ(InputFileFate::movedAside, fileRun().disposeOfInputFile(inputPath(), answer));
  EXPECT_TRUE(inInput("VENDITA.TXT.ERR"));
  EXPECT_EQ(Lines{}, listed());
}

TEST_F(CommandFileRunTest, ReplyLeftByAnEarlierRunIsRemovedFirst) {
  machine.put("drive_c/KR/Temp/risp.txt", "VECCHIA RISPOSTA\r\n");
  runFile("1001;1");
  EXPECT_EQ(kOkHeader, header());
  EXPECT_EQ(Lines{}, body());

  // One that cannot be removed: the file is not run.
  machine.put("drive_c/KR/Temp/risp.txt", "VECCHIA RISPOSTA\r\n");
  // Set after the first run, which needed the removal to work.
  faults.failPath("C:\\KR\\Temp\\risp.txt", 32);
  driver.sent.clear();
  EXPECT_EQ(RunAnswer::notRun, runFile("1001;1"));
  EXPECT_EQ(Lines{}, driver.sent);
}

TEST_F(CommandFileRunTest, FileNotRunForAStaleReplyWaitsWithPollingBlocked) {
  // Moved aside unanswered, every file that follows would be lost the same
  // way while the stale reply stays.
  machine.put("drive_c/KR/Temp/risp.txt", "VECCHIA RISPOSTA\r\n");
  faults.failPath("C:\\KR\\Temp\\risp.txt", 32);
  const RunAnswer answer = runFile("1001;1");
  EXPECT_EQ(InputFileFate::stuck, fileRun().disposeOfInputFile(inputPath(), answer));
  EXPECT_TRUE(inInput("VENDITA.TXT"));
  EXPECT_TRUE(state.FlagBloccoPolling);
  EXPECT_EQ(1, std::count(services.markerCalls.begin(), services.markerCalls.end(), 1));
}

// The limit is the line tables': a line past the 1000th that needs an entry.
TEST_F(CommandFileRunTest, FileWithALinePastThe1000thThatNeedsAnEntryIsRefused) {
  auto repeat = [](const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line + "\r\n";
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool refused;
    int lines;
  };
  const Case cases[] = {
      {"1001 commands", repeat("1001;1", 1001), true, 0},
      {"1000 comments", repeat("// riga", 1000), false, 1000},
      {"1000 commands then empty lines", repeat("1001;1", 1000) + repeat("", 50), false, 1050},
      {"directives past the 1000th", repeat("// riga", 1000) + "TRACE_OFF\r\n\r\n", false, 1002},
      {"a comment as line 1001", repeat("", 1000) + "// riga\r\n", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver.sent.clear();
    EXPECT_EQ(RunAnswer::published, runFile(c.text));
    if (c.refused) {
      // The refusal comes before the state is asked for, so the first 1000 lines are not run
      // either.
      EXPECT_EQ(Lines{}, driver.sent);
      EXPECT_EQ("ESITO : NON PROCESSATO.", header().at(2));
      EXPECT_EQ(Lines{"File con oltre 1000 righe."}, body());
    } else {
      EXPECT_EQ(kOkHeader, header());
      EXPECT_EQ(c.lines, commands.NumeroLinea);
    }
  }
}

TEST_F(CommandFileRunTest, FileOfMoreLinesThanALineNumberHoldsIsRefused) {
  // One command line and 32767 bare line feeds make 32768 lines, one too many. The extra lines are
  // empty, so the limit of 1000 does not come into play.
  EXPECT_EQ(RunAnswer::published, runFile("1001;1\r\n" + std::string(32767, '\n')));
  EXPECT_EQ(Lines{}, driver.sent);
  EXPECT_EQ(Lines{"File con oltre 32767 righe."}, body());
}

// ---- The input file after its run ----

TEST_F(CommandFileRunTest, FileWhoseDeletionFailsIsMovedAsideAndNotListedAgain) {
  // Deletion is refused for this path while renaming still works.
  files.refused = {inputPath()};
  EXPECT_EQ(InputFileFate::movedAside,
            fileRun().disposeOfInputFile(inputPath(), runFile("1001;1")));
  EXPECT_TRUE(inInput("VENDITA.TXT.ERR"));
  EXPECT_TRUE(
      traced("-F| -----> Errore in cancellazione del file C:\\KR\\KR_IN\\VENDITA.TXT : 70"));

  // The same name again: the first error name is taken.
  EXPECT_EQ(InputFileFate::movedAside,
            fileRun().disposeOfInputFile(inputPath(), runFile("1001;1")));
  // The number goes before the suffix, so the name still ends in ".ERR".
  EXPECT_TRUE(inInput("VENDITA.TXT.1.ERR"));
  EXPECT_EQ(Lines{}, listed());
  EXPECT_EQ(2, sentCount("$1001!1"));
}

TEST_F(CommandFileRunTest, ErrorNameIsNeverOneThePollWouldList) {
  // With ERR as the input extension, "VENDITA.ERR.ERR" would be listed and run again, so the name
  // has to end in ".KO".
  settings.EstensioneIN = "ERR";
  files.refused = {inputPath("VENDITA.ERR")};
  dropFile("1001;1", "VENDITA.ERR");
  EXPECT_EQ(InputFileFate::movedAside,
            fileRun().disposeOfInputFile(inputPath("VENDITA.ERR"), RunAnswer::published));
  EXPECT_TRUE(inInput("VENDITA.ERR.KO"));
}

TEST_F(CommandFileRunTest, FileThatCanBeNeitherDeletedNorMovedBlocksPolling) {
  const RunAnswer answer = runFile("1001;1");
  // Set after the run, which has to be able to read this same path.
  faults.failPath(inputPath(), 32);
  EXPECT_EQ(InputFileFate::stuck, fileRun().disposeOfInputFile(inputPath(), answer));
  EXPECT_TRUE(state.FlagBloccoPolling);
  EXPECT_EQ(1, std::count(services.markerCalls.begin(), services.markerCalls.end(), 1));
  EXPECT_TRUE(traced("POLLING BLOCCATO"));
}

TEST_F(CommandFileRunTest, FileAlreadyGoneCountsAsDeleted) {
  const RunAnswer answer = runFile("1001;1");
  // Removes the file behind the run's back; the disposal must then neither block polling nor raise
  // the marker.
  machine.fs().deleteFile(inputPath());
  EXPECT_EQ(InputFileFate::deleted, fileRun().disposeOfInputFile(inputPath(), answer));
  EXPECT_FALSE(state.FlagBloccoPolling);
  EXPECT_EQ(0, std::count(services.markerCalls.begin(), services.markerCalls.end(), 1));
}

}  // namespace
}  // namespace kevarun
