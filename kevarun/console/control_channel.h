#pragma once
// The control channel of an instance that runs without a window: what the
// operator would do at the main window, done from a shell.
//
//   kevarun --click M2 1        the menu item or button, as a click
//   kevarun --show 1            the window's labels, lamps, trace lines, menus
//   kevarun --answer Yes 1      the message box that waits for an answer
//
// The running instance listens on the Unix socket Lock/kevarun-N.sock of its
// program folder (see control_socket.h: mode 0600, and only its own user or
// root is served). A client sends one request line, the instance answers
// and closes:
//
//   click NAME       NAME or NAME(INDEX), a menu item or command button of
//                    the main window; the click runs as a posted call, as a
//                    user's click does, and the answer comes when it
//                    returns: "OK" (for the connect menu M2 with a line
//                    saying whether the register is connected), or "ERROR
//                    reason" (no such control, or the model refused the
//                    click: disabled, hidden...)
//   show             "OK" and the main window as text
//   answer BUTTON    "OK" once the waiting box has its answer
//
// While a click of the channel runs, a message box waits for the channel's
// answer (up to kBoxAnswerMs, then its default button answers): the click's
// client gets "BOX [caption] text (buttons)" and "DEFAULT button" in place
// of its answer. Boxes shown at any other time get their default answer at
// once, as before. Every request is traced. The channel holds no logic of
// the program: it finds controls by name and raises their user actions.
//
// Loop thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
  /// The window whose controls the channel clicks and shows.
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
  void click(std::uint64_t id, const std::string& name);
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
  /// Clicks of the channel running now (their handlers may show boxes).
  int clicksRunning_ = 0;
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
