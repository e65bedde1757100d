#pragma once
// The client PCs' protocol over the socket control `Winsock1`
// (client_listener.h). Every read of the client's socket is one message:
//
//   register connected and free   admitted code: its frames join the queue
//                                 `List4` for the dispatcher; any other code
//                                 (or one that does not fit 16 bits, or a
//                                 field over 223 bytes): N + ";2"
//   register connected but busy   field 0 + ";5" (polling blocked, a command
//                                 file or recovery running, a report
//                                 extraction, or the queue full)
//   listening, not connected      "APRI_COLLOQUIO_ZRK" asks the program to
//                                 connect (after 300 ms, then the answer
//                                 "APRI_COLLOQUIO_ZRK_ESEGUITO"); anything
//                                 else is dropped
//   otherwise                     N + " ;999;"
//
// and, when the settings ask for it ("Risposta" 1), "RECV" after each
// message, except while an open request waits. The client's text is traced
// with its control characters escaped. The connection test
// (`TestConnessioneTCP`, `Command15`) releases a client socket that is
// closed or failed, so that the next client can connect.
//
// Loop thread only. The handlers never talk to the register: a message can
// arrive inside any exchange's wait.

#include <cstdint>
#include <functional>
#include <string>

#include "kevarun/commands/command_fields.h"
#include "kevarun/console/client_listener.h"
#include "kevarun/link/connection_setup.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"

namespace kevarun {

/// The queue `List4` takes at most this many frames; a message whose frames
/// do not fit is answered busy and queues nothing.
inline constexpr int kClientQueueCapacity = 100;

/// What the client texts of the server are.
inline constexpr const char* kOpenRequest = "APRI_COLLOQUIO_ZRK";
inline constexpr const char* kOpenRequestDone = "APRI_COLLOQUIO_ZRK_ESEGUITO";
inline constexpr const char* kAcknowledgement = "RECV";
/// `RichiestaSpecialeClient` while an open request waits for its timer.
inline constexpr std::int16_t kOpenRequestPending = 3;

/// What the server works with. Each must outlive the server.
struct ClientServerParts {
  LinkContext& link;
  Exchange& exchange;
  /// `FlagProntoTCP`, `FlagAscoltoTCP`.
  ConnectionState& connection;
  /// `FlagEstrazioneRapporti`: a report extraction runs.
  const bool& FlagEstrazioneRapporti;
  /// `Winsock1`.
  ClientListener& Winsock1;
  /// `Main.M2_Click`: the connect command.
  std::function<void()> M2_Click;
};

class ClientServer {
 public:
  /// Binds `Winsock1`'s events, the timers `InvioCMDApriTCP` and
  /// `TestConnessioneTCP` and the button `Command15`; the destructor unbinds
  /// them.
  explicit ClientServer(ClientServerParts parts);
  ~ClientServer();
  ClientServer(const ClientServer&) = delete;
  ClientServer& operator=(const ClientServer&) = delete;

  /// `Winsock1_DataArrival`: one message `M` from element `element`. A
  /// failure is traced " -----> Errore in routine WINSOCK1_DATAARRIVAL : " +
  /// number, then " -----> " + description; the message then gets no
  /// further answer.
  void Winsock1_DataArrival(int element, const std::string& M);
  /// `InvioCMDApriTCP_Timer`: the open request connects the register. The
  /// pending request ends whatever happens.
  void InvioCMDApriTCP_Timer();
  /// `TestConnessioneTCP_Timer`: the connection test, then the timer again.
  void TestConnessioneTCP_Timer();
  /// `Command15_Click` ("TestStato Connessione"): the connection test.
  void Command15_Click();

  /// `RichiestaSpecialeClient`: 0, or kOpenRequestPending.
  std::int16_t RichiestaSpecialeClient = 0;

 private:
  /// Steps of the data handler before the acknowledgement.
  void answer(int element, const std::string& M);
  /// The register is connected and free: queue the message's frames or
  /// refuse it.
  void take(int element, const std::string& M);
  void reply(int element, const std::string& text);
  void fileLine(const std::string& text);
  bool linkLampGreen() const;

  ClientServerParts p_;
};

}  // namespace kevarun
