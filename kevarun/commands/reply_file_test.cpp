/*
 * Checks how the answer to a command run is worded, written and published. The first tests feed
 * hand-filled tables and names to free functions that build records, result lines and file names.
 * The rest drive a ReplyFile over a temporary machine: a header writer starts risp.txt in the work
 * folder, line writers append to it, and COPIAESITOPROCESSO carries the file to the output folder
 * and, if enabled, to an external drive. The fixture shares run, status, polls and settings with
 * ReplyFile, so a test steers it by changing those. PublishingFiles sits between ReplyFile and the
 * machine, listing changes and injecting failures.
 */
#include "kevarun/commands/reply_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kevarun/basic/strings.h"
#include "kevarun/basic/test_data_test_util.h"
#include "kevarun/link/link_test_fixture.h"
#include "kevarun/link/status_test_util.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun {
namespace {

using Lines = std::vector<std::string>;

// ---- The lines ----

TEST(LineRecord, NumberKeepsItsLastThreeDigits) {
  struct Case {
    int line;
    const char* value;
    const char* record;
  };
  // The number is zero-padded to three digits and cut to its last three, so 7 gives L007 and 1000
  // gives L000. The value goes in untouched: the blanks around x survive, and an empty value still
  // leaves the blank after the equals sign.
  const Case cases[] = {{1, "0", "L001   R = 0"},
                        {12, "-1", "L012   R = -1"},
                        {999, "8", "L999   R = 8"},
                        {1000, "", "L000   R = "},
                        {7, " x ", "L007   R =  x "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.record, lineRecord(c.line, c.value));
  }
}

// Builds a run whose line count comes from the results alone; data may be shorter, and the lines
// it does not reach keep an empty entry.
CommandsState linesOf(const Lines& results, const Lines& data = {}) {
  CommandsState run;
  run.NumeroLinea = static_cast<std::int16_t>(results.size());
  // The tables count from 1, as the line numbers do: results[0] lands in entry 1 and entry 0 is
  // left alone.
  for (std::size_t i = 0; i < results.size(); ++i) run.EsitiLinee[i + 1] = results[i];
  for (std::size_t i = 0; i < data.size(); ++i) run.DatiLinee[i + 1] = data[i];
  return run;
}

// The number at the start of a result decides. "8 : 22" reads as 8 and "  5" as 5, so both are
// listed, while "0 and more", "abc" and the empty text read as 0 and are left out. The record
// shows the whole text, not the number read from it.
TEST(ErrorRecords, OnlyResultsThatReadAsNonZero) {
  const CommandsState run =
      linesOf({"0", "", "00", "0 and more", "-1", "8 : 22", "  5", "abc", "888 : 89", "8 - 3"});
  EXPECT_EQ((Lines{"L005   R = -1", "L006   R = 8 : 22", "L007   R =   5", "L009   R = 888 : 89",
                   "L010   R = 8 - 3"}),
            errorRecords(run));
}

// NumeroLinea bounds the listing, not the table: entry 1 still holds -1 here but must not appear
// while the count is 0.
TEST(ErrorRecords, NothingBeforeTheFirstLine) {
  CommandsState run = linesOf({"-1"});
  run.NumeroLinea = 0;
  EXPECT_EQ(Lines{}, errorRecords(run));
}

TEST(DataRecords, DataOrElseTheResult) {
  const CommandsState run =
      linesOf({"0", "", "0", "-1", "0"}, {"1;2;3", "", "   ", "", "// comment \xe8"});
  EXPECT_EQ((Lines{"L001   R = 1;2;3", "L002   R = ", "L003   R = 0", "L004   R = -1",
                   "L005   R = // comment \xe8"}),
            dataRecords(run));
}

// FlagRichiesta9999 replaces the whole listing by one record numbered 1. Its value is 1 with
// FlagOpzione9998 set and 2 without, and neither the data nor the line count of 2 has a say.
TEST(DataRecords, LocalQueryGivesTheOptionOnly) {
  CommandsState run = linesOf({"0", "0"}, {"data", "more"});
  run.FlagRichiesta9999 = true;
  run.FlagOpzione9998 = true;
  EXPECT_EQ(Lines{"L001   R = 1"}, dataRecords(run));
  run.FlagOpzione9998 = false;
  EXPECT_EQ(Lines{"L001   R = 2"}, dataRecords(run));
}

TEST(DataRecords, AThousandLinesEndWithLineZeroAndNothingPastTheTables) {
  CommandsState run;
  // Fills the table from entry 1 to its last one, so that a missing record could not be mistaken
  // for an empty entry.
  for (int i = 1; i < kLineTableSize; ++i) run.EsitiLinee[i] = "0";
  run.NumeroLinea = 1000;
  Lines records = dataRecords(run);
  ASSERT_EQ(1000u, records.size());
  EXPECT_EQ("L999   R = 0", records[998]);
  EXPECT_EQ("L000   R = 0", records[999]);

  // Empty lines past the 1000th have no entry: they are not listed.
  run.NumeroLinea = 1003;
  EXPECT_EQ(1000u, dataRecords(run).size());
  // The count is still 1003 here, so this also shows that errorRecords reaches entry 1000 and
  // stops there.
  run.EsitiLinee[1000] = "-1";
  EXPECT_EQ(Lines{"L000   R = -1"}, errorRecords(run));
}

TEST(NotProcessedResult, ByKind) {
  struct Case {
    const char* kind;
    const char* reason;
    Lines lines;
  };
  // The reason is used in two ways: XML puts it on the same line after a colon, MACRO on a second
  // line of its own. An empty or unknown kind falls back to the general wording, and a kind in the
  // wrong case counts as unknown.
  const Case cases[] = {
      {"DGFE", "", {"ESITO : CMD DGFE NON PROCESSATO."}},
      {"SLIP", "", {"ESITO : CMD SLIP NON PROCESSATO."}},
      {"RAPPORTI", "", {"ESITO : CMD RAPPORTI NON PROCESSATO."}},
      {"XML", "Tag non valido.", {"ESITO : XML NON PROCESSATO : Tag non valido."}},
      {"MACRO",
       "Posizione nel file errata.",
       {"ESITO : MACRO NON PROCESSATA.", "Posizione nel file errata."}},
      {"", "", {"ESITO : NON PROCESSATO."}},
      {"slip", "", {"ESITO : NON PROCESSATO."}},  // compared exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(c.lines, notProcessedResult(c.kind, c.reason));
  }
}

TEST(PublishedName, BaseNameAndOutputExtension) {
  struct Case {
    const char* path;
    const char* extension;
    const char* name;
  };
  const Case cases[] = {{"C:\\KR\\Temp\\VENDITA.TXT", "OUT", "VENDITA.OUT"},
                        {"C:\\KR\\Temp\\A.B.TXT", "OUT", "A.OUT"},
                        {"C:\\KR\\Temp\\VENDITA", "OUT", "VENDITA.OUT"},
                        {"C:\\KR\\Temp\\ORDINE.XML", " out ", "ORDINE.out"},
                        {"VENDITA.TXT", "OUT", "VENDITA.OUT"},
                        {"\\\\srv\\in\\x.y\\CASSA.TXT", "OUT", "CASSA.OUT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.name, publishedName(c.path, c.extension));
  }
}

// The staging name is a tilde, the published name and .tmp. If that would end with the output
// extension in any case, a closing tilde is added. The dot is not part of the comparison:
// extension P matches the last letter of .tmp, so VENDITA.P gives ~VENDITA.P.tmp~.
TEST(StagingName, NeverEndsWithTheOutputExtension) {
  struct Case {
    const char* name;
    const char* extension;
    const char* staging;
  };
  const Case cases[] = {
      {"VENDITA.OUT", "OUT", "~VENDITA.OUT.tmp"},  {"ORDINE.out", " out ", "~ORDINE.out.tmp"},
      {"VENDITA.TMP", "TMP", "~VENDITA.TMP.tmp~"}, {"VENDITA.mp", " mp ", "~VENDITA.mp.tmp~"},
      {"VENDITA.P", "P", "~VENDITA.P.tmp~"},       {"VENDITA.tmp~", "tmp~", "~VENDITA.tmp~.tmp"},
      {"VENDITA.", "", "~VENDITA..tmp"},           {"kevarun_prova", "OUT", "~kevarun_prova.tmp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string staging = stagingName(c.name, c.extension);
    EXPECT_EQ(c.staging, staging);
    const std::string extension = trim(c.extension);
    // Every name ends with the empty text, so the check below would fail for an empty extension
    // whatever the staging name was.
    if (extension.empty()) continue;
    EXPECT_FALSE(platform::text::equalsNoCase(
        std::string_view(staging).substr(staging.size() - extension.size()), extension));
  }
}

// ---- The writers ----

/// The machine's files, failing chosen paths, noting every change in an
/// output folder (a path with "OUT\" in it) and able to cut a copy short
/// half-way, as a full disk does.
class PublishingFiles : public platform::winpath::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;

  /// "copy FROM > TO", "replace FROM > TO", "delete PATH", ... in order,
  /// failed ones included; "Exact" marks the calls that take the name as
  /// written.
  Lines changes;
  /// The next `n` copies write half of their source and fail with 112.
  int halfCopies = 0;
  /// Called after every change, also one that failed: where a reader could
  /// look.
  std::function<void()> afterChange = [] {};

  // The overrides call the base class inside noted(), so faults set with failPath still strike and
  // a failed call is listed like one that worked.
  void writeFile(std::string_view p, std::string_view b) override {
    noted("write", p, {}, [&] { FaultyFileSystem::writeFile(p, b); });
  }
  void deleteFile(std::string_view p) override {
    noted("delete", p, {}, [&] { FaultyFileSystem::deleteFile(p); });
  }
  void moveFile(std::string_view f, std::string_view t) override {
    noted("move", f, t, [&] { FaultyFileSystem::moveFile(f, t); });
  }
  void replaceFile(std::string_view f, std::string_view t) override {
    noted("replace", f, t, [&] { FaultyFileSystem::replaceFile(f, t); });
  }
  void replaceFileExact(std::string_view f, std::string_view t) override {
    noted("replaceExact", f, t, [&] { FaultyFileSystem::replaceFileExact(f, t); });
  }
  // Two wrappers are nested: noted() lists the call, and copy() decides whether the real copy runs
  // or a half one takes its place.
  void copyFile(std::string_view f, std::string_view t, bool failIfExists) override {
    noted("copy", f, t,
          [&] { copy(f, t, [&] { FaultyFileSystem::copyFile(f, t, failIfExists); }); });
  }
  void copyFileExact(std::string_view f, std::string_view t, bool failIfExists) override {
    noted("copyExact", f, t,
          [&] { copy(f, t, [&] { FaultyFileSystem::copyFileExact(f, t, failIfExists); }); });
  }

 private:
  // Lists the change before making it, which is how failed calls get into the list. Changes in the
  // work folder are not listed, but afterChange runs for them as well. Calls with a single path
  // pass an empty b and get no " > " part.
  void noted(const char* op, std::string_view a, std::string_view b,
             const std::function<void()>& call) {
    if ((a.find("OUT\\") != std::string_view::npos) ||
        (b.find("OUT\\") != std::string_view::npos)) {
      changes.push_back(std::string(op) + " " + std::string(a) +
                        (b.empty() ? "" : " > " + std::string(b)));
    }
    // afterChange must run on the failing path too, since a reader may look right after a failure.
    // The exception is then passed on unchanged for ReplyFile to handle.
    try {
      call();
    } catch (...) {
      afterChange();
      throw;
    }
    afterChange();
  }
  // With halfCopies at 0 the real copy runs. Otherwise one is used up, the first half of the
  // source is written to the target, and the disk-full error is thrown. A source of 101 bytes
  // leaves 50, and a missing source counts as empty.
  void copy(std::string_view from, std::string_view to, const std::function<void()>& call) {
    if (halfCopies == 0) return call();
    --halfCopies;
    // Goes through inner() so that the half copy adds no change of its own to the list; noted()
    // has already listed the copy it belongs to.
    const std::string bytes = inner().readFile(from).value_or("");
    inner().writeFile(to, bytes.substr(0, bytes.size() / 2));
    throw platform::winpath::FileError(platform::winpath::ERROR_DISK_FULL, "copy", std::string(to));
  }
};

// Starting point for the ReplyFile tests: fiscal state 41, key COM, no known receipt number, files
// coming in as TXT and going out as OUT. A test changes just the settings its case needs.
class ReplyFileTest : public testing::LinkBench {
 protected:
  ReplyFileTest() {
    machine.mkdir("drive_c/KR/Temp");
    machine.mkdir("drive_c/KR/KR_OUT");
    settings.EstensioneIN = "TXT";
    settings.EstensioneOUT = "OUT";
    trace.switches.FlagTraceLista = true;
    polls.RigaNumeroScontrino = kUnknownReceiptLine;
    state.PosizioneChiave = "COM";
    status.StatoFiscale = "41";
    testing::printerReady(status);
  }

  // Read on the host, past PublishingFiles, so that looking at a file neither meets an injected
  // fault nor counts as a change.
  std::string reply() const { return machine.hostRead("drive_c/KR/Temp/risp.txt"); }
  std::string published(const std::string& name = "VENDITA.OUT") const {
    return machine.hostRead("drive_c/KR/KR_OUT/" + name);
  }
  /// The names in the output folder, in byte order.
  Lines outputFiles() const {
    Lines names;
    for (const auto& entry :
         std::filesystem::directory_iterator(machine.root() + "/drive_c/KR/KR_OUT")) {
      names.push_back(entry.path().filename().string());
    }
    // The directory iterator gives no fixed order, so the names are sorted to make the lists
    // comparable. Upper case sorts before lower case.
    std::sort(names.begin(), names.end());
    return names;
  }
  /// The work copy of the command file, as the run leaves it.
  void workCopy(const std::string& name = "VENDITA.TXT") {
    // The content does not matter to these tests; they look at whether the file is still there
    // after publishing.
    machine.put("drive_c/KR/Temp/" + name, "1080;1\r\n");
  }

  // The order of these members matters: files is built from machine.fs(), and replyFile is given
  // run, status, polls and files, so they have to be constructed before it.
  platform::winpath::TempMachine machine;
  PublishingFiles files{machine.fs()};
  CommandsState run;
  StatusState status;
  PollState polls;
  ReplyFile replyFile{context, run, status, polls, files, "C:\\KR", *instanceNames("1")};
};

// The status line the fixture's starting state gives. Tests for another fiscal state reuse its
// tail.
const std::string kStatus41 =
    "STATO : FIS=41  CHIAVE=COM  CARTA SC=OK  CARTA G=OK  COPERCHIO=CHIUSO  DGFE=CHIUSO"
    "  CARTUCCIA=---  CARTA SP=---  CLAM=---";

TEST_F(ReplyFileTest, ReplyFileIsTheWorkFoldersRisp) {
  EXPECT_EQ("C:\\KR\\Temp\\risp.txt", replyFile.FileRisposta());
  // The work folder depends on the instance: instance 1 uses Temp and instance 3 uses Temp2.
  ReplyFile third{context, run, status, polls, files, "C:\\KR", *instanceNames("3")};
  EXPECT_EQ("C:\\KR\\Temp2\\risp.txt", third.FileRisposta());
}

TEST_F(ReplyFileTest, OkHeaderPrintsTheReceiptOnlyInMonitorOrAfterBypassInState40) {
  struct Case {
    const char* fiscal;
    bool bypass;
    const char* receipt;
  };
  // State 41 prints the receipt line without a bypass, and state 40 needs the bypass; 42 does not
  // print it even with one. The state is compared as text, so 041 is not 41.
  const Case cases[] = {{"41", false, "Numero Scontrino : 15"},
                        {"40", true, "Numero Scontrino : 15"},
                        {"40", false, "Numero Scontrino : -"},
                        {"42", true, "Numero Scontrino : -"},
                        {"041", false, "Numero Scontrino : -"}};
  polls.RigaNumeroScontrino = "Numero Scontrino : 15";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fiscal);
    // The writers append, so the reply of the case before has to go or the count of three lines
    // would be wrong. In the first round there is no file to delete, and resumeNext lets the test
    // go on.
    resumeNext([&] { files.deleteFile(replyFile.FileRisposta()); });
    status.StatoFiscale = c.fiscal;
    run.FlagBypassStato = c.bypass;
    replyFile.CREAFILERISPOSTAOK();
    const Lines lines = platform::text::splitLines(reply());
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(c.receipt, lines[0]);
    EXPECT_EQ(0u, lines[1].rfind("STATO : FIS=" + std::string(c.fiscal) + "  CHIAVE=COM", 0));
    EXPECT_EQ("ESITO : OK.", lines[2]);
  }
  EXPECT_EQ("0", run.EsitoTCP);
  EXPECT_EQ("LF| ESITO : OK.", trace.lines.back());
}

TEST_F(ReplyFileTest, NotProcessedHeaderByKindWithItsTraces) {
  struct Case {
    const char* kind;
    const char* reason;
    std::string tail;
    Lines traces;
  };
  // The traces differ slightly by kind and are compared exactly: RAPPORTI has no blank after
  // "LF|", and MACRO traces its two lines separately.
  const Case cases[] = {
      {"", "", "ESITO : NON PROCESSATO.\r\n", {"LF| ESITO : NON PROCESSATO."}},
      {"DGFE",
       "",
       "ESITO : CMD DGFE NON PROCESSATO.\r\n",
       {"LF| ESITO : CMD DGFE NON PROCESSATO."}},
      {"RAPPORTI",
       "",
       "ESITO : CMD RAPPORTI NON PROCESSATO.\r\n",
       {"LF|ESITO : CMD RAPPORTI NON PROCESSATO."}},
      {"XML",
       "File vuoto.",
       "ESITO : XML NON PROCESSATO : File vuoto.\r\n",
       {"LF| ESITO : XML NON PROCESSATO : File vuoto."}},
      {"MACRO",
       "Posizione nel file errata.",
       "ESITO : MACRO NON PROCESSATA.\r\nPosizione nel file errata.\r\n",
       {"LF| ESITO : MACRO NON PROCESSATA.", "LF| Posizione nel file errata."}},
  };
  status.StatoFiscale = "42";
  const std::string banner = main.Label8(0).caption();
  // The first 14 characters are "STATO : FIS=41"; what follows them does not depend on the fiscal
  // state.
  const std::string statusLine = "STATO : FIS=42" + kStatus41.substr(14);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    resumeNext([&] { files.deleteFile(replyFile.FileRisposta()); });
    trace.lines.clear();
    replyFile.CREAFILERISPOSTANONPROCESSATO(c.kind, c.reason);
    EXPECT_EQ("Numero Scontrino : -\r\n" + statusLine + "\r\n" + c.tail, reply());
    Lines expected{"-F| " + statusLine};
    expected.insert(expected.end(), c.traces.begin(), c.traces.end());
    EXPECT_EQ(expected, trace.lines);
    // The header writers leave the outcome in EsitoTCP: 0 for OK, 1 for the failure header and 2
    // for not processed.
    EXPECT_EQ("2", run.EsitoTCP);
  }
  EXPECT_EQ(banner, main.Label8(0).caption());  // only a slip refusal changes the banner
}

TEST_F(ReplyFileTest, SlipRefusalTurnsTheBannerRed) {
  replyFile.CREAFILERISPOSTANONPROCESSATO("SLIP", "");
  EXPECT_EQ("m22", main.Label8(0).caption());
  EXPECT_EQ("m23", main.Label8(1).caption());  // the register has no slip printer
  EXPECT_EQ(palette::kLightRed, main.Label8(0).foreColor());
  EXPECT_EQ(palette::kLightRed, main.Label8(1).foreColor());

  // With the slip paper at FINE the second label changes from m23 to m24.
  status.StatoCartaSP = "FINE";
  replyFile.CREAFILERISPOSTANONPROCESSATO("SLIP", "");
  EXPECT_EQ("m24", main.Label8(1).caption());
}

// With language 5 the field labels change while the values, such as CHIUSO, stay as they are.
// Message 345 supplies the first word, so emptying it leaves a line that starts with a blank and
// the colon.
TEST_F(ReplyFileTest, RomanianStatusLineWithAnEmptyMessage345) {
  settings.LinguaSel = 5;
  messages.set(345, "");
  replyFile.CREAFILERISPOSTAOK();
  EXPECT_EQ(
      " : FIS=41  CHEIE=COM  HARTIE B=OK  HARTIE J=OK  CAPAC=CHIUSO  DGFE=CHIUSO  CARTUS=---"
      "  HARTIE B=---  CUPA=---",
      platform::text::splitLines(reply())[1]);
}

TEST_F(ReplyFileTest, KoHeaderThroughTheFailureHeaderWithAnEmptyFiscalState) {
  // The argument is printed as the fiscal state, although StatoFiscale is still 41. An empty one
  // is printed as a single blank, which with the two separating blanks makes the three before
  // CHIAVE.
  replyFile.SCRITTURAHEADERFILERISPOSTA_KO("");
  EXPECT_EQ("STATO : FIS=   CHIAVE=COM", platform::text::splitLines(reply())[1].substr(0, 25));
  EXPECT_EQ("1", run.EsitoTCP);
}

// A MACRO error adds its text as it stands, without an L number, and traces the same line.
TEST_F(ReplyFileTest, MacroErrorTextIsOneLine) {
  replyFile.AGGIUNGIERRORELINEA("MACRO", "Macro non definita :X");
  EXPECT_EQ("Macro non definita :X\r\n", reply());
  EXPECT_EQ(Lines{"LF| Macro non definita :X"}, trace.lines);
}

// A writer that cannot write throws nothing to its caller; it traces its own name and an error
// number. A file held by another program gives 70, a missing folder gives 76.
TEST_F(ReplyFileTest, WritersTraceTheirFailureAndLeaveTheCode) {
  files.failPath(replyFile.FileRisposta(), 32);  // held by another program
  run.EsitoTCP = "9";
  replyFile.CREAFILERISPOSTAOK();
  replyFile.CREAFILERISPOSTANONPROCESSATO("", "");
  replyFile.AGGIUNGILINEADATILETTI();
  std::filesystem::remove_all(machine.root() + "/drive_c/KR/Temp");
  // The sharing fault has to go first, so that the missing folder is what the last writer meets.
  files.clearFaults();
  run.EsitoTCP = "9";
  replyFile.AGGIUNGIERRORELINEA("", "");
  EXPECT_EQ((Lines{"-F| -----> Errore in routine CREAFILERISPOSTAOK :  70",
                   "-F| -----> Errore in routine CREAFILERISPOSTANONPROCESSATO :  70",
                   "-F| -----> Errore in routine AGGIUNGILINEADATILETTI :  70",
                   "-F| -----> Errore in routine AGGIUNGIERRORELINEA :  76"}),
            trace.lines);
  EXPECT_EQ("9", run.EsitoTCP);
}

// ---- Worked examples, published byte for byte ----

TEST_F(ReplyFileTest, ReceiptFileRunToItsEndWithReceiptNumber15) {
  workCopy();
  polls.RigaNumeroScontrino = "Numero Scontrino : 15";
  run.NumeroLinea = 3;
  // Results of 0 are not errors, so errorRecords would find nothing to list for these three lines.
  run.EsitiLinee[1] = run.EsitiLinee[2] = run.EsitiLinee[3] = "0";
  replyFile.CREAFILERISPOSTAOK();
  replyFile.AGGIUNGIERRORELINEA("", "");
  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");
  EXPECT_EQ(testing::testData(__FILE__, "reply_ok_receipt_15.golden"), published());
}

TEST_F(ReplyFileTest, DataLinesKeepTheirCodePageBytes) {
  workCopy();
  status.StatoCartaGiornale = "---";
  run.NumeroLinea = 4;
  run.EsitiLinee = {"", "", "", "0", ""};
  // The literal is split after \xab because a hex escape takes in every hex digit that follows,
  // and the e of espresso is one. Entry 0 of both tables is a filler, as the lines count from 1.
  run.DatiLinee = {"",
                   "// caff\xe8 \xab"
                   "espresso\xbb",
                   "", "1;2;TOTALE \x80 12,50", "Pausa."};
  replyFile.CREAFILERISPOSTAOK();
  replyFile.AGGIUNGILINEADATILETTI();
  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");
  EXPECT_EQ(testing::testData(__FILE__, "reply_data_lines_cp1252.golden"), published());
}

// ---- Publishing ----

TEST_F(ReplyFileTest, PublishesCleansTheWorkFolderAndTellsTheClient) {
  settings.STCP_Abilitazione = 1;
  settings.STCP_Processo = 1;
  workCopy("VENDITA.TXT");
  workCopy("T_VENDITA.txt");
  // An old VENDITA.OUT in the work folder shares the base name of the command file and is cleared
  // with it, while RAPPORTO.DAT does not and must stay.
  machine.put("drive_c/KR/Temp/VENDITA.OUT", "old");
  machine.put("drive_c/KR/Temp/RAPPORTO.DAT", "kept");
  machine.put("drive_c/KR/KR_OUT/VENDITA.OUT", "previous answer");
  replyFile.CREAFILERISPOSTAOK();
  // Kept before publishing, because a successful publishing deletes risp.txt.
  const std::string answer = reply();
  trace.lines.clear();
  const auto start = now();

  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");

  EXPECT_EQ(answer, published());
  // A publishing that succeeds at the first attempt waits 100 on the test clock and traces no
  // attempt numbers.
  EXPECT_EQ(100, now() - start);
  for (const char* gone : {"risp.txt", "VENDITA.TXT", "T_VENDITA.txt", "VENDITA.OUT"}) {
    EXPECT_FALSE(machine.hostExists(std::string("drive_c/KR/Temp/") + gone)) << gone;
  }
  EXPECT_TRUE(machine.hostExists("drive_c/KR/Temp/RAPPORTO.DAT"));
  EXPECT_EQ((Lines{"-F|m273", "-F| STCP : 9000;1;0;VENDITA.OUT;"}), trace.lines);
  EXPECT_EQ(Lines{"client 9000;1;0;VENDITA.OUT;"}, console.calls);
  // The header had set the code to 0; a completed publishing empties it, with or without a client
  // notice.
  EXPECT_EQ("", run.EsitoTCP);
}

TEST_F(ReplyFileTest, ClientNoticeOnlyWhenBothSwitchesAreOn) {
  settings.STCP_Abilitazione = 1;
  settings.STCP_Processo = 0;
  replyFile.CREAFILERISPOSTAOK();
  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");
  EXPECT_EQ(Lines{}, console.calls);
  EXPECT_EQ("", run.EsitoTCP);

  settings.STCP_Processo = 1;
  // A client that is not connected does not undo the publishing: the notice is still traced and
  // the code is still emptied.
  console.clientConnected = false;  // the failed send is skipped
  replyFile.CREAFILERISPOSTAOK();
  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");
  EXPECT_EQ("", run.EsitoTCP);
  EXPECT_EQ("-F| STCP : 9000;1;0;VENDITA.OUT;", trace.lines.back());
}

TEST_F(ReplyFileTest, ExternalOutputFolderGetsTheReplyToo) {
  settings.AbilitazioneOutput = 1;
  // The blanks around the drive letter are dropped, so the second copy goes to U:\OUT. It is made
  // in addition to the local one.
  settings.LetteraFolder = " U ";
  machine.mkdir("drive_u/OUT");
  replyFile.SCRITTURAHEADERFILERISPOSTA_KO("?");
  const std::string answer = reply();
  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");
  EXPECT_EQ(answer, published());
  EXPECT_EQ(answer, machine.hostRead("drive_u/OUT/VENDITA.OUT"));
}

TEST_F(ReplyFileTest, AFailedCopyRunsEveryLaterAttempt) {
  // The fault sits on the final name and not on the staging name, so the move into place fails,
  // not the copy before it.
  files.failPath("C:\\KR\\KR_OUT\\VENDITA.OUT", 32, 1);  // in use once
  replyFile.CREAFILERISPOSTAOK();
  const std::string answer = reply();
  trace.lines.clear();
  const auto start = now();

  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");

  EXPECT_EQ(answer, published());
  // The second attempt already publishes, yet the third runs too, and after a failure every
  // attempt adds its numbered line. The time is one pause of 200 for the failed attempt and the
  // closing 100.
  EXPECT_EQ((Lines{"-F| COPIAESITOPROCESSO  0", "-F| COPIAESITOPROCESSO  1",
                   "-F| COPIAESITOPROCESSO  2", "-F|m273"}),
            trace.lines);
  EXPECT_EQ(200 + 100, now() - start);
  EXPECT_FALSE(machine.hostExists("drive_c/KR/Temp/risp.txt"));
}

TEST_F(ReplyFileTest, UnreachableExternalDriveGivesUpAfterThreeAttempts) {
  settings.STCP_Abilitazione = 1;
  settings.STCP_Processo = 1;
  settings.AbilitazioneOutput = 1;
  settings.LetteraFolder = "U";  // no drive U: on this machine
  workCopy();
  replyFile.CREAFILERISPOSTAOK();
  const std::string answer = reply();
  trace.lines.clear();
  const auto start = now();

  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");

  // The final line gives the error number and the index of the last attempt, counted from 0. The
  // third failure is followed by no pause, hence two of 200, and the closing 100 is missing
  // because nothing was completed.
  EXPECT_EQ((Lines{"-F| COPIAESITOPROCESSO  0", "-F| COPIAESITOPROCESSO  1",
                   "-F| -----> Errore in routine COPIAESITOPROCESSO  76 - 2"}),
            trace.lines);
  EXPECT_EQ(2 * 200, now() - start);
  EXPECT_EQ(answer, published());  // the local copy was made in every attempt
  EXPECT_EQ(answer, reply());      // the reply and the work copy stay
  EXPECT_TRUE(machine.hostExists("drive_c/KR/Temp/VENDITA.TXT"));
  EXPECT_EQ("0", run.EsitoTCP);
  EXPECT_EQ(Lines{}, console.calls);
}

TEST_F(ReplyFileTest, AccessDeniedOnTheOutputFolderGivesUp) {
  // The fault is set on the folder, so the staging copy inside it fails in all three attempts.
  // Access denied is reported as 70, the same number as a file in use.
  files.failPath("C:\\KR\\KR_OUT", 5);
  replyFile.CREAFILERISPOSTAOK();
  trace.lines.clear();
  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");
  EXPECT_EQ("-F| -----> Errore in routine COPIAESITOPROCESSO  70 - 2", trace.lines.back());
  EXPECT_EQ(3u, trace.lines.size());
}

// The shop software polls the output folders: whenever it looks, an answer
// is the one before or the whole new one, and it comes under its name by
// one move of a file written whole beside it.
TEST_F(ReplyFileTest, AnswerComesUnderItsNameOnlyByOneMove) {
  settings.AbilitazioneOutput = 1;
  settings.LetteraFolder = "U";
  machine.put("drive_c/KR/KR_OUT/VENDITA.OUT", "previous answer");
  machine.put("drive_u/OUT/VENDITA.OUT", "previous answer");
  replyFile.CREAFILERISPOSTAOK();
  const std::string answer = reply();
  int looks = 0;
  // Set after the header is written, so the looks counted are those during publishing. Both output
  // folders are checked after every change, also a change made in the other folder.
  files.afterChange = [&] {
    ++looks;
    for (const char* out : {"drive_c/KR/KR_OUT/VENDITA.OUT", "drive_u/OUT/VENDITA.OUT"}) {
      const std::string seen = machine.hostRead(out);
      EXPECT_TRUE(seen == "previous answer" || seen == answer) << out << ": " << seen;
    }
  };

  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");

  EXPECT_EQ((Lines{"copyExact C:\\KR\\Temp\\risp.txt > C:\\KR\\KR_OUT\\~VENDITA.OUT.tmp",
                   "replaceExact C:\\KR\\KR_OUT\\~VENDITA.OUT.tmp > C:\\KR\\KR_OUT\\VENDITA.OUT",
                   "copyExact C:\\KR\\Temp\\risp.txt > U:\\OUT\\~VENDITA.OUT.tmp",
                   "replaceExact U:\\OUT\\~VENDITA.OUT.tmp > U:\\OUT\\VENDITA.OUT"}),
            files.changes);
  // Four looks belong to the listed changes; the others come from clearing the work folder, which
  // calls afterChange without being listed.
  EXPECT_LT(4, looks);
  EXPECT_EQ(answer, published());
  EXPECT_EQ(answer, machine.hostRead("drive_u/OUT/VENDITA.OUT"));
  EXPECT_EQ((Lines{"VENDITA.OUT"}), outputFiles());
}

// A copy cut short (a full disk) shows nothing of itself under the answer's
// name and leaves no staging file; the next attempt publishes the answer,
// and one that never succeeds leaves the answer before as it was.
TEST_F(ReplyFileTest, CopyCutShortLeavesNeitherAPartNorItsStagingFile) {
  struct Case {
    int halfCopies;
    const char* published;
    Lines trace;
  };
  replyFile.CREAFILERISPOSTAOK();
  const std::string answer = reply();
  // One short copy costs the first attempt and the second one publishes. Three use up all the
  // attempts, and the full disk is reported as 61.
  const Case cases[] = {
      {1,
       answer.c_str(),
       {"-F| COPIAESITOPROCESSO  0", "-F| COPIAESITOPROCESSO  1", "-F| COPIAESITOPROCESSO  2",
        "-F|m273"}},
      {3,
       "previous answer",
       {"-F| COPIAESITOPROCESSO  0", "-F| COPIAESITOPROCESSO  1",
        "-F| -----> Errore in routine COPIAESITOPROCESSO  61 - 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.halfCopies);
    machine.put("drive_c/KR/KR_OUT/VENDITA.OUT", "previous answer");
    // Put back for each case, since the first one ends with risp.txt deleted.
    machine.put("drive_c/KR/Temp/risp.txt", answer);
    trace.lines.clear();
    files.halfCopies = c.halfCopies;
    files.afterChange = [&] {
      const std::string seen = published();
      EXPECT_TRUE(seen == "previous answer" || seen == answer) << seen;
      // A staging file may exist right after a copy, also one cut short. Once the last listed
      // change is anything else, a replace or a delete, it must be gone.
      EXPECT_FALSE(machine.hostExists("drive_c/KR/KR_OUT/~VENDITA.OUT.tmp") &&
                   !files.changes.empty() && files.changes.back().rfind("copy", 0) != 0)
          << "a staging file left after " << files.changes.back();
    };

    replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");

    EXPECT_EQ(c.published, published());
    EXPECT_EQ(c.trace, trace.lines);
    EXPECT_EQ((Lines{"VENDITA.OUT"}), outputFiles());
  }
}

// The answer of a file whose name differs only in case may still wait for
// the shop software; a staging file a killed run left is written over.
TEST_F(ReplyFileTest, AnswerOfATwinOfOtherCaseStays) {
  // The two names are separate files on the host. Publishing therefore has to use the calls that
  // take the name as written; matching without regard to case would replace the twin's answer.
  machine.put("drive_c/KR/KR_OUT/vendita.out", "twin's answer");
  machine.put("drive_c/KR/KR_OUT/~VENDITA.OUT.tmp", "Numero Sc");
  replyFile.CREAFILERISPOSTAOK();
  const std::string answer = reply();
  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");
  EXPECT_EQ(answer, published());
  EXPECT_EQ("twin's answer", published("vendita.out"));
  EXPECT_EQ((Lines{"VENDITA.OUT", "vendita.out"}), outputFiles());
}

TEST_F(ReplyFileTest, ProbeOfTheOutputFoldersUsesANameTheShopDoesNotTake) {
  // With TMP as the output extension a probe ending in .tmp would look like an answer, so its name
  // gets the closing tilde.
  settings.EstensioneOUT = "TMP";
  settings.AbilitazioneOutput = 1;
  settings.LetteraFolder = "U";
  machine.mkdir("drive_u/OUT");
  EXPECT_TRUE(replyFile.outputTakesFiles());
  // The probe is copied to each output folder and deleted there before the next folder is tried.
  // Writing its source in the work folder is not listed.
  EXPECT_EQ((Lines{"copy C:\\KR\\Temp\\kevarun_prova.tmp > C:\\KR\\KR_OUT\\~kevarun_prova.tmp~",
                   "delete C:\\KR\\KR_OUT\\~kevarun_prova.tmp~",
                   "copy C:\\KR\\Temp\\kevarun_prova.tmp > U:\\OUT\\~kevarun_prova.tmp~",
                   "delete U:\\OUT\\~kevarun_prova.tmp~"}),
            files.changes);
  EXPECT_EQ(Lines{}, outputFiles());
  EXPECT_FALSE(machine.hostExists("drive_c/KR/Temp/kevarun_prova.tmp"));

  files.failPath("U:\\OUT", 5);
  // One folder that refuses the probe is enough for a false result, even though the local folder
  // took it, and the probe there is still removed.
  EXPECT_FALSE(replyFile.outputTakesFiles());
  EXPECT_EQ(Lines{}, outputFiles());
}

TEST_F(ReplyFileTest, NoHeaderMeansNothingToPublish) {
  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");
  // With no risp.txt to copy, the attempts end in 53, the number for a missing file, and no empty
  // answer is published.
  EXPECT_EQ("-F| -----> Errore in routine COPIAESITOPROCESSO  53 - 2", trace.lines.back());
  EXPECT_FALSE(machine.hostExists("drive_c/KR/KR_OUT/VENDITA.OUT"));
}

TEST_F(ReplyFileTest, TheRunsFilesAreClosedBeforeTheWorkCopiesGo) {
  workCopy();
  auto held = files.openFile("C:\\KR\\Temp\\VENDITA.TXT", platform::winpath::OpenMode::Read,
                             platform::winpath::ShareMode::Exclusive);
  // The work copy is held open exclusively and cannot be deleted until this callback lets go of
  // it, so publishing has to call it before it clears the work folder.
  replyFile.setCloseAllFiles([&] { held.reset(); });
  replyFile.CREAFILERISPOSTAOK();
  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");
  EXPECT_FALSE(machine.hostExists("drive_c/KR/Temp/VENDITA.TXT"));
}

// A publishing that gave up leaves its reply behind; the next run must not
// answer behind it.
TEST_F(ReplyFileTest, LeftoverReplyIsRemovedAtTheStartOfTheNextRun) {
  files.failPath("C:\\KR\\KR_OUT", 5);
  replyFile.SCRITTURAHEADERFILERISPOSTA_KO("?");
  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");
  files.clearFaults();
  ASSERT_TRUE(machine.hostExists("drive_c/KR/Temp/risp.txt"));

  // Without this the OK header would be appended to the failure header left by the first run, and
  // the answer would hold both instead of the three lines expected below.
  EXPECT_TRUE(replyFile.removeLeftoverReply());
  replyFile.CREAFILERISPOSTAOK();
  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");
  EXPECT_EQ("Numero Scontrino : -\r\n" + kStatus41 + "\r\nESITO : OK.\r\n", published());
}

TEST_F(ReplyFileTest, LeftoverReplyThatCannotBeRemovedIsReported) {
  EXPECT_TRUE(replyFile.removeLeftoverReply());  // none there: nothing to do
  EXPECT_EQ(Lines{}, trace.lines);

  replyFile.CREAFILERISPOSTAOK();
  files.failPath(replyFile.FileRisposta(), 32);
  trace.lines.clear();
  // The caller learns of the failure from the false result; the trace gives the reason, 70 for a
  // file in use.
  EXPECT_FALSE(replyFile.removeLeftoverReply());
  EXPECT_EQ(Lines{"-F| -----> Errore in routine removeLeftoverReply :  70"}, trace.lines);
}

}  // namespace
}  // namespace kevarun
