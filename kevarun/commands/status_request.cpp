/*
 * Asks the register for its status and shows the outcome in the main window. Each request keeps a
 * copy of reply fields 1 to 4, or empties it on silence, and the displays work from that copy, so
 * a request must come before its display. The plain pair also drives the status lines, the
 * unavailable marker and the recovery timer; the recovery pair counts unanswered requests instead.
 * Errors are trapped in each public call, so a call can stop part way with its earlier changes
 * left in place.
 */
#include "kevarun/commands/status_request.h"
#include "kevarun/driver/channel_config.h"

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "platform/forms/colors.h"

namespace kevarun {

namespace {

// Limit for the "#100" exchange that follows an unanswered status on the LAN channel.
constexpr int kLanPollTimeoutMs = 7000;

}  // namespace

StatusRequest::StatusRequest(LinkContext& context, Exchange& exchange, StatusState& status,
                             StatusDecoder& decoder, LinkServices& services)
    : c_(context), exchange_(exchange), s_(status), decoder_(decoder), services_(services) {}

// The loop goes on running during the wait, which is why M61 is switched off. It is switched on
// afterwards whatever it was before, so the recovery passes false to leave it alone.
bool StatusRequest::request(bool menuOff) {
  MainWindow& m = c_.Main;
  const TraceFlags& f = c_.trace.flags();
  if (menuOff) m.M61.setEnabled(false);
  const bool answered =
      exchange_.INVIAEATTENDI({.Trama = "$1033",
                               .Codice = "1033",
                               .Timeout = kReplyTimeoutMs,
                               .trace = SendLine::with(f.FlagTraceLista, f.FlagTraceFile)});
  if (menuOff) m.M61.setEnabled(true);
  if (answered) {
    const auto& fields = c_.state.frame.CampiRisposta;
    // Copied because the next frame to arrive overwrites the shared fields.
    reply_ = Reply{fields[1], fields[2], fields[3], fields[4]};
  } else {
    reply_.reset();
  }
  return answered;
}

bool StatusRequest::busy() const {
  // Compared as a number; without a reply the answer is false, so silence never counts as busy.
  return reply_ && val(reply_->result) == 996;
}

void StatusRequest::INVIO1033() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::routine("INVIO1033"), [&] {
    MainWindow& m = c_.Main;
    auto noReply = [&] {
      // A reply that comes later must not pass for the next command's.
      c_.state.CodiceComandoInAttesa.clear();
      m.Label8(0).setCaption(c_.messages.msg(25));
      m.Label8(1).setCaption(c_.messages.msg(26));
      s_.FlagStatoSenzaRisposta = true;
      m.setWindowState(platform::forms::WindowState::Normal);
    };
    if (!request(true)) {
      noReply();
      return;
    }
    m.Label8(0).setCaption(kStatusDashes);
    m.Label8(1).setCaption(kStatusDashes);
    s_.FlagStatoSenzaRisposta = false;
    // One repeat at most: a second busy reply is kept for the display to show. If the repeat is
    // silent, `noReply` replaces the dashes and the flag set just above.
    if (busy()) {
      c_.loop.sleep(kStatusBusyPauseMs);
      // A busy register that then falls silent has not answered.
      if (!request(true)) noReply();
    }
  });
}

void StatusRequest::INVIO1033RECOVERY(std::string& result) {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::routine("INVIO1033RECOVERY"), [&] {
    if (!request(false)) {
      // `result` is not touched on silence, so the caller keeps its earlier value.
      s_.ContatoreRecoverySenzaRisposta += 1;
      return;
    }
    // Reset before the repeat, because a busy reply is a reply. From a count of 2, busy and then
    // silent gives 1, not 3.
    s_.ContatoreRecoverySenzaRisposta = 0;
    if (busy()) {
      c_.loop.sleep(kStatusBusyPauseMs);
      if (!request(false)) {
        s_.ContatoreRecoverySenzaRisposta += 1;
        return;
      }
    }
    result = reply_->result == "999" ? "999" : "";
  });
}

void StatusRequest::VISUALIZZAZIONE1033(const std::string& mode) {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::routine("VISUALIZZAZIONE1033"), [&] {
    MainWindow& m = c_.Main;
    const ParametriConfigurazione& p = c_.settings;
    // Tested first, so the fiscal state of a busy reply reaches neither Label2 nor `StatoFiscale`.
    if (busy()) {
      showBusy();
      services_.GESTIONEFILESTATUS(1);
      return;
    }
    m.List1.setVisible(true);
    m.List6.setVisible(false);
    if (!reply_) {
      c_.trace.fileLine(c_.messages.msg(272));
      // The outcome of this poll is not used, and it can't change `reply_`.
      if (p.ComPort == driver::kLanChannel) {
        const TraceFlags& f = c_.trace.flags();
        exchange_.INVIAEATTENDI({.Trama = "#100",
                                 .Codice = "100",
                                 .Timeout = kLanPollTimeoutMs,
                                 .trace = SendLine::with(f.FlagTraceLista, f.FlagTraceFile)});
      }
      return;
    }
    const bool notMonitor = showFiscalState(false);
    // Must run before `FlagErrore` is read below, since the printer status decides that flag.
    decoder_.ESTRAIINFOSTATUSGESTIONALE(reply_->printerStatus);

    if (mode == "1" || mode == "2") {
      if (s_.FlagErrore) {
        // Sets the timer both ways: with `Regola_07` other than 1 an anomaly stops a recovery that
        // is running.
        setTimerRecovery(p.Regola_07 == 1);
        services_.GESTIONEFILESTATUS(1);
        if (p.PrimoPiano == 1) raiseWindow();
      } else {
        services_.GESTIONEFILESTATUS(0);
      }
    }
    if (!notMonitor) return;

    // A document left open: the automatic recovery may close it. After a
    // command file ("2") only an anomaly already seen starts it.
    bool start;
    // With no anomaly seen, mode "1" and `Regola_07` 1, `Regola_10` alone decides. Mode "2" goes
    // to the other branch, which wants `Regola_07`, `Regola_08` and `FlagAnomaliaVista` all at 1.
    if (s_.FlagAnomaliaVista != 1 && p.Regola_07 != 0 && mode != "2") {
      start = p.Regola_10 == 1;
    } else {
      start = p.Regola_07 == 1 && p.Regola_08 == 1 && s_.FlagAnomaliaVista == 1;
    }
    if (start) {
      // Switched on only when off: a running recovery keeps its period.
      if (!m.TimerRecovery.enabled()) setTimerRecovery(true);
      for (int i = 0; i <= 1; ++i) m.Label8(i).setForeColor(palette::kLightRed);
      m.Label8(0).setCaption(c_.messages.msg(20));
      m.Label8(1).setCaption(c_.messages.msg(27));
    }
    // An open document counts as an error in every mode, even with the printer in order. In modes
    // "1" and "2" the marker may have been deleted above and is created again here.
    s_.FlagErrore = true;
    services_.GESTIONEFILESTATUS(1);
  });
}

void StatusRequest::VISUALIZZAZIONE1033RECOVERY(const std::string& mode) {
  trapErrorsWith(
      [&] {
        MainWindow& m = c_.Main;
        if (busy()) {
          showBusy();
          return;
        }
        m.List1.setVisible(true);
        m.List6.setVisible(false);
        if (!reply_) return;
        const bool notMonitor = showFiscalState(true);
        decoder_.ESTRAIINFOSTATUSGESTIONALE(reply_->printerStatus);
        if (mode == "1" && s_.FlagErrore && c_.settings.PrimoPiano == 1) raiseWindow();
        // Set after the window is raised, so an open document alone neither raises it nor beeps.
        if (notMonitor) s_.FlagErrore = true;
      },
      [&](const VbError& e) {
        c_.trace.fileLine(errorTailRoutine("VISUALIZZAZIONE1033RECOVERY", e.number()));
        c_.trace.fileLine("        Input = " + mode);
      });
}

// List6 takes the place of List1 until a later display swaps them back. Clearing it first keeps
// repeated busy replies to one line; with `PrimoPiano` other than 1 it is shown empty.
void StatusRequest::showBusy() {
  MainWindow& m = c_.Main;
  m.List6.clear();
  m.List1.setVisible(false);
  m.Command1.setVisible(false);
  m.List6.setVisible(true);
  if (c_.settings.PrimoPiano == 1) {
    m.setWindowState(platform::forms::WindowState::Normal);
    m.setFocus();
    m.List6.addItem(trim(c_.messages.msg(203)));
    c_.console.TRIPLOBEEP();
  }
}

bool StatusRequest::showFiscalState(bool withField3) {
  MainWindow& m = c_.Main;
  const std::string& fiscal = reply_->fiscalState;
  m.Label2.setCaption("FIS " + fiscal + " (" + DESCRIZIONESTATOFISCALE(fiscal) + ")");
  s_.StatoFiscale = fiscal;
  // `cint` raises an error for a number out of range, such as 99999. The label and the text state
  // have changed by then, the numeric state has not.
  s_.StatoFiscaleNumerico = cint(val(fiscal));
  if (withField3) s_.Campo3StatoNumerico = cint(val(reply_->field3));

  // In Monitor state no document is open: only the paper reset applies.
  const bool monitor = s_.StatoFiscaleNumerico == kFiscalMonitor;
  m.Label2.setForeColor(monitor ? platform::forms::kBlack : palette::kLightRed);
  m.M62.setEnabled(true);
  for (MainWindow::MenuItem* menu :
       {&m.M63, &m.M64, &m.M65, &m.M66, &m.M70, &m.M71, &m.M72, &m.M73, &m.M74}) {
    menu->setEnabled(!monitor);
  }
  return !monitor;
}

void StatusRequest::raiseWindow() {
  c_.Main.setWindowState(platform::forms::WindowState::Normal);
  c_.Main.setFocus();
  c_.console.TRIPLOBEEP();
}

void StatusRequest::setTimerRecovery(bool enabled) {
  // Lamp and timer are switched together here so that they can't disagree.
  c_.console.timerLampChanged(MainWindow::kLampTimerRecovery, enabled);
  c_.Main.TimerRecovery.setEnabled(enabled);
}

}  // namespace kevarun
