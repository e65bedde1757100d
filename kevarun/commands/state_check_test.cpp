/*
 * Tests the state check at two levels: over a scripted port that decides each status reply, and
 * over the real StatusRequest with a fake register. The bench they share holds a temporary
 * machine, the run and status states and a real reply file, so a refusal is judged by the KO
 * header read back from disk. The scripted tests cover the outcome codes, the order of the port
 * calls and the two file scans. The others cover what depends on the exchange, such as the ten
 * second limit and the count of busy repeats.
 */
#include "kevarun/commands/state_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kevarun/basic/test_data_test_util.h"
#include "kevarun/commands/status_request.h"
#include "kevarun/link/link_test_fixture.h"
#include "kevarun/link/status_test_util.h"
#include "platform/text/lines.h"
#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun {
namespace {

using Lines = std::vector<std::string>;
using Fields = std::vector<std::string>;

/// A printer status without any anomaly.
constexpr const char* kPrinterOk = "000000003000";

/// The fields of a status reply, from index 0.
Fields statusReply(const char* result, const char* fiscal) {
  // Only result and fiscal state vary; the rest is fixed so that it can't cause a refusal. ("0",
  // "42") gives 1033, 0, 42, 0 and the printer status above.
  return {"1033", result, fiscal, "0", kPrinterOk};
}

/// The work folder, the reply file and the states a check reads.
class StateCheckBench : public testing::LinkBench {
 protected:
  // The two extensions and folders belong together: C:\KR\Temp\VENDITA.TXT is answered in KR_OUT
  // as VENDITA.OUT, which the worked examples read back.
  StateCheckBench() {
    machine.mkdir("drive_c/KR/Temp");
    machine.mkdir("drive_c/KR/KR_OUT");
    settings.EstensioneIN = "TXT";
    settings.EstensioneOUT = "OUT";
    polls.RigaNumeroScontrino = kUnknownReceiptLine;
    state.PosizioneChiave = "COM";
    testing::printerReady(status);
  }

  std::string reply() const { return machine.hostRead("drive_c/KR/Temp/risp.txt"); }
  bool replyWritten() const { return machine.hostExists("drive_c/KR/Temp/risp.txt"); }
  /// The fiscal state the KO header reports, read back from the reply.
  std::string headerFiscalState() const {
    // Returns the text between the lead and "  CHIAVE=" on the second line, but only once the
    // third line proves that this is a KO header. A missing file or another kind of reply gives
    // the marker text, which matches no expected state.
    const Lines lines = platform::text::splitLines(reply());
    if (lines.size() < 3 || lines[2] != "ESITO : KO.") return "(no KO header)";
    const std::string& s = lines[1];
    const std::string lead = "STATO : FIS= ";
    return s.substr(lead.size(), s.find("  CHIAVE=") - lead.size());
  }
  void commandFile(const std::string& text) { machine.put("drive_c/KR/Temp/VENDITA.TXT", text); }
  int sent(const std::string& frame) const {
    return static_cast<int>(std::count(driver.sent.begin(), driver.sent.end(), frame));
  }

  platform::winpath::TempMachine machine;
  // Wraps the machine's file system so that a test can make one path fail. It must stand after
  // `machine` and before `replyFile`, because members are built in the order of declaration.
  platform::winpath::FaultyFileSystem files{machine.fs()};
  CommandsState run;
  StatusState status;
  PollState polls;
  ReplyFile replyFile{context, run, status, polls, files, "C:\\KR", *instanceNames("1")};
};

// ---- The check over a scripted status request ----

/// The status request as a script: each INVIO1033 takes the next reply, or
/// gets none; the display takes the fiscal state as the real one does.
class ScriptedStatus : public CommandsPort {
 public:
  ScriptedStatus(LinkState& link, StatusState& status) : link_(link), status_(status) {}

  // An empty queue and a queued entry without value both mean silence. Silence leaves the frame's
  // fields as they were, so a check that reads them anyway would see old data.
  void INVIO1033() override {
    calls.push_back("INVIO1033");
    answered_ = !replies.empty() && replies.front().has_value();
    if (answered_) {
      const Fields& f = *replies.front();
      for (std::size_t i = 0; i < f.size(); ++i) link_.frame.CampiRisposta[i] = f[i];
      status_.FlagStatoSenzaRisposta = false;
    } else if (reportsNoReply) {
      status_.FlagStatoSenzaRisposta = true;
    }
    // Dropped last: the fields above are read through a reference into this front entry.
    if (!replies.empty()) replies.pop_front();
  }
  void VISUALIZZAZIONE1033(const std::string& mode) override {
    // Recorded before the test for a reply, so the expected call lists include a display that
    // follows silence.
    calls.push_back("VISUALIZZAZIONE1033 " + mode);
    if (!answered_) return;
    status_.StatoFiscale = link_.frame.CampiRisposta[2];
    status_.FlagErrore = anomaly;
  }
  // The recovery's pair is no part of the state check; a call marks the test as failed but lets it
  // run on.
  void INVIO1033RECOVERY(std::string&) override { ADD_FAILURE() << "not the check's"; }
  void VISUALIZZAZIONE1033RECOVERY(const std::string&) override {
    ADD_FAILURE() << "not the check's";
  }

  std::deque<std::optional<Fields>> replies;
  /// The display finds a printer anomaly.
  bool anomaly = false;
  /// An unanswered request sets `FlagStatoSenzaRisposta`.
  bool reportsNoReply = true;
  Lines calls;

 private:
  LinkState& link_;
  StatusState& status_;
  bool answered_ = false;
};

class StateCheckTest : public StateCheckBench {
 protected:
  ScriptedStatus port{state, status};
  StateCheck check{context, run, status, port, replyFile, files};
};

// The rows share one check and one port, so the loop sets every input again; a flag left by one
// row would decide the next.
TEST_F(StateCheckTest, Outcomes) {
  struct Case {
    const char* name;
    std::deque<std::optional<Fields>> replies;
    int code;
    const char* header;  // the KO header's fiscal state; nullptr: no header
    bool FlagNessunaRisposta = false;
    bool Risposta999 = false;
    bool anomaly = false;
    bool FlagErroreCmd = false;
    bool ComandoEseguito = true;
  };
  // "status refused" carries fiscal state 41, which would pass, so its code 2 can come only from
  // the result 999. "041 is 41" passes because the state is compared as a number, not as text. The
  // two busy rows show that the second reply alone decides: 41 gives 0, silence gives 5.
  const Case cases[] = {
      {.name = "last command unanswered",
       .replies = {},
       .code = 5,
       .header = "?",
       .FlagNessunaRisposta = true},
      {.name = "a 999 was seen", .replies = {}, .code = 1, .header = "?", .Risposta999 = true},
      {.name = "status unanswered", .replies = {std::nullopt}, .code = 5, .header = "?"},
      {.name = "status refused", .replies = {statusReply("999", "41")}, .code = 2, .header = "?"},
      {.name = "open receipt", .replies = {statusReply("0", "42")}, .code = 3, .header = "42"},
      {.name = "printer anomaly",
       .replies = {statusReply("0", "41")},
       .code = 3,
       .header = "41",
       .anomaly = true},
      {.name = "command error",
       .replies = {statusReply("0", "41")},
       .code = 3,
       .header = "41",
       .FlagErroreCmd = true},
      {.name = "after a failed line",
       .replies = {statusReply("0", "41")},
       .code = 4,
       .header = "41",
       .ComandoEseguito = false},
      {.name = "ready", .replies = {statusReply("0", "41")}, .code = 0, .header = nullptr},
      {.name = "041 is 41", .replies = {statusReply("0", "041")}, .code = 0, .header = nullptr},
      {.name = "busy, then ready",
       .replies = {statusReply("996", ""), statusReply("0", "41")},
       .code = 0,
       .header = nullptr},
      {.name = "busy, then silent",
       .replies = {statusReply("996", ""), std::nullopt},
       .code = 5,
       .header = "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A KO header left by the row before would make a ready row look refused.
    replyFile.removeLeftoverReply();
    port.calls.clear();
    port.replies = c.replies;
    port.anomaly = c.anomaly;
    // Each scripted entry must be used by exactly one request. The rows decided by a flag have
    // none, so they also prove that the register is not asked.
    const std::size_t requests = c.replies.size();
    run.FlagNessunaRisposta = c.FlagNessunaRisposta;
    run.FlagErroreCmd = c.FlagErroreCmd;
    run.ComandoEseguito = c.ComandoEseguito;
    state.Risposta999 = c.Risposta999;

    EXPECT_EQ(c.code, check.VERIFICHESTATOECR());

    if (c.header) {
      EXPECT_EQ(c.header, headerFiscalState());
      EXPECT_EQ("1", run.EsitoTCP);
    } else {
      EXPECT_FALSE(replyWritten());
    }
    // The display follows the last request once, not each request: "busy, then ready" expects two
    // INVIO1033 and then one display.
    Lines calls(requests, "INVIO1033");
    if (requests > 0) calls.push_back("VISUALIZZAZIONE1033 1");
    EXPECT_EQ(calls, port.calls);
    // Both flags must be used up by the check, or the next check would start from the outcome of
    // this one.
    EXPECT_FALSE(state.Risposta999);
    EXPECT_FALSE(status.FlagStatoSenzaRisposta);
  }
}

TEST_F(StateCheckTest, BusyStatusIsAskedAgainAfterABlockingPause) {
  port.replies = {statusReply("996", ""), statusReply("0", "41")};
  const auto start = now();
  EXPECT_EQ(0, check.VERIFICHESTATOECR());
  // The scripted port takes no time, so the whole difference is the pause.
  EXPECT_EQ(1500, now() - start);
  EXPECT_EQ(Lines{"-F|Intercettato 996 in VerificheStatoECR."}, trace.lines);
}

TEST_F(StateCheckTest, NotReadyBringsTheLastTraceLineIntoView) {
  for (const char* line : {"a", "b", "c"}) main.List1.addItem(line);
  port.replies = {statusReply("0", "42")};
  EXPECT_EQ(3, check.VERIFICHESTATOECR());
  // Three lines have the indexes 0 to 2, so 2 is the last.
  EXPECT_EQ(2, main.List1.listIndex());
}

// A status request that reports no reply leaves the fields of an earlier
// frame in place; they must not pass for the register's state.
TEST_F(StateCheckTest, AnEarlierFrameIsNeverTakenForTheStatusReply) {
  state.frame.CampiRisposta[0] = "1080";
  state.frame.CampiRisposta[1] = "0";
  state.frame.CampiRisposta[2] = "41";
  status.FlagStatoSenzaRisposta = false;
  // With the flag left False as well, a check that trusted the flag and fields 1 and 2 would find
  // result 0 and state 41 and answer 0.
  port.reportsNoReply = false;
  port.replies = {std::nullopt};
  EXPECT_EQ(5, check.VERIFICHESTATOECR());
  EXPECT_EQ("?", headerFiscalState());
}

TEST_F(StateCheckTest, AFailureOfTheCheckRefusesTheFile) {
  // The script copies the state as text, so the overflow arises in the check's own conversion. The
  // 6 in the trace is the number of the run-time error; that `kCheckFailed` is also 6 has nothing
  // to do with it.
  port.replies = {statusReply("0", "1E400")};  // no number fits
  EXPECT_EQ(kCheckFailed, check.VERIFICHESTATOECR());
  EXPECT_EQ(Lines{"-F| -----> Errore in routine VERIFICHESTATOECR :  6"},
            Lines(trace.lines.begin(), trace.lines.begin() + 1));
  EXPECT_EQ("?", headerFiscalState());
}

// ---- Worked examples through the check, published byte for byte ----

TEST_F(StateCheckTest, SecondLineWithoutReplyIsAnsweredKO) {
  commandFile("1080;1\r\n1081;1\r\n");
  run.NumeroLinea = 2;
  // Outcomes are indexed by line number from 1: the first line succeeded, the second got no reply.
  run.EsitiLinee[1] = "0";
  run.EsitiLinee[2] = "-1";
  run.ComandoEseguito = false;
  run.FlagNessunaRisposta = true;

  check.VERIFICHESTATOECR();  // the failure path ignores the code
  // The check has already put the KO header into the reply. The copy comes last because it
  // publishes the reply as it then stands.
  replyFile.AGGIUNGIERRORELINEA("", "");
  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");

  EXPECT_EQ(testing::testData(__FILE__, "reply_ko_line_without_reply.golden"),
            machine.hostRead("drive_c/KR/KR_OUT/VENDITA.OUT"));
  // The flag for the missing reply decides before any request, so the port is never called.
  EXPECT_EQ(Lines{}, port.calls);
}

TEST_F(StateCheckTest, OpenReceiptRefusesTheFile) {
  commandFile("1080;1\r\n");
  port.replies = {statusReply("0", "42")};

  ASSERT_EQ(3, check.VERIFICHESTATOECR());
  // The run's refusal: the check's KO header gives way to the answer.
  ASSERT_TRUE(replyFile.removeLeftoverReply());
  replyFile.CREAFILERISPOSTANONPROCESSATO("", "");
  replyFile.COPIAESITOPROCESSO("C:\\KR\\Temp\\VENDITA.TXT");

  EXPECT_EQ(testing::testData(__FILE__, "reply_refused_open_receipt.golden"),
            machine.hostRead("drive_c/KR/KR_OUT/VENDITA.OUT"));
}

// ---- The scans ----

TEST_F(StateCheckTest, Scans) {
  struct Case {
    const char* file;
    const char* key;
    bool bypass;
    bool rotation;
    bool FlagRotazioneChiave;
    bool pausaLunga;
  };
  // A CR, an LF or both end a line, so the second row holds three commands. Text such as TRACE_ON
  // has leading number 0 and is skipped, but a file of nothing else is no bypass. The number must
  // match whole: 1333.5 is not 1333. Parameters are rounded instead, so 512;1.6 counts as 512;2.
  const Case cases[] = {
      {"1333\r\n// chiusura\r\n\r\n 1334;1 \r\nTRACE_ON\r\n", "COM", true, false, false, false},
      {"1070\r1080;1\n1081\r\n", "COM", true, false, false, false},
      {"1333\r\n1323\r\n", "COM", false, false, false, false},
      {"TRACE_ON\r\n// nothing\r\n", "COM", false, false, false, false},
      {"", "COM", false, false, false, false},
      {"1333.5\r\n", "COM", false, false, false, false},
      {"512;2\r\n", "COM", false, true, true, false},
      {"512;2\r\n", "?", false, true, false, false},
      {"512\r\n", "COM", false, true, false, false},
      {"512;1.6\r\n", "COM", false, true, true, false},
      {"512;2\r\n1322;1\r\n", "COM", false, true, true, true},
      {"1322;1\r\n512;2\r\n1322;0\r\n", "COM", false, true, true, false},
      {"512;2\r\n1080;1\r\n", "COM", false, false, true, false},
      {"1322;1\r\n", "COM", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    commandFile(c.file);
    // The key position changes only the flag: 512;2 with key "?" is still a rotation file, but
    // `FlagRotazioneChiave` stays False.
    state.PosizioneChiave = c.key;
    state.FlagRotazioneChiave = false;
    run.FlagPausaLunga = false;
    EXPECT_EQ(c.bypass, check.COMANDICONBYPASSSTATO("C:\\KR\\Temp\\VENDITA.TXT"));
    EXPECT_EQ(c.rotation, check.RICERCACMDROTAZIONECHIAVE("C:\\KR\\Temp\\VENDITA.TXT"));
    // The flags are checked apart from the result because a scan can answer False and still have
    // set them, as for 512;2 followed by 1080;1.
    EXPECT_EQ(c.FlagRotazioneChiave, state.FlagRotazioneChiave);
    EXPECT_EQ(c.pausaLunga, run.FlagPausaLunga);
  }
  EXPECT_EQ(Lines{}, trace.lines);
}

TEST_F(StateCheckTest, FlagsAreKeptForFilesWithoutTheirCommands) {
  commandFile("1080;1\r\n");
  state.FlagRotazioneChiave = true;
  run.FlagPausaLunga = true;
  // The scan sets a flag only on meeting its command and does not reset it first, so earlier
  // values survive this file.
  EXPECT_FALSE(check.RICERCACMDROTAZIONECHIAVE("C:\\KR\\Temp\\VENDITA.TXT"));
  EXPECT_TRUE(state.FlagRotazioneChiave);
  EXPECT_TRUE(run.FlagPausaLunga);
}

TEST_F(StateCheckTest, UnreadableFileMeansTheCheckIsMade) {
  // False from either scan means no shortcut, so the register is asked. The missing file is traced
  // as 53, and the path made to fail with 32 as 70.
  EXPECT_FALSE(check.COMANDICONBYPASSSTATO("C:\\KR\\Temp\\MANCA.TXT"));
  commandFile("512;2\r\n");
  files.failPath("C:\\KR\\Temp\\VENDITA.TXT", 32);
  EXPECT_FALSE(check.RICERCACMDROTAZIONECHIAVE("C:\\KR\\Temp\\VENDITA.TXT"));
  EXPECT_EQ((Lines{"-F| -----> Errore in routine COMANDICONBYPASSSTATO :  53",
                   "-F| -----> Errore in routine RICERCACMDROTAZIONECHIAVE :  70"}),
            trace.lines);
}

// ---- The check over the real status request and a fake register ----

class RegisterStateCheckTest : public StateCheckBench {
 protected:
  // Encodes the fields into one frame and scripts it as the answer to "$1033". The script is not
  // used up: a repeated request gets the same answer again.
  void registerAnswers(const Fields& fields, int afterMs) {
    std::string frame;
    for (const std::string& f : fields) frame += CODIFICACAMPO(f);
    answer("$1033", frame, afterMs);
  }

  StatusDecoder decoder{context, exchange, status, [](const std::string&) { return false; }};
  // Declared after the decoder and before the check, since each is given the object above it.
  StatusRequest statusRequest{context, exchange, status, decoder, services};
  StateCheck check{context, run, status, statusRequest, replyFile, files};
};

TEST_F(RegisterStateCheckTest, ReadyRegister) {
  registerAnswers(statusReply("0", "41"), 200);
  EXPECT_EQ(0, check.VERIFICHESTATOECR());
  EXPECT_EQ(1, sent("$1033"));
  EXPECT_FALSE(replyWritten());
}

// Together with the next test this brackets the limit: a reply at 9999 ms counts, one at 10001 ms
// does not.
TEST_F(RegisterStateCheckTest, StatusTimeOutIsTenSeconds) {
  registerAnswers(statusReply("0", "41"), 9999);
  EXPECT_EQ(0, check.VERIFICHESTATOECR());
}

TEST_F(RegisterStateCheckTest, StatusReplyAfterTenSecondsIsNoReply) {
  registerAnswers(statusReply("0", "41"), 10001);
  const auto start = now();
  EXPECT_EQ(5, check.VERIFICHESTATOECR());
  // Exactly one time-out passes, so silence is not followed by a second request.
  EXPECT_EQ(10000, now() - start);
  EXPECT_EQ("?", headerFiscalState());
}

TEST_F(RegisterStateCheckTest, AnEarlierBusyReplyIsNotTakenForTheStatus) {
  // The failed command's reply was "996"; the register then falls silent.
  state.frame.CampiRisposta[0] = "1080";
  state.frame.CampiRisposta[1] = "996";
  EXPECT_EQ(5, check.VERIFICHESTATOECR());
  EXPECT_EQ(1, sent("$1033"));
  // The old 996 must start neither the pause nor a repeat, and both would show here or in the
  // count of sends.
  for (const std::string& line : trace.lines) EXPECT_EQ(std::string::npos, line.find("996"));
}

TEST_F(RegisterStateCheckTest, PersistentlyBusyRegisterIsAskedFourTimes) {
  registerAnswers(statusReply("996", ""), 100);
  EXPECT_EQ(3, check.VERIFICHESTATOECR());  // judged by the busy reply's own fields
  // The check asks twice and INVIO1033 repeats each request once when busy: 2 x 2 = 4. The code is
  // 3 because 996 is not 999 and the empty fiscal state is not 41.
  EXPECT_EQ(4, sent("$1033"));
}

}  // namespace
}  // namespace kevarun
