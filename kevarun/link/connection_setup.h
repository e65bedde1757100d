#pragma once
// `ATTIVACONNESSIONE`, the one way the program connects to the register: the
// connect menu, the start-up pause and the reconnect timers all run it. One
// fixed script on the loop's thread:
//
//   lock the window; open the channel; six identification exchanges and the
//   reachability decision; the settings trace; the model identification; a
//   few register parameters; the version reads and firmware check; the
//   connected display; the register tables; the completion display; three
//   register settings; the first status, twice; the menus; the listener of
//   the client PCs when the socket channel is on.
//
// Outcomes: connected (`StatoECR.Collegamento` True, polling on); not
// answering (the failure display and, under the reconnect rule, the start of
// the retries), also as soon as the link goes down under the set-up or the
// driver refuses a frame; an error (traced; the set-up ends not connected, with the
// connect, settings and exit menus usable); or the end of the program for a
// register it cannot drive (model refusal, old firmware).
//
// The set-up holds the exchange for its whole run, so no handler deferred
// by Exchange::runWhenIdle (status refresh, client commands, recovery) slips
// an exchange in between its steps; those run once it is over.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "kevarun/driver/zen_c.h"
#include "kevarun/link/connection_ports.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/model_identification.h"
#include "kevarun/link/polls.h"
#include "kevarun/link/status_decoding.h"

namespace kevarun {

/// The connection's globals that the set-up owns. One per running instance;
/// loop thread only.
struct ConnectionState {
  /// `FlagParametro111`: register setting 111 is on (chooses the pacing of
  /// the command-file runner).
  bool FlagParametro111 = false;
  /// `LinguaECR`: the register's language code; 0 when it was not read.
  std::int16_t LinguaECR = 0;
  /// `FlagAscoltoTCP`: the listener of the client PCs has been started; only
  /// a failure while starting it clears it, so a later set-up starts it again.
  bool FlagAscoltoTCP = false;
  /// `FlagProntoTCP`: client commands may go to the register. The folder
  /// poll and the recovery also hold it False around their own work.
  bool FlagProntoTCP = false;
  /// `FlagRiconnessione`: the reconnect retries own the main window; the
  /// set-up then leaves the window disabled at its ends.
  bool FlagRiconnessione = false;
  /// The attempts of the current series of reconnect retries, 0 to 3 (the
  /// retry timer counts them; a set-up that connects puts it back to 0).
  /// Without an operator's window the retries never end and count on.
  std::int16_t reconnectAttempts = 0;
  /// Why the last set-up did not connect, in a few words for the technician
  /// ("Connection refused by the remote host", "the register does not
  /// answer"); empty after one that connected.
  std::string failure;
};

/// Globals of other parts that the set-up reads and writes. Each must
/// outlive the set-up.
struct SetupShared {
  /// `FlagErrore`, `FlagDGFE`, `FlagCartuccia`.
  StatusState& status;
  /// `FlagRT`.
  PollState& polls;
  /// `CodiceLingua`: the program's language, 0 Italian or 5 Romanian.
  const std::int16_t& CodiceLingua;
};

/// Loop thread only. Everything given must outlive the object.
/// REQUIRES: the frame handler is bound to `ZenC1`'s events and the tick of
/// `Main.PausaCmd` switches that timer off (the version reads pause on it).
/// REQUIRES for ATTIVACONNESSIONE: no exchange waiting (a timer or client
/// command that runs it goes through Exchange::runWhenIdle).
class ConnectionSetup {
 public:
  ConnectionSetup(LinkContext& context, Exchange& exchange, driver::ZenC& ZenC1,
                  ConnectionState& state, SetupShared shared, SetupPorts ports);
  ConnectionSetup(const ConnectionSetup&) = delete;
  ConnectionSetup& operator=(const ConnectionSetup&) = delete;

  /// `ATTIVACONNESSIONE()`. Not re-entrant: a call while a set-up runs (from
  /// a handler inside one of its waits) returns at once with the trace-file
  /// line kAlreadyRunning. Once the program is to end
  /// (`LinkState::exitRequested`) a call does nothing, and a set-up running
  /// stops after the exchange in hand with the line kProgramEnding, leaving
  /// the link as it stands for the exit. Never raises: a run-time error ends the set-up
  /// with the trace-file line " -----> Errore in routine ATTIVACONNESSIONE "
  /// + number + " --- " + description, closes the channel when this set-up
  /// opened it, leaves the link not connected (connection lamp red, folder
  /// poll off, the unavailable marker created) with the window of the
  /// failure display (`FlagErrore`, key position "?", polling label and lamp
  /// idle, the menus "Configurazione", "CollegaECR" and "Uscita" enabled) and
  /// the window enabled unless the retries own it. An error while starting the client listener is
  /// traced, also to the list, and the set-up goes on. A register the program cannot drive ends the
  /// program (platform::forms::ProgramEnd passes through).
  void ATTIVACONNESSIONE();

  /// A set-up is running.
  bool running() const { return running_; }

  /// The trace-file line of a refused second call.
  static constexpr std::string_view kAlreadyRunning =
      " -----> ATTIVACONNESSIONE : connessione gia' in corso, richiesta ignorata.";
  /// The trace-file line of a set-up stopped because the program is to end.
  static constexpr std::string_view kProgramEnding =
      " -----> ATTIVACONNESSIONE : chiusura del programma, connessione interrotta.";
  /// ConnectionState::failure of a register that does not answer.
  static constexpr std::string_view kNoAnswer = "the register does not answer";
  /// The trace-file line of a set-up stopped because the link was lost
  /// (and the channel closed by "Termina") while it ran, or the driver
  /// refused a frame.
  static constexpr std::string_view kLinkLost =
      " -----> ATTIVACONNESSIONE : collegamento perso, connessione interrotta.";

 private:
  enum class SendTrace { LF, F, L };

  void run();
  void lockWindow();
  void openChannel();
  /// The opening exchanges: the session ("550"), the country, the language
  /// and the model code; true when the register answers them.
  bool identificationExchanges();
  void sessionNotice();
  void identifyModel();
  void banner();
  void registerParameters();
  void connectedDisplay();
  void registerTables();
  void completionDisplay();
  void registerSettings();
  void firstStatus();
  void clientListener();
  void finish();
  void notAnswering();
  /// The state and window of a link that is down: not connected,
  /// `FlagErrore`, the connect, settings and exit menus usable, the key
  /// position unknown, the polling lamp and label idle.
  void notConnectedDisplay();
  void errorTail(const VbError& e);
  /// One action of the listener start: an error is traced, also to the list,
  /// the listener counts as not started and the next action runs.
  template <class Action>
  void socketAction(Action&& action);

  bool request(std::initializer_list<std::string_view> fields, const std::string& code,
               std::optional<int> timeout, SendTrace mode);
  /// Reply index `i` of the last request, empty when it got no reply.
  const std::string& field(int i) const;
  /// The last request got its reply with the result 0.
  bool replyOk() const;
  void listItem(const std::string& text);
  void scrollList();
  void hourglass();
  void lamp(int lamp, bool on);
  ExitServices exits();

  LinkContext& c_;
  Exchange& exchange_;
  driver::ZenC& ZenC1_;
  ConnectionState& s_;
  SetupShared shared_;
  SetupPorts ports_;

  bool running_ = false;
  bool openedChannel_ = false;
  bool received_ = false;
  // Values of one run.
  std::string PaeseECR_;
  std::string CodiceModelloECR_;
};

}  // namespace kevarun
