#pragma once
// The dispatcher of the client PCs' commands, the timer `TimerInvioTCP`:
// every 50 ms it takes the oldest frame of the queue `List4`, sends it to
// the register through the exchange (the pending code and the reply
// time-out come from the frame itself) and answers the client with one
// line: the register's reply fields joined by ";" and a final ";"
// ("1090;0;"), or, when no reply came in time, the frame's code and the
// no-reply result ("1090;999;"). One frame per tick, never two at once.
// The answer goes only to the client that sent the frame: when that client
// has gone, the frame still reaches the register, and the answer is dropped
// with the error trace of a send to a client that is gone.
//
// A frame whose turn comes while the register cannot take client commands
// (not connected, polling blocked, a command file or recovery running, a
// report extraction) is dropped unanswered (" STCP....."), as the client
// was told "busy" for anything it sent meanwhile.
//
// Loop thread only; the tick runs only while no exchange waits.

#include "kevarun/console/client_listener.h"
#include "kevarun/link/connection_setup.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"

namespace kevarun {

/// The register's result in the line that answers a frame without reply.
inline constexpr const char* kNoReplyResult = "999";
/// `List5`, the frames sent for clients, is emptied beyond this many.
inline constexpr int kSentFramesKept = 500;

/// What the dispatcher works with. Each must outlive it.
struct ClientDispatcherParts {
  LinkContext& link;
  Exchange& exchange;
  /// `FlagProntoTCP`.
  const ConnectionState& connection;
  /// `FlagEstrazioneRapporti`.
  const bool& FlagEstrazioneRapporti;
  /// `Winsock1`.
  ClientListener& Winsock1;
};

class ClientDispatcher {
 public:
  /// Binds the tick of `Main.TimerInvioTCP`; the destructor unbinds it.
  explicit ClientDispatcher(ClientDispatcherParts parts);
  ~ClientDispatcher();
  ClientDispatcher(const ClientDispatcher&) = delete;
  ClientDispatcher& operator=(const ClientDispatcher&) = delete;

  /// `TimerInvioTCP_Timer`: one tick. Errors are traced " -----> Errore in
  /// routine timer TIMERINVIOTCP : " + number; the timer always runs again.
  void TimerInvioTCP_Timer();

 private:
  void dispatchOne();
  bool registerReady() const;

  ClientDispatcherParts p_;
};

}  // namespace kevarun
