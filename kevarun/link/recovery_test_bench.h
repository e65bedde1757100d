#pragma once
// Test bench for the reconnect timers and the automatic recovery against the
// register simulator: the set-up bench (real driver control, real connection
// set-up, ecrsim in-process, virtual time) with
// - a status request that decodes its reply as the command-file processing
//   does (fiscal state, printer status, the start of the recovery);
// - the console's connect and disconnect menus and its fiscal buttons, each
//   sending what the console sends and judging the result as it does;
// - the reconnect timers and the recovery bound to the main window's timers.
//
// Verbs: connected() makes a connected link to an idle register;
// statusCheck() asks for the status and shows it as a status check (which
// starts the recovery when the settings say so); runUntilIdle() lets virtual
// time pass until the recovery has stopped; sentCodes() lists what the
// register received beside the status requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/link/reconnect_timers.h"
#include "kevarun/link/recovery.h"
#include "kevarun/link/setup_test_fixture.h"
#include "kevarun/link/status_decoding.h"

namespace kevarun::testing {

/// The status request and its displays, with the decoding of the link.
class DecodingStatusRequest : public CommandsPort {
 public:
  DecodingStatusRequest(LinkContext& c, Exchange& exchange, StatusState& status,
                        StatusDecoder& decoder)
      : c_(c), exchange_(exchange), s_(status), decoder_(decoder) {}

  void INVIO1033() override {
    calls.push_back("INVIO1033");
    if (request() && busy()) {
      c_.loop.sleep(1500);
      request();
    }
  }
  void VISUALIZZAZIONE1033(const std::string& mode) override {
    calls.push_back("VISUALIZZAZIONE1033 " + mode);
    if (!reply_ || busy()) return;
    const ParametriConfigurazione& p = c_.settings;
    show();
    if (s_.FlagErrore) c_.Main.TimerRecovery.setEnabled(p.Regola_07 == 1);
    if (s_.StatoFiscaleNumerico == 41) return;
    const bool start = s_.FlagAnomaliaVista != 1 && p.Regola_07 != 0 && mode != "2"
                           ? p.Regola_10 == 1
                           : p.Regola_07 == 1 && p.Regola_08 == 1 && s_.FlagAnomaliaVista == 1;
    if (start && !c_.Main.TimerRecovery.enabled()) c_.Main.TimerRecovery.setEnabled(true);
    s_.FlagErrore = true;
  }
  void INVIO1033RECOVERY(std::string& result) override {
    calls.push_back("INVIO1033RECOVERY");
    if (!request()) {
      s_.ContatoreRecoverySenzaRisposta += 1;
      return;
    }
    s_.ContatoreRecoverySenzaRisposta = 0;
    if (busy()) {
      c_.loop.sleep(1500);
      if (!request()) {
        s_.ContatoreRecoverySenzaRisposta += 1;
        return;
      }
    }
    result = reply_->result == "999" ? "999" : "";
  }
  void VISUALIZZAZIONE1033RECOVERY(const std::string&) override {
    calls.push_back("VISUALIZZAZIONE1033RECOVERY");
    if (!reply_ || busy()) return;
    s_.Campo3StatoNumerico = cint(val(reply_->substate));
    show();
    if (s_.StatoFiscaleNumerico != 41) s_.FlagErrore = true;
  }

  std::vector<std::string> calls;

 private:
  struct Reply {
    std::string result, fiscal, substate, printer;
  };
  bool request() {
    const TraceFlags& f = c_.trace.flags();
    const bool answered =
        exchange_.INVIAEATTENDI({.Trama = "$1033",
                                 .Codice = "1033",
                                 .Timeout = 10000,
                                 .trace = SendLine::with(f.FlagTraceLista, f.FlagTraceFile)});
    const auto& fields = c_.state.frame.CampiRisposta;
    if (answered) {
      reply_ = Reply{fields[1], fields[2], fields[3], fields[4]};
    } else {
      reply_.reset();
    }
    return answered;
  }
  bool busy() const { return reply_ && val(reply_->result) == 996; }
  void show() {
    s_.StatoFiscale = reply_->fiscal;
    s_.StatoFiscaleNumerico = cint(val(reply_->fiscal));
    c_.Main.Label2.setCaption("FIS " + reply_->fiscal);
    decoder_.ESTRAIINFOSTATUSGESTIONALE(reply_->printer);
  }

  LinkContext& c_;
  Exchange& exchange_;
  StatusState& s_;
  StatusDecoder& decoder_;
  std::optional<Reply> reply_;
};

/// The console's menus and fiscal buttons: the frames each sends, its
/// resend after "996", its follow-up frames and its `FlagOperazioneKO`, as
/// the console does them; `calls` notes which ran. A button judges a wait
/// without reply as a failure.
class FakeConsoleOperations : public ConsoleOperationsPort {
 public:
  struct Links {
    LinkContext& c;
    Exchange& exchange;
    StatusState& status;
    const PollState& documents;
    RecoveryState& recovery;
    std::function<void()> ATTIVACONNESSIONE;
    std::function<void()> closeChannel;
  };
  explicit FakeConsoleOperations(Links links) : l_(std::move(links)) {}

  void M2_Click() override {
    calls.push_back("M2");
    MainWindow& m = l_.c.Main;
    m.M2.setEnabled(false);
    m.M1.setEnabled(false);
    l_.c.trace.flags().FlagTraceLista = false;
    l_.ATTIVACONNESSIONE();
    if (l_.c.state.StatoECR.Collegamento) {
      l_.c.state.FlagBloccoPolling = false;
      m.RicercaFileInFolder.setEnabled(true);
    }
  }
  void M3_Click() override {
    calls.push_back("M3");
    MainWindow& m = l_.c.Main;
    for (platform::forms::TimerControl* t :
         {&m.Pausa, &m.PausaCmd, &m.LanciaGetStatusGest, &m.RiprendiPolling, &m.Timer1085,
          &m.Retry_USB, &m.TimerDiSupervisione, &m.TimerRecovery, &m.RicercaFileInFolder}) {
      t->setEnabled(false);
    }
    l_.c.loop.sleep(800);
    l_.closeChannel();
    l_.c.state.StatoECR.Collegamento = false;
    l_.recovery.ContatoreSupervisione = 0;
    l_.status.FlagAnomaliaVista = 0;
    l_.status.Risposta997 = false;
    l_.c.state.FlagBloccoPolling = false;
    l_.status.StatoFiscaleNumerico = 41;
    m.M2.setEnabled(true);
    m.M1.setEnabled(true);
  }
  void M4_Click() override { calls.push_back("M4"); }

  void Command3_Click() override {
    calls.push_back("Command3");
    StatusState& s = l_.status;
    const int r = withResend(s.StatoRipresaCarta == 1 ? "$1399" : "$1099",
                             l_.c.settings.Regola_07 == 1 ? 15000 : 50000,
                             [&] { return s.StatoRipresaCarta == 1 ? "$1399" : "$1099"; });
    if (r == 0 || r == 7 || r == 5 || r == 2) {
      s.StatoRipresaCarta = 0;
      s.Risposta997 = false;
    } else {
      s.StatoRipresaCarta = 1;
    }
  }
  void Command4_Click() override {
    calls.push_back("Command4");
    ko_ = false;
    const bool doc10xx = l_.documents.FlagDocumento10xx;
    const auto frame = [&] { return doc10xx ? "$1027!2" : "$1324"; };
    const int r = withResend(frame(), std::nullopt, frame);
    if (r == 0 || r == 7) {
      if (!doc10xx) {
        if (l_.recovery.TipoDocumentoAperto == 7 || FlagDocumento1352) {
          send("$1353!1", std::nullopt);
          FlagDocumento1352 = false;
        } else {
          send("$1323", std::nullopt);
        }
      }
      return;
    }
    ko_ = true;
  }
  void Command5_Click() override {
    calls.push_back("Command5");
    ko_ = false;
    if (l_.documents.FlagDocumento10xx) return;
    const auto frame = [&] { return l_.documents.FlagFatturaOrdinaria ? "$1353!1" : "$1323"; };
    const int r = withResend(frame(), std::nullopt, frame);
    if (r != 0 && r != 7) ko_ = true;
  }
  void Command6_Click() override {
    calls.push_back("Command6");
    const auto frame = [&] { return l_.documents.FlagDocumento10xx ? "$1081" : "$1334"; };
    int r = send(frame(), 50000);
    l_.c.Main.RichiestaNome.setInterval(5000);
    if (r == 996) {
      l_.c.loop.sleep(2000);
      r = send(frame(), std::nullopt);
    }
  }
  void Command7_Click() override { calls.push_back("Command7"); }
  void Command8_Click() override { closing("Command8", "$1338"); }
  void Command9_Click() override { closing("Command9", "$1321"); }
  void Command10_Click() override {
    calls.push_back("Command10");
    ko_ = false;
    const bool doc10xx = l_.documents.FlagDocumento10xx;
    const std::string first = !doc10xx                              ? "$1349"
                              : l_.status.Campo3StatoNumerico == 23 ? "$1030!1!1   "
                                                                    : "$1027!2";
    const int r = withResend(first, std::nullopt, [&] { return doc10xx ? "$1027!2" : "$1349"; });
    if (r != 0 && r != 7) ko_ = r == 997 || r == 998;
  }
  bool FlagOperazioneKO() const override { return ko_; }

  std::vector<std::string> calls;
  /// `FlagDocumento1352` of the command runner.
  bool FlagDocumento1352 = false;

 private:
  /// One exchange; its result, -1 when no reply came.
  int send(const std::string& frame, std::optional<int> timeout) {
    const TraceFlags& f = l_.c.trace.flags();
    const std::string code = frame.substr(1, frame[0] == '#' ? 3 : 4);
    const bool answered =
        l_.exchange.INVIAEATTENDI({.Trama = frame,
                                   .Codice = code,
                                   .Timeout = timeout,
                                   .trace = SendLine::with(f.FlagTraceLista, f.FlagTraceFile)});
    return answered ? cint(val(l_.c.state.frame.CampiRisposta[1])) : -1;
  }
  template <class Again>
  int withResend(const std::string& frame, std::optional<int> timeout, Again again) {
    int r = send(frame, timeout);
    if (r != 996) return r;
    l_.c.loop.sleep(2000);
    return send(again(), std::nullopt);
  }
  void closing(const char* name, const char* frame) {
    calls.push_back(name);
    ko_ = false;
    if (l_.documents.FlagDocumento10xx) return;
    const int r = withResend(frame, std::nullopt, [&] { return frame; });
    if (r != 0 && r != 7) ko_ = r == 997 || r == 998;
  }

  Links l_;
  bool ko_ = false;
};

class RecoveryBench : public SetupBench {
 public:
  RecoveryBench() {
    console.onDisconnect = [this] { operations.M3_Click(); };
    main.List6.setVisible(false);
  }

  /// The status check of the command-file processing: request and display.
  void statusCheck() {
    statusRequest.INVIO1033();
    statusRequest.VISUALIZZAZIONE1033("1");
  }
  int count(const std::string& code) const {
    const std::vector<std::string> all = reg.receivedCodes();
    return static_cast<int>(std::count(all.begin(), all.end(), code));
  }
  /// Start times of the set-ups run by the reconnect retries.
  std::vector<std::int64_t> attempts;

  StatusDecoder decoder{context, exchange, status, [](const std::string&) { return false; }};
  DecodingStatusRequest statusRequest{context, exchange, status, decoder};
  RecoveryState recoveryState;
  FakeConsoleOperations operations{{context, exchange, status, polls, recoveryState,
                                    [this] { setup.ATTIVACONNESSIONE(); },
                                    [this] { zen.ChannelOpen(false); }}};
  ReconnectTimers timers{context, exchange, connection, status, statusRequest, operations, [this] {
                           attempts.push_back(now());
                           setup.ATTIVACONNESSIONE();
                         }};
  Recovery recovery{context, exchange,   recoveryState, status,
                    polls,   connection, statusRequest, operations};
};

}  // namespace kevarun::testing
