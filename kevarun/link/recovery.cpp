/*
 * Works a register out of an error or an interrupted print in short steps driven by TimerRecovery.
 * A step switches that timer off, refreshes the status, and then leaves through USCITADARECOVERY
 * or goes on to a resume or an action chosen from the fiscal state; endOfStep switches the timer
 * on again while the link is up. The choices rest on status_, so a console command is followed by
 * a refresh. TimerDiSupervisione, started once the printer is ready, stops a recovery that takes
 * too long.
 */
#include "kevarun/link/recovery.h"

#include <string>

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"

namespace kevarun {

namespace {

/// A print answered 997 takes longer to resume.
constexpr int kLongResumeTimeoutMs = 25000;

}  // namespace

// Texts are compared exactly, and one unlisted value means not ready. QUASI FINE passes for the
// receipt paper but "---" does not, while the DGFE, the journal paper and the cartridge may read
// "---".
bool printerReady(const StatusState& s) {
  const auto is = [](const std::string& text, std::initializer_list<const char*> values) {
    for (const char* v : values) {
      if (text == v) return true;
    }
    return false;
  };
  return s.StatoCoperchio == "CHIUSO" && is(s.StatoDGFE, {"CHIUSO", "---"}) &&
         is(s.StatoCartaScontrino, {"OK", "QUASI FINE"}) &&
         is(s.StatoCartaGiornale, {"OK", "QUASI FINE", "---"}) &&
         is(s.StatoCartuccia, {"OK", "---"});
}

Recovery::Recovery(LinkContext& context, Exchange& exchange, RecoveryState& state,
                   StatusState& status, const PollState& documents, ConnectionState& connection,
                   CommandsPort& commands, ConsoleOperationsPort& console)
    : c_(context),
      exchange_(exchange),
      r_(state),
      status_(status),
      documents_(documents),
      connection_(connection),
      commands_(commands),
      console_(console) {
  MainWindow& m = c_.Main;
  // A tick that falls due during a step waits, because the step holds the link.
  m.TimerRecovery.onTimer = exchange_.whenIdle(m.TimerRecovery, [this] { TimerRecovery_Timer(); });
  m.TimerDiSupervisione.onTimer =
      exchange_.whenIdle(m.TimerDiSupervisione, [this] { TimerDiSupervisione_Timer(); });
}

Recovery::~Recovery() {
  // The callbacks hold this object's address and the timers belong to the window, so a later tick
  // would call into a destroyed object.
  c_.Main.TimerRecovery.onTimer = nullptr;
  c_.Main.TimerDiSupervisione.onTimer = nullptr;
}

void Recovery::setTimer(platform::forms::TimerControl& timer, int lamp, bool enabled) {
  c_.console.timerLampChanged(lamp, enabled);
  timer.setEnabled(enabled);
}

void Recovery::banner(platform::forms::Color color, const std::string& line0,
                      const std::string& line1) {
  MainWindow& m = c_.Main;
  m.Label8(0).setForeColor(color);
  m.Label8(1).setForeColor(color);
  m.Label8(0).setCaption(line0);
  m.Label8(1).setCaption(line1);
}

void Recovery::TimerRecovery_Timer() {
  // A step is one sequence: nothing deferred runs between its exchanges.
  Exchange::Hold hold(exchange_);
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::timer("TIMERRECOVERY"), [&] { step(); });
}

void Recovery::refresh(std::string& result) {
  commands_.INVIO1033RECOVERY(result);
  commands_.VISUALIZZAZIONE1033RECOVERY("1");
}

void Recovery::refresh() {
  std::string unused;
  refresh(unused);
}

// True means that the reply to `code` arrived; only then do the fields read by result() belong to
// it. With `traced` False no send line is written.
bool Recovery::send(const std::string& frame, const std::string& code, int timeoutMs, bool traced) {
  const TraceFlags& f = c_.trace.flags();
  return exchange_.INVIAEATTENDI(
      {.Trama = frame,
       .Codice = code,
       .Timeout = timeoutMs,
       .trace = traced ? SendLine::with(f.FlagTraceLista, f.FlagTraceFile) : SendLine::none()});
}

double Recovery::result() const {
  return val(c_.state.frame.CampiRisposta[1]);
}

void Recovery::step() {
  MainWindow& m = c_.Main;
  const ElencoMessaggi& texts = c_.messages;
  connection_.FlagProntoTCP = false;
  // A drawer opening asked by a register key now would print in the middle
  // of the document being recovered.
  c_.state.FlagAperturaCassetto = false;
  // Off during the step, so that no further tick falls due meanwhile; the pause before the next
  // step counts from endOfStep, which switches it on again.
  setTimer(m.TimerRecovery, MainWindow::kLampTimerRecovery, false);
  c_.trace.trace(kSeparatorLine);
  c_.trace.trace(texts.msg(309) + "RECOVERY AUT.");
  banner(palette::kLightRed, texts.msg(20), texts.msg(21));

  // Cleared before the refresh, so that a 1 found below does not stem from an earlier one.
  status_.FlagBeep999 = 0;
  std::string statusResult;
  refresh(statusResult);
  // A count of 4 still lets the recovery go on, 5 ends it.
  if (status_.ContatoreRecoverySenzaRisposta > 4) {
    USCITADARECOVERY(kNessunaRisposta);
    return;
  }
  if (statusResult == "999" || status_.FlagBeep999 == 1) {
    USCITADARECOVERY(kRisposta999);
    return;
  }
  // A print waiting to be resumed keeps the recovery going even when no error is left.
  if (!status_.FlagErrore && status_.StatoRipresaCarta == 0) {
    USCITADARECOVERY(kNothingToDo);
    return;
  }
  if (c_.settings.Regola_05 == 1) blockPolling();

  if (printerReady(status_)) {
    banner(palette::kLightRed, texts.msg(20), texts.msg(187));
    // Switching it on while it runs keeps its period: the supervision
    // counts from the first step that found the printer ready.
    setTimer(m.TimerDiSupervisione, MainWindow::kLampTimerDiSupervisione, true);
    c_.trace.trace(texts.msg(342));
    if (send("#502", "502", kReplyTimeoutMs, true) && result() == 999) {
      USCITADARECOVERY(kRisposta999);
      return;
    }
    if (status_.StatoRipresaCarta > 0) {
      resumePrint();
    } else if (c_.settings.Regola_08 == 0 && c_.settings.Regola_10 == 0) {
      USCITADARECOVERY(kNothingToDo);
      return;
    } else if (!actionByState()) {
      // actionByState has already left the recovery; endOfStep would switch TimerRecovery on
      // again.
      return;
    }
  }
  endOfStep();
}

// Stops the folder poll by flag and by timer. USCITADARECOVERY sets both back under the same rule,
// Regola_05, except after kNessunaRisposta.
void Recovery::blockPolling() {
  MainWindow& m = c_.Main;
  c_.state.FlagBloccoPolling = true;
  m.Shape6(0).setBackColor(platform::forms::kBlack);
  m.Label9.setCaption(c_.messages.msg(181));
  m.Label9.setForeColor(palette::kLightRed);
  m.Picture3.setVisible(true);
  setTimer(m.RicercaFileInFolder, MainWindow::kLampRicercaFileInFolder, false);
}

void Recovery::resumePrint() {
  const ElencoMessaggi& texts = c_.messages;
  // 1 sends $1399; another positive value, such as the 2 set in state 49 for a 10xx document,
  // sends $1099.
  const bool withClose = status_.StatoRipresaCarta == 1;
  c_.trace.trace(kSeparatorLine);
  c_.trace.trace(texts.msg(309) + texts.msg(315));
  const int timeout = status_.Risposta997 ? kLongResumeTimeoutMs : kReplyTimeoutMs;
  // Without its reply the resume counts as not done: the fields in hand are
  // another frame's, and a print taken for resumed would never be resumed.
  if (send(withClose ? "$1399" : "$1099", withClose ? "1399" : "1099", timeout, true)) {
    const double statusResult = result();
    // Only 0, 2 and 7 count as resumed. After 5 or another value StatoRipresaCarta is not cleared
    // here, so a later step can try again.
    if (statusResult == 0 || statusResult == 2 || statusResult == 7) {
      status_.StatoRipresaCarta = 0;
      status_.Risposta997 = false;
    } else if (statusResult == 5) {
      banner(palette::kLightRed, texts.msg(188), texts.msg(189));
    }
  }
  refresh();
}

// Returns False only after calling USCITADARECOVERY, in state 40 with both of its rules at 0; the
// caller must then skip endOfStep.
bool Recovery::actionByState() {
  const ParametriConfigurazione& p = c_.settings;
  switch (status_.StatoFiscaleNumerico) {
    case 40: {
      if (p.Regola_09 == 0 && p.Regola_11 == 0) {
        USCITADARECOVERY(kNothingToDo);
        return false;
      }
      const bool afterAnomaly = status_.FlagAnomaliaVista == 1;
      // Regola_09 decides after an anomaly, Regola_11 without one. With an anomaly seen, Regola_09
      // at 0 and Regola_11 at 1, no command is run and the next step looks again.
      if ((afterAnomaly && p.Regola_09 == 1) || (!afterAnomaly && p.Regola_11 == 1)) {
        console_.Command6_Click();
        refresh();
      }
      break;
    }
    case kFiscalMonitor:
      status_.FlagAnomaliaVista = 0;
      break;
    case 42:
    case 44:
      console_.Command4_Click();
      refresh();
      koBanner(158, 190);
      break;
    case 43:
      console_.Command9_Click();
      refresh();
      break;
    case 45:
      console_.Command5_Click();
      refresh();
      koBanner(91, 191);
      break;
    case 46:
      console_.Command8_Click();
      refresh();
      break;
    case 47:
      if (documents_.FlagRT || r_.FlagComando1322Tipo2) {
        console_.Command4_Click();
      } else {
        console_.Command10_Click();
      }
      refresh();
      break;
    case 48:
      openDocument();
      break;
    case 49:
      // The next step resumes the periodic receipt.
      status_.StatoRipresaCarta = documents_.FlagDocumento10xx ? 2 : 1;
      break;
    default:
      // An unlisted state runs no command; the steps go on until the state changes or the recovery
      // is ended.
      c_.trace.trace(" ValoreFiscRecAut =" + str(status_.StatoFiscaleNumerico));
      break;
  }
  return true;
}

void Recovery::openDocument() {
  // A 10xx document is not asked for its type. Like a query without a reply, it goes straight to
  // Command4, with no Command10 before it.
  if (!documents_.FlagDocumento10xx) {
    if (send("$1300", "1300", kReplyTimeoutMs, false)) {
      const std::string tipo = c_.state.frame.CampiRisposta[3];
      r_.TipoDocumentoAperto = cint(val(tipo));
      // Documents with a section of their own: close it before the void.
      if (tipo == "3" || tipo == "4" || tipo == "5" || tipo == "6" || tipo == "8" || tipo == "9") {
        console_.Command10_Click();
        refresh();
      }
    }
  }
  console_.Command4_Click();
  r_.TipoDocumentoAperto = 0;
  refresh();
  koBanner(158, 190);
}

void Recovery::koBanner(int message, int hint) {
  if (!console_.FlagOperazioneKO()) return;
  banner(palette::kLightRed, c_.messages.msg(message) + ": KO ! ", c_.messages.msg(hint));
}

void Recovery::endOfStep() {
  MainWindow& m = c_.Main;
  c_.trace.trace(kSeparatorLine);
  if (c_.state.StatoECR.Collegamento) {
    setTimer(m.TimerRecovery, MainWindow::kLampTimerRecovery, true);
    return;
  }
  // The register is gone: the recovery stops, the polling block and an
  // armed supervision stay as they are.
  connection_.FlagProntoTCP = true;
  setTimer(m.TimerRecovery, MainWindow::kLampTimerRecovery, false);
  m.List1.setVisible(true);
  m.List6.setVisible(false);
  banner(palette::kBlue, kStatusDashes, kStatusDashes);
}

void Recovery::TimerDiSupervisione_Timer() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::timer("TIMERDISUPERVISIONE"), [&] {
    // Starting from 0, the first tick only raises the counter to 1 and the second stops the
    // recovery, which gives it two periods of this timer.
    if (r_.ContatoreSupervisione < 1) {
      r_.ContatoreSupervisione += 1;
      return;
    }
    MainWindow& m = c_.Main;
    setTimer(m.TimerDiSupervisione, MainWindow::kLampTimerDiSupervisione, false);
    // When the tick had to wait for a step, this undoes the switching on that endOfStep has just
    // done.
    setTimer(m.TimerRecovery, MainWindow::kLampTimerRecovery, false);
    banner(palette::kLightRed, c_.messages.msg(185), c_.messages.msg(186));
    c_.trace.trace(c_.messages.msg(185));
    c_.trace.trace(c_.messages.msg(186));
  });
}

// kNothingToDo and kRisposta999 share the clean-up after the switch. kNessunaRisposta does its own
// and returns early; an unknown reason changes only which list is shown.
void Recovery::USCITADARECOVERY(int RecoveryReason) {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::routine("USCITADARECOVERY"), [&] {
    MainWindow& m = c_.Main;
    const ElencoMessaggi& texts = c_.messages;
    m.List1.setVisible(true);
    m.List6.setVisible(false);
    switch (RecoveryReason) {
      case kNothingToDo:
        connection_.FlagProntoTCP = true;
        banner(palette::kBlue, kStatusDashes, kStatusDashes);
        break;
      case kRisposta999:
        c_.trace.trace(texts.msg(35));
        c_.trace.trace(texts.msg(301));
        m.Label8(0).setCaption(texts.msg(35));
        m.Label8(1).setCaption(texts.msg(36));
        break;
      case kNessunaRisposta:
        // Left above 4, the count could end the next recovery at its first check.
        status_.ContatoreRecoverySenzaRisposta = 0;
        c_.state.CodiceComandoInAttesa.clear();
        banner(palette::kBlue, texts.msg(25), texts.msg(37));
        setTimer(m.TimerDiSupervisione, MainWindow::kLampTimerDiSupervisione, false);
        setTimer(m.TimerRecovery, MainWindow::kLampTimerRecovery, false);
        status_.Risposta997 = false;
        connection_.FlagProntoTCP = true;
        // The folder poll stays blocked until the operator restarts it.
        return;
      default:
        return;
    }
    if (c_.settings.Regola_05 == 1) {
      c_.state.FlagBloccoPolling = false;
      m.Picture3.setVisible(false);
      m.Shape6(0).setBackColor(palette::kLightGreen);
      m.Label9.setCaption(texts.msg(29));
      m.Label9.setForeColor(platform::forms::kBlack);
      setTimer(m.RicercaFileInFolder, MainWindow::kLampRicercaFileInFolder, true);
    }
    setTimer(m.TimerDiSupervisione, MainWindow::kLampTimerDiSupervisione, false);
    setTimer(m.TimerRecovery, MainWindow::kLampTimerRecovery, false);
    c_.trace.trace(kSeparatorLine);
    status_.Risposta997 = false;
  });
}

}  // namespace kevarun
