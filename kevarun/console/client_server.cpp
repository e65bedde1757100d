/*
 * Decides what becomes of each client message from the lamps and flags of the main window: queue
 * it for the register, answer busy, start the connection set-up, or answer that there is no
 * connection. Accepted frames go into List4 with the number of the client's connection, and the
 * dispatcher's timer takes them from there. One timer carries out a pending open request, and
 * another, like the button, frees the place of a client whose socket has ended.
 * RichiestaSpecialeClient marks the open request from its arrival until its timer's handler ends.
 */
#include "kevarun/console/client_server.h"

#include "kevarun/basic/number_text.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/console/client_messages.h"
#include "kevarun/console/run_states.h"
#include "platform/net/tcp_connection.h"

namespace kevarun {

namespace {

/// The answers that refuse a message.
constexpr const char* kBusySuffix = ";5";
constexpr const char* kNotAdmittedSuffix = ";2";
constexpr const char* kNotConnectedSuffix = " ;999;";

/// Ends the pending open request however its timer's handler leaves.
struct OpenRequestEnd {
  std::int16_t& RichiestaSpecialeClient;
  ~OpenRequestEnd() { RichiestaSpecialeClient = 0; }
};

}  // namespace

ClientServer::ClientServer(ClientServerParts parts) : p_(std::move(parts)) {
  MainWindow& m = p_.link.Main;
  p_.Winsock1.onDataArrival = [this](int element, const std::string& bytes) {
    Winsock1_DataArrival(element, bytes);
  };
  p_.Winsock1.onListenerLost = [this] {
    // The next connection set-up starts the listener again.
    p_.connection.FlagAscoltoTCP = false;
    p_.link.Main.Picture4.setBackColor(palette::kLightRed);
  };
  // The open request runs the connection set-up: never inside an exchange.
  m.InvioCMDApriTCP.onTimer =
      p_.exchange.whenIdle(m.InvioCMDApriTCP, [this] { InvioCMDApriTCP_Timer(); });
  // Needs no whenIdle: the check only looks at the client's socket and starts no exchange.
  m.TestConnessioneTCP.onTimer = [this] { TestConnessioneTCP_Timer(); };
  m.Command15.onClick = [this] { Command15_Click(); };
}

// The handlers capture `this`, so none may stay bound to the window or the listener once the
// server is gone.
ClientServer::~ClientServer() {
  MainWindow& m = p_.link.Main;
  p_.Winsock1.onDataArrival = nullptr;
  p_.Winsock1.onListenerLost = nullptr;
  m.InvioCMDApriTCP.onTimer = nullptr;
  m.TestConnessioneTCP.onTimer = nullptr;
  m.Command15.onClick = nullptr;
}

void ClientServer::Winsock1_DataArrival(int element, const std::string& M) {
  trapErrorsWith(
      [&] {
        answer(element, M);
        // The acknowledgement follows whatever answer() sent. It is left out while an open request
        // is pending, as that one is answered with kOpenRequestDone after the set-up.
        if (p_.link.settings.STCP_Risposta == 1 && RichiestaSpecialeClient != kOpenRequestPending) {
          reply(element, kAcknowledgement);
        }
      },
      [&](const VbError& e) {
        fileLine(" -----> Errore in routine WINSOCK1_DATAARRIVAL : " + str(e.number()));
        fileLine(" -----> " + e.description());
      });
}

void ClientServer::answer(int element, const std::string& M) {
  const MainWindow& m = p_.link.Main;
  if (linkLampGreen()) {
    // The dots in the trace tell the reason: two for blocked polling, three for a connection that
    // is not ready, four for a report extraction. The first that holds wins.
    const char* busyTrace = p_.link.state.FlagBloccoPolling ? " STCP.."
                            : !p_.connection.FlagProntoTCP  ? " STCP..."
                            : p_.FlagEstrazioneRapporti     ? " STCP...."
                                                            : nullptr;
    if (busyTrace) {
      fileLine(busyTrace);
      const CampiComando fields = ASSEGNACOMANDO(M, p_.link.trace.fileOnlySink());
      reply(element, fields[0] + kBusySuffix);
      return;
    }
    take(element, M);
    return;
  }
  // Here the listener's lamp is green and the register's is idle, so only the exact open request
  // has an effect; other text is just traced.
  if (m.Picture4.backColor() == palette::kLightGreen && m.Picture2.backColor() == kLampIdle) {
    if (M == kOpenRequest) {
      fileLine(" STCP : " + M);
      RichiestaSpecialeClient = kOpenRequestPending;
      // Only starts the timer: the set-up runs later from its tick and not inside the socket's
      // data handler.
      p_.link.Main.InvioCMDApriTCP.setEnabled(true);
    } else {
      fileLine(" STCP. ");
    }
    return;
  }
  fileLine(" STCP : " + M);
  const CampiComando fields = ASSEGNACOMANDO(M, p_.link.trace.fileOnlySink());
  // "1090;1;abc" is answered with "1090 ;999;" here.
  const std::string R = clientMessageNumber(M, true, fields) + kNotConnectedSuffix;
  fileLine(" RTCP : " + R);
  reply(element, R);
}

void ClientServer::take(int element, const std::string& M) {
  fileLine(" STCP : " + M);
  // The client's fields are the server's own copy: nothing else reads them.
  const CampiComando fields = ASSEGNACOMANDO(M, p_.link.trace.fileOnlySink());
  std::vector<std::string> frames;
  const std::optional<std::int16_t> code = clientMessageCode(M);
  // The length test covers fields that the framing would drop as well, so an overlong field after
  // 713 still refuses the message.
  if (code && !holdsOverlongField(fields)) {
    try {
      frames = clientFrames(*code, fields);
    } catch (const VbError&) {
      frames.clear();
    }
  }
  // Reached for an unreadable code, one not admitted, an overlong field and a field that cannot be
  // encoded, all answered alike: "500;1" gets "500;2".
  if (frames.empty()) {
    const std::string R = clientMessageNumber(M, false, fields) + kNotAdmittedSuffix;
    fileLine(" RTCP : " + R);
    reply(element, R);
    return;
  }
  platform::forms::ListBox& queue = p_.link.Main.List4;
  // A message is queued whole or not at all: three frames with two places left are all refused, so
  // the client never gets half of them carried out.
  if (queue.listCount() + static_cast<int>(frames.size()) > kClientQueueCapacity) {
    fileLine(" STCP : client queue full, message refused");
    reply(element, fields[0] + kBusySuffix);
    return;
  }
  // Each frame remembers its client: the answer goes to that client only.
  for (std::string& frame : frames) {
    queue.addItem(std::move(frame));
    queue.setItemData(queue.listCount() - 1, p_.Winsock1.clientConnection());
  }
}

void ClientServer::InvioCMDApriTCP_Timer() {
  // Declared outside the trapped block, so the request stays pending through the set-up and the
  // answer, and ends also when one of them fails.
  OpenRequestEnd end{RichiestaSpecialeClient};
  trapErrors(p_.link.trace.fileOnlySink(), ErrorTail::handler("INVIOCMDAPRITCP_TIMER"), [&] {
    // Cleared before the set-up, so that messages arriving under a green lamp are answered busy
    // and the dispatcher holds the register for not ready.
    p_.connection.FlagProntoTCP = false;
    p_.link.Main.InvioCMDApriTCP.setEnabled(false);
    fileLine(" STCP :" + p_.link.messages.msg(327));
    p_.M2_Click();
    p_.Winsock1.send(kOpenRequestDone);
  });
}

void ClientServer::TestConnessioneTCP_Timer() {
  MainWindow& m = p_.link.Main;
  // Off during the check, so ticks cannot overlap; trapErrors keeps an error from skipping the
  // restart below.
  m.TestConnessioneTCP.setEnabled(false);
  trapErrors(p_.link.trace.fileOnlySink(), ErrorTail::timer("TESTCONNESSIONETCP"),
             [&] { Command15_Click(); });
  m.TestConnessioneTCP.setEnabled(true);
}

// Frees the place when the count still shows a client but its socket is closed or in error; in
// other states nothing changes. `position` in the error trace is 0 for a failure while reading the
// state and 1 while closing.
void ClientServer::Command15_Click() {
  ClientListener& w = p_.Winsock1;
  if (w.NumeroClient() == 0) return;
  int position = 0;
  trapErrorsWith(
      [&] {
        const int state = w.clientState();
        if (state != static_cast<int>(platform::net::SocketState::kClosed) &&
            state != static_cast<int>(platform::net::SocketState::kError)) {
          return;
        }
        if (state == static_cast<int>(platform::net::SocketState::kError)) {
          p_.link.trace.SCRIVITRACE(true, true, " --- --- --- " + str(state), 0);
        }
        position = 1;
        w.closeClient(kClientElement);
        w.unloadClient(kClientElement);
        w.setNumeroClient(0);
      },
      [&](const VbError& e) {
        fileLine(" -----> Errore in COMMAND15_Click : " + str(e.number()) +
                 " PosizErr=" + std::to_string(position));
        // clientState raises when no client socket is loaded although the count says so; clearing
        // the count here lets the next client in.
        w.setNumeroClient(0);
      });
}

void ClientServer::reply(int element, const std::string& text) {
  p_.Winsock1.sendTo(element, text);
}

void ClientServer::fileLine(const std::string& text) {
  p_.link.trace.fileLine(text);
}

// The lamp's colour is itself the state: whatever recolours Picture2 also changes which messages
// are taken, here and in the dispatcher's registerReady.
bool ClientServer::linkLampGreen() const {
  return p_.link.Main.Picture2.backColor() == palette::kLightGreen;
}

}  // namespace kevarun
