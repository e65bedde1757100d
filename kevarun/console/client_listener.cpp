/*
 * Accepts one client at a time on a listening socket and passes its bytes, closes and failures on
 * as callbacks. A request is tested for a free place, then for its address, and only then accepted
 * and given its handlers. The count, the client socket and the lamp describe the same client, and
 * dropClient resets them together. Each accepted client gets a new connection number, which later
 * ties an answer to the client that asked. Exceptions from starting to listen or sending are
 * turned into VbError for the callers.
 */
#include "kevarun/console/client_listener.h"

#include "kevarun/basic/number_text.h"
#include "kevarun/basic/vb_error.h"
#include "platform/forms/colors.h"
#include "platform/forms/controls.h"
#include "platform/net/tcp_connection.h"
#include "platform/net/tcp_server.h"
#include "platform/text/casefold.h"

namespace kevarun {

namespace {

constexpr platform::forms::Color kClientConnected = platform::forms::rgb(0, 128, 0);

}  // namespace

bool clientAddressAllowed(const std::string& allowList, const std::string& address) {
  if (address.empty()) return false;
  std::size_t pos = 0;
  while (pos < allowList.size()) {
    const std::size_t end = allowList.find_first_of(" ,;\t", pos);
    // For the last entry `end` is npos, and substr cuts the oversized length at the end of the
    // list.
    const std::string entry = allowList.substr(pos, end - pos);
    if (!entry.empty() && platform::text::equalsNoCaseAscii(entry, address)) return true;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return false;
}

ClientListener::ClientListener(platform::loop::EventLoop& loop, platform::forms::Label& lamp,
                               const ParametriConfigurazione& settings, TraceSink trace,
                               platform::net::KeepAlive keepAlive)
    : loop_(loop),
      lamp_(lamp),
      settings_(settings),
      trace_(std::move(trace)),
      keepAlive_(keepAlive) {}

// The sockets' handlers capture `this`, so both sockets go first, while the members those handlers
// use still exist.
ClientListener::~ClientListener() {
  client_.reset();
  listener_.reset();
}

void ClientListener::listen(std::int32_t LocalPort) {
  if (listener_ && listener_->state() == platform::net::SocketState::kListening) {
    throw VbError(kErrSocketState);
  }
  // Stored before the start because startListening takes its port from here, also when
  // Winsock1_Error calls it later.
  port_ = LocalPort;
  startListening();
  // Listening again after an error takes the same port, also when the
  // system chose it.
  port_ = listener_->localPort();
}

// Builds a new server on port_ and sets its handlers before it listens, so no request or error
// finds them missing. On failure listener_ is left empty: localPort() then gives 0 and a later
// listen() is not turned away as already listening.
void ClientListener::startListening() {
  try {
    listener_ = std::make_unique<platform::net::TcpServer>(loop_);
    listener_->setSingleClient(true);
    listener_->setOnConnectionRequest(
        [this](platform::net::ConnectionRequest& request) { Winsock1_ConnectionRequest(request); });
    listener_->setOnError([this](int number, const std::string& description) {
      Winsock1_Error(kListenerElement, number, description);
    });
    listener_->listen(port_, settings_.clientBindAddress);
  } catch (const std::exception& e) {
    listener_.reset();
    throw toVbError(e);
  }
}

int ClientListener::localPort() const {
  return listener_ ? listener_->localPort() : 0;
}

void ClientListener::Winsock1_ConnectionRequest(platform::net::ConnectionRequest& request) {
  // The count decides whether the place is free, not client_, so setNumeroClient(0) frees it as
  // well.
  if (clientCount_ != 0) {
    request.refuse();
    return;
  }
  const std::string peer = request.remoteHostIp();
  if (!clientAddressAllowed(settings_.clientAllowList, peer)) {
    trace_(" STCP : connection refused from " + peer + " (not in AllowedClients)");
    request.refuse();
    return;
  }
  // Traced when the set-up fails: 0 means up to and including the accept, 3 means while the
  // accepted socket was being prepared.
  int step = 0;
  trapErrorsWith(
      [&] {
        lamp_.setForeColor(kClientConnected);
        // Lamp and count are set before the accept; if that throws, dropClient in the error branch
        // takes both back.
        clientCount_ = 1;
        client_ = request.accept();
        // Raised only once the accept has succeeded. A frame queued under connection 1 can then no
        // longer be answered after client 2 is accepted, because sendToConnection compares the
        // numbers.
        ++connection_;
        step = 3;
        client_->setKeepAlive(keepAlive_);
        client_->setOnData([this](const std::string& bytes) {
          if (onDataArrival) onDataArrival(kClientElement, bytes);
        });
        client_->setOnClose([this] { Winsock1_Close(); });
        client_->setOnError([this](int number, const std::string& description) {
          Winsock1_Error(kClientElement, number, description);
        });
      },
      [&](const VbError& e) {
        trace_(" -----> Errore in routine WINSOCK1_CONNECTIONREQUEST : " + str(e.number()) + "  " +
               e.description());
        trace_(" -----> " + str(step));
        dropClient();
      });
}

void ClientListener::Winsock1_Close() {
  trapErrorsWith([&] { dropClient(); },
                 [&](const VbError& e) {
                   trace_(" -----> Errore in routine WINSOCK1_CLOSE : " + str(e.number()));
                   trace_(" -----> " + e.description());
                 });
}

// connection_ keeps its value here, so the next client gets a higher number and not that of the
// client just dropped.
void ClientListener::dropClient() {
  client_.reset();
  clientCount_ = 0;
  lamp_.setForeColor(platform::forms::kButtonText);
}

void ClientListener::Winsock1_Error(int element, int number, const std::string& description) {
  trace_(" -----> Gestione WINSOCK1_ERROR :" + str(element) + " - " + str(number) + " - " +
         description);
  if (element != kListenerElement) {
    // On a connection that was made, only the keep-alive times out.
    if (number == platform::net::kErrTimedOut && client_) {
      // The peer's address is read while the socket still exists; dropClient below destroys it.
      trace_(" STCP : client " + client_->remoteHostIp() + " silent for " +
             std::to_string(keepAlive_.deadAfterSeconds()) +
             " s, deaf to the keep-alive: taken for gone, the next client may connect");
    }
    // Only the socket that failed is closed: the listener goes on.
    trace_(" -----> Close. ");
    dropClient();
    return;
  }
  // The listener failed: it listens again on its port; a client connected
  // meanwhile stays connected.
  trapErrorsWith([&] { startListening(); },
                 [&](const VbError& e) {
                   trace_(" -----> Errore in routine WINSOCK1_ERROR : " + str(e.number()) + " - " +
                          e.description());
                   // startListening has already emptied listener_ when this runs, so the owner
                   // finds no half-open listener.
                   if (onListenerLost) onListenerLost();
                 });
}

void ClientListener::sendTo(int element, const std::string& text) {
  // send() passes clientCount_ as the element, so without a client it asks for element 0 and ends
  // in this error.
  if (element != kClientElement || !client_ || clientCount_ == 0) {
    throw VbError(kErrSocketState);
  }
  try {
    client_->send(text);
  } catch (const std::exception& e) {
    throw toVbError(e);
  }
}

void ClientListener::sendToConnection(int connection, const std::string& text) {
  if (connection != connection_) throw VbError(kErrSocketState);
  sendTo(kClientElement, text);
}

int ClientListener::clientState() const {
  if (!client_) throw VbError(kErrSocketState);
  return static_cast<int>(client_->state());
}

void ClientListener::closeClient(int i) {
  if (i != kClientElement || !client_) throw VbError(kErrSocketState);
  client_->close();
}

// Leaves clientCount_ as it is; the caller sets it to 0 through setNumeroClient, as
// Command15_Click of the client server does.
void ClientListener::unloadClient(int i) {
  if (i != kClientElement || !client_) throw VbError(kErrSocketState);
  client_.reset();
}

}  // namespace kevarun
