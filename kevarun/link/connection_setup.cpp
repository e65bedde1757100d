#include "kevarun/link/connection_setup.h"
#include "kevarun/driver/channel_config.h"

#include <utility>

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/link/frame.h"
#include "kevarun/link/settings_trace.h"
#include "kevarun/link/table_reads.h"
#include "kevarun/link/version_reads.h"
#include "platform/forms/control.h"

namespace kevarun {

namespace {

constexpr int kSessionUnavailable = 5;
/// The register is given a moment after the RT table read; nothing runs.
constexpr int kRtTablePauseMs = 100;
/// Below this many units of electronic journal left, the operator is warned.
constexpr int kJournalWarningBelow = 5;

constexpr platform::forms::Color kBlack = platform::forms::rgb(0, 0, 0);
constexpr platform::forms::Color kGrey = platform::forms::rgb(224, 224, 224);

bool isUsbChannel(int comPort) {
  return comPort >= 10 && comPort <= 12;
}

/// The parameters the driver control gets: as the trace shows them, but the
/// LAN address and port trimmed.
std::string driverParameters(const ParametriConfigurazione& p) {
  if (p.ComPort == driver::kLanChannel) return trim(p.LanAdd) + "," + trim(p.LanPort);
  return channelParametersText(p);
}

std::string channelSuffix(int comPort) {
  if (comPort >= 1 && comPort <= 9) return " (RS232)";
  if (isUsbChannel(comPort)) return " (USB)";
  if (comPort == driver::kLanChannel) return " (LAN)";
  return "";
}

/// The number and description of an error, as the set-up's error lines show
/// them: " 13 --- Type mismatch".
std::string errorText(const VbError& e) {
  return str(e.number()) + " --- " + e.description();
}

const std::string kEmpty;

}  // namespace

ConnectionSetup::ConnectionSetup(LinkContext& context, Exchange& exchange, driver::ZenC& ZenC1,
                                 ConnectionState& state, SetupShared shared, SetupPorts ports)
    : c_(context),
      exchange_(exchange),
      ZenC1_(ZenC1),
      s_(state),
      shared_(shared),
      ports_(std::move(ports)) {}

void ConnectionSetup::ATTIVACONNESSIONE() {
  if (running_) {
    c_.trace.fileLine(kAlreadyRunning);
    return;
  }
  // The program is ending: no new connection.
  if (c_.state.exitRequested) return;
  // Cleared also when a refused register ends the program through here.
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(running_);
  Exchange::Hold hold(exchange_);
  openedChannel_ = false;
  received_ = false;
  s_.failure.clear();
  // The channel closed under the set-up (a lost link or a switched-off
  // register on USB or LAN runs "Termina" inside one of its waits), or the
  // driver refuses frames (a USB register unplugged): every exchange left
  // would be refused or wait its time-out in vain, and the reconnect timers
  // would wait as long. The set-up stops at the first exchange that goes
  // unanswered so and fails as for a register that does not answer. Once
  // the program is to end, it stops after the exchange in hand.
  struct LinkDown {};
  struct ProgramEnding {};
  Exchange::SequenceCheck stopWhenLinkDown(exchange_, [this](bool answered) {
    if (c_.state.exitRequested) throw ProgramEnding{};
    if (!answered && openedChannel_ && (!ZenC1_.ChannelOpen() || exchange_.refused())) {
      throw LinkDown{};
    }
  });
  try {
    trapErrorsWith([&] { run(); }, [&](const VbError& e) { errorTail(e); });
  } catch (const LinkDown&) {
    c_.trace.fileLine(kLinkLost);
    s_.failure = ZenC1_.linkFailure();
    if (s_.failure.empty()) s_.failure = "the link went down while connecting";
    trapErrorsWith([&] { notAnswering(); }, [&](const VbError& e) { errorTail(e); });
  } catch (const ProgramEnding&) {
    c_.trace.fileLine(kProgramEnding);
  }
}

void ConnectionSetup::run() {
  lockWindow();
  openChannel();
  const bool answers = identificationExchanges();
  if (!answers) {
    notAnswering();
    return;
  }
  // The register answers: the retries (the operator's, or those of a run
  // without a window) are over.
  if (c_.settings.rule13Active() || !c_.console.operatorWindow()) {
    lamp(MainWindow::kLampRetrayConnessione, false);
    c_.Main.RetrayConnessione.setEnabled(false);
    c_.Main.Label8(0).setCaption(kStatusDashes);
    c_.Main.Label8(1).setCaption(kStatusDashes);
  }
  traceSettingsAtConnection(c_, ports_.dbConv);
  identifyModel();
  banner();
  registerParameters();
  VersionReads(c_, exchange_, exits()).run();
  connectedDisplay();
  registerTables();
  completionDisplay();
  registerSettings();
  firstStatus();
  MainWindow& m = c_.Main;
  for (platform::forms::MenuItem* menu : {&m.M3, &m.M4, &m.M5, &m.M6, &m.M7}) {
    menu->setEnabled(true);
  }
  clientListener();
  finish();
}

// ---- Steps ----

void ConnectionSetup::lockWindow() {
  MainWindow& m = c_.Main;
  m.setEnabled(false);
  m.M2.setEnabled(false);
  m.Shape11.setFillColor(palette::kLightRed);
  m.Frame5.setEnabled(false);
  m.Label8(0).setForeColor(palette::kBlue);
  m.Label8(1).setForeColor(palette::kBlue);
  hourglass();
  m.M4.setEnabled(false);
}

void ConnectionSetup::openChannel() {
  const ParametriConfigurazione& p = c_.settings;
  ZenC1_.ChannelNumber(p.ComPort);
  ZenC1_.ChannelParameters(driverParameters(p));
  ZenC1_.ChannelOpen(true);
  openedChannel_ = true;
  c_.trace.fileLine(c_.messages.msg(245) + str(p.ComPort));
  c_.trace.fileLine(c_.messages.msg(275) + channelParametersText(p));
}

bool ConnectionSetup::identificationExchanges() {
  LinkState& st = c_.state;
  TraceFlags& flags = c_.trace.flags();

  flags.FlagTraceFile = true;
  st.FlagChiusura550 = false;
  if (request({"550", "1"}, "550", 4000, SendTrace::LF)) {
    const double result = val(field(1));
    if (result == 0) {
      st.FlagChiusura550 = val(field(2)) != 1;
    } else if (result == kSessionUnavailable) {
      sessionNotice();
    }
  }

  flags.FlagTraceFile = true;
  hourglass();
  request({"1090", "2", "10064"}, "1090", 4000, SendTrace::LF);
  listItem("...");
  scrollList();
  hourglass();

  request({"1302", "6"}, "1302", 4500, SendTrace::LF);
  PaeseECR_ = field(3);
  const bool countryUnanswered = !received_;
  hourglass();

  request({"713"}, "713", 4500, SendTrace::LF);

  s_.LinguaECR = 0;
  if (request({"1090", "5", "10161"}, "1090", 4500, SendTrace::LF)) {
    s_.LinguaECR = cint(val(field(4)));
  }

  const bool modelAnswered = request({"1302", "2"}, "1302", 4500, SendTrace::LF);
  CodiceModelloECR_ = field(3);
  const bool modelOk = modelAnswered && val(field(1)) == 0;
  listItem("...");
  scrollList();
  hourglass();

  shared_.status.FlagCartuccia = false;
  if (modelOk && !countryUnanswered) return true;
  c_.Main.Picture2.setBackColor(palette::kLightRed);
  return false;
}

void ConnectionSetup::sessionNotice() {
  const ElencoMessaggi& m = c_.messages;
  LinkTrace& trace = c_.trace;
  auto both = [&](const std::string& text) {
    trace.fileLine(text);
    listItem(text);
  };
  trace.fileLine(" ");
  trace.fileLine(" ");
  listItem(" ");
  both("       -------  " + trim(m.msg(2)) + "  -------");
  both(m.msg(234));
  both(m.msg(235));
  both("       ----------------------------");
  trace.fileLine(" ");
  listItem(" ");
}

void ConnectionSetup::identifyModel() {
  c_.Main.Label13.font().strikethrough = true;
  ModelIdentification identification(c_, exchange_, exits());
  const IdentificationResult result =
      identification.IDENTIFICAMODELLO({.CodiceModelloECR = CodiceModelloECR_,
                                        .PaeseECR = PaeseECR_,
                                        .CodiceLingua = shared_.CodiceLingua,
                                        .LinguaECR = s_.LinguaECR,
                                        .FlagTest = ports_.console.FlagTest()});
  if (result.FlagCartuccia) shared_.status.FlagCartuccia = true;
}

void ConnectionSetup::banner() {
  c_.Main.RichiestaNome.setInterval(kShortReplyTimeoutMs);
  c_.Main.Label1.setCaption(c_.messages.msg(1) + c_.state.ModelloECR +
                            channelSuffix(c_.settings.ComPort));
}

void ConnectionSetup::registerParameters() {
  TraceFlags& flags = c_.trace.flags();
  flags.FlagTraceFile = true;
  request({"1090", "5", "362"}, "1090", kShortReplyTimeoutMs, SendTrace::F);
  flags.FlagTraceFile = true;
  request({"1090", "5", "543"}, "1090", kShortReplyTimeoutMs, SendTrace::F);
  if (field(4) != "2") {
    flags.FlagTraceFile = true;
    request({"1090", "4", "362", "2"}, "1090", kShortReplyTimeoutMs, SendTrace::F);
  }
}

void ConnectionSetup::connectedDisplay() {
  MainWindow& m = c_.Main;
  m.Picture2.setBackColor(palette::kLightGreen);
  c_.state.StatoECR.Collegamento = true;
  m.M2.setEnabled(false);
  m.Shape11.setFillColor(palette::kLightRed);
  m.Frame5.setEnabled(false);
}

void ConnectionSetup::registerTables() {
  MainWindow& m = c_.Main;
  m.M1.setEnabled(false);
  if (c_.settings.rule13Active()) {
    // The retries hid the two menus while they ran.
    m.M1.setVisible(true);
    m.M2.setVisible(true);
    s_.reconnectAttempts = 0;
  }
  TableReads reads(c_, exchange_, shared_.polls.FlagRT);
  reads.readRegisterTables();
  reads.readRtRowsAndFinalReads();

  if (shared_.polls.FlagRT) {
    request({"5300", "14"}, "5300", kShortReplyTimeoutMs, SendTrace::LF);
    c_.loop.sleep(kRtTablePauseMs);
    c_.trace.fileLine(" ");
  }
}

void ConnectionSetup::completionDisplay() {
  MainWindow& m = c_.Main;
  const ElencoMessaggi& msg = c_.messages;
  listItem("Connessione con ECR : OK.");
  c_.trace.fileLine(kSeparatorLine);
  c_.trace.fileLine(" " + msg.msg(236) + msg.msg(5) + c_.state.ModelloECR);
  c_.state.PosizioneChiave = "COM";
  m.Shape6(0).setBackColor(palette::kLightGreen);
  m.Label9.setCaption(msg.msg(29));
  m.Label9.setForeColor(kBlack);
  scrollList();
  m.setEnabled(true);
  c_.state.FlagBloccoPolling = false;
  lamp(MainWindow::kLampRicercaFileInFolder, true);
  m.RicercaFileInFolder.setEnabled(true);
  for (platform::forms::PictureBox* p : {&m.Picture3, &m.Picture6, &m.Picture9, &m.Picture5}) {
    p->setVisible(false);
  }
  m.setMousePointer(platform::forms::kDefaultPointer);
}

void ConnectionSetup::registerSettings() {
  request({"1090", "2", "111"}, "1090", kShortReplyTimeoutMs, SendTrace::L);
  s_.FlagParametro111 = replyOk() && val(field(4)) == 1;

  request({"102", "18"}, "102", kShortReplyTimeoutMs, SendTrace::L);
  if (!replyOk()) return;  // the journal kind stays as the last set-up found it
  if (field(3) == "1") {
    shared_.status.FlagDGFE = false;
    return;
  }
  shared_.status.FlagDGFE = true;

  // Space left on the electronic journal; without a reply there is nothing
  // to warn about.
  if (!request({"1302", "19", "3"}, "1302", kShortReplyTimeoutMs, SendTrace::L)) return;
  if (cint(val(field(4))) < kJournalWarningBelow) {
    const ElencoMessaggi& msg = c_.messages;
    c_.Main.Label8(0).setCaption(msg.msg(32));
    c_.Main.Label8(1).setCaption(msg.msg(33));
    c_.trace.fileLine(msg.msg(32));
    c_.trace.fileLine(msg.msg(33));
  }
}

void ConnectionSetup::firstStatus() {
  c_.trace.flags().FlagTraceLista = true;
  for (int i = 0; i < 2; ++i) {
    s_.FlagProntoTCP = false;
    ports_.commands.INVIO1033();
    ports_.commands.VISUALIZZAZIONE1033("1");
  }
}

void ConnectionSetup::clientListener() {
  MainWindow& m = c_.Main;
  if (c_.settings.STCP_Abilitazione == 0) {
    m.Picture4.setBackColor(kGrey);
    return;
  }
  if (s_.FlagAscoltoTCP) {
    // A listener from an earlier set-up still listens.
    socketAction([&] { m.Picture4.setBackColor(palette::kLightGreen); });
    socketAction([&] { c_.trace.fileLine(" STCP : Listen.. "); });
    socketAction([&] { s_.FlagProntoTCP = true; });
    socketAction([&] { m.TestConnessioneTCP.setEnabled(true); });
    return;
  }
  socketAction([&] { m.TimerInvioTCP.setEnabled(true); });
  socketAction([&] { m.Picture4.setBackColor(palette::kLightGreen); });
  socketAction([&] { c_.trace.fileLine(" STCP : Listen. "); });
  socketAction([&] { s_.FlagAscoltoTCP = true; });
  // A port that is not a number is not listened on at all.
  socketAction([&] { ports_.console.listen(clng(std::string_view(c_.settings.STCP_Porta))); });
  socketAction([&] { s_.FlagProntoTCP = true; });
  socketAction([&] { m.TestConnessioneTCP.setEnabled(true); });
}

void ConnectionSetup::finish() {
  MainWindow& m = c_.Main;
  m.Picture5.setVisible(false);
  if (c_.settings.rule13Active()) {
    TraceFlags& flags = c_.trace.flags();
    flags.FlagTraceLista = flags.FlagTraceListaSalvato;
    if (c_.state.StatoECR.Collegamento) {
      lamp(MainWindow::kLampRicercaFileInFolder, true);
      m.RicercaFileInFolder.setEnabled(true);
    }
  }
  m.M51.setEnabled(false);
  if (!s_.FlagRiconnessione) m.setEnabled(true);
}

// ---- Failure and errors ----

void ConnectionSetup::notAnswering() {
  if (s_.failure.empty()) s_.failure = kNoAnswer;
  MainWindow& m = c_.Main;
  const ElencoMessaggi& msg = c_.messages;
  const std::string texts[] = {msg.msg(237), msg.msg(238), msg.msg(239), msg.msg(240),
                               msg.msg(241)};
  for (const std::string& text : texts) listItem(text);
  c_.trace.fileLine(kSeparatorLine);
  for (const std::string& text : texts) c_.trace.fileLine(text);

  notConnectedDisplay();
  scrollList();
  ZenC1_.ChannelOpen(false);
  ports_.services.GESTIONEFILESTATUS(1);

  // Without an operator's window the instance's own retries take over
  // (ReconnectTimers), which never end and keep the window usable.
  if (c_.settings.rule13Active() && c_.console.operatorWindow()) {
    if (s_.reconnectAttempts == 0) {
      // A set-up from the menu or at start-up: the retries take over the
      // window until they end.
      for (platform::forms::MenuItem* menu : {&m.M1, &m.M2, &m.M3, &m.M6, &m.M7, &m.M4}) {
        menu->setEnabled(false);
      }
      m.Shape11.setFillColor(palette::kLightRed);
      m.Frame5.setEnabled(false);
      lamp(MainWindow::kLampRetrayConnessione, true);
      m.RetrayConnessione.setEnabled(true);
      s_.FlagRiconnessione = true;
      m.setEnabled(false);
      m.Label8(0).setCaption(msg.msg(31));
      m.Label8(1).setCaption(kStatusDashes);
      m.Picture5.setVisible(true);
      hourglass();
      return;
    }
  } else {
    m.Picture5.setVisible(false);
    m.setMousePointer(platform::forms::kDefaultPointer);
  }
  if (!s_.FlagRiconnessione) m.setEnabled(true);
}

void ConnectionSetup::notConnectedDisplay() {
  MainWindow& m = c_.Main;
  c_.state.StatoECR.Collegamento = false;
  shared_.status.FlagErrore = true;

  m.M1.setEnabled(true);
  m.M2.setEnabled(true);
  m.Shape11.setFillColor(palette::kLightGreen);
  m.Frame5.setEnabled(true);
  m.M3.setEnabled(false);
  m.M6.setEnabled(false);
  m.M7.setEnabled(false);
  m.M4.setEnabled(true);

  c_.state.PosizioneChiave = "?";
  m.Shape6(0).setBackColor(kGrey);
  m.Label9.setCaption(c_.messages.msg(30));
  m.Label9.setForeColor(kBlack);
}

void ConnectionSetup::errorTail(const VbError& e) {
  c_.trace.fileLine(" -----> Errore in routine ATTIVACONNESSIONE " + errorText(e));
  s_.failure = e.description() + " (error " + std::to_string(e.number()) + ")";
  MainWindow& m = c_.Main;
  // Whatever failed, the operator keeps a way to reconnect, change the
  // settings or leave, and the shop software sees the register unavailable.
  // Each step on its own: one failing must not keep the others from running.
  resumeNext([&] {
    if (openedChannel_) ZenC1_.ChannelOpen(false);
  });
  // The window shows the link as it is, as the failure display does: a
  // set-up that failed after its completion display must not look connected.
  resumeNext([&] {
    notConnectedDisplay();
    m.Picture2.setBackColor(palette::kLightRed);
  });
  resumeNext([&] {
    if (!m.RicercaFileInFolder.enabled()) return;
    lamp(MainWindow::kLampRicercaFileInFolder, false);
    m.RicercaFileInFolder.setEnabled(false);
  });
  resumeNext([&] { ports_.services.GESTIONEFILESTATUS(1); });
  m.setMousePointer(platform::forms::kDefaultPointer);
  if (!s_.FlagRiconnessione) m.setEnabled(true);
}

template <class Action>
void ConnectionSetup::socketAction(Action&& action) {
  trapErrorsWith(std::forward<Action>(action), [&](const VbError& e) {
    c_.trace.fileLine(" -----> Errore in routine ATTIVACONNESSIONE " + errorText(e));
    listItem(" ");
    listItem(" ATTENZIONE : ERR =" + errorText(e));
    listItem(c_.messages.msg(242));
    listItem(" ");
    s_.FlagAscoltoTCP = false;
    c_.Main.Picture4.setBackColor(palette::kLightRed);
  });
}

// ---- Helpers ----

bool ConnectionSetup::request(std::initializer_list<std::string_view> fields,
                              const std::string& code, std::optional<int> timeout, SendTrace mode) {
  std::string frame;
  for (std::string_view f : fields) frame += CODIFICACAMPO(f);
  const TraceFlags& flags = c_.trace.flags();
  SendLine line;
  switch (mode) {
    case SendTrace::LF:
      line = SendLine::with(flags.FlagTraceLista, flags.FlagTraceFile);
      break;
    case SendTrace::F:
      line = SendLine::with(false, flags.FlagTraceFile);
      break;
    case SendTrace::L:
      line = SendLine::with(flags.FlagTraceLista, false);
      break;
  }
  received_ = exchange_.INVIAEATTENDI(
      {.Trama = frame, .Codice = code, .Timeout = timeout, .trace = std::move(line)});
  return received_;
}

const std::string& ConnectionSetup::field(int i) const {
  return received_ ? c_.state.frame.CampiRisposta[i] : kEmpty;
}

bool ConnectionSetup::replyOk() const {
  return received_ && val(field(1)) == 0;
}

void ConnectionSetup::listItem(const std::string& text) {
  c_.Main.List1.addItem(text);
}

void ConnectionSetup::scrollList() {
  c_.Main.List1.setListIndex(c_.Main.List1.listCount() - 1);
}

void ConnectionSetup::hourglass() {
  c_.Main.setMousePointer(platform::forms::kHourglass);
}

void ConnectionSetup::lamp(int lamp, bool on) {
  c_.console.timerLampChanged(lamp, on);
}

ExitServices ConnectionSetup::exits() {
  return {.closeChannel = [this] { ZenC1_.ChannelOpen(false); },
          .GESTIONEFILESTATUS = [this](int Azione) { ports_.services.GESTIONEFILESTATUS(Azione); },
          .SCRIVIFILECONFIGURAZIONE = ports_.SCRIVIFILECONFIGURAZIONE};
}

}  // namespace kevarun
