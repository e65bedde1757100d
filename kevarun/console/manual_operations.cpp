/*
 * Turns the clicks of the operation buttons into register commands and shows how they ended. Most
 * operations fill a Member with frames, texts and follow-up, and runSkeleton sends it, retries a
 * busy register once, judges the result and switches the window between trace and anomaly view.
 * The status request, the drawer, the paper reset and the Z10 closing run their own sequences. All
 * but the status request send through send(), which waits for the reply and reads its result from
 * the shared frame state. The frame is mostly chosen by shared document flags, read again for a
 * retry.
 */
#include "kevarun/console/manual_operations.h"

#include <utility>

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"

namespace kevarun {

namespace {

/// The paper reset's reply time-out, by `Regola_07`.
constexpr int kPaperResetShortMs = 15000;

/// Field 1 of an encoded frame: the code its reply carries ("$1324" is 1324).
std::string codeOf(const std::string& frame) {
  // substr(1) on an empty string would throw std::out_of_range.
  if (frame.empty()) return {};
  // The first character holds the length of field 1 plus 32. '$' is 36, so "$1027!2" gives 4
  // characters, "1027"; '#' is 35, so "#912!1" gives 3, "912". A new frame needs the right first
  // character, or the exchange is given the wrong code to wait for.
  const std::size_t length = static_cast<unsigned char>(frame[0]) - 32u;
  return frame.substr(1, length);
}

}  // namespace

/// One member of the common skeleton, made when its operation starts.
struct ManualOperations::Member {
  /// The member does not run now (a 10xx document is open).
  bool refuses = false;
  // Built when the click starts, from the flags of that moment. resend is a function instead, so
  // that its frame is chosen only after the busy pause.
  Frame first;
  /// The frame sent again after "996"; its header is traced when not empty.
  std::function<Frame()> resend;
  /// The header is always written to the trace file (the list by the switch).
  bool forcedHeader = false;
  /// Frames sent after a success, unjudged.
  std::function<void()> followUp;
  /// A file trace after a success (empty: none).
  std::string successTrace;
  /// 997 and 998: lines of `List6` and file traces.
  std::vector<std::string> busyLines;
  std::vector<std::string> busyTraces;
  /// Any other result: lines of `List6` and file traces.
  std::vector<std::string> failLines;
  std::vector<std::string> failTraces;
  /// `FlagOperazioneKO` after such a result.
  bool koOnFailure = false;
};

ManualOperations::ManualOperations(LinkContext& context, Exchange& exchange,
                                   CommandsPort& statusRequest, ManualOperationsShared shared)
    : c_(context), exchange_(exchange), statusRequest_(statusRequest), s_(shared) {
  bind();
}

// The click closures hold `this` and the window outlives this object, so a click left bound would
// call into a destroyed one. The list must name the same buttons as bind().
ManualOperations::~ManualOperations() {
  MainWindow& m = c_.Main;
  for (platform::forms::CommandButton* button :
       {&m.Command1, &m.Command2, &m.Command3, &m.Command4, &m.Command5, &m.Command6, &m.Command7,
        &m.Command8, &m.Command9, &m.Command10, &m.Command12, &m.Command13}) {
    button->onClick = nullptr;
  }
}

void ManualOperations::bind() {
  MainWindow& m = c_.Main;
  // An operation clicked during another exchange's wait would take over its
  // pending code and reply: it runs once that wait is over.
  const auto on = [this](platform::forms::CommandButton& button,
                         void (ManualOperations::*click)()) {
    button.onClick = exchange_.whenIdle(&button, [this, click] { (this->*click)(); });
  };
  on(m.Command1, &ManualOperations::Command1_Click);
  on(m.Command2, &ManualOperations::Command2_Click);
  on(m.Command3, &ManualOperations::Command3_Click);
  on(m.Command4, &ManualOperations::Command4_Click);
  on(m.Command5, &ManualOperations::Command5_Click);
  on(m.Command6, &ManualOperations::Command6_Click);
  on(m.Command7, &ManualOperations::Command7_Click);
  on(m.Command8, &ManualOperations::Command8_Click);
  on(m.Command9, &ManualOperations::Command9_Click);
  on(m.Command10, &ManualOperations::Command10_Click);
  on(m.Command12, &ManualOperations::Command12_Click);
  on(m.Command13, &ManualOperations::Command13_Click);
}

// ---- Helpers ----

ManualOperations::Result ManualOperations::send(const std::string& frame, bool traced,
                                                std::optional<int> timeoutMs) {
  // The switches are read at each call, so an operation that changes them must do so before it
  // sends.
  const TraceFlags& f = c_.trace.flags();
  const bool answered = exchange_.INVIAEATTENDI(
      {.Trama = frame,
       .Codice = codeOf(frame),
       .Timeout = timeoutMs,
       .trace = traced ? SendLine::with(f.FlagTraceLista, f.FlagTraceFile) : SendLine::none()});
  // Without its reply the fields in hand belong to an older frame: the
  // result is unknown, and it is judged as a failure, never by them.
  if (!answered) return std::nullopt;
  // Read right after the exchange, because the next reply replaces these shared fields.
  return val(c_.state.frame.CampiRisposta[1]);
}

std::string ManualOperations::header(const std::string& text) const {
  return c_.messages.msg(309) + text;
}

void ManualOperations::traceNormal(const std::string& text) {
  c_.trace.trace(text);
}

void ManualOperations::traceFile(const std::string& text) {
  c_.trace.SCRIVITRACE(false, c_.trace.flags().FlagTraceFile, text, 0);
}

// The headless window has nothing to repaint.
void ManualOperations::showTraceView(bool /*repaint*/) {
  MainWindow& m = c_.Main;
  m.List1.setVisible(true);
  m.Command1.setVisible(false);
  m.Command3.setVisible(false);
  m.List6.setVisible(false);
}

void ManualOperations::showAnomalyView(const std::vector<std::string>& lines) {
  MainWindow& m = c_.Main;
  // Cleared first, so that the lines of an earlier failure do not mix with the new ones. Command3
  // is not touched here and keeps the visibility it had.
  m.List6.clear();
  m.List1.setVisible(false);
  m.Command1.setVisible(false);
  m.List6.setVisible(true);
  m.setWindowState(platform::forms::WindowState::Normal);
  // A window that cannot take the focus still shows what failed.
  resumeNext([&] { m.setFocus(); });
  for (const std::string& line : lines) m.List6.addItem(line);
}

std::vector<std::string> ManualOperations::resumeLines(const std::string& first,
                                                       bool upperCaseHint) const {
  const ElencoMessaggi& t = c_.messages;
  const std::string hint = trim(t.msg(155));
  // The first line names the operation and its outcome; the other three are the same for every
  // operation, apart from the upper case of message 155.
  return {first, trim(t.msg(219)), upperCaseHint ? ucase(hint) : hint, trim(t.msg(202))};
}

bool ManualOperations::documentOpen() const {
  // Read live on each call: a follow-up or a retry may see another value than the first frame did.
  return s_.documents.FlagDocumento10xx;
}

// ---- The common skeleton ----

void ManualOperations::runSkeleton(const Member& m) {
  // Cleared before the refusal test, so a refused operation reads as not failed. A caller cannot
  // tell a refusal from a success by this flag alone.
  FlagOperazioneKO_ = false;
  c_.state.FlagStatusOperazione = false;
  // Leaves before anything is traced or sent; the window keeps its current view.
  if (m.refuses) return;

  traceNormal(kSeparatorLine);
  if (m.forcedHeader) {
    c_.trace.SCRIVITRACE(c_.trace.flags().FlagTraceLista, true, m.first.header, 0);
  } else {
    traceNormal(m.first.header);
  }
  Result result = send(m.first.frame);
  // Only one retry is made. A second 996 matches none of the cases below and ends as a failure
  // with the alarm.
  if (result == 996) {
    c_.loop.sleep(kBusyRetryPauseMs);
    c_.state.FlagStatusOperazione = false;
    // Every member has to set resend: it is called without a test, unlike followUp, and an empty
    // std::function throws.
    const Frame again = m.resend();
    if (!again.header.empty()) {
      traceNormal(kSeparatorLine);
      traceNormal(again.header);
    }
    result = send(again.frame);
  }

  // An empty result equals no number, so a missing reply passes both tests and reaches the last
  // branch.
  if (result == 0 || result == 7) {
    // The outcome is already decided: a refused closing frame in the follow-up still leaves
    // FlagOperazioneKO false and the trace view shown.
    if (m.followUp) m.followUp();
    showTraceView(true);
    if (!m.successTrace.empty()) traceFile(m.successTrace);
  } else if (result == 997 || result == 998) {
    // The print stopped half-way: the operator resumes it, no alarm.
    FlagOperazioneKO_ = true;
    showAnomalyView(m.busyLines);
    for (const std::string& text : m.busyTraces) traceFile(text);
  } else {
    // With koOnFailure false the flag stays false although the failure is shown. For Command8 a
    // result of 5 fills List6 and beeps but leaves the flag false, while 997 sets it.
    FlagOperazioneKO_ = m.koOnFailure;
    showAnomalyView(m.failLines);
    for (const std::string& text : m.failTraces) traceFile(text);
    c_.console.TRIPLOBEEP();
  }
  traceNormal(kSeparatorLine);
}

// ---- Operations ----

void ManualOperations::Command1_Click() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("COMMAND1_Click"), [&] {
    showTraceView(false);
    // Left on: the next connect puts them back from the settings.
    c_.trace.flags().FlagTraceLista = true;
    c_.trace.flags().FlagTraceFile = true;
    statusRequest_.INVIO1033();
    statusRequest_.VISUALIZZAZIONE1033("1");
  });
}

void ManualOperations::Command2_Click() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("COMMAND2_Click"), [&] {
    TraceFlags& f = c_.trace.flags();
    // The printer query before the drawer is kept out of the list.
    f.FlagTraceLista = false;
    send("#100", false);
    f.FlagTraceLista = true;
    traceNormal(kSeparatorLine);
    traceNormal(header(c_.messages.msg(164)));
    // Only 996 matters here. The result of the second try is dropped, and no reply at all ends the
    // operation without a retry.
    if (send("#912!1") == 996) {
      c_.loop.sleep(kBusyRetryPauseMs);
      send("#912!1");
    }
    traceNormal(kSeparatorLine);
  });
}

void ManualOperations::Command3_Click() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("COMMAND3_Click"), [&] {
    StatusState& st = s_.status;
    const ElencoMessaggi& t = c_.messages;
    // Has to be set before the first send, which passes no time-out of its own.
    c_.Main.RichiestaNome.setInterval(c_.settings.Regola_07 == 1 ? kPaperResetShortMs
                                                                 : kLongReplyTimeoutMs);
    c_.state.FlagStatusOperazione = false;
    // Follows the outcome of the last reset: from state 0 it sends "$1099", a failure sets 1 and
    // the next click sends "$1399", and a success goes back to "$1099". The state does not change
    // between the first try and the retry in this method.
    const auto frame = [&] { return st.StatoRipresaCarta == 1 ? "$1399" : "$1099"; };
    c_.trace.flags().FlagTraceLista = true;
    c_.trace.flags().FlagTraceFile = true;
    traceNormal(kSeparatorLine);
    traceNormal(header(t.msg(315)));
    Result result = send(frame());
    if (result == 996) {
      c_.loop.sleep(kBusyRetryPauseMs);
      c_.state.FlagStatusOperazione = false;
      result = send(frame());
    }
    if (result == 0 || result == 7 || result == 5 || result == 2) {
      st.StatoRipresaCarta = 0;
      showTraceView(true);
      st.Risposta997 = false;
    } else {
      // Reached also when no reply came or the retry was busy again. FlagOperazioneKO is left
      // alone, since this operation does not use the skeleton.
      st.StatoRipresaCarta = 1;
      showAnomalyView({trim(t.msg(198)), trim(t.msg(200)), trim(t.msg(201)), trim(t.msg(155)),
                       trim(t.msg(202))});
      c_.console.TRIPLOBEEP();
    }
    traceNormal(kSeparatorLine);
  });
}

void ManualOperations::Command4_Click() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("COMMAND4_Click"), [&] {
    const ElencoMessaggi& t = c_.messages;
    // Read once and used only for the texts; the frame depends on documentOpen() instead.
    const bool invoice = s_.documents.FlagFatturaOrdinaria;
    const auto frame = [this] { return documentOpen() ? "$1027!2" : "$1324"; };
    Member m;
    m.first = {frame(), header(invoice ? t.msg(315) : t.msg(158))};
    m.forcedHeader = true;
    // The empty header makes runSkeleton resend without a second separator and header. Capturing
    // locals by reference is fine because runSkeleton returns before they go out of scope.
    m.resend = [&] { return Frame{frame(), {}}; };
    m.followUp = [&] {
      // Asked again after the void was accepted: while a 10xx document is open no closing frame
      // follows.
      if (documentOpen()) return;
      // Either mark is enough: type 7 with TipoDocumentoSpeciale 0 still closes with "$1353!1",
      // and so does any other type with TipoDocumentoSpeciale 1.
      if (s_.recovery.TipoDocumentoAperto == 7 || s_.commands.TipoDocumentoSpeciale == 1) {
        traceNormal(kSeparatorLine);
        traceNormal(header(t.msg(161)));
        send("$1353!1");
        // Cleared whatever the closing frame's result, so that the next void goes back to "$1323"
        // unless the open type is 7.
        s_.commands.TipoDocumentoSpeciale = 0;
      } else {
        send("$1323");
      }
    };
    m.successTrace = t.msg(158) + ": OK.";
    m.busyLines = resumeLines(invoice ? trim(t.msg(222)) + " O: KO " : trim(t.msg(158)) + ": KO  ");
    m.busyTraces = {t.msg(158) + ": KO.", t.msg(311)};
    m.failLines = {invoice ? trim(t.msg(222)) + " O: KO " : trim(t.msg(158)) + ": KO ",
                   trim(t.msg(190))};
    m.failTraces = {invoice ? t.msg(316) + ": KO." : t.msg(158) + ": KO.", t.msg(190)};
    m.koOnFailure = true;
    runSkeleton(m);
  });
}

void ManualOperations::Command5_Click() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("COMMAND5_Click"), [&] {
    const ElencoMessaggi& t = c_.messages;
    // The flag picks the closing command here, and again in the retry; the header below is fixed
    // at the start.
    const auto frame = [this] { return s_.documents.FlagFatturaOrdinaria ? "$1353!1" : "$1323"; };
    Member m;
    m.refuses = documentOpen();
    m.first = {frame(), header(s_.documents.FlagFatturaOrdinaria ? t.msg(161) : t.msg(91))};
    m.resend = [&] { return Frame{frame(), {}}; };
    m.busyLines = resumeLines(trim(t.msg(91)) + " : KO  ");
    m.busyTraces = {t.msg(91) + ": KO.", t.msg(311)};
    m.failLines = {trim(t.msg(263)) + " " + trim(t.msg(91)), trim(t.msg(91)) + " : KO ",
                   trim(t.msg(191))};
    m.failTraces = {t.msg(91) + ": KO.", t.msg(191)};
    m.koOnFailure = true;
    runSkeleton(m);
  });
}

void ManualOperations::Command6_Click() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("COMMAND6_Click"), [&] {
    const ElencoMessaggi& t = c_.messages;
    const auto frame = [this] { return documentOpen() ? "$1081" : "$1334"; };
    // Runs outside the skeleton: here 7, 997 and 998 count as failures with the alarm, and
    // FlagOperazioneKO must keep its value.
    c_.state.FlagStatusOperazione = false;
    // The Z10 closing prints long; the waits after it are short.
    c_.Main.RichiestaNome.setInterval(kLongReplyTimeoutMs);
    traceNormal(kSeparatorLine);
    traceNormal(header(t.msg(165)));
    Result result = send(frame());
    // Left so for every later exchange until one sets its own.
    c_.Main.RichiestaNome.setInterval(kShortReplyTimeoutMs);
    if (result == 996) {
      c_.loop.sleep(kBusyRetryPauseMs);
      c_.state.FlagStatusOperazione = false;
      result = send(frame());
    }
    if (result == 0) {
      showTraceView(true);
    } else {
      showAnomalyView({trim(t.msg(165))});
      c_.console.TRIPLOBEEP();
    }
    traceNormal(kSeparatorLine);
  });
}

void ManualOperations::Command7_Click() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("COMMAND7_Click"), [&] {
    const ElencoMessaggi& t = c_.messages;
    const auto frame = [this] { return documentOpen() ? "$1030!1!1" : "$1329"; };
    Member m;
    m.first = {frame(), header(t.msg(317))};
    m.resend = [&] { return Frame{frame(), {}}; };
    m.followUp = [this] {
      if (documentOpen()) return;
      // Ends the receipt once its payment is accepted; the result is not judged.
      send(s_.documents.FlagFatturaOrdinaria ? "$1353!1" : "$1323");
    };
    m.busyLines = resumeLines(trim(t.msg(101)) + " : KO ");
    m.busyTraces = {t.msg(101) + ": KO.", t.msg(311)};
    m.failLines = {trim(t.msg(101)) + " : KO     ", trim(t.msg(223))};
    m.failTraces = {t.msg(101) + ": KO.", t.msg(223)};
    m.koOnFailure = true;
    runSkeleton(m);
  });
}

void ManualOperations::Command8_Click() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("COMMAND8_Click"), [&] {
    const ElencoMessaggi& t = c_.messages;
    Member m;
    m.refuses = documentOpen();
    m.first = {"$1338", header(t.msg(94))};
    // The frame does not depend on any flag, so the retry repeats it as it was.
    m.resend = [] { return Frame{"$1338", {}}; };
    m.busyLines = resumeLines(trim(t.msg(94)) + " : KO     ");
    m.busyTraces = {t.msg(94) + ": KO.", t.msg(311)};
    m.failLines = {trim(t.msg(224)), trim(t.msg(94)) + " : KO     "};
    m.failTraces = {" Chiusura appendice: KO."};
    m.koOnFailure = false;
    runSkeleton(m);
  });
}

void ManualOperations::Command9_Click() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("COMMAND9_Click"), [&] {
    const ElencoMessaggi& t = c_.messages;
    Member m;
    m.refuses = documentOpen();
    m.first = {"$1321", header(t.msg(318))};
    m.resend = [] { return Frame{"$1321", {}}; };
    m.busyLines = resumeLines(trim(t.msg(318)) + " : KO   ");
    m.busyTraces = {t.msg(225) + ": KO.", t.msg(311)};
    m.failLines = {trim(t.msg(263)) + " " + trim(t.msg(225)), trim(t.msg(225)) + " : KO "};
    m.failTraces = {t.msg(225) + ": KO."};
    m.koOnFailure = false;
    runSkeleton(m);
  });
}

void ManualOperations::Command10_Click() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("COMMAND10_Click"), [&] {
    const ElencoMessaggi& t = c_.messages;
    Member m;
    if (!documentOpen()) {
      m.first = {"$1349", header(t.msg(159))};
    } else if (s_.status.Campo3StatoNumerico == 23) {
      // The trailing blanks are part of the frame sent; the code stays "1030", since the first
      // character limits it to 4 characters.
      m.first = {"$1030!1!1   ", header(t.msg(310))};
    } else {
      m.first = {"$1027!2", header(t.msg(158))};
    }
    m.resend = [&] {
      // With a 10xx document open the retry is "$1027!2" whatever went first. After a busy
      // "$1030!1!1   " this is a different command, so it brings its own header; "$1349" is
      // repeated without one.
      return documentOpen() ? Frame{"$1027!2", header(t.msg(158))} : Frame{"$1349", {}};
    };
    m.busyLines = resumeLines(trim(t.msg(218)) + " : KO ");
    m.busyTraces = {t.msg(218) + " : KO ", t.msg(311)};
    m.failLines = {trim(t.msg(263)) + " " + trim(t.msg(218)), trim(t.msg(218)) + " : KO "};
    m.failTraces = {t.msg(159) + ": KO."};
    m.koOnFailure = false;
    runSkeleton(m);
  });
}

void ManualOperations::Command12_Click() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("COMMAND12_Click"), [&] {
    const ElencoMessaggi& t = c_.messages;
    Member m;
    m.refuses = documentOpen();
    m.first = {"$1353!1", header(t.msg(161))};
    m.resend = [] { return Frame{"$1353!1", {}}; };
    // The only operation that asks for message 155 in upper case.
    m.busyLines = resumeLines(trim(t.msg(161)) + ": KO    ", true);
    m.busyTraces = {t.msg(161) + ": KO.", t.msg(311)};
    m.failLines = {trim(t.msg(263)) + " " + trim(t.msg(161)), trim(t.msg(161)) + ": KO  ",
                   trim(t.msg(191))};
    m.failTraces = {t.msg(161) + ": KO  ", t.msg(191)};
    m.koOnFailure = false;
    runSkeleton(m);
  });
}

void ManualOperations::Command13_Click() {
  // Needs no trap of its own, as Command4_Click has one and picks the invoice texts by
  // FlagFatturaOrdinaria.
  Command4_Click();
}

int ManualOperations::EseguiDaMenu(int /*tipo*/) {
  // The section is closed before the void, and the void runs even if the closing failed. It also
  // clears FlagOperazioneKO when it starts, so afterwards the flag tells only how the void ended:
  // a 997 from Command10 followed by a 0 from Command4 leaves it false.
  Command10_Click();
  Command4_Click();
  return 0;
}

}  // namespace kevarun
