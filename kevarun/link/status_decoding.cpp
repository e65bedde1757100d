/*
 * Turns the register's printer status string into indicator colours, status texts and a list of
 * instructions for the operator. ESTRAIINFOSTATUSGESTIONALE resets the flags and the list, then
 * has each part decoded from its fixed position in the string. The decoders share FlagErrore,
 * which decides whether signal() runs at the end, and FlagElencoAnomalie, set when instructions
 * were listed. signal() beeps on the register through an exchange and brings the list into view.
 * Errors are trapped at the entry and traced together with the input string.
 */
#include "kevarun/link/status_decoding.h"

#include <utility>

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/link/frame.h"
#include "platform/forms/colors.h"

namespace kevarun {

namespace {

using platform::forms::Color;
using platform::forms::rgb;

constexpr Color kGreen = rgb(0, 255, 0);
constexpr Color kYellow = rgb(255, 255, 0);
constexpr Color kRed = rgb(255, 0, 0);
constexpr Color kBlack = rgb(0, 0, 0);
constexpr Color kLightGrey = rgb(224, 224, 224);

/// The indicator at 1-based `position`; "" beyond the end.
std::string indicator(const std::string& StatoStampante, long position) {
  return mid(StatoStampante, position, 1);
}

void strike(platform::forms::Label& label, bool on) {
  label.font().strikethrough = on;
}

}  // namespace

// Compares the whole code, so one with added blanks gives an empty text, as does an unlisted one.
std::string DESCRIZIONESTATOFISCALE(std::string_view StatoFis) {
  static const std::pair<const char*, const char*> texts[] = {
      {"40", "Rapporto fiscale aperto"},    {"41", "Monitor"},
      {"42", "Scontrino fiscale aperto"},   {"43", "Scontrino non fiscale aperto"},
      {"44", "Attesa pagamento"},           {"45", "Attesa chiusura scontrino"},
      {"46", "Appendice scontrino aperta"}, {"47", "Sezione aperta"},
      {"48", "Documento aperto"},           {"49", "Scontrino periodico aperto"},
  };
  for (const auto& [code, text] : texts) {
    if (StatoFis == code) return text;
  }
  return {};
}

StatusDecoder::StatusDecoder(LinkContext& context, Exchange& exchange, StatusState& status,
                             StatoClamLookup StatoClam)
    : c_(context), exchange_(exchange), s_(status), StatoClam_(std::move(StatoClam)) {}

void StatusDecoder::ESTRAIINFOSTATUSGESTIONALE(const std::string& StatoStampante) {
  trapErrorsWith(
      [&] {
        // Start from nothing, or an anomaly of the previous status would cause the beep again.
        s_.FlagElencoAnomalie = 0;
        s_.FlagErrore = false;
        c_.Main.List6.clear();
        // Goes first because it may clear List6 for a waiting print, which would erase lines that
        // other parts had added.
        receiptPaper(indicator(StatoStampante, 5));
        cartridge(indicator(StatoStampante, 12));
        journalPaper(indicator(StatoStampante, 6));
        coverAndClam(indicator(StatoStampante, 4));
        electronicJournal(indicator(StatoStampante, 8));
        paperSP(indicator(StatoStampante, 9));
        resumedPrint(StatoStampante);
        // An error raised in a decoder skips this; what the earlier parts have shown stays.
        if (s_.FlagErrore) signal();
      },
      [&](const VbError& e) {
        c_.trace.fileLine(errorTailRoutine("ESTRAIINFOSTATUSGESTIONALE", e.number()));
        c_.trace.fileLine("        Input = " + StatoStampante);
      });
}

// Paper back while an interrupted print waits is no anomaly, but the
// operator must resume the print: the list says how.
void StatusDecoder::receiptPaper(const std::string& c) {
  MainWindow& m = c_.Main;
  const ElencoMessaggi& t = c_.messages;
  if (c == "0") {
    m.Shape3.setFillColor(kGreen);
    s_.StatoCartaScontrino = "OK";
    // FlagErrore is not set here, so this instruction alone causes no beep. With Risposta997 set,
    // the waiting print is left to resumedPrint().
    if (!s_.Risposta997 && s_.StatoRipresaCarta > 0) {
      m.List6.clear();
      addLine(t.msg(198));
      addLine(t.msg(200));
      close(Closing::kResume);
      s_.FlagElencoAnomalie = 1;
    }
  } else if (c == "1") {
    m.Shape3.setFillColor(kYellow);
    s_.StatoCartaScontrino = "QUASI FINE";
  } else if (c == "2") {
    m.Shape3.setFillColor(kRed);
    s_.FlagErrore = true;
    // Below 1 no print is waiting and the paper closing lines apply; otherwise the list is started
    // afresh with the resume steps alone.
    if (s_.StatoRipresaCarta < 1) {
      addLine(t.msg(204));
      addLine(t.msg(200));
      close(Closing::kPaper);
    } else {
      m.List6.clear();
      addLine(t.msg(198));
      addLine(t.msg(200));
      close(Closing::kResume);
    }
    s_.FlagElencoAnomalie = 1;
    s_.StatoCartaScontrino = "FINE";
  }
}

void StatusDecoder::cartridge(const std::string& c) {
  MainWindow& m = c_.Main;
  // Without a cartridge the character is not looked at: the label is struck out and the colour
  // left alone.
  if (!s_.FlagCartuccia) {
    strike(m.Label7, true);
    s_.StatoCartuccia = "---";
    return;
  }
  strike(m.Label7, false);
  // Takes back a code that an earlier unknown status appended to the caption.
  m.Label7.setCaption("Cartuccia");
  if (c == "0") {
    m.Shape5.setFillColor(kGreen);
    s_.StatoCartuccia = "OK";
  } else if (c == "1") {
    m.Shape5.setFillColor(kYellow);
    s_.StatoCartuccia = "QUASI FINE";
  } else if (c == "2") {
    m.Shape5.setFillColor(kRed);
    s_.StatoCartuccia = "FINE";
    // The beep follows, but no line is listed and FlagElencoAnomalie is left as it is.
    s_.FlagErrore = true;
  } else {
    // Whatever the register reports, the operator sees it as it came.
    m.Shape5.setFillColor(kBlack);
    // A code of 7 gives the caption Cartuccia7. A status shorter than 12 characters gives an empty
    // code and lands here too, with the plain caption.
    m.Label7.setCaption("Cartuccia" + c);
    s_.StatoCartuccia = c;
  }
}

void StatusDecoder::journalPaper(const std::string& c) {
  MainWindow& m = c_.Main;
  // FlagDGFE chooses between the two journals: set, it strikes this one out; clear,
  // electronicJournal() strikes out the other.
  if (s_.FlagDGFE) {
    strike(m.Label5, true);
    s_.StatoCartaGiornale = "---";
    return;
  }
  strike(m.Label5, false);
  if (c == "0") {
    m.Shape2.setFillColor(kGreen);
    s_.StatoCartaGiornale = "OK";
  } else if (c == "1") {
    m.Shape2.setFillColor(kYellow);
    s_.StatoCartaGiornale = "QUASI FINE";
  } else if (c == "2") {
    m.Shape2.setFillColor(kRed);
    s_.FlagErrore = true;
    addLine(c_.messages.msg(208));
    addLine(c_.messages.msg(200));
    close(Closing::kPaper);
    s_.StatoCartaGiornale = "FINE";
    s_.FlagElencoAnomalie = 1;
  }
}

void StatusDecoder::coverAndClam(const std::string& c) {
  MainWindow& m = c_.Main;
  const ElencoMessaggi& t = c_.messages;
  if (c == "0") {
    m.Shape1.setFillColor(kGreen);
    s_.StatoCoperchio = "CHIUSO";
    clamClosed();
    return;
  }
  // Another character, or none, leaves cover and clam as last shown.
  if (c != "1" && c != "2" && c != "3") return;
  s_.FlagErrore = true;
  if (c == "1") {
    s_.StatoCoperchio = "APERTO";
    m.Shape1.setFillColor(kRed);
    clamClosed();
    panelSwitch();
    addLine(t.msg(209));
    addLine(t.msg(210));
  } else {
    // An open clam shows red whether or not the model has a clam sensor.
    s_.StatoClamTesto = "APERTA";
    m.Shape9.setFillColor(kRed);
    // 2 is the clam open with the cover closed, 3 is both open; 1, handled above, is the cover
    // alone.
    s_.StatoCoperchio = c == "3" ? "APERTO" : "CHIUSO";
    m.Shape1.setFillColor(c == "3" ? kRed : kGreen);
    panelSwitch();
    if (c == "2") {
      addLine(t.msg(212));
      addLine(t.msg(213));
    } else {
      addLine(t.msg(209));
      addLine(t.msg(212));
      addLine(t.msg(214));
    }
  }
  close(Closing::kCover);
  m.List6.setVisible(true);
  s_.FlagElencoAnomalie = 1;
}

void StatusDecoder::electronicJournal(const std::string& c) {
  MainWindow& m = c_.Main;
  if (!s_.FlagDGFE) {
    strike(m.Label6, true);
    s_.StatoDGFE = "---";
    return;
  }
  strike(m.Label6, false);
  if (c == "0") {
    m.Shape4.setFillColor(kGreen);
    s_.StatoDGFE = "CHIUSO";
  } else if (c == "1") {
    s_.FlagErrore = true;
    s_.StatoDGFE = "APERTO";
    m.Shape4.setFillColor(kRed);
    panelSwitch();
    addLine(c_.messages.msg(215));
    addLine(c_.messages.msg(210));
    close(Closing::kCover);
    m.List6.setVisible(true);
    s_.FlagElencoAnomalie = 1;
  }
}

// The end of this paper is shown but is no anomaly by itself.
void StatusDecoder::paperSP(const std::string& c) {
  MainWindow& m = c_.Main;
  // A 3, or a status shorter than nine characters, counts as no such paper. A character not
  // handled here or below, such as 1, only removes the strike-through.
  if (c.empty() || c == "3") {
    strike(m.Label12, true);
    s_.StatoCartaSP = "---";
    m.Shape8.setFillColor(kLightGrey);
    return;
  }
  strike(m.Label12, false);
  if (c == "0") {
    m.Shape8.setFillColor(kGreen);
    s_.StatoCartaSP = "OK";
  } else if (c == "2") {
    s_.StatoCartaSP = "FINE";
    m.Shape8.setFillColor(kRed);
  }
}

// While a print waits to be resumed, the status is an anomaly whatever it
// says; positions 9 and 10 must then be digits (a strict conversion: 13).
void StatusDecoder::resumedPrint(const std::string& StatoStampante) {
  if (!s_.Risposta997) return;
  s_.FlagErrore = true;
  // Both positions are converted before either is tested, so a non-digit at 10 raises even when 9
  // already holds 2.
  const double sp = cdbl(indicator(StatoStampante, 9));
  const double next = cdbl(indicator(StatoStampante, 10));
  // One 2 is enough: 0 and 2 list the instructions, while 0 and 1 return here with FlagErrore
  // still set.
  if (sp != 2 && next != 2) return;
  panelSwitch();
  addLine(c_.messages.msg(216));
  addLine(c_.messages.msg(217));
  close(Closing::kCover);
  c_.Main.List6.setVisible(true);
  s_.FlagElencoAnomalie = 1;
}

// Everything on screen and in the texts is set before the beep's exchange,
// whose wait may run other handlers.
void StatusDecoder::signal() {
  MainWindow& m = c_.Main;
  s_.FlagAnomaliaVista = 1;
  // With automatic recovery on, the beep frame carries the smaller values, 800 in place of 3000
  // and 1000.
  if (c_.settings.Regola_07 == 1) {
    EFFETTUABEEPSUECR("0", "800", "0", "800", "800");
  } else {
    EFFETTUABEEPSUECR("0", "3000", "0", "3000", "1000");
  }
  m.List1.setVisible(false);
  m.Command1.setVisible(true);
  m.List6.setVisible(true);
  m.Command3.setVisible(false);
  // The window is restored before it takes the focus, so that a minimised one is showing by then.
  if (c_.settings.PrimoPiano == 1) {
    m.setWindowState(platform::forms::WindowState::Normal);
    m.setFocus();  // also brings it to the front
    c_.console.TRIPLOBEEP();
  }
}

void StatusDecoder::EFFETTUABEEPSUECR(const std::string& Parametro1, const std::string& Parametro2,
                                      const std::string& Parametro3, const std::string& Parametro4,
                                      const std::string& Parametro5) {
  // The trap keeps a failed beep from breaking off signal(), whose panel changes still follow;
  // FlagBeep999 then keeps its former value.
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::routine("EFFETTUABEEPSUECR"), [&] {
    const std::string frame = "#612" + CODIFICACAMPO(Parametro1) + CODIFICACAMPO(Parametro2) +
                              CODIFICACAMPO(Parametro3) + CODIFICACAMPO(Parametro4) +
                              CODIFICACAMPO(Parametro5);
    const TraceFlags& f = c_.trace.flags();
    const bool answered =
        exchange_.INVIAEATTENDI({.Trama = frame,
                                 .Codice = "612",
                                 .trace = SendLine::with(f.FlagTraceLista, f.FlagTraceFile),
                                 .greenLamp = false});
    // Without a reply the fields are an older frame's: no refusal to note.
    s_.FlagBeep999 = answered && c_.state.frame.CampiRisposta[1] == "999" ? 1 : 0;
  });
}

void StatusDecoder::addLine(const std::string& text) {
  c_.Main.List6.addItem(trim(text));
}

// With automatic recovery on, the banner replaces the closing lines: the
// recovery, not the operator, is to act.
void StatusDecoder::close(Closing closing) {
  const ElencoMessaggi& t = c_.messages;
  MainWindow& m = c_.Main;
  // Lines the caller added before this stay in List6; only the closing ones are left out.
  if (c_.settings.Regola_07 == 1) {
    m.Label8(0).setForeColor(kRed);
    m.Label8(1).setForeColor(kRed);
    m.Label8(0).setCaption(t.msg(20));
    m.Label8(1).setCaption(t.msg(21));
    return;
  }
  switch (closing) {
    case Closing::kPaper:
      addLine(t.msg(205));
      addLine(t.msg(206));
      addLine(t.msg(207));
      break;
    case Closing::kResume:
      addLine(t.msg(201));
      addLine(t.msg(155));
      addLine(t.msg(202));
      break;
    case Closing::kCover:
      addLine(t.msg(211));
      // This one line is shown in capitals; it bypasses addLine(), so it is trimmed here.
      m.List6.addItem(ucase(trim(t.msg(154))));
      addLine(t.msg(202));
      break;
  }
}

// Leaves List6 to the callers, which make it visible once it is filled.
void StatusDecoder::panelSwitch() {
  c_.Main.List1.setVisible(false);
  c_.Main.Command1.setVisible(true);
  c_.Main.Command3.setVisible(false);
}

void StatusDecoder::clamClosed() {
  // An absent lookup counts as a model without the sensor: the text becomes --- and the colour is
  // not touched.
  if (StatoClam_ && StatoClam_(c_.state.ModelloECR)) {
    c_.Main.Shape9.setFillColor(kGreen);
    s_.StatoClamTesto = "CHIUSA";
  } else {
    s_.StatoClamTesto = "---";
  }
}

}  // namespace kevarun
