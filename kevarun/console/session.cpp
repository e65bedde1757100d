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
#include "kevarun/console/bridge_environment.h"
#include "kevarun/link/model_table.h"
#include "kevarun/settings/config_ini.h"
#include "kevarun/settings/exit_status.h"
#include "platform/forms/desktop.h"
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

// ---- Binding ----

Session::~Session() {
  *alive_ = false;
  MainWindow& m = p_.link.Main;
  m.M2.onClick = nullptr;
  m.M3.onClick = nullptr;
  m.M4.onClick = nullptr;
  m.onQueryUnload = nullptr;
  m.onUnload = nullptr;
}

void Session::bind() {
  MainWindow& m = p_.link.Main;
  // Each starts exchanges of its own: never inside another's wait.
  m.M2.onClick = p_.exchange.whenIdle(&m.M2, [this] { M2_Click(); });
  m.M3.onClick = p_.exchange.whenIdle(&m.M3, [this] { M3_Click(); });
  m.M4.onClick = p_.exchange.whenIdle(&m.M4, [this] { M4_Click(); });
  m.onQueryUnload = [this](int& cancel, platform::forms::UnloadMode mode) {
    Form_QueryUnload(cancel, mode);
  };
  // The window has gone (the session ends): the terminate event follows
  // once the unload is complete.
  m.onUnload = [this](int& cancel) {
    if (cancel == 0) p_.link.loop.post([this] { Form_Terminate(); });
  };
}

// ---- Helpers ----

void Session::stopTimer(platform::forms::TimerControl& timer, int lamp) {
  timer.setEnabled(false);
  p_.link.console.timerLampChanged(lamp, false);
}

void Session::closingCommand(bool withMonitor) {
  TraceFlags& flags = p_.link.trace.flags();
  const TraceFlags before = flags;
  if (withMonitor) flags.FlagTraceLista = false;
  flags.FlagTraceFile = false;
  // The time-out in force stays: this exchange sets none of its own. A
  // register that does not answer lets the reply timer end the wait.
  p_.exchange.INVIAEATTENDI(
      {.Trama = "#550!2", .Codice = "550", .trace = SendLine::with(false, false)});
  p_.link.state.FlagChiusura550 = false;
  // The switches go back to what they were (the settings decide them again
  // at the next connect anyway).
  flags.FlagTraceLista = before.FlagTraceLista;
  flags.FlagTraceFile = before.FlagTraceFile;
}

// ---- Connect ----

void Session::M2_Click() {
  MainWindow& m = p_.link.Main;
  trapErrorsWith(
      [&] {
        // Without an operator the marker stays until the set-up has reached
        // the register and its status display finds it fit: a connection
        // that fails must not tell the shop software the register is there.
        if (p_.link.console.operatorWindow()) p_.GESTIONEFILESTATUS(0);
        m.M2.setEnabled(false);
        m.Shape11.setFillColor(palette::kLightRed);
        m.Frame5.setEnabled(false);
        m.M1.setEnabled(false);
        m.setMousePointer(kHourglass);
        setToolMenus(m, true);
        m.Picture5.setVisible(true);
        p_.link.trace.flags().FlagTraceLista = false;
        p_.ATTIVACONNESSIONE();
        p_.link.console.timerLampChanged(MainWindow::kLampFinestraErrore, true);
        m.FinestraErrore.setEnabled(true);
        m.setMousePointer(kDefaultPointer);
        m.setWindowState(p_.link.settings.RunMinimize == 1 ? WindowState::Minimized
                                                           : WindowState::Normal);
        APPLICAPARAMETRICONFIGURAZIONE(p_.link.settings, p_.link.trace.flags());
        if (p_.link.state.StatoECR.Collegamento) {
          p_.link.state.FlagBloccoPolling = false;
          p_.link.console.timerLampChanged(MainWindow::kLampRicercaFileInFolder, true);
          m.RicercaFileInFolder.setEnabled(true);
        }
      },
      [&](const VbError& e) {
        p_.link.trace.fileLine(ErrorTail::handler("M2_CLICK").text(e.number()));
        resumeNext([&] { m.M1.setEnabled(true); });
        // Whatever failed, the operator can connect again and leave.
        resumeNext([&] {
          if (!p_.link.state.StatoECR.Collegamento) {
            m.M2.setEnabled(true);
            m.Shape11.setFillColor(palette::kLightGreen);
            m.Frame5.setEnabled(true);
            m.Picture5.setVisible(false);
          }
        });
        resumeNext([&] {
          m.M4.setEnabled(true);
          // The reconnect retries keep the window while they run.
          if (!p_.run.connection.FlagRiconnessione) m.setEnabled(true);
          m.setMousePointer(kDefaultPointer);
        });
      });
}

// ---- Disconnect ----

void Session::M3_Click() {
  MainWindow& m = p_.link.Main;
  const auto stopPollAndRecovery = [&] {
    stopTimer(m.TimerDiSupervisione, MainWindow::kLampTimerDiSupervisione);
    stopTimer(m.TimerRecovery, MainWindow::kLampTimerRecovery);
    stopTimer(m.RicercaFileInFolder, MainWindow::kLampRicercaFileInFolder);
  };
  trapErrors(p_.link.trace.fileOnlySink(), ErrorTail::handler("M3_CLICK"), [&] {
    stopTimer(m.Pausa, MainWindow::kLampPausa);
    stopTimer(m.PausaCmd, MainWindow::kLampPausaCmd);
    stopTimer(m.LanciaGetStatusGest, MainWindow::kLampLanciaGetStatusGest);
    stopTimer(m.RiprendiPolling, MainWindow::kLampRiprendiPolling);
    stopTimer(m.Timer1085, MainWindow::kLampTimer1085);
    stopTimer(m.Retry_USB, MainWindow::kLampRetryUsb);
    stopPollAndRecovery();

    // The shop software must not drop work while nobody takes it.
    p_.GESTIONEFILESTATUS(1);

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
    m.Label9.setCaption(p_.link.messages.msg(30));
    m.Label9.setForeColor(kBlack);
    m.Picture3.setVisible(false);
    m.M68.setEnabled(false);

    SCRIVISTATUSUSCITA(
        p_.profiles, p_.statusIni, [&] { return p_.ZenC1.ChannelOpen(); },
        p_.run.status.StatoFiscale, p_.run.polls.FlagDocumento10xx, p_.link.trace.fileOnlySink());

    if (AttributiModello::closesAtDisconnect(p_.link.state.ModelloECR) &&
        p_.link.state.FlagChiusura550) {
      closingCommand(true);
    }

    p_.link.loop.sleep(kDisconnectPauseMs);
    p_.ZenC1.ChannelOpen(false);

    CHIUDICANALESOCKET(p_.link, p_.clients);
    m.Picture4.setBackColor(kLampIdle);

    p_.link.state.StatoECR.Collegamento = false;
    m.M3.setEnabled(false);
    m.M7.setEnabled(false);
    m.M51.setEnabled(true);
    stopPollAndRecovery();

    resetRunFlags(p_.link.state, p_.run);
    setToolMenus(m, p_.link.settings.Regola_04 != 0);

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

    m.List1.addItem(p_.link.messages.msg(243));
    p_.link.trace.fileLine(p_.link.messages.msg(243));
    p_.link.trace.fileLine(kSeparatorLine);
    p_.link.trace.fileLine(" ");

    m.Label1.setCaption(p_.link.messages.msg(1) + " ? ");
    if (m.List1.listCount() > 0) m.List1.setListIndex(m.List1.listCount() - 1);
    m.setMousePointer(kDefaultPointer);
    stopPollAndRecovery();

    if (p_.run.commands.FlagChiudiApplicazione) {
      p_.link.trace.fileLine(p_.link.messages.msg(329) + "in file. ");
      p_.link.trace.fileLine(kSeparatorLine);
      p_.link.trace.fileLine(" ");
      p_.link.loop.sleep(kEndPauseMs);
      platform::forms::endProgram(kExitOk);
    }
    p_.run.commands.FlagChiudiApplicazione = false;
  });
}

// ---- Exit ----

void Session::M4_Click() {
  MainWindow& m = p_.link.Main;
  resumeNext([&] { m.Picture5.setVisible(false); });
  platform::forms::Answer answer = platform::forms::Answer::No;
  resumeNext([&] {
    const ElencoMessaggi& msg = p_.link.messages;
    answer = p_.desktop.messageBox(msg.msg(13) + "\r\n" + msg.msg(14) + "\r\n\r\n" + msg.msg(15),
                                   kExitQuestionStyle,
                                   msg.msg(16) + msg.msg(17) + p_.NumeroIstanza + " )");
  });
  if (answer != platform::forms::Answer::Yes) return;
  exitSteps();
}

void Session::exitSteps() {
  MainWindow& m = p_.link.Main;
  resumeNext([&] {
    SCRIVISTATUSUSCITA(
        p_.profiles, p_.statusIni, [&] { return p_.ZenC1.ChannelOpen(); },
        p_.run.status.StatoFiscale, p_.run.polls.FlagDocumento10xx, p_.link.trace.fileOnlySink());
  });
  resumeNext([&] { m.setMousePointer(kHourglass); });
  resumeNext([&] {
    p_.link.trace.fileLine(p_.link.messages.msg(243) + "(End)");
    p_.link.trace.fileLine(kSeparatorLine);
    p_.link.trace.fileLine(" ");
  });
  resumeNext([&] { stopTimer(m.RicercaFileInFolder, MainWindow::kLampRicercaFileInFolder); });
  // Nobody takes the shop software's files from here on.
  p_.GESTIONEFILESTATUS(1);
  resumeNext([&] { stopTimer(m.TimerDiSupervisione, MainWindow::kLampTimerDiSupervisione); });
  resumeNext([&] { stopTimer(m.TimerRecovery, MainWindow::kLampTimerRecovery); });
  if (p_.link.settings.rule13Active()) {
    resumeNext([&] { stopTimer(m.RetrayConnessione, MainWindow::kLampRetrayConnessione); });
    resumeNext([&] {
      for (int i = 0; i <= 1; ++i) m.Label8(i).setCaption(kStatusDashes);
    });
  }
  bool channelOpen = false;
  resumeNext([&] { channelOpen = p_.ZenC1.ChannelOpen(); });
  if (channelOpen && AttributiModello::closesAtDisconnect(p_.link.state.ModelloECR) &&
      p_.link.state.FlagChiusura550) {
    resumeNext([&] { closingCommand(false); });
  }
  resumeNext([&] {
    if (p_.ZenC1.ChannelOpen()) p_.ZenC1.ChannelOpen(false);
  });
  resumeNext([&] { CHIUDICANALESOCKET(p_.link, p_.clients); });
  resumeNext([&] { p_.link.loop.sleep(kEndPauseMs); });
  p_.link.state.FlagStatusOperazione = true;
  platform::forms::endProgram(kExitOk);
}

// ---- Closing the window ----

void Session::Form_QueryUnload(int& cancel, platform::forms::UnloadMode mode) {
  resumeNext([&] {
    p_.link.trace.fileLine(p_.link.messages.msg(325) + std::to_string(cancel) + " " +
                           std::to_string(static_cast<int>(mode)));
    p_.link.trace.fileLine(kSeparatorLine);
    p_.link.trace.fileLine(" ");
  });
  if (mode == platform::forms::UnloadMode::AppWindows) return;
  cancel = 1;
  // The exit question; its exchanges wait for any exchange in flight.
  p_.exchange.runWhenIdle(&p_.link.Main.M4, [this] { M4_Click(); });
}

void Session::Form_Terminate() {
  resumeNext([&] {
    if (p_.ZenC1.ChannelOpen()) p_.ZenC1.ChannelOpen(false);
  });
  platform::forms::endProgram(kExitOk);
}

// ---- Signals ----

bool Session::idleForExit() const {
  return !p_.exchange.busy() && !p_.workInHand();
}

void Session::terminationSignal(int signal) {
  p_.link.trace.fileLine(" -----> Segnale di terminazione ricevuto : " + std::to_string(signal));
  if (exitRequested_) {
    // Asked twice: the operator does not want to wait for the work in hand.
    resumeNext([&] {
      if (p_.ZenC1.ChannelOpen()) p_.ZenC1.ChannelOpen(false);
    });
    platform::forms::endProgram(kExitForced);
  }
  exitRequested_ = true;
  p_.link.state.exitRequested = true;
  // Nothing new starts: no connection attempt, poll, recovery or status
  // refresh; a pause of the command file in hand ends now.
  MainWindow& m = p_.link.Main;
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
  for (const auto& entry : timers) resumeNext([&] { stopTimer(*entry.first, entry.second); });
  // Handlers kept for the end of an exchange never run: the exit comes first.
  p_.exchange.endWith([this] { exitIfIdle(); });
  exitIfIdle();
}

void Session::exitIfIdle() {
  if (!exitRequested_ || !idleForExit()) return;
  resumeNext([&] { p_.link.Main.Picture5.setVisible(false); });
  exitSteps();
}

void Session::exitWhenIdleAgain() {
  if (!exitRequested_) return;
  p_.link.loop.post([this, alive = alive_] {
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
