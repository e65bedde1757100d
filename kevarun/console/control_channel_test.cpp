// The control channel of an instance without a window, over its real Unix
// socket, in virtual time against the in-process register: clicks, the
// window as text, boxes answered from a shell, bad and hostile requests,
// the socket's file and its peers.

#include "kevarun/console/control_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kevarun/console/bridge_test_bench.h"
#include "kevarun/console/control_socket.h"

namespace kevarun::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

/// One request as `kevarun --click` sends it, answered while the loop runs;
/// `onReply` runs inside the loop once the answer is whole.
class Request {
 public:
  /// `hangUp` false: the client keeps its side open and sends nothing more.
  Request(platform::loop::EventLoop& loop, const std::string& path, const std::string& bytes,
          std::function<void(const std::string&)> onReply = {}, bool hangUp = true)
      : loop_(loop), onReply_(std::move(onReply)) {
    fd_ = connectToControlSocket(path);
    [[maybe_unused]] ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (hangUp) ::shutdown(fd_, SHUT_WR);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    watch_ = loop_.watchFd(fd_, platform::loop::kReadable, [this](unsigned) { read(); });
  }
  ~Request() {
    if (watch_) loop_.unwatchFd(watch_);
    ::close(fd_);
  }
  bool done() const { return done_; }
  const std::string& reply() const { return reply_; }
  /// Reads what is left without the loop (the instance has ended).
  const std::string& drain() {
    while (!done_) read();
    return reply_;
  }

 private:
  void read() {
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EAGAIN) return;
    if (n > 0) {
      reply_.append(buffer, static_cast<std::size_t>(n));
      return;
    }
    if (watch_) loop_.unwatchFd(watch_);
    watch_ = 0;
    done_ = true;
    if (onReply_) onReply_(reply_);
  }

  platform::loop::EventLoop& loop_;
  std::function<void(const std::string&)> onReply_;
  int fd_ = -1;
  platform::loop::WatchId watch_ = 0;
  std::string reply_;
  bool done_ = false;
};

class ControlChannelTest : public BridgeBench {
 protected:
  ControlChannelTest() { headless = true; }
  ~ControlChannelTest() override { channel.reset(); }

  /// Starts instance 1 without an operator and opens its channel.
  void startWaiting(const std::map<std::string, std::string>& overrides = {{"AutoStart", "0"}}) {
    settings(overrides);
    ASSERT_FALSE(start("1"));
    channel = openControlChannel(bridge(), headlessPrompter);
    ASSERT_TRUE(channel);
  }
  /// Sends `request` and lets the instance run until it has answered.
  std::string ask(const std::string& request) {
    Request r(forms.loop, channel->socketPath(), request + "\n");
    EXPECT_TRUE(runUntil([&] { return r.done(); }, 600000)) << request;
    return r.reply();
  }

  std::shared_ptr<ControlChannel> channel;
};

TEST_F(ControlChannelTest, AWaitingInstanceConnectsOnAClickOfItsMenu) {
  startWaiting();
  EXPECT_THAT(noticeLines, ::testing::ElementsAre(HasSubstr("kevarun --click M2 1")));
  EXPECT_FALSE(bridge().state.StatoECR.Collegamento);
  EXPECT_THAT(ask("show"), HasSubstr("Label2: \"FIS ?\""));
  // A button of an array, by its index: the Romanian captions.
  EXPECT_EQ(ask("click Command18(1)"), "OK\n");
  EXPECT_EQ(bridge().settings.parameters.LinguaSel, 5);

  EXPECT_EQ(ask("click M2"), "OK\nthe register is connected: ECR conectat: KV-110 (LAN)\n")
      << "the click says whether the link came up";
  EXPECT_TRUE(bridge().state.StatoECR.Collegamento) << "connected when the click returned";
  const std::string shown = ask("show");
  EXPECT_THAT(shown, StartsWith("OK\nMain: \" BELVORNO    Kevarun  ( Istanza 1 )\"\n"));
  EXPECT_THAT(shown, HasSubstr("Label2: \"FIS 41"));
  EXPECT_THAT(shown, HasSubstr("Picture2: green"));
  const std::size_t disconnect = shown.find("\nmenu M3 ");
  ASSERT_NE(disconnect, std::string::npos);
  EXPECT_EQ(shown.substr(disconnect + 1, shown.find('\n', disconnect + 1) - disconnect - 1)
                .find("(disabled)"),
            std::string::npos)
      << "the disconnect menu is enabled";
  EXPECT_THAT(shown, HasSubstr("S:$1033")) << "the last trace lines";
  EXPECT_TRUE(traced(" -----> Canale di controllo : click M2"));
  EXPECT_TRUE(traced(" -----> Canale di controllo : show"));
  // While connected the language buttons are locked: the model says no.
  EXPECT_THAT(ask("click Command18(0)"), StartsWith("ERROR Command18(0) takes no click now"));
}

TEST_F(ControlChannelTest, RequestsItCannotServeAreAnsweredWithTheReason) {
  startWaiting();
  struct Case {
    const char* request;
    const char* reply;
  };
  const Case cases[] = {
      {"click M99\n", "ERROR the main window has no control \"M99\"\n"},
      {"click Label1\n", "ERROR Label1 is no menu item or button\n"},
      {"click M63\n", "ERROR M63 takes no click now (it, or its menu, is disabled or hidden)\n"},
      {"click Command18(x)\n", "ERROR the main window has no control \"Command18(x)\"\n"},
      {"click\n", "ERROR the main window has no control \"\"\n"},
      {"answer Yes\n", "ERROR no message box waits for an answer\n"},
      {"show me\n",
       "ERROR unknown request \"show me\": click NAME, set NAME VALUE, key KEYS, show or answer "
       "BUTTON\n"},
      {"CLICK m3\n", "ERROR M3 takes no click now (it, or its menu, is disabled or hidden)\n"},
      {"click M2\x01\n", "ERROR the request is not a line of text\n"},
      {"click \xE8\n", "ERROR the request is not a line of text\n"},
      {"", ""},  // a client that hangs up at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Request r(forms.loop, channel->socketPath(), c.request);
    ASSERT_TRUE(runUntil([&] { return r.done(); }, 1000));
    EXPECT_EQ(r.reply(), c.reply);
  }
  // Longer than a request may be, with or without its end of line.
  for (const std::string& request : {std::string(300, 'x'), std::string(254, 'x') + "yz\n"}) {
    Request r(forms.loop, channel->socketPath(), request);
    ASSERT_TRUE(runUntil([&] { return r.done(); }, 1000));
    EXPECT_EQ(r.reply(), "ERROR the request is longer than 256 bytes\n");
  }
  EXPECT_FALSE(bridge().state.StatoECR.Collegamento) << "nothing was clicked";
}

TEST_F(ControlChannelTest, ABoxOfAClickWaitsForTheChannelsAnswer) {
  startConnected();
  channel = openControlChannel(bridge(), headlessPrompter);
  ASSERT_TRUE(channel);

  // The exit question: its click is answered with the box, which then
  // waits; a wrong button is refused, "n" says No and the program runs on.
  std::unique_ptr<Request> answer;
  std::string shown;
  Request exitClick(forms.loop, channel->socketPath(), "click M4\n", [&](const std::string&) {
    Request look(forms.loop, channel->socketPath(), "show\n");
    Request wrong(forms.loop, channel->socketPath(), "answer Maybe\n");
    forms.loop.waitUntil([&] { return look.done() && wrong.done(); });
    shown = look.reply();
    EXPECT_THAT(wrong.reply(), HasSubstr("no button \"Maybe\"; its buttons: Yes, No"));
    answer = std::make_unique<Request>(forms.loop, channel->socketPath(), "answer n\n");
  });
  ASSERT_TRUE(runUntil([&] { return answer && answer->done(); }, 60000));
  EXPECT_THAT(exitClick.reply(), StartsWith("BOX [" + msg(16) + msg(17) + "1 )] "));
  EXPECT_THAT(exitClick.reply(), HasSubstr(" (Yes/No)\nDEFAULT No\n"));
  EXPECT_THAT(shown, HasSubstr("message box waiting for an answer: [" + msg(16)));
  EXPECT_EQ(answer->reply(), "OK\n");
  EXPECT_THAT(headlessLog.str(), HasSubstr("(Yes/No) -> No"));

  // Asked again and answered Yes: the orderly exit.
  Request again(forms.loop, channel->socketPath(), "click M4\n", [&](const std::string&) {
    answer = std::make_unique<Request>(forms.loop, channel->socketPath(), "answer Yes\n");
  });
  EXPECT_EQ(runUntilEnd(60000), kExitOk);
  EXPECT_EQ(answer->drain(), "OK\n");
  EXPECT_TRUE(traced(" -----> Finestra di messaggio (risposta dal canale di controllo) : [" +
                     msg(16) + msg(17) + "1 )] " + msg(13) + " " + msg(14) + "  " + msg(15) +
                     " (Yes/No) -> Yes"));
}

TEST_F(ControlChannelTest, ABoxNobodyAnswersTakesItsDefaultInTheEnd) {
  startConnected();
  channel = openControlChannel(bridge(), headlessPrompter);
  ASSERT_TRUE(channel);
  Request exitClick(forms.loop, channel->socketPath(), "click M4\n");
  const std::int64_t asked = forms.clock.nowMs();
  ASSERT_TRUE(runUntil([&] { return headlessLog.str().find("-> No") != std::string::npos; },
                       ControlChannel::kBoxAnswerMs + 10000));
  EXPECT_GE(forms.clock.nowMs() - asked, ControlChannel::kBoxAnswerMs);
  EXPECT_TRUE(traced(" -----> Canale di controllo : nessuna risposta alla finestra di messaggio"));
  EXPECT_TRUE(bridge().state.StatoECR.Collegamento) << "No: the program runs on";

  // A box outside the channel's clicks is answered at once, as before.
  EXPECT_EQ(headlessDesktop.messageBox("Avviso", 1), platform::forms::Answer::OK);
}

TEST_F(ControlChannelTest, AClickThatOpensAWindowIsAnsweredAtOnce) {
  startConnected();
  channel = openControlChannel(bridge(), headlessPrompter);
  ASSERT_TRUE(channel);
  // The window's requests come while it waits in its own loop.
  std::string shown, refused, missing, closed;
  platform::forms::Answer boxAnswer{};
  Request open(forms.loop, channel->socketPath(), "click M7\n", [&](const std::string&) {
    EXPECT_TRUE(bridge().RapportiGest.isModal());
    const auto inside = [&](const char* request) {
      Request r(forms.loop, channel->socketPath(), request);
      forms.loop.waitUntil([&] { return r.done(); });
      return r.reply();
    };
    shown = inside("show\n");
    refused = inside("click M61\n");
    missing = inside("set RapportiGest.Check9 1\n");
    // A box of the open window's own (a timer's, say) is not the channel's.
    boxAnswer = headlessDesktop.messageBox("Avviso", 1);
    closed = inside("click RapportiGest.Command2\n");
  });
  ASSERT_TRUE(runUntil([&] { return !closed.empty(); }, 60000));
  EXPECT_EQ(open.reply(), "opened RapportiGest\n");
  EXPECT_THAT(shown, HasSubstr("\n\nRapportiGest: \"Estrazione rapporti gestionali da memoria "
                               "ECR a file(s)\" (modal)\nCheck1: [ ] \"Z10\"\n"));
  EXPECT_THAT(refused, StartsWith("ERROR M61 takes no click now"));
  EXPECT_EQ(missing, "ERROR the window RapportiGest has no control \"Check9\"\n");
  EXPECT_EQ(boxAnswer, platform::forms::Answer::OK);
  EXPECT_EQ(closed, "OK\n");
  EXPECT_FALSE(bridge().RapportiGest.loaded());
  EXPECT_EQ(ask("click RapportiGest.Command2"), "ERROR no window \"RapportiGest\" is open\n");
  EXPECT_EQ(ask("click M61"), "OK\n");
}

TEST_F(ControlChannelTest, TheSocketIsPrivateAndGoesWithTheChannel) {
  startWaiting();
  const std::string path = channel->socketPath();
  EXPECT_EQ(path, machine.root() + "/drive_c/KR/Lock/kevarun-1.sock");
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());

  // Connections that send nothing are closed after their deadline; beyond
  // the limit they are closed at once; the channel serves on.
  std::vector<std::unique_ptr<Request>> idle;
  for (int i = 0; i < ControlChannel::kMaxClients + 2; ++i) {
    idle.push_back(std::make_unique<Request>(forms.loop, path, "", nullptr, false));
    forms.loop.doEvents();  // taken in: the listening queue stays short
  }
  EXPECT_TRUE(idle.back()->done() || (forms.loop.doEvents(), idle.back()->done()))
      << "beyond the limit: closed at once";
  ASSERT_TRUE(runUntil(
      [&] {
        return std::all_of(idle.begin(), idle.end(), [](const auto& r) { return r->done(); });
      },
      ControlChannel::kRequestMs + 1000));
  EXPECT_EQ(ask("answer x"), "ERROR no message box waits for an answer\n");

  channel.reset();
  EXPECT_NE(::lstat(path.c_str(), &info), 0) << "the socket file is removed";
  EXPECT_THROW(connectToControlSocket(path), std::runtime_error);
}

TEST_F(ControlChannelTest, AStaleSocketIsReplacedAndAFolderInItsPlaceIsNot) {
  settings({{"AutoStart", "0"}});
  ASSERT_FALSE(start("1"));
  const std::string path = machine.root() + "/drive_c/KR/Lock/kevarun-1.sock";
  {
    // A socket left by a copy that was killed.
    const int stale = listenOnControlSocket(path);
    ::close(stale);
  }
  channel = openControlChannel(bridge(), headlessPrompter);
  ASSERT_TRUE(channel);
  EXPECT_EQ(ask("click M4").substr(0, 4), "BOX ");  // and the default No at once
  channel.reset();

  std::filesystem::create_directories(path);
  channel = openControlChannel(bridge(), headlessPrompter);
  EXPECT_FALSE(channel);
  EXPECT_THAT(noticeLines.back(), StartsWith("cannot listen on " + path + ": "));
  EXPECT_THAT(noticeLines.back(), HasSubstr("; the instance runs without its control channel"));
  EXPECT_TRUE(std::filesystem::is_directory(path)) << "the user's folder stays";
}

TEST_F(ControlChannelTest, ASocketPathOfAnyLengthIsReached) {
  // Past the 108 bytes of a socket address.
  const std::string path = machine.root() + "/drive_c/" + std::string(60, 'k') + "/" +
                           std::string(60, 'r') + "/kevarun-1.sock";
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const int fd = listenOnControlSocket(path);
  Request r(forms.loop, path, "show\n");
  const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  EXPECT_GE(client, 0);
  EXPECT_EQ(peerUserOf(client), static_cast<unsigned>(::geteuid()));
  ::close(client);
  ::close(fd);
}

/// Runs the instance until the child process ends (at most ten seconds of
/// real time: the child does not run in virtual time); its wait status.
std::optional<int> untilChildEnds(BridgeBench& bench, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    bench.forms.advance(10);
  }
  return status;
}

/// Starts `body` in a child process as the user "nobody": its exit code is
/// the child's (90: the switch failed, 92: it threw).
pid_t asUser(unsigned uid, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(90);
  try {
    ::_exit(body());
  } catch (...) {
    ::_exit(92);
  }
}

pid_t asNobody(const std::function<int()>& body) {
  return asUser(65534, body);
}

TEST_F(ControlChannelTest, PeersOfAnotherUserAreRefusedBothWays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  startWaiting();
  const std::string path = channel->socketPath();
  // Should the file be opened to everyone, the kernel's word on the peer
  // still keeps another user out: connected, then closed unanswered.
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  for (const char* folder : {"", "/drive_c", "/drive_c/KR", "/drive_c/KR/Lock"}) {
    ASSERT_EQ(::chmod((machine.root() + folder).c_str(), 0755), 0) << folder;
  }
  const pid_t pid = asNobody([&] {
    const int fd = connectToControlSocket(path);
    const std::string request = "click M2\n";
    [[maybe_unused]] ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char c;
    return ::read(fd, &c, 1) <= 0 ? 0 : 91;  // closed without a word
  });
  const std::optional<int> status = untilChildEnds(*this, pid);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << WEXITSTATUS(*status);
  EXPECT_TRUE(traced(" -----> Canale di controllo : rifiutato l'utente 65534"));
  EXPECT_FALSE(bridge().state.StatoECR.Collegamento);

  // And a client does not talk to a socket of another user, unless it runs
  // as root, which operates every instance.
  const std::string foreign = machine.root() + "/foreign";
  const std::string socket = foreign + "/kevarun-1.sock";
  std::filesystem::create_directories(foreign);
  ASSERT_EQ(::chmod(foreign.c_str(), 0777), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = asNobody([&] {
    const int fd = listenOnControlSocket(socket);
    ::fcntl(fd, F_SETFL, 0);
    [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
    for (;;) {
      const int client = ::accept(fd, nullptr, nullptr);
      char c;
      while (::read(client, &c, 1) > 0) {
      }
      ::close(client);
    }
    return 0;
  });
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
  const pid_t user = asUser(65533, [&] {
    try {
      exchangeOnControlSocket(socket, "click M2", 5000);
    } catch (const std::runtime_error& e) {
      return std::string(e.what()).find("belongs to user 65534, not to this user") !=
                     std::string::npos
                 ? 0
                 : 93;
    }
    return 94;  // talked to another user's socket
  });
  const std::optional<int> refused = untilChildEnds(*this, user);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(WIFEXITED(*refused) && WEXITSTATUS(*refused) == 0) << WEXITSTATUS(*refused);
  EXPECT_EQ(exchangeOnControlSocket(socket, "show", 5000), "") << "root talks to it";
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace kevarun::testing
