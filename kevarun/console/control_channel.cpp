/*
 * Lets a local client work the program's windows through a Unix socket, with one text request and
 * one reply per connection. acceptClients registers a client, readFrom collects its line, and
 * serve either replies at once or hands a click, set or key to act, which runs it as a posted call
 * on the loop. While such an input runs, its id stands in acting_, and a window or message box it
 * raises answers the client early. A box then waits in a nested loop until a later connection
 * sends the answer. Everything runs on loop callbacks, and reply ends the connection.
 */
#include "kevarun/console/control_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "kevarun/console/bridge.h"
#include "kevarun/console/control_request.h"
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

// Strips spaces only, not tabs; a text of nothing but spaces comes back empty.
std::string trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(' ') - begin + 1));
}

/// A box as one line.
std::string oneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace

// The instance number is part of the name, so instances sharing a program folder get separate
// sockets: instance 1 listens on kevarun-1.sock.
std::string controlSocketPath(const std::string& programFolderHost,
                              std::string_view NumeroIstanza) {
  return programFolderHost + "/" + kLockFolder + "/kevarun-" + std::string(NumeroIstanza) + ".sock";
}

// One connection, from accept to its single reply. The descriptor is not closed by a destructor:
// clients have to leave through drop(), which also removes the watch.
struct ControlChannel::Client {
  int fd = -1;
  platform::loop::WatchId watch = 0;
  std::string request;
  /// Its click runs: a box that the click raises answers it.
  bool awaitsClick = false;
  // Limits only the time to send the request. It is switched off once the line is whole, because a
  // click may then wait much longer for its outcome.
  std::unique_ptr<platform::loop::Timer> deadline;
};

ControlChannel::ControlChannel(ControlChannelParts parts, std::string socketPath)
    : p_(std::move(parts)), socketPath_(std::move(socketPath)) {
  // Done before the prompter and the desktop get their callbacks, so an exception here leaves
  // neither of them pointing at a half-built channel.
  listenFd_ = listenOnControlSocket(socketPath_);
  listenWatch_ =
      p_.loop.watchFd(listenFd_, platform::loop::kReadable, [this](unsigned) { acceptClients(); });
  p_.prompter.setOperator(
      [this](const platform::forms::MessageBoxRequest& box) { return askOperator(box); });
  p_.window.desktop().setShownObserver([this](platform::forms::Form& form) { windowShown(form); });
}

ControlChannel::~ControlChannel() {
  *alive_ = false;
  // Both callbacks hold `this`, so they are withdrawn before the object goes; otherwise the next
  // box or window would call into a destroyed channel.
  p_.prompter.setOperator({});
  p_.window.desktop().setShownObserver(nullptr);
  while (!clients_.empty()) drop(clients_.begin()->first);
  p_.loop.unwatchFd(listenWatch_);
  ::close(listenFd_);
  ::unlink(socketPath_.c_str());
}

void ControlChannel::trace(const std::string& text) {
  if (p_.trace) p_.trace(kTracePrefix + text);
}

void ControlChannel::acceptClients() {
  // One wake-up may stand for several connections, so it accepts until accept4 fails. The
  // listening socket has to be non-blocking, or the last call would stall the loop.
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const std::optional<unsigned> user = peerUserOf(fd);
    // A peer whose user can't be read is refused like a foreign one and traced as "?". It gets no
    // reply, only a closed connection.
    if (!user || !trustedPeer(*user)) {
      trace("rifiutato l'utente " + (user ? std::to_string(*user) : std::string("?")));
      ::close(fd);
      continue;
    }
    if (clients_.size() >= static_cast<std::size_t>(kMaxClients)) {
      ::close(fd);
      continue;
    }
    // Callbacks carry this id rather than the descriptor or a pointer: the system reuses
    // descriptor numbers, while a late callback for a dropped id simply finds no client.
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
  // End of input or an error with nothing received drops the client silently. With some text
  // already there, the text is taken as the whole request, so a client may close its sending side
  // instead of writing a newline.
  if (n <= 0 && client.request.empty()) {
    drop(id);
    return;
  }
  if (n > 0) client.request.append(buffer, static_cast<std::size_t>(n));
  std::size_t end = client.request.find('\n');
  // Keeps waiting only while more can come: no newline yet, the last read brought data and the
  // limit is not reached.
  if (end == std::string::npos && n > 0 && client.request.size() < kMaxRequestBytes) return;
  if (end == std::string::npos) end = client.request.size();  // the client ended its line
  // The newline counts towards the limit: a line of kMaxRequestBytes - 1 bytes just fits, one of
  // kMaxRequestBytes does not.
  if (end + 1 > kMaxRequestBytes) {
    reply(id, "ERROR the request is longer than " + std::to_string(kMaxRequestBytes) + " bytes");
    return;
  }
  // The request is whole: no more reading, no more deadline.
  client.deadline->setEnabled(false);
  p_.loop.changeWatch(client.watch, 0);
  // Whatever followed the first newline is ignored, and a CR before it is removed, so CR LF line
  // ends work too.
  std::string request = client.request.substr(0, end);
  if (!request.empty() && request.back() == '\r') request.pop_back();
  serve(id, request);
}

void ControlChannel::serve(std::uint64_t id, const std::string& request) {
  // Checked before tracing, so the trace gets only a fixed message and not the rejected bytes.
  if (!isRequestLine(request)) {
    trace("richiesta non valida");
    reply(id, "ERROR the request is not a line of text");
    return;
  }
  // The request comes in UTF-8; the program's texts are code-page bytes.
  const std::string line = platform::text::fromUtf8(request);
  const std::size_t space = line.find(' ');
  const std::string command = line.substr(0, space);
  const std::string argument =
      space == std::string::npos ? std::string() : trimmed(line.substr(space + 1));
  const auto is = [&](const char* name) {
    return platform::text::equalsNoCaseAscii(command, name);
  };
  // Handled apart from the other commands because the trace of the full line below would show a
  // typed password.
  if (is("set")) {
    // Only the first space separates: "set Text1 a b" gives the target Text1 and the value "a b".
    // Without a second word the value is empty.
    const std::size_t blank = argument.find(' ');
    const std::string target = argument.substr(0, blank);
    const std::string value = blank == std::string::npos ? std::string() : argument.substr(blank + 1);
    // A code typed into a password box stays out of the trace.
    const Found found = find(target);
    const auto* box = dynamic_cast<const platform::forms::TextBox*>(found.control);
    // The stars keep the length: a three-byte code is traced as ***.
    trace(command + " " + target + " " +
          (box && box->passwordChar() ? std::string(value.size(), '*') : value));
    set(id, target, value);
    return;
  }
  trace(line);
  if (is("click")) {
    click(id, argument);
  } else if (is("key")) {
    key(id, argument);
  } else if (is("show") && argument.empty()) {
    reply(id, "OK\n" + shown());
  } else if (is("answer")) {
    answer(id, argument);
  } else {
    // Also reached by "show" followed by anything, since show accepts no argument.
    reply(id, "ERROR unknown request \"" + line +
                  "\": click NAME, set NAME VALUE, key KEYS, show or answer BUTTON");
  }
}

// An empty name means the main window, which is returned even when hidden; other windows must be
// visible. Names are compared without regard to ASCII case, and null means no such window is open.
platform::forms::Form* ControlChannel::openWindow(std::string_view name) const {
  if (name.empty() || platform::text::equalsNoCaseAscii(name, p_.window.name())) {
    return &p_.window;
  }
  for (platform::forms::Form* form : p_.window.desktop().loadedForms()) {
    if (form->visible() && platform::text::equalsNoCaseAscii(name, form->name())) return form;
  }
  return nullptr;
}

// Returns either a control or the reason there is none, ready to follow "ERROR ". A target that
// does not parse leaves the window null and is reported as missing from the main window.
ControlChannel::Found ControlChannel::find(const std::string& target) const {
  const std::optional<ControlTarget> parsed = parseControlTarget(target);
  platform::forms::Form* window = parsed ? openWindow(parsed->window) : nullptr;
  if (parsed && !window) return {nullptr, "no window \"" + parsed->window + "\" is open"};
  platform::forms::Control* control = nullptr;
  if (parsed) {
    // A negative index means the target named no index, so the plain lookup is used.
    control = parsed->index < 0 ? window->find(parsed->name)
                                : window->find(parsed->name, parsed->index);
  }
  if (control) return {control, {}};
  // Cuts off the window part for the message. Without a dot, find gives npos, and npos + 1 wraps
  // to 0, which keeps the whole target.
  const std::string name = parsed ? target.substr(target.find('.') + 1) : target;
  return {nullptr, (!window || window == &p_.window ? std::string("the main window")
                                                    : "the window " + window->name()) +
                       " has no control \"" + name + "\""};
}

void ControlChannel::click(std::uint64_t id, const std::string& target) {
  const Found found = find(target);
  platform::forms::Control* control = found.control;
  if (!control) {
    reply(id, "ERROR " + found.why);
    return;
  }
  if (!dynamic_cast<platform::forms::MenuItem*>(control) &&
      !dynamic_cast<platform::forms::CommandButton*>(control)) {
    reply(id, "ERROR " + control->displayName() + " is no menu item or button");
    return;
  }
  // Whether the control takes a click is decided when the posted call runs, not now. A click that
  // opens a modal window or a box may return long after the client has had its reply.
  act(id, [this, control] {
    if (!control->click()) {
      return "ERROR " + control->displayName() +
             " takes no click now (it, or its menu, is disabled or hidden)";
    }
    const std::string outcome = p_.clickOutcome ? p_.clickOutcome(*control) : std::string();
    return outcome.empty() ? std::string("OK") : "OK\n" + outcome;
  });
}

void ControlChannel::set(std::uint64_t id, const std::string& target, const std::string& value) {
  const Found found = find(target);
  platform::forms::Control* control = found.control;
  if (!control) {
    reply(id, "ERROR " + found.why);
    return;
  }
  act(id, [control, value] {
    const std::string why = setControlValue(*control, value);
    return why.empty() ? std::string("OK") : "ERROR " + why;
  });
}

void ControlChannel::key(std::uint64_t id, const std::string& target) {
  // The part before the first dot names the window: "Pwd.Enter" sends Enter to Pwd, while
  // "Ctrl+Alt+D" goes to the main window.
  const std::size_t dot = target.find('.');
  const std::string windowName = dot == std::string::npos ? std::string() : target.substr(0, dot);
  const std::optional<KeyPress> keys =
      parseKeys(dot == std::string::npos ? target : target.substr(dot + 1));
  platform::forms::Form* window = openWindow(windowName);
  if (!keys) {
    reply(id, "ERROR \"" + target + "\" is no key: give Ctrl+Alt+D, Enter, Esc, F...");
    return;
  }
  if (!window) {
    reply(id, "ERROR no window \"" + windowName + "\" is open");
    return;
  }
  const KeyPress press = *keys;
  act(id, [window, press] {
    return window->pressKey(press.keyCode, press.shift)
               ? std::string("OK")
               : "ERROR the window " + window->name() + " takes no keys now";
  });
}

// Runs an input and replies with its result. The client must still be registered, since at()
// throws otherwise. Marking it here, before the posted call, lets askOperator find everyone still
// waiting for an outcome.
void ControlChannel::act(std::uint64_t id, std::function<std::string()> action) {
  clients_.at(id)->awaitsClick = true;
  // As a user's input at the window: a posted call, once the request is
  // served.
  std::weak_ptr<bool> alive = alive_;
  p_.loop.post([this, alive, id, action = std::move(action)] {
    if (alive.expired()) return;
    acting_.push_back(id);
    // Removes the id by value on every way out, exceptions included. Popping the back would be
    // wrong, because windowShown may have taken this id off already, leaving another input's id on
    // top.
    struct Acting {
      std::vector<std::uint64_t>& acting;
      std::uint64_t id;
      ~Acting() { std::erase(acting, id); }
    } acting{acting_, id};
    const std::string result = action();
    reply(id, result);  // nothing when a box or a window answered it, or it hung up
  });
}

void ControlChannel::windowShown(platform::forms::Form& form) {
  // The innermost input of the channel that runs: a window it opened waits
  // for the next requests, and its later boxes are the window's own.
  if (acting_.empty()) return;
  const std::uint64_t id = acting_.back();
  acting_.pop_back();
  // Replies now because the action itself may not return until the window closes. Taking the id
  // off first means that later boxes no longer count as raised by this input.
  reply(id, "opened " + form.name());
}

void ControlChannel::answer(std::uint64_t id, const std::string& button) {
  // The first valid answer wins: once given_ is set, further ones are refused while the waiting
  // loop winds up.
  if (!waitingBox_ || given_) {
    reply(id, "ERROR no message box waits for an answer");
    return;
  }
  std::string names;
  for (Answer choice : waitingBox_->choices()) {
    const std::string name = platform::forms::answerName(choice);
    // Takes the full name or its first letter, in either case, so "y" picks a button named Yes. If
    // two buttons share a letter, the earlier in choices() is taken.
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
  for (const platform::forms::Form* form : p_.window.desktop().loadedForms()) {
    if (form == &p_.window || !form->visible()) continue;
    // Needs a line break in the description, because insert throws when given npos.
    std::string window = platform::forms::describeForm(*form, kShownListLines);
    // The heading says whether the window holds the others.
    if (form->isModal()) window.insert(window.find('\n'), " (modal)");
    text += "\n" + window;
  }
  if (waitingBox_ && !given_) {
    text += "message box waiting for an answer: " + oneLine(waitingBox_->describe()) +
            ", default " + platform::forms::answerName(waitingBox_->defaultAnswer()) + "\n";
  }
  return text;
}

// Puts a box to the channel's client and waits for the chosen button. Gives no value when no
// channel input is running, when another box already waits, or when kBoxAnswerMs passes
// unanswered.
std::optional<Answer> ControlChannel::askOperator(const platform::forms::MessageBoxRequest& box) {
  if (acting_.empty() || waitingBox_) return std::nullopt;
  waitingBox_ = &box;
  // The previous box's choice is still stored; left there, it would end the wait below at once.
  given_.reset();
  // Clears waitingBox_ however the function ends, since the pointer refers to the caller's box and
  // must not outlast this call.
  struct Done {
    const platform::forms::MessageBoxRequest*& box;
    ~Done() { box = nullptr; }
  } done{waitingBox_};

  const std::string text = "BOX " + oneLine(box.describe()) + "\nDEFAULT " +
                           platform::forms::answerName(box.defaultAnswer());
  // The ids are gathered first because reply() drops the client and so erases it from clients_,
  // which would break the iteration.
  std::vector<std::uint64_t> waiting;
  for (const auto& entry : clients_) {
    if (entry.second->awaitsClick) waiting.push_back(entry.first);
  }
  for (std::uint64_t id : waiting) reply(id, text);

  bool expired = false;
  // Built without a handler because the handler has to switch off this same timer, which must
  // exist first.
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

// Sends the one reply and closes the connection. An id already answered or gone is ignored, which
// lets act() reply even after a box or window did.
void ControlChannel::reply(std::uint64_t id, const std::string& text) {
  const auto found = clients_.find(id);
  if (found == clients_.end()) return;
  const std::string bytes = platform::text::shownUtf8(text) + "\n";
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // A send may take only part of the text, hence the loop. The client socket is non-blocking, so
    // a full buffer fails instead of stalling the loop, and MSG_NOSIGNAL turns a hung-up peer into
    // an error rather than SIGPIPE.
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
  // The entry leaves the map before the clean-up, so a repeated drop of the same id does nothing.
  // The watch goes before the descriptor is closed, as its number may be reused at once.
  std::unique_ptr<Client> client = std::move(found->second);
  clients_.erase(found);
  p_.loop.unwatchFd(client->watch);
  ::close(client->fd);
}

// Failure is not fatal: the error is traced, reported if there is a notice hook, and null
// returned. The channel keeps references into bridge and to prompter, so both must outlive it.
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
                                  // Compares addresses, so only the M2 menu item adds the link
                                  // state to its reply; any other click yields an empty outcome
                                  // and a plain OK.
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
