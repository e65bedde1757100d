#include "kevarun/link/frame_handler.h"
#include "kevarun/driver/channel_config.h"

#include <algorithm>
#include <vector>

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"

namespace kevarun {

namespace {

constexpr int kFirstUsbChannel = 10;

/// Pauses of a lost link's countdown and of its last banner.
constexpr int kCountdownPauseMs = 700;
constexpr int kBannerPauseMs = 250;

bool isLostLink(const std::string& detail) {
  static const char* const lost[] = {"100", "101", "102", "10053", "10054"};
  return std::find(std::begin(lost), std::end(lost), detail) != std::end(lost);
}

}  // namespace

FrameHandler::FrameHandler(LinkContext& context, Exchange& exchange, CommandFilesPort& commandFiles,
                           LinkServices& services)
    : c_(context), exchange_(exchange), commandFiles_(commandFiles), services_(services) {}

void FrameHandler::ZenC1_FRAMEMESSAGE(int /*unused*/, const std::string& frame) {
  // The tail is only spelled out on an error: every frame passes here.
  trapErrorsWith(
      [&] { handle(frame); },
      [&](const VbError& e) {
        c_.trace.fileLine(ErrorTail::routineColon("ZenC1 FRAMEMESSAGE").text(e.number()));
      });
}

void FrameHandler::ZenC1_CmdRejected() {
  c_.trace.fileLine(" -----> ZENC : CmdRejected....");
  // A frame that never reached the register gets no reply: its exchange
  // ends now rather than at its time-out.
  exchange_.frameRejected();
}

void FrameHandler::ZenC1_CmdError() {
  c_.trace.fileLine(" -----> ZENC : CmdError....");
}

void FrameHandler::handle(const std::string& frame) {
  if (frame.empty()) return;
  LinkState& s = c_.state;
  const bool joined = s.FlagDatiRisposta1 == 1 || s.FlagDatiRisposta2 == 1;
  ANALISIRISPOSTA(s.frame, frame, joined ? "1" : "0", c_.trace.fileOnlySink());

  const std::string& code = s.frame.CampiRisposta[0];
  if (code == "414") {
    drawerKey();
  } else if (code == "514") {
    channelEvent(frame);
  } else if (code == "1214") {
    // Nothing further.
  } else if (code == "1215" || code == "1216" || code == "1217") {
    c_.trace.fileLine(" " + frame);
  } else if ((code == "1082" || code == "1389") && val(s.frame.CampiRisposta[1]) == 0) {
    reportLine();
  } else {
    pendingReply(frame);
  }
}

void FrameHandler::drawerKey() {
  LinkState& s = c_.state;
  if (c_.settings.Regola_12 != 1) {
    s.FlagAperturaCassetto = false;
    return;
  }
  const std::vector<std::string> codes = services_.CodiciCassetto(s.ModelloECR);
  if (std::find(codes.begin(), codes.end(), s.frame.CampiRisposta[1]) != codes.end()) {
    s.FlagAperturaCassetto = true;
  }
}

void FrameHandler::channelEvent(const std::string& frame) {
  // The disconnect below runs an exchange of its own, which overwrites
  // CampiRisposta: keep the detail of this event.
  const std::string detail = c_.state.frame.CampiRisposta[1];
  c_.trace.SCRIVITRACE(true, true, " R:" + frame + "   " + detail, 0);

  const bool switchedOff = detail == "99";
  if (switchedOff || isLostLink(detail)) {
    if (c_.state.StatoECR.Collegamento) c_.console.linkLost(detail);
    if (socketNoticesOn()) {
      if (switchedOff) {
        noticeToClient(" STCP :" + c_.messages.msg(331), "SPENTO ECR.");
      } else {
        // The same text for a lost USB or LAN link: the clients expect it.
        noticeToClient("  STCP :" + c_.messages.msg(332), "PERSA CONNESSIONE USB.");
      }
    }
    // A serial line stays open for the operator to look at; without one the
    // register would never be sought again: it is then let go and sought
    // as on USB or LAN.
    if (c_.settings.ComPort < kFirstUsbChannel && c_.console.operatorWindow()) {
      serialLinkDown(frame);
    } else {
      usbOrLanLinkDown(frame, detail);
    }
  }
  keyPosition(detail);
}

bool FrameHandler::socketNoticesOn() const {
  return c_.settings.STCP_Abilitazione == 1 && c_.settings.STCP_Chiave == 1;
}

void FrameHandler::noticeToClient(const std::string& fileLine, const std::string& text) {
  resumeNext([&] { c_.trace.fileLine(fileLine); });
  resumeNext([&] { c_.console.sendToClient(text); });
}

// On a serial channel the channel stays open and the connection as it is:
// only the display, the marker and the beeps tell the operator.
void FrameHandler::serialLinkDown(const std::string& frame) {
  MainWindow& m = c_.Main;
  c_.trace.trace(" R:" + frame);
  m.Label8(0).setCaption(trim(c_.messages.msg(2)));
  m.Label8(1).setCaption(c_.messages.msg(172));
  c_.trace.fileLine(c_.messages.msg(172));
  resumeNext([&] { services_.GESTIONEFILESTATUS(1); });
  raiseWindow();
}

// On USB or LAN the connection ends ("Termina"); a lost link under Regola_19
// then starts the link retry, and so does a switch-off in a run without an
// operator's window.
void FrameHandler::usbOrLanLinkDown(const std::string& frame, const std::string& detail) {
  LinkState& s = c_.state;
  MainWindow& m = c_.Main;
  const ElencoMessaggi& texts = c_.messages;
  const bool switchedOff = detail == "99";
  const bool lan = c_.settings.ComPort == driver::kLanChannel;
  // Without an operator nobody would connect again, whatever the link retry
  // rule says: the register is then sought again until it is back.
  const bool retry = !c_.console.operatorWindow() || (c_.settings.Regola_19 == 1 && !switchedOff);

  c_.trace.trace(" R:" + frame);
  m.Label8(0).setCaption(switchedOff ? texts.msg(172) : texts.msg(173) + (lan ? "LAN." : "USB."));
  m.Label8(1).setCaption(texts.msg(174));
  m.List1.clear();
  const std::string banner = m.Label8(0).caption();
  c_.trace.fileLine(banner);
  listItem(banner);
  c_.trace.fileLine(texts.msg(174));
  listItem(texts.msg(174));
  s.PosizioneChiave = "?";
  s.FlagChiaveNonInCom = true;
  m.M6.setEnabled(false);
  resumeNext([&] { services_.GESTIONEFILESTATUS(1); });
  raiseWindow();

  // The countdown blocks on purpose: nothing is dispatched while it runs.
  listItem(" ");
  for (int n = 5; n >= 1; --n) {
    const std::string line = texts.msg(246) + str(n) + " .....";
    c_.trace.fileLine(line);
    listItem(line);
    c_.loop.sleep(kCountdownPauseMs);
  }
  c_.trace.fileLine(" ");
  listItem(" ");

  if (retry) {
    s.FlagBloccoPolling = true;
    m.Picture5.setVisible(true);
    c_.console.timerLampChanged(MainWindow::kLampRicercaFileInFolder, false);
    m.RicercaFileInFolder.setEnabled(false);
  }

  // The register is gone: an exchange waiting for it cannot be answered and
  // ends as failed, rather than at its time-out or with the reply of the
  // closing command that "Termina" may send.
  exchange_.abandonWaits();
  c_.console.M3_Click();

  m.Label8(0).setForeColor(palette::kLightRed);
  m.Label8(1).setForeColor(palette::kLightRed);
  m.Label8(0).setCaption(texts.msg(175));
  c_.loop.sleep(kBannerPauseMs);
  if (switchedOff) m.Label8(1).setCaption(texts.msg(176));
  c_.trace.fileLine(texts.msg(175));
  if (switchedOff) c_.trace.fileLine(texts.msg(176));
  listItem(texts.msg(175));
  if (switchedOff) listItem(texts.msg(176));

  // An exit asked for meanwhile (in the disconnect's waits): the link is not
  // sought again.
  if (retry && !s.exitRequested) {
    resumeNext([&] { commandFiles_.dropQueuedCommandFiles(); });
    s.FlagBloccoPolling = true;
    s.StatoECR.Collegamento = false;
    (lan ? m.Picture9 : m.Picture6).setVisible(true);
    // A failing reconnection then starts the reconnect retries, whatever the
    // operator's Regola_13 says; the file keeps the operator's value.
    c_.settings.rule13Forced = true;
    c_.trace.fileLine(lan ? texts.msg(333) : texts.msg(334));
    c_.console.timerLampChanged(MainWindow::kLampRetryUsb, true);
    m.Retry_USB.setEnabled(true);
  }
}

// Key events count only while connected: never after a switch-off or a lost
// link on USB or LAN, which end the connection.
void FrameHandler::keyPosition(const std::string& detail) {
  LinkState& s = c_.state;
  if (!s.StatoECR.Collegamento) return;
  MainWindow& m = c_.Main;
  if (detail == "1") {
    if (socketNoticesOn()) noticeToClient(" STCP : CHIAVE IN COM.", "CHIAVE IN COM.");
    c_.trace.fileLine(c_.messages.msg(335) + "1 .");
    m.Picture2.setBackColor(palette::kLightGreen);
    s.PosizioneChiave = "COM";
    s.Risposta999 = false;
    m.List6.setVisible(false);
    m.List1.setVisible(true);
    c_.console.timerLampChanged(MainWindow::kLampLanciaGetStatusGest, true);
    m.LanciaGetStatusGest.setEnabled(true);
    m.M6.setEnabled(true);
    s.FlagChiaveNonInCom = false;
    s.FlagRotazioneChiave = false;
    if (s.FlagBloccoPolling && c_.settings.Regola_06 == 1) {
      c_.trace.fileLine(" Riabilitazione POLLING (automatico KEY).");
      c_.trace.fileLine(kSeparatorLine);
    }
    c_.console.timerLampChanged(MainWindow::kLampRiprendiPolling, true);
    m.RiprendiPolling.setEnabled(true);
    for (int i = 0; i <= 1; ++i) {
      m.Label8(i).setForeColor(palette::kBlue);
      m.Label8(i).setCaption(kStatusDashes);
    }
  } else if (detail == "2") {
    if (socketNoticesOn()) noticeToClient(" STCP : CHIAVE NON IN COM.", "CHIAVE NON IN COM.");
    c_.trace.fileLine(c_.messages.msg(335) + "2 .");
    m.Picture8.setVisible(false);
    m.Picture2.setBackColor(palette::kLightRed);
    s.PosizioneChiave = "?";
    s.FlagChiaveNonInCom = true;
    m.M6.setEnabled(false);
    s.FlagChiusura550 = false;
    resumeNext([&] { services_.GESTIONEFILESTATUS(1); });
    if (c_.settings.PrimoPiano == 1) raiseWindow();
  }
}

// A report extraction asks for one line per request; each line ends that
// request's wait, whatever code is pending. A line that no extraction waits
// for answers nothing and goes nowhere.
void FrameHandler::reportLine() {
  const auto& fields = c_.state.frame.CampiRisposta;
  std::string line = fields[3];
  // The register ends each line with two characters of its own.
  if (len(line) > 3) line = left(line, len(line) - 2);
  const bool last = fields[2] != "1";
  switch (capture_.take(line, last)) {
    case ReportCapture::Taken::noExtraction:
      c_.trace.fileLine(" Riga di rapporto scartata (nessuna estrazione in corso) : " + line);
      return;
    case ReportCapture::Taken::afterLastLine:
      c_.trace.fileLine(" Riga di rapporto scartata (rapporto gia' chiuso) : " + line);
      break;
    case ReportCapture::Taken::written: {
      const bool lista = c_.trace.flags().FlagTraceLista;
      c_.trace.SCRIVITRACE(lista, true, " " + line, 0);
      if (last) {
        c_.trace.SCRIVITRACE(lista, true, kSeparatorLine, 0);
        c_.trace.SCRIVITRACE(lista, true, " ", 0);
      }
      break;
    }
  }
  exchange_.endWait();
}

void FrameHandler::pendingReply(const std::string& frame) {
  const LinkState& s = c_.state;
  // An empty pending code awaits nothing: after a time-out, and before the
  // first exchange.
  if (s.FlagStatusOperazione || s.CodiceComandoInAttesa.empty() ||
      s.frame.CampiRisposta[0] != s.CodiceComandoInAttesa) {
    return;
  }
  // Written with the next line (the next exchange's send line) or before
  // the loop next waits: an exchange costs one write of the trace.
  const TraceFlags& f = c_.trace.flags();
  replyLine_.assign(" R:");
  replyLine_ += frame;
  c_.trace.SCRIVITRACEHeld(f.FlagTraceLista, f.FlagTraceFile, replyLine_, 0);
  exchange_.endWait();
}

// Restored, focused (which brings it to the front) and three beeps; each
// step may fail (a window not shown) without stopping the others.
void FrameHandler::raiseWindow() {
  resumeNext([&] { c_.Main.setWindowState(platform::forms::WindowState::Normal); });
  resumeNext([&] { c_.Main.setFocus(); });
  resumeNext([&] { c_.console.TRIPLOBEEP(); });
}

void FrameHandler::listItem(const std::string& text) {
  c_.Main.List1.addItem(text);
}

}  // namespace kevarun
