#pragma once
// Connect, disconnect and the ways out of the program: the menus
// "CollegaECR" (`M2`), "Termina" (`M3`) and "Uscita" (`M4`), the main
// window's close request and its terminate event, and the host's
// termination signals.
//
//   M2  connect: locks the connect and settings menus, runs the connection
//       set-up, puts the trace switches back from the settings and, once
//       connected, starts the folder poll.
//   M3  disconnect: stops the link's timers, marks the register unavailable,
//       writes the exit-status INI, sends the closing command "#550!2" when
//       the model wants it, closes the channel and the client sockets and
//       returns to the idle state; ends the program when a command file
//       asked to close the application.
//   M4  exit: asks the operator; on Yes writes the exit-status INI, marks the
//       register unavailable (nobody takes the shop software's files any
//       more), sends the closing command where needed, closes channel and
//       sockets and ends.
//
// Every close of the window but the end of the session (unload mode 2)
// becomes the exit question; the end of the session only closes the channel
// (terminate event). SIGTERM and SIGINT are the operator's exit answered Yes,
// run as soon as the work in hand has stopped at its next step; a second
// signal ends the program at once, like the terminate event.
//
// All on the loop's thread.

#include <functional>
#include <memory>
#include <string>

#include "kevarun/console/console_operations.h"
#include "kevarun/console/run_states.h"
#include "kevarun/driver/zen_c.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/polls.h"
#include "platform/forms/form.h"
#include "platform/loop/event_loop.h"
#include "platform/profile/profile_files.h"

namespace platform::forms {
class Desktop;
}

namespace kevarun {

/// The parts of an instance the connection menus and the program's ends
/// work with. Each reference must outlive the Session.
struct SessionParts {
  /// The loop, the main window, the link state, the settings, the messages,
  /// the trace and the console's timer lamps.
  LinkContext& link;
  /// The exit question.
  platform::forms::Desktop& desktop;
  Exchange& exchange;
  driver::ZenC& ZenC1;
  /// The client sockets, closed with the channel.
  ClientSocketsPort& clients;
  RunStates run;
  /// The exit-status INI: the profile files and its Windows path.
  platform::profile::ProfileFiles& profiles;
  std::string statusIni;
  /// `NumeroIstanza`, in the exit question's caption.
  std::string NumeroIstanza;
  /// `GESTIONEFILESTATUS`: 1 creates the unavailable marker, 0 deletes it.
  std::function<void(int Azione)> GESTIONEFILESTATUS;
  /// `ATTIVACONNESSIONE` as the instance runs it.
  std::function<void()> ATTIVACONNESSIONE;
  /// Work is in hand that an exit would cut (a connection set-up, a command
  /// file); the exchange in flight is looked at apart.
  std::function<bool()> workInHand;
};

/// The connection menus and the program's ends of one instance. Binds the
/// clicks of `M2`, `M3`, `M4` and the close request and unload of `Main`
/// when bind() is called.
class Session final : public ConnectionMenus {
 public:
  explicit Session(SessionParts parts) : p_(std::move(parts)) {}
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Binds the menus and the window's close events (clicks go through the
  /// exchange's deferral: a click during a wait runs once it is over).
  void bind();

  /// `Main.M2_Click`. An error is traced " -----> Errore in M2_CLICK : " +
  /// number; the operator can then connect again, change the settings and
  /// exit. Without an operator's window the unavailable marker is not
  /// deleted first: it goes once the set-up has found the register fit.
  void M2_Click() override;
  /// `Main.M3_Click`. An error is traced " -----> Errore in M3_CLICK : " +
  /// number and ends the handler; the steps done stay done. Ends the program
  /// (kExitOk) when `FlagChiudiApplicazione` is set.
  void M3_Click() override;
  /// `Main.M4_Click`: the question, and on Yes the exit. Errors of single
  /// steps are skipped; the program ends (kExitOk).
  void M4_Click() override;

  /// `Main.Form_QueryUnload`: mode 2 (the session ends) lets the window
  /// close; any other mode cancels and asks the exit question.
  void Form_QueryUnload(int& cancel, platform::forms::UnloadMode mode);
  /// `Main.Form_Terminate`: closes an open channel and ends the program
  /// (kExitOk). Errors are skipped.
  void Form_Terminate();

  /// SIGTERM or SIGINT. The first: the exit as if answered Yes, as the next
  /// step once nothing is in progress. Until then nothing new starts (the
  /// connection, link retry, poll, recovery and status timers stop, handlers
  /// kept for the end of an exchange are dropped, no set-up starts), a
  /// pause of the command file in hand ends, and the work in hand stops at
  /// its next step: a set-up or a command file after the exchange in hand
  /// (the file answered and disposed of), the batch after the file in hand
  /// (the rest stays in the input folder). A second signal before the exit:
  /// the channel closed and the end at once (kExitForced).
  void terminationSignal(int signal);
  /// Runs the exit asked for by a signal when nothing is in progress; else
  /// nothing (the end of each exchange and of each command file look again).
  void exitIfIdle();
  /// For the end of a command file: exitIfIdle() once the loop is back to
  /// its next step, when an exit was asked for.
  void exitWhenIdleAgain();

 private:
  /// The exit once it is decided: the exit-status INI, the trace, the
  /// timers, the closing command, the channel and the sockets, the end.
  /// Never returns.
  [[noreturn]] void exitSteps();
  /// The closing command "#550!2" without trace; `withMonitor`: the list
  /// switch is silenced too (disconnect), else only the file switch (exit).
  void closingCommand(bool withMonitor);
  /// The exit may run now (nothing in progress that it would cut).
  bool idleForExit() const;
  void stopTimer(platform::forms::TimerControl& timer, int lamp);
  void menusByRule(bool busyRule);

  SessionParts p_;
  bool exitRequested_ = false;
  /// Posted calls of a session that has gone do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// SIGTERM and SIGINT delivered to the loop (signalfd): blocked for the
/// thread that makes the object while it lives, then read on the loop's
/// thread and handed to `onSignal`. Loop thread only; the loop must outlive
/// the object.
class TerminationSignals {
 public:
  /// Throws std::runtime_error when the signal descriptor cannot be made.
  TerminationSignals(platform::loop::EventLoop& loop, std::function<void(int signal)> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  void readSignals();

  platform::loop::EventLoop& loop_;
  std::function<void(int)> onSignal_;
  int fd_ = -1;
  platform::loop::WatchId watch_ = 0;
  struct SavedMask;
  std::unique_ptr<SavedMask> saved_;
};

}  // namespace kevarun
