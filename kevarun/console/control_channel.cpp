#include "kevarun/console/control_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "kevarun/console/bridge.h"
#include "kevarun/console/control_socket.h"
#include "kevarun/console/startup.h"
#include "platform/forms/controls.h"
#include "platform/forms/form_text.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"

namespace kevarun {

namespace {

using platform::forms::Answer;

constexpr const char* kTracePrefix = " -----> Canale di controllo : ";

std::string trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(' ') - begin + 1));
}

bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

/// "M63" or "Command18(1)": the name and the index (-1 for none); nothing
/// for anything else.
std::optional<std::pair<std::string, int>> controlName(std::string_view text) {
  const std::size_t open = text.find('(');
  const std::string_view name = text.substr(0, open);
  const auto nameChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  if (name.empty() || name.size() > 40 || !std::all_of(name.begin(), name.end(), nameChar)) {
    return std::nullopt;
  }
  if (open == std::string_view::npos) return std::make_pair(std::string(name), -1);
  const std::string_view digits = text.substr(open + 1);
  if (digits.size() < 2 || digits.size() > 6 || digits.back() != ')') return std::nullopt;
  int index = 0;
  for (char c : digits.substr(0, digits.size() - 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + (c - '0');
  }
  return std::make_pair(std::string(name), index);
}

/// A box as one line.
std::string oneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace

std::string controlSocketPath(const std::string& programFolderHost,
                              std::string_view NumeroIstanza) {
  return programFolderHost + "/" + kLockFolder + "/kevarun-" + std::string(NumeroIstanza) + ".sock";
}

struct ControlChannel::Client {
  int fd = -1;
  platform::loop::WatchId watch = 0;
  std::string request;
  /// Its click runs: a box that the click raises answers it.
  bool awaitsClick = false;
  std::unique_ptr<platform::loop::Timer> deadline;
};

ControlChannel::ControlChannel(ControlChannelParts parts, std::string socketPath)
    : p_(std::move(parts)), socketPath_(std::move(socketPath)) {
  listenFd_ = listenOnControlSocket(socketPath_);
  listenWatch_ =
      p_.loop.watchFd(listenFd_, platform::loop::kReadable, [this](unsigned) { acceptClients(); });
  p_.prompter.setOperator(
      [this](const platform::forms::MessageBoxRequest& box) { return askOperator(box); });
}

ControlChannel::~ControlChannel() {
  *alive_ = false;
  p_.prompter.setOperator({});
  while (!clients_.empty()) drop(clients_.begin()->first);
  p_.loop.unwatchFd(listenWatch_);
  ::close(listenFd_);
  ::unlink(socketPath_.c_str());
}

void ControlChannel::trace(const std::string& text) {
  if (p_.trace) p_.trace(kTracePrefix + text);
}

void ControlChannel::acceptClients() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const std::optional<unsigned> user = peerUserOf(fd);
    if (!user || !trustedPeer(*user)) {
      trace("rifiutato l'utente " + (user ? std::to_string(*user) : std::string("?")));
      ::close(fd);
      continue;
    }
    if (clients_.size() >= static_cast<std::size_t>(kMaxClients)) {
      ::close(fd);
      continue;
    }
    const std::uint64_t id = nextClient_++;
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->watch =
        p_.loop.watchFd(fd, platform::loop::kReadable, [this, id](unsigned) { readFrom(id); });
    client->deadline = std::make_unique<platform::loop::Timer>(
        p_.loop, [this, id] { drop(id); }, kRequestMs, true);
    clients_.emplace(id, std::move(client));
  }
}

void ControlChannel::readFrom(std::uint64_t id) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  Client& client = *found->second;
  char buffer[kMaxRequestBytes + 1];
  const ssize_t n = ::read(client.fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0 && client.request.empty()) {
    drop(id);
    return;
  }
  if (n > 0) client.request.append(buffer, static_cast<std::size_t>(n));
  std::size_t end = client.request.find('\n');
  if (end == std::string::npos && n > 0 && client.request.size() < kMaxRequestBytes) return;
  if (end == std::string::npos) end = client.request.size();  // the client ended its line
  if (end + 1 > kMaxRequestBytes) {
    reply(id, "ERROR the request is longer than " + std::to_string(kMaxRequestBytes) + " bytes");
    return;
  }
  // The request is whole: no more reading, no more deadline.
  client.deadline->setEnabled(false);
  p_.loop.changeWatch(client.watch, 0);
  std::string request = client.request.substr(0, end);
  if (!request.empty() && request.back() == '\r') request.pop_back();
  serve(id, request);
}

void ControlChannel::serve(std::uint64_t id, const std::string& request) {
  if (!printable(request)) {
    trace("richiesta non valida");
    reply(id, "ERROR the request is not a line of text");
    return;
  }
  trace(request);
  const std::size_t space = request.find(' ');
  const std::string command = request.substr(0, space);
  const std::string argument =
      space == std::string::npos ? std::string() : trimmed(request.substr(space + 1));
  const auto is = [&](const char* name) {
    return platform::text::equalsNoCaseAscii(command, name);
  };
  if (is("click")) {
    click(id, argument);
  } else if (is("show") && argument.empty()) {
    reply(id, "OK\n" + shown());
  } else if (is("answer")) {
    answer(id, argument);
  } else {
    reply(id, "ERROR unknown request \"" + request + "\": click NAME, show or answer BUTTON");
  }
}

void ControlChannel::click(std::uint64_t id, const std::string& name) {
  const std::optional<std::pair<std::string, int>> parsed = controlName(name);
  platform::forms::Control* control = nullptr;
  if (parsed) {
    control = parsed->second < 0 ? p_.window.find(parsed->first)
                                 : p_.window.find(parsed->first, parsed->second);
  }
  if (!control) {
    reply(id, "ERROR the main window has no control \"" + name + "\"");
    return;
  }
  if (!dynamic_cast<platform::forms::MenuItem*>(control) &&
      !dynamic_cast<platform::forms::CommandButton*>(control)) {
    reply(id, "ERROR " + control->displayName() + " is no menu item or button");
    return;
  }
  clients_.at(id)->awaitsClick = true;
  // As a click at the window: a posted call, once the request is served.
  std::weak_ptr<bool> alive = alive_;
  p_.loop.post([this, alive, id, control] {
    if (alive.expired()) return;
    struct Running {
      int& count;
      ~Running() { --count; }
    } running{++clicksRunning_};
    const bool taken = control->click();
    if (!clients_.count(id)) return;  // a box answered it, or it hung up
    if (!taken) {
      reply(id, "ERROR " + control->displayName() +
                    " takes no click now (it, or its menu, is disabled or hidden)");
      return;
    }
    const std::string outcome = p_.clickOutcome ? p_.clickOutcome(*control) : std::string();
    reply(id, outcome.empty() ? std::string("OK") : "OK\n" + outcome);
  });
}

void ControlChannel::answer(std::uint64_t id, const std::string& button) {
  if (!waitingBox_ || given_) {
    reply(id, "ERROR no message box waits for an answer");
    return;
  }
  std::string names;
  for (Answer choice : waitingBox_->choices()) {
    const std::string name = platform::forms::answerName(choice);
    if (platform::text::equalsNoCaseAscii(button, name) ||
        (button.size() == 1 && platform::text::equalsNoCaseAscii(button, name.substr(0, 1)))) {
      given_ = choice;
      reply(id, "OK");
      return;
    }
    names += (names.empty() ? "" : ", ") + name;
  }
  reply(id, "ERROR the message box has no button \"" + button + "\"; its buttons: " + names);
}

std::string ControlChannel::shown() const {
  std::string text = platform::forms::describeForm(p_.window, kShownListLines);
  if (waitingBox_ && !given_) {
    text += "message box waiting for an answer: " + oneLine(waitingBox_->describe()) +
            ", default " + platform::forms::answerName(waitingBox_->defaultAnswer()) + "\n";
  }
  return text;
}

std::optional<Answer> ControlChannel::askOperator(const platform::forms::MessageBoxRequest& box) {
  if (clicksRunning_ == 0 || waitingBox_) return std::nullopt;
  waitingBox_ = &box;
  given_.reset();
  struct Done {
    const platform::forms::MessageBoxRequest*& box;
    ~Done() { box = nullptr; }
  } done{waitingBox_};

  const std::string text = "BOX " + oneLine(box.describe()) + "\nDEFAULT " +
                           platform::forms::answerName(box.defaultAnswer());
  std::vector<std::uint64_t> waiting;
  for (const auto& [id, client] : clients_) {
    if (client->awaitsClick) waiting.push_back(id);
  }
  for (std::uint64_t id : waiting) reply(id, text);

  bool expired = false;
  platform::loop::Timer timeout(p_.loop, {}, kBoxAnswerMs, true);
  timeout.setHandler([&] {
    expired = true;
    timeout.setEnabled(false);
  });
  // Inside: the register's frames, the folder poll, the channel's requests
  // (the answer among them).
  p_.loop.waitUntil([&] { return given_.has_value() || expired; });
  if (!given_) trace("nessuna risposta alla finestra di messaggio");
  return given_;
}

void ControlChannel::reply(std::uint64_t id, const std::string& text) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  const std::string bytes = platform::text::shownUtf8(text) + "\n";
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n =
        ::send(found->second->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // a client that does not read loses the rest
    sent += static_cast<std::size_t>(n);
  }
  drop(id);
}

void ControlChannel::drop(std::uint64_t id) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  std::unique_ptr<Client> client = std::move(found->second);
  clients_.erase(found);
  p_.loop.unwatchFd(client->watch);
  ::close(client->fd);
}

std::shared_ptr<ControlChannel> openControlChannel(Bridge& bridge, HeadlessPrompter& prompter) {
  std::string path;
  try {
    path = controlSocketPath(bridge.files.hostPath(bridge.env.programFolder),
                            bridge.instance.NumeroIstanza);
    const platform::forms::Control* connect = &bridge.Main.M2;
    return std::make_shared<ControlChannel>(
        ControlChannelParts{.loop = bridge.loop,
                            .window = bridge.Main,
                            .prompter = prompter,
                            .trace = bridge.writer.fileOnlySink(),
                            .clickOutcome =
                                [&bridge, connect](const platform::forms::Control& clicked) {
                                  return &clicked == connect ? bridge.unattendedLink.state()
                                                             : std::string();
                                }},
        path);
  } catch (const std::exception& e) {
    const std::string line =
        platform::text::fromUtf8(e.what()) + "; the instance runs without its control channel";
    bridge.writer.traceFileOnly(kTracePrefix + line);
    if (bridge.env.reportNotice) bridge.env.reportNotice(line);
    return nullptr;
  }
}

}  // namespace kevarun
