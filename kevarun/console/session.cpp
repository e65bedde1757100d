#include "kevarun/console/session.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/console/bridge.h"
#include "kevarun/link/model_table.h"
#include "kevarun/settings/config_ini.h"
#include "kevarun/settings/exit_status.h"
#include "platform/forms/program_end.h"

namespace kevarun {

namespace {

using platform::forms::kDefaultPointer;
using platform::forms::kHourglass;
using platform::forms::rgb;
using platform::forms::WindowState;

constexpr platform::forms::Color kBlack = rgb(0, 0, 0);

/// The exit question: Yes/No with No as the default, critical icon.
constexpr int kExitQuestionStyle = static_cast<int>(platform::forms::MsgButtons::YesNo) +
                                   static_cast<int>(platform::forms::MsgIcon::Critical) +
                                   static_cast<int>(platform::forms::MsgDefault::Second);

/// The pause before the channel is dropped at a disconnect, and before the
/// end of the program (milliseconds; blocking, as Sleep).
constexpr int kDisconnectPauseMs = 800;
constexpr int kEndPauseMs = 200;

}  // namespace

// ---- Shared with the start-up ----

void setToolMenus(MainWindow& m, bool connected) {
  m.M67.setEnabled(!connected);
  m.M75.setEnabled(!connected);
  m.M6.setEnabled(!connected);
  m.M61.setEnabled(connected);
  m.M62.setEnabled(connected);
  m.M69.setEnabled(connected);
}

void resetRunFlags(Bridge& b) {
  b.state.FlagBloccoPolling = false;
  b.state.FlagAperturaCassetto = false;
  b.state.FlagChiaveNonInCom = false;
  b.status.Risposta997 = false;
  b.status.FlagElencoAnomalie = 0;
  b.status.FlagAnomaliaVista = 0;
  b.status.FlagBeep999 = 0;
  b.status.ContatoreRecoverySenzaRisposta = 0;
  b.status.StatoFiscaleNumerico = 41;
  b.polls.FlagFatturaOrdinaria = false;
  b.recoveryState.ContatoreSupervisione = 0;
}

void deleteMatchingFiles(platform::winpath::FileSystem& files, const std::string& pattern) {
  const std::size_t slash = pattern.find_last_of('\\');
  const std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash);
  std::optional<VbError> failure;
  std::vector<platform::winpath::FindEntry> matches;
  try {
    matches = files.findFiles(pattern);
  } catch (const std::exception& e) {
    throw toVbError(e);
  }
  for (const platform::winpath::FindEntry& entry : matches) {
    if (entry.isDirectory()) continue;
    try {
      files.deleteFile(folder.empty() ? entry.name : folder + "\\" + entry.name);
    } catch (const std::exception& e) {
      if (!failure) failure = toVbError(e);
    }
  }
  if (failure) throw *failure;
}

// ---- Binding ----

Session::~Session() {
  *alive_ = false;
  MainWindow& m = b_.Main;
  m.M2.onClick = nullptr;
  m.M3.onClick = nullptr;
  m.M4.onClick = nullptr;
  m.onQueryUnload = nullptr;
  m.onUnload = nullptr;
}

void Session::bind() {
  MainWindow& m = b_.Main;
  // Each starts exchanges of its own: never inside another's wait.
  m.M2.onClick = b_.exchange.whenIdle(&m.M2, [this] { M2_Click(); });
  m.M3.onClick = b_.exchange.whenIdle(&m.M3, [this] { M3_Click(); });
  m.M4.onClick = b_.exchange.whenIdle(&m.M4, [this] { M4_Click(); });
  m.onQueryUnload = [this](int& cancel, platform::forms::UnloadMode mode) {
    Form_QueryUnload(cancel, mode);
  };
  // The window has gone (the session ends): the terminate event follows
  // once the unload is complete.
  m.onUnload = [this](int& cancel) {
    if (cancel == 0) b_.loop.post([this] { Form_Terminate(); });
  };
}

// ---- Helpers ----

void Session::stopTimer(platform::forms::TimerControl& timer, int lamp) {
  timer.setEnabled(false);
  b_.timerLampChanged(lamp, false);
}

void Session::closingCommand(bool withMonitor) {
  TraceFlags& flags = b_.trace.flags();
  const TraceFlags before = flags;
  if (withMonitor) flags.FlagTraceLista = false;
  flags.FlagTraceFile = false;
  // The time-out in force stays: this exchange sets none of its own. A
  // register that does not answer lets the reply timer end the wait.
  b_.exchange.INVIAEATTENDI(
      {.Trama = "#550!2", .Codice = "550", .trace = SendLine::with(false, false)});
  b_.state.FlagChiusura550 = false;
  // The switches go back to what they were (the settings decide them again
  // at the next connect anyway).
  flags.FlagTraceLista = before.FlagTraceLista;
  flags.FlagTraceFile = before.FlagTraceFile;
}

// ---- Connect ----

void Session::M2_Click() {
  MainWindow& m = b_.Main;
  trapErrorsWith(
      [&] {
        b_.GESTIONEFILESTATUS(0);
        m.M2.setEnabled(false);
        m.Shape11.setFillColor(palette::kLightRed);
        m.Frame5.setEnabled(false);
        m.M1.setEnabled(false);
        m.setMousePointer(kHourglass);
        setToolMenus(m, true);
        m.Picture5.setVisible(true);
        b_.trace.flags().FlagTraceLista = false;
        b_.ATTIVACONNESSIONE();
        b_.timerLampChanged(MainWindow::kLampFinestraErrore, true);
        m.FinestraErrore.setEnabled(true);
        m.setMousePointer(kDefaultPointer);
        m.setWindowState(b_.settings.parametri.RunMinimize == 1 ? WindowState::Minimized
                                                                : WindowState::Normal);
        APPLICAPARAMETRICONFIGURAZIONE(b_.settings.parametri, b_.trace.flags());
        if (b_.state.StatoECR.Collegamento) {
          b_.state.FlagBloccoPolling = false;
          b_.timerLampChanged(MainWindow::kLampRicercaFileInFolder, true);
          m.RicercaFileInFolder.setEnabled(true);
        }
      },
      [&](const VbError& e) {
        b_.traceFileOnly(ErrorTail::handler("M2_CLICK").text(e.number()));
        resumeNext([&] { m.M1.setEnabled(true); });
        // Whatever failed, the operator can connect again and leave.
        resumeNext([&] {
          if (!b_.state.StatoECR.Collegamento) {
            m.M2.setEnabled(true);
            m.Shape11.setFillColor(palette::kLightGreen);
            m.Frame5.setEnabled(true);
            m.Picture5.setVisible(false);
          }
        });
        resumeNext([&] {
          m.M4.setEnabled(true);
          // The reconnect retries keep the window while they run.
          if (!b_.connection.FlagRiconnessione) m.setEnabled(true);
          m.setMousePointer(kDefaultPointer);
        });
      });
}

// ---- Disconnect ----

void Session::M3_Click() {
  MainWindow& m = b_.Main;
  const auto stopPollAndRecovery = [&] {
    stopTimer(m.TimerDiSupervisione, MainWindow::kLampTimerDiSupervisione);
    stopTimer(m.TimerRecovery, MainWindow::kLampTimerRecovery);
    stopTimer(m.RicercaFileInFolder, MainWindow::kLampRicercaFileInFolder);
  };
  trapErrors(b_.fileOnlySink(), ErrorTail::handler("M3_CLICK"), [&] {
    stopTimer(m.Pausa, MainWindow::kLampPausa);
    stopTimer(m.PausaCmd, MainWindow::kLampPausaCmd);
    stopTimer(m.LanciaGetStatusGest, MainWindow::kLampLanciaGetStatusGest);
    stopTimer(m.RiprendiPolling, MainWindow::kLampRiprendiPolling);
    stopTimer(m.Timer1085, MainWindow::kLampTimer1085);
    stopTimer(m.Retry_USB, MainWindow::kLampRetryUsb);
    stopPollAndRecovery();

    // The shop software must not drop work while nobody takes it.
    b_.GESTIONEFILESTATUS(1);

    m.List6.setVisible(false);
    m.List1.setVisible(true);
    for (int i = 0; i <= 1; ++i) {
      m.Label8(i).setForeColor(palette::kBlue);
      m.Label8(i).setCaption(kStatusDashes);
    }
    m.M3.setEnabled(false);
    m.M7.setEnabled(false);
    m.setMousePointer(kHourglass);

    m.Shape6(0).setBackColor(kLampIdle);
    m.Label9.setCaption(b_.messages.msg(30));
    m.Label9.setForeColor(kBlack);
    m.Picture3.setVisible(false);
    m.M68.setEnabled(false);

    SCRIVISTATUSUSCITA(
        b_.profiles, b_.statusIniPath(), [&] { return b_.ZenC1.ChannelOpen(); },
        b_.status.StatoFiscale, b_.polls.FlagDocumento10xx, b_.fileOnlySink());

    if (AttributiModello::chiusuraAllaDisconnessione(b_.state.ModelloECR) &&
        b_.state.FlagChiusura550) {
      closingCommand(true);
    }

    b_.loop.sleep(kDisconnectPauseMs);
    b_.ZenC1.ChannelOpen(false);

    CHIUDICANALESOCKET(b_.context, b_);
    m.Picture4.setBackColor(kLampIdle);

    b_.state.StatoECR.Collegamento = false;
    m.M3.setEnabled(false);
    m.M7.setEnabled(false);
    m.M51.setEnabled(true);
    stopPollAndRecovery();

    resetRunFlags(b_);
    setToolMenus(m, b_.settings.parametri.Regola_04 != 0);

    m.M2.setEnabled(true);
    m.Shape11.setFillColor(palette::kLightGreen);
    m.Frame5.setEnabled(true);
    m.M1.setEnabled(true);
    // The set-up may have left the exit menu off.
    m.M4.setEnabled(true);

    for (platform::forms::Shape* lamp :
         {&m.Shape1, &m.Shape2, &m.Shape3, &m.Shape4, &m.Shape5, &m.Shape8, &m.Shape9}) {
      lamp->setFillColor(kLampIdle);
    }
    m.Picture2.setBackColor(kLampIdle);
    m.Label2.setCaption("FIS ?");
    m.Label2.setForeColor(kBlack);

    m.List1.addItem(b_.messages.msg(243));
    b_.traceFileOnly(b_.messages.msg(243));
    b_.traceFileOnly(kSeparatorLine);
    b_.traceFileOnly(" ");

    m.Label1.setCaption(b_.messages.msg(1) + " ? ");
    if (m.List1.listCount() > 0) m.List1.setListIndex(m.List1.listCount() - 1);
    m.setMousePointer(kDefaultPointer);
    stopPollAndRecovery();

    if (b_.commands.FlagChiudiApplicazione) {
      b_.traceFileOnly(b_.messages.msg(329) + "in file. ");
      b_.traceFileOnly(kSeparatorLine);
      b_.traceFileOnly(" ");
      b_.loop.sleep(kEndPauseMs);
      platform::forms::endProgram(kExitOk);
    }
    b_.commands.FlagChiudiApplicazione = false;
  });
}

// ---- Exit ----

void Session::M4_Click() {
  MainWindow& m = b_.Main;
  resumeNext([&] { m.Picture5.setVisible(false); });
  platform::forms::Answer answer = platform::forms::Answer::No;
  resumeNext([&] {
    const ElencoMessaggi& msg = b_.messages;
    answer = b_.desktop.messageBox(msg.msg(13) + "\r\n" + msg.msg(14) + "\r\n\r\n" + msg.msg(15),
                                   kExitQuestionStyle,
                                   msg.msg(16) + msg.msg(17) + b_.NumeroIstanza + " )");
  });
  if (answer != platform::forms::Answer::Yes) return;
  exitSteps();
}

void Session::exitSteps() {
  MainWindow& m = b_.Main;
  resumeNext([&] {
    SCRIVISTATUSUSCITA(
        b_.profiles, b_.statusIniPath(), [&] { return b_.ZenC1.ChannelOpen(); },
        b_.status.StatoFiscale, b_.polls.FlagDocumento10xx, b_.fileOnlySink());
  });
  resumeNext([&] { m.setMousePointer(kHourglass); });
  resumeNext([&] {
    b_.traceFileOnly(b_.messages.msg(243) + "(End)");
    b_.traceFileOnly(kSeparatorLine);
    b_.traceFileOnly(" ");
  });
  resumeNext([&] { stopTimer(m.RicercaFileInFolder, MainWindow::kLampRicercaFileInFolder); });
  // Nobody takes the shop software's files from here on.
  b_.GESTIONEFILESTATUS(1);
  resumeNext([&] { stopTimer(m.TimerDiSupervisione, MainWindow::kLampTimerDiSupervisione); });
  resumeNext([&] { stopTimer(m.TimerRecovery, MainWindow::kLampTimerRecovery); });
  if (b_.settings.parametri.regola13Attiva()) {
    resumeNext([&] { stopTimer(m.RetrayConnessione, MainWindow::kLampRetrayConnessione); });
    resumeNext([&] {
      for (int i = 0; i <= 1; ++i) m.Label8(i).setCaption(kStatusDashes);
    });
  }
  bool channelOpen = false;
  resumeNext([&] { channelOpen = b_.ZenC1.ChannelOpen(); });
  if (channelOpen && AttributiModello::chiusuraAllaDisconnessione(b_.state.ModelloECR) &&
      b_.state.FlagChiusura550) {
    resumeNext([&] { closingCommand(false); });
  }
  resumeNext([&] {
    if (b_.ZenC1.ChannelOpen()) b_.ZenC1.ChannelOpen(false);
  });
  resumeNext([&] { CHIUDICANALESOCKET(b_.context, b_); });
  resumeNext([&] { b_.loop.sleep(kEndPauseMs); });
  b_.state.FlagStatusOperazione = true;
  platform::forms::endProgram(kExitOk);
}

// ---- Closing the window ----

void Session::Form_QueryUnload(int& cancel, platform::forms::UnloadMode mode) {
  resumeNext([&] {
    b_.traceFileOnly(b_.messages.msg(325) + std::to_string(cancel) + " " +
                     std::to_string(static_cast<int>(mode)));
    b_.traceFileOnly(kSeparatorLine);
    b_.traceFileOnly(" ");
  });
  if (mode == platform::forms::UnloadMode::AppWindows) return;
  cancel = 1;
  // The exit question; its exchanges wait for any exchange in flight.
  b_.exchange.runWhenIdle(&b_.Main.M4, [this] { M4_Click(); });
}

void Session::Form_Terminate() {
  resumeNext([&] {
    if (b_.ZenC1.ChannelOpen()) b_.ZenC1.ChannelOpen(false);
  });
  platform::forms::endProgram(kExitOk);
}

// ---- Signals ----

bool Session::idleForExit() const {
  return !b_.exchange.busy() && !b_.setup.running() && !b_.fileRunning();
}

void Session::terminationSignal(int signal) {
  b_.traceFileOnly(" -----> Segnale di terminazione ricevuto : " + std::to_string(signal));
  if (exitRequested_) {
    // Asked twice: the operator does not want to wait for the work in hand.
    resumeNext([&] {
      if (b_.ZenC1.ChannelOpen()) b_.ZenC1.ChannelOpen(false);
    });
    platform::forms::endProgram(kExitForced);
  }
  exitRequested_ = true;
  b_.state.exitRequested = true;
  // Nothing new starts: no connection attempt, poll, recovery or status
  // refresh; a pause of the command file in hand ends now.
  MainWindow& m = b_.Main;
  const std::pair<platform::forms::TimerControl*, int> timers[] = {
      {&m.RetrayConnessione, MainWindow::kLampRetrayConnessione},
      {&m.Retry_USB, MainWindow::kLampRetryUsb},
      {&m.Pausa, MainWindow::kLampPausa},
      {&m.RicercaFileInFolder, MainWindow::kLampRicercaFileInFolder},
      {&m.RiprendiPolling, MainWindow::kLampRiprendiPolling},
      {&m.TimerRecovery, MainWindow::kLampTimerRecovery},
      {&m.TimerDiSupervisione, MainWindow::kLampTimerDiSupervisione},
      {&m.LanciaGetStatusGest, MainWindow::kLampLanciaGetStatusGest},
      {&m.PausaCmd, MainWindow::kLampPausaCmd},
  };
  for (const auto& [timer, lamp] : timers) resumeNext([&] { stopTimer(*timer, lamp); });
  // Handlers kept for the end of an exchange never run: the exit comes first.
  b_.exchange.endWith([this] { exitIfIdle(); });
  exitIfIdle();
}

void Session::exitIfIdle() {
  if (!exitRequested_ || !idleForExit()) return;
  resumeNext([&] { b_.Main.Picture5.setVisible(false); });
  exitSteps();
}

void Session::exitWhenIdleAgain() {
  if (!exitRequested_) return;
  b_.loop.post([this, alive = alive_] {
    if (*alive) exitIfIdle();
  });
}

// ---- TerminationSignals ----

struct TerminationSignals::SavedMask {
  sigset_t mask;
};

TerminationSignals::TerminationSignals(platform::loop::EventLoop& loop,
                                       std::function<void(int signal)> onSignal)
    : loop_(loop), onSignal_(std::move(onSignal)), saved_(std::make_unique<SavedMask>()) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (pthread_sigmask(SIG_BLOCK, &set, &saved_->mask) != 0) {
    throw std::runtime_error("cannot block the termination signals");
  }
  fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    pthread_sigmask(SIG_SETMASK, &saved_->mask, nullptr);
    throw std::runtime_error(std::string("cannot watch the termination signals: ") +
                             std::strerror(err));
  }
  watch_ = loop_.watchFd(fd_, platform::loop::kReadable, [this](unsigned) { readSignals(); });
}

TerminationSignals::~TerminationSignals() {
  loop_.unwatchFd(watch_);
  ::close(fd_);
  // A signal still pending would be delivered, with its default action, the
  // moment the mask is restored: take it first.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  timespec none{0, 0};
  while (sigtimedwait(&set, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &saved_->mask, nullptr);
}

void TerminationSignals::readSignals() {
  signalfd_siginfo info{};
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    onSignal_(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace kevarun
