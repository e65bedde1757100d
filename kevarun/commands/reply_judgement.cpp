/*
 * Turns the result code of a register reply into a verdict: success, failure or send again. One
 * chain of tests picks the outcome, either at once or through a handler that may ask the register
 * for details, and such a follow-up replaces the fields of the reply under judgement. What a
 * handler needs from the first reply must therefore be read before it asks. Failures pass through
 * one small helper that clears the shared executed flag, and command errors raise a second flag on
 * top. Retries are bounded by the flags the caller passes in, so the caller must hand over the
 * same ones after each resend.
 */
#include "kevarun/commands/reply_judgement.h"

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/commands/command_rules.h"
#include "platform/forms/colors.h"

namespace kevarun {

namespace {

using platform::forms::Color;

constexpr Color kRed = palette::kLightRed;                    // 12
constexpr Color kYellow = platform::forms::rgb(255, 255, 0);  // 14

}  // namespace

// The result is compared as a number, so " 140 " counts as 140. The first matching test returns,
// and what no test claims reaches the trace at the end. The `reply` reference looks into the live
// frame, not at a copy, so it shows the new fields once a handler has made a request.
Verdict ReplyJudgement::judge(const CampiComando& fields, RetryFlags& retry) {
  const auto& reply = e_.link.state.frame.CampiRisposta;
  const double r = val(reply[1]);
  const std::string& code = fields[0];
  MainWindow& m = e_.link.Main;

  // The ranges include both ends, and the gaps matter: 33 and 35 fail silently, while 34 and 36
  // fall through to the unexpected-result trace.
  if (r == 1 || r == 9 || between(r, 26, 33) || r == 35 || r == 37 || between(r, 53, 59)) {
    return failure();
  }
  if (r == 2) {
    const bool accepted = code == "122" || (code == "5300" && fields[1] == "18");
    return accepted ? Verdict::kSuccess : failure();
  }
  if (r == 3) {
    return code == "122" || code == "212" || code == "312" ? Verdict::kSuccess : failure();
  }
  if (r == 5) return code == "122" ? Verdict::kSuccess : failure();
  if (r == 6) return statusDetailCover();
  if (r == 7) return statusDetailPaper();
  if (r == 8) return registerDetails(fields, retry);
  if (r == 38 || r == 39) return documentOpenOrRetry(retry);
  if (r == 101) {
    // The same lamp and text serve the open journal in statusDetailCover, so the later of the two
    // reports is the one that stays.
    m.Shape4.setFillColor(kRed);
    e_.status.StatoDGFE = "FINITA";
    return failure();
  }
  if (r == 130) {
    // The failure is recorded before the menu action starts, so code run by the menu already finds
    // `ComandoEseguito` false.
    const Verdict verdict = failure();
    if (e_.link.settings.Regola_14 != 0 && e_.link.settings.Regola_15 == 1) {
      e_.console.EseguiDaMenu(0);
    }
    return verdict;
  }
  if (r == 131 || r == 132) {
    e_.console.EseguiDaMenu(0);
    return failure();
  }
  if (r == 140) return Verdict::kSuccess;
  if (r == 888) return unexpectedDetails();
  if (r == 996) return busy(retry);
  if (r == 997 || r == 998) return recoveryNotice(r);
  if (r == 999) return keyUnknown();

  // The trace shows the field as received, not the number read from it: "04x" is judged as 4 but
  // appears as (04x).
  e_.link.trace.SCRIVITRACE(e_.link.trace.flags().FlagTraceLista, true,
                            " Errore in risposta NON previsto. (" + reply[1] + ")", 0);
  return failure();
}

// Leaves `FlagErroreCmd` alone; that is what tells a plain failure from a command error.
Verdict ReplyJudgement::failure() {
  e_.commands.ComandoEseguito = false;
  return Verdict::kFailure;
}

Verdict ReplyJudgement::commandError() {
  e_.commands.FlagErroreCmd = true;
  return failure();
}

// Result 6: the cover or the electronic journal is open.
Verdict ReplyJudgement::statusDetailCover() {
  if (!askPrinterDetail()) return failure();
  MainWindow& m = e_.link.Main;
  StatusState& s = e_.status;
  // Read only after the request has succeeded, because index 3 now belongs to the "#100" reply and
  // no longer to the command's own.
  const double d = val(e_.link.state.frame.CampiRisposta[3]);
  auto coverOpen = [&] {
    m.Shape1.setFillColor(kRed);
    s.StatoCoperchio = "APERTO";
  };
  auto journalOpen = [&] {
    m.Shape4.setFillColor(kRed);
    s.StatoDGFE = "APERTO";
  };
  // Details 0 and 1 both mark the cover, but only 1 informs the client. Detail 3 marks journal and
  // cover together. A value outside 0 to 3, such as 5, changes no lamp and counts as success.
  if (d == 0) {
    coverOpen();
  } else if (d == 1) {
    coverOpen();
    clientNotice(e_.link.settings.STCP_Cover, " STCP : " + e_.link.messages.msg(267),
                 "COPERCHIO APERTO.");
  } else if (d == 2) {
    journalOpen();
  } else if (d == 3) {
    journalOpen();
    coverOpen();
  } else {
    return Verdict::kSuccess;
  }
  return failure();
}

// Result 7: the paper of the receipt or of the journal.
Verdict ReplyJudgement::statusDetailPaper() {
  if (!askPrinterDetail()) return failure();
  MainWindow& m = e_.link.Main;
  StatusState& s = e_.status;
  const double d = val(e_.link.state.frame.CampiRisposta[3]);
  // `end` selects red with "FINE"; otherwise the lamp is yellow with "QUASI FINE".
  auto receipt = [&](bool end) {
    m.Shape3.setFillColor(end ? kRed : kYellow);
    s.StatoCartaScontrino = end ? "FINE" : "QUASI FINE";
  };
  auto journal = [&](bool end) {
    m.Shape2.setFillColor(end ? kRed : kYellow);
    s.StatoCartaGiornale = end ? "FINE" : "QUASI FINE";
  };
  // From 10 to 17 the verdict follows the worse of the two papers: nearly finished still succeeds,
  // finished fails. Detail 15, for example, sets the receipt to yellow and the journal to red, and
  // so fails.
  if (d == 0 || d == 60 || d == 61 || d == 64 || d == 65 || d == 66) return Verdict::kSuccess;
  if (d == 10) {
    receipt(false);
    return Verdict::kSuccess;
  }
  if (d == 11) {
    receipt(true);
    clientNotice(e_.link.settings.STCP_Carta, " STCP : " + ucase(e_.link.messages.msg(90)),
                 "FINE CARTA.");
    return failure();
  }
  if (d == 12) {
    journal(false);
    return Verdict::kSuccess;
  }
  if (d == 13) {
    journal(true);
    return failure();
  }
  if (d == 14) {
    receipt(false);
    journal(false);
    return Verdict::kSuccess;
  }
  if (d == 15) {
    receipt(false);
    journal(true);
    return failure();
  }
  if (d == 16) {
    journal(false);
    receipt(true);
    return failure();
  }
  if (d == 17) {
    journal(true);
    receipt(true);
    return failure();
  }
  // These details are known failures that say nothing about the paper, so lamps and texts stay as
  // they were and nothing is traced.
  if (between(d, 18, 25) || d == 62 || d == 63) return failure();
  e_.link.trace.SCRIVITRACE(e_.link.trace.flags().FlagTraceLista, true,
                            " Errore in risposta (7) NON previsto.", 0);
  return failure();
}

// Result 8: the register explains itself in the status reply's index 3.
Verdict ReplyJudgement::registerDetails(const CampiComando& fields, RetryFlags& retry) {
  const auto& reply = e_.link.state.frame.CampiRisposta;
  const double code = val(reply[0]);
  // The range test comes first, so a reply to 212 or 1302 fails with line result "8" and no status
  // request is sent. `code` was taken beforehand because askStatus replaces the frame.
  if (code < 1000 || code >= 1100 || !askStatus()) {
    setLineResult("8");
    return failure();
  }
  const std::string s = reply[3];
  const std::string t = trim(s);
  const double n = val(t);
  setLineResult("8 : " + t);
  MainWindow& m = e_.link.Main;

  // 68 is left out on purpose of the ranges: it ends in the command error at the bottom without
  // this file line.
  if (n == 67 || between(n, 69, 88)) {
    fileLine(" -----> 8 - " + t + "  !!! . ");
    return commandError();
  }
  if (n == 21) {
    fileLine(e_.link.messages.msg(268));
    m.Picture8.setVisible(true);
    restoreWindow(false);
    return failure();
  }
  if (s == "64" || s == "65") {
    const Verdict verdict = failure();
    if (e_.link.settings.Regola_14 != 0 && e_.link.settings.Regola_15 == 1) {
      e_.console.EseguiDaMenu(0);
    }
    return verdict;
  }
  if (fields[0] == "1080" && fields[1] == "10") {
    m.Picture8.setVisible(false);
    // The first "22" uses up the shared retry and asks for a resend; a second one in the same call
    // finds the flag set and becomes a command error.
    if (s == "22" && !retry.retryShared) {
      fileLine(e_.link.messages.msg(269));
      retry.retryShared = true;
      return Verdict::kRetry;
    }
    return commandError();
  }
  if ((fields[0] == "1020" || fields[0] == "1021") && s == "28") {
    m.Label8(0).setCaption(e_.link.messages.msg(18));
    m.Label8(1).setCaption(e_.link.messages.msg(19));
    if (e_.link.settings.PrimoPiano == 1) restoreWindow(true);
  }
  return commandError();
}

// Result 888: details of a kind the register did not expect to give.
Verdict ReplyJudgement::unexpectedDetails() {
  if (!askStatus()) {
    setLineResult("888");
    return failure();
  }
  const std::string t = trim(e_.link.state.frame.CampiRisposta[3]);
  setLineResult("888 : " + t);
  // Detail 89 is the one that passes without a file line; the verdict is success either way.
  if (val(t) != 89) fileLine(" -----> 888 - " + t + "  (non previsto). ");
  return Verdict::kSuccess;
}

// Results 38 and 39: a document is open on the register.
Verdict ReplyJudgement::documentOpenOrRetry(RetryFlags& retry) {
  MainWindow& m = e_.link.Main;
  const std::string code = trim(e_.link.state.frame.CampiRisposta[0]);
  if (code == "1322" || code == "1352") {
    fileLine(e_.link.messages.msg(268));
    m.Picture8.setVisible(true);
    restoreWindow(false);
    return failure();
  }
  // The flag is shared with detail "22" of result 8, so a command that has used its retry there
  // gets none here.
  if (!retry.retryShared) {
    fileLine(e_.link.messages.msg(270));
    retry.retryShared = true;
    m.Picture8.setVisible(false);
    return Verdict::kRetry;
  }
  // Asked twice and refused twice: the command did not run.
  return commandError();
}

// Result 996: the register is busy.
Verdict ReplyJudgement::busy(RetryFlags& retry) {
  // This retry has its own flag: a 996 after a retried 38 can still be sent again, but a second
  // 996 cannot.
  if (retry.retry996) return commandError();
  retry.retry996 = true;
  fileLine("Intercettato 996");
  e_.link.loop.sleep(kBusyRetryPauseMs);
  return Verdict::kRetry;
}

// Results 997 and 998: the print stopped; the recovery resumes it.
Verdict ReplyJudgement::recoveryNotice(double r) {
  const ParametriConfigurazione& p = e_.link.settings;
  const ElencoMessaggi& msg = e_.link.messages;
  MainWindow& m = e_.link.Main;
  const double code = val(e_.link.state.frame.CampiRisposta[0]);
  // Replies to commands 1300 to 1399 give 1 and the others 2: 1320 gives 1, 1080 gives 2.
  e_.status.StatoRipresaCarta = code >= 1300 && code < 1400 ? 1 : 2;

  m.List6.clear();
  m.List1.setVisible(false);
  m.Command1.setVisible(false);
  if (p.PrimoPiano == 1) restoreWindow(true);
  m.List6.addItem(trim(msg.msg(198)));
  if (r == 997) {
    e_.status.Risposta997 = true;
    m.List6.addItem(trim(msg.msg(199)));
  } else {
    m.List6.addItem(trim(msg.msg(200)));
  }
  // With the rule on, the instructions go to the two red labels and the list keeps two lines;
  // otherwise three more lines bring the list to five.
  if (p.Regola_07 == 1) {
    m.Label8(0).setForeColor(kRed);
    m.Label8(1).setForeColor(kRed);
    m.Label8(0).setCaption(msg.msg(20));
    m.Label8(1).setCaption(msg.msg(21));
  } else {
    m.List6.addItem(trim(msg.msg(201)));
    m.List6.addItem(ucase(trim(msg.msg(155))));
    m.List6.addItem(trim(msg.msg(202)));
  }
  e_.link.console.TRIPLOBEEP();
  m.List6.setVisible(true);
  return failure();
}

// Result 999: the key is not in the computer position.
Verdict ReplyJudgement::keyUnknown() {
  e_.link.state.PosizioneChiave = "?";
  e_.link.state.Risposta999 = true;
  const Verdict verdict = failure();
  clientNotice(e_.link.settings.STCP_Chiave, " STCP : STATO 999.", "STATO 999.");
  return verdict;
}

bool ReplyJudgement::askPrinterDetail() {
  const TraceFlags& f = e_.link.trace.flags();
  return e_.exchange.INVIAEATTENDI({.Trama = "#100",
                                    .Codice = "100",
                                    .trace = SendLine::with(f.FlagTraceLista, f.FlagTraceFile)});
}

bool ReplyJudgement::askStatus() {
  e_.statusRequest.INVIO1033();
  return !e_.status.FlagStatoSenzaRisposta;
}

void ReplyJudgement::setLineResult(const std::string& text) {
  // The line number is checked before indexing; one outside the table raises the subscript error,
  // which leaves judge() instead of becoming a verdict.
  const int n = e_.commands.NumeroLinea;
  if (n < 0 || n >= kLineTableSize) throw VbError(kErrSubscript);
  e_.commands.EsitiLinee[static_cast<std::size_t>(n)] = text;
}

void ReplyJudgement::clientNotice(std::int16_t setting, const std::string& traceText,
                                  const std::string& text) {
  // Both the general switch and the notice's own setting must be 1. The trace and the send are
  // guarded separately, so an error in the first does not keep the second from being tried.
  if (e_.link.settings.STCP_Abilitazione != 1 || setting != 1) return;
  // No client connected, a closed socket: the judgement goes on.
  resumeNext([&] { fileLine(traceText); });
  resumeNext([&] { e_.link.console.sendToClient(text); });
}

void ReplyJudgement::restoreWindow(bool focus) {
  e_.link.Main.setWindowState(platform::forms::WindowState::Normal);
  if (focus) e_.link.Main.setFocus();
}

void ReplyJudgement::fileLine(const std::string& text) {
  e_.link.trace.fileLine(text);
}

}  // namespace kevarun
