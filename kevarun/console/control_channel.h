#pragma once
// The control channel of an instance that runs without a window: what the
// operator would do at its windows, done from a shell.
//
//   kevarun --click M2 1                  a menu item or button, as a click
//   kevarun --click RapportiGest.Command1 the same in another open window
//   kevarun --set RapportiGest.Check1 1   a box, option or list, as the user
//   kevarun --key Ctrl+Alt+D 1            a key pressed in a window
//   kevarun --show 1                      every open window as text
//   kevarun --answer Yes 1                the message box that waits
//
// The running instance listens on the Unix socket Lock/kevarun-N.sock of its
// program folder (see control_socket.h: mode 0600, and only its own user or
// root is served). A client sends one request line (UTF-8), the instance
// answers and closes:
//
//   click [FORM.]NAME      NAME or NAME(INDEX), a menu item or command button
//                          of the open window FORM (none: the main window);
//                          the click runs as a posted call, as a user's click
//                          does, and the answer comes when it returns: "OK"
//                          (for the connect menu M2 with a line saying
//                          whether the register is connected), or "ERROR
//                          reason" (no such window or control, or the model
//                          refused the click: disabled, hidden, a modal
//                          window above...)
//   set [FORM.]NAME VALUE  types VALUE into a text box or an editable combo,
//                          picks the item VALUE of a list or drop-down list
//                          ("[x] ITEM" ticks it in a list with check boxes,
//                          "[ ] ITEM" clears its tick), "1" or "0" ticks or
//                          clears a check box, "1" chooses an option button
//   key [FORM.]KEYS        "Ctrl+Alt+D", "Enter", "Esc", "F": pressed in the
//                          window, with its key preview
//   show                   "OK" and every open window as text: the main
//                          window first, then the others in the order they
//                          were opened, each headed by its name, caption and
//                          "(modal)" when it is
//   answer BUTTON          "OK" once the waiting box has its answer
//
// A click, set or key that brings up a window is answered at once with
// "opened FORM": the window waits for the next requests, which reach it by
// its name (a modal window blocks the ones below it, as on a screen).
// While a click of the channel runs, a message box waits for the channel's
// answer (up to kBoxAnswerMs, then its default button answers): the click's
// client gets "BOX [caption] text (buttons)" and "DEFAULT button" in place
// of its answer. Boxes shown at any other time, an open window's included,
// get their default answer at once, as before. Every request is traced, a
// value typed into a password box as asterisks. The channel holds no logic
// of the program: it finds windows and controls by name and raises their
// user actions.
//
// Loop thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kevarun/basic/error_trap.h"
#include "kevarun/console/headless_prompter.h"
#include "platform/forms/form.h"
#include "platform/forms/prompter.h"
#include "platform/loop/event_loop.h"

namespace kevarun {

class Bridge;

/// The socket of instance `NumeroIstanza` under the program folder (a host
/// path): <folder>/Lock/kevarun-N.sock.
std::string controlSocketPath(const std::string& programFolderHost, std::string_view NumeroIstanza);

struct ControlChannelParts {
  platform::loop::EventLoop& loop;
  /// The main window; the other windows are those its desktop shows.
  platform::forms::Form& window;
  /// Its boxes wait for the channel's answer while a click runs.
  HeadlessPrompter& prompter;
  /// The instance's trace file.
  TraceSink trace;
  /// What a click came to, beyond having run, as a line after "OK" (the
  /// connect menu: whether the register is connected); empty: nothing.
  std::function<std::string(const platform::forms::Control& clicked)> clickOutcome = {};
};

class ControlChannel {
 public:
  /// A request line is at most this long, its end of line included.
  static constexpr std::size_t kMaxRequestBytes = 256;
  /// Connections served at once; more are closed unanswered.
  static constexpr int kMaxClients = 8;
  /// A client that has not sent its whole request by then is closed.
  static constexpr int kRequestMs = 10 * 1000;
  /// How long a box waits for the channel's answer.
  static constexpr int kBoxAnswerMs = 10 * 60 * 1000;
  /// Trace list lines that "show" gives.
  static constexpr int kShownListLines = 12;

  /// Listens on `socketPath`. Everything in `parts` must outlive the
  /// channel. Throws std::runtime_error ("cannot listen on PATH: reason").
  ControlChannel(ControlChannelParts parts, std::string socketPath);
  /// Closes every connection and the socket, and removes its file.
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  const std::string& socketPath() const { return socketPath_; }

 private:
  struct Client;

  void acceptClients();
  void readFrom(std::uint64_t id);
  void serve(std::uint64_t id, const std::string& request);
  /// The control a request names, or the reason there is none.
  struct Found {
    platform::forms::Control* control = nullptr;
    std::string why;
  };
  Found find(const std::string& target) const;
  platform::forms::Form* openWindow(std::string_view name) const;
  void click(std::uint64_t id, const std::string& target);
  void set(std::uint64_t id, const std::string& target, const std::string& value);
  void key(std::uint64_t id, const std::string& target);
  /// Runs `action` as a posted call, as a user's input runs; its text (or
  /// "opened FORM" when a window appears meanwhile) answers the client.
  void act(std::uint64_t id, std::function<std::string()> action);
  void windowShown(platform::forms::Form& form);
  void answer(std::uint64_t id, const std::string& button);
  std::string shown() const;
  /// Sends `text` (code page; sent as UTF-8) and closes the connection.
  void reply(std::uint64_t id, const std::string& text);
  void drop(std::uint64_t id);
  void trace(const std::string& text);
  std::optional<platform::forms::Answer> askOperator(const platform::forms::MessageBoxRequest& box);

  ControlChannelParts p_;
  std::string socketPath_;
  int listenFd_ = -1;
  platform::loop::WatchId listenWatch_ = 0;
  std::map<std::uint64_t, std::unique_ptr<Client>> clients_;
  std::uint64_t nextClient_ = 1;
  /// The clients whose click, set or key runs now and has not been
  /// answered with a window: their handlers' boxes wait for the channel.
  std::vector<std::uint64_t> acting_;
  /// The box that waits for the channel's answer, and that answer.
  const platform::forms::MessageBoxRequest* waitingBox_ = nullptr;
  std::optional<platform::forms::Answer> given_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// The channel of a started instance that runs without a window, with
/// `prompter` its operator's prompter. None when it cannot listen: the
/// instance then runs without it, after a line to the environment's notice
/// report and the trace file.
std::shared_ptr<ControlChannel> openControlChannel(Bridge& bridge, HeadlessPrompter& prompter);

}  // namespace kevarun
