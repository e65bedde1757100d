/*
 * Builds and runs a service form that shows twelve timers of the main window and some flags of the
 * link. The constructor adds the row controls and wires the handlers, design() lays everything
 * out, and loading starts a refresh timer that copies the intervals into the labels. Lamp colours
 * come from outside through paintLamp, while the flag list is rebuilt on a button click. The two
 * trace buttons run an exchange with the register. Row, name, timer and lamp number are tied
 * together by position alone.
 */
#include "kevarun/console/diagnostic_window.h"

#include <string>

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/window/main_window.h"

namespace kevarun {

namespace {

using platform::forms::rgb;

constexpr int kRefreshMs = 300;
constexpr platform::forms::Color kLightYellow = rgb(255, 255, 192);
constexpr int kRowHeight = 300;

/// The name each row shows, in lamp order.
const char* const kTimerNames[DiagnosticWindow::kRows] = {"RicercaFileInfolder",
                                                          "RichiestaNome",
                                                          "LanciaGetStatusGest",
                                                          "Pausa",
                                                          "PausaCmd",
                                                          "RetrayConnessione",
                                                          "Retry_USB",
                                                          "RiprendiPolling",
                                                          "Timer1085",
                                                          "TimerDiSupervisione",
                                                          "TimerRecovery",
                                                          "FinestraErrore"};

std::string truth(bool value) {
  return value ? "True" : "False";
}

}  // namespace

DiagnosticWindow::DiagnosticWindow(platform::forms::Desktop& desktop, DiagnosticWindowParts parts)
    : Form(desktop, "Debug_Info"), p_(parts) {
  // The rows must exist before design() or a handler asks for them, since Shape1(row), Label3(row)
  // and Label4(row) look controls up by name and index.
  for (int row = 0; row < kRows; ++row) {
    add<platform::forms::Shape>("Shape1", row);
    add<platform::forms::Label>("Label3", row);
    add<platform::forms::Label>("Label4", row);
  }
  onLoad = [this] {
    // The main window gives up its topmost place while this one is open; U1_Click gives it back.
    // The call is trapped, so a failure here still lets the refresh timer start.
    resumeNext([&] { IMPOSTAPRIMOPIANO(p_.link.Main, false); });
    TimerTimer.setInterval(kRefreshMs);
    TimerTimer.setEnabled(true);
  };
  TimerTimer.onTimer = [this] { TimerTimer_Timer(); };
  Command1.onClick = [this] { Command1_Click(); };
  // Both trace buttons start a send-and-wait exchange, so their handlers pass through the
  // exchange's whenIdle instead of being set directly like the others.
  Command2.onClick = p_.exchange.whenIdle(&Command2, [this] { Command2_Click(); });
  Command3.onClick = p_.exchange.whenIdle(&Command3, [this] { Command3_Click(); });
  U1.onClick = [this] { U1_Click(); };
}

DiagnosticWindow::~DiagnosticWindow() {
  // The handlers obtained from the exchange are dropped while the buttons and p_ still exist;
  // members and the base class are destroyed after this body.
  Command2.onClick = nullptr;
  Command3.onClick = nullptr;
}

void DiagnosticWindow::design() {
  setCaption("Debug informazioni");
  move(0, 0, 6975, 5160);
  font().name = "Courier New";
  font().bold = true;
  // Each control gets its font from the form here, so the name and weight have to be set first.
  for (platform::forms::Control* control : controls()) control->font() = font();
  U1.setCaption("Uscita");
  for (int row = 0; row < kRows; ++row) {
    // Row 0 starts at 120 and row 11 at 120 + 11 * 300 = 3420; with labels 255 high the last row
    // ends at 3675, above the buttons at 3960.
    const int top = 120 + row * kRowHeight;
    Shape1(row).move(120, top, 195, 195);
    Shape1(row).setShape(platform::forms::Shape::kSquare);
    Shape1(row).setFillStyle(platform::forms::Shape::kSolid);
    Shape1(row).setFillColor(platform::forms::kBlack);
    Label3(row).setCaption(kTimerNames[row]);
    Label3(row).move(420, top, 2415, 255);
    Label4(row).setCaption("---");
    Label4(row).move(2880, top, 855, 255);
  }
  Label1.setCaption("Stati - Variabili");
  Label1.move(3960, 120, 2895, 255);
  List1.move(3960, 420, 2895, 2955);
  List1.setBackColor(kLightYellow);
  Command1.setCaption("Refresh");
  Command1.move(3960, 3480, 2895, 375);
  Command2.setCaption("Trace ON");
  Command2.move(120, 3960, 1815, 375);
  Command3.setCaption("Trace OFF");
  Command3.move(2040, 3960, 1815, 375);
  TimerTimer.setInterval(kRefreshMs);
  TimerTimer.setEnabled(false);
}

platform::forms::TimerControl& DiagnosticWindow::timerOf(int row) const {
  MainWindow& m = p_.link.Main;
  // Same order as kTimerNames and the lamp numbers: row 0 is RicercaFileInFolder, row 11
  // FinestraErrore. A new timer needs the same place in all three and a larger kRows.
  platform::forms::TimerControl* timers[kRows] = {&m.RicercaFileInFolder,
                                                  &m.RichiestaNome,
                                                  &m.LanciaGetStatusGest,
                                                  &m.Pausa,
                                                  &m.PausaCmd,
                                                  &m.RetrayConnessione,
                                                  &m.Retry_USB,
                                                  &m.RiprendiPolling,
                                                  &m.Timer1085,
                                                  &m.TimerDiSupervisione,
                                                  &m.TimerRecovery,
                                                  &m.FinestraErrore};
  // The row is not checked; a caller must pass 0 to kRows - 1, as the loop in TimerTimer_Timer
  // does.
  return *timers[row];
}

void DiagnosticWindow::paintLamp(int lamp, bool enabled) {
  // A call that comes while the view is off is dropped, not kept for later: the lamp stays in its
  // last colour, or in the black from design() if it was never painted.
  if (!p_.FlagDebugInfo || !loaded() || lamp < 0 || lamp >= kRows) return;
  Shape1(lamp).setFillColor(enabled ? kGreen : kRed);
}

void DiagnosticWindow::TimerTimer_Timer() {
  for (int row = 0; row < kRows; ++row) {
    // One trap per row: a failure leaves that label with its old text and the later rows are still
    // updated.
    resumeNext([&] { Label4(row).setCaption(std::to_string(timerOf(row).interval())); });
  }
}

void DiagnosticWindow::Command1_Click() {
  const LinkState& s = p_.link.state;
  resumeNext([&] { List1.clear(); });
  resumeNext([&] { List1.addItem("StatoECR.Collegamento   = " + truth(s.StatoECR.Collegamento)); });
  for (const std::string& line : {std::string(" "), std::string(35, '-'), std::string(" ")}) {
    resumeNext([&] { List1.addItem(line); });
  }
  // The texts are padded to one width so that the values line up in the fixed-width font. The
  // flags are copied at the click, so the list does not follow later changes.
  const std::pair<const char*, bool> flags[] = {
      {"FlagStatusOperazione    = ", s.FlagStatusOperazione},
      {"FlagBloccoPolling       = ", s.FlagBloccoPolling},
      {"Risposta999             = ", s.Risposta999},
      {"Risposta997             = ", p_.status.Risposta997},
      {"FlagErrore              = ", p_.status.FlagErrore},
      {"FlagErroreCmd           = ", p_.commands.FlagErroreCmd}};
  for (const auto& flag : flags) {
    resumeNext([&] { List1.addItem(flag.first + truth(flag.second)); });
  }
  // Selects the last line. With everything added there are 1 + 3 + 6 = 10 lines, so the index is
  // 9; an empty list gives -1.
  resumeNext([&] { List1.setListIndex(List1.listCount() - 1); });
}

void DiagnosticWindow::Command2_Click() {
  // TRACE_ON has 8 characters and TRACE_OFF has 9; "(" and ")" have the codes 40 and 41, each 32
  // above the length. Another text would need another first character.
  traceSwitch("TRACE_ON", "(TRACE_ON");
}

void DiagnosticWindow::Command3_Click() {
  traceSwitch("TRACE_OFF", ")TRACE_OFF");
}

// The switch is one field of the frame format: the length character ("(" for
// 8, ")" for 9) and the text.
void DiagnosticWindow::traceSwitch(const char* code, const char* frame) {
  const TraceFlags& flags = p_.link.trace.flags();
  const bool done = resumeNext([&] {
    p_.exchange.INVIAEATTENDI({.Trama = frame,
                               .Codice = code,
                               .trace = SendLine::with(flags.FlagTraceLista, flags.FlagTraceFile)});
  });
  // Runs when the exchange raised an error, such as a failed send. The reply timer is stopped and
  // its lamp reported in separate traps, so the lamp is told even if stopping fails.
  if (!done) {
    resumeNext([&] { p_.link.Main.RichiestaNome.setEnabled(false); });
    resumeNext([&] { p_.link.console.timerLampChanged(MainWindow::kLampRichiestaNome, false); });
  }
}

void DiagnosticWindow::U1_Click() {
  // The flag goes first so that paintLamp ignores calls made during the closing, and unload comes
  // last. With a trap around each step, an earlier failure does not keep the window open.
  resumeNext([&] { p_.FlagDebugInfo = false; });
  resumeNext([&] { TimerTimer.setEnabled(false); });
  resumeNext([&] { IMPOSTAPRIMOPIANO(p_.link.Main, true); });
  resumeNext([&] { unload(); });
}

}  // namespace kevarun
