// ecrsim: the register simulator program. Serves one bridge at a time over
// TCP and/or a pseudo-terminal, and takes control commands from files, the
// command line and its standard input.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "tools/ecrsim/commands.h"
#include "tools/ecrsim/control.h"
#include "tools/ecrsim/endpoint.h"
#include "tools/ecrsim/server.h"

namespace {

constexpr int kDefaultPort = 9100;

// What the command line asked for. The control commands are only collected here; applyStartup()
// runs them once the endpoint exists.
struct Options {
  ecrsim::ServerOptions server;
  std::string model = "basic";
  std::vector<std::string> controlFiles;
  std::vector<std::string> controlLines;
  bool readStdin = true;
};

std::string usage() {
  std::string s =
      "Usage: ecrsim [options]\n"
      "A simulated fiscal register for the bridge: answers its command frames over the\n"
      "driver's wire framing, on TCP and/or a pseudo-terminal, one bridge at a time.\n"
      "\n"
      "Options:\n"
      "  --tcp PORT          listen on TCP PORT (0: any free port); the default is\n"
      "                      port 9100 unless --pty is given\n"
      "  --address ADDR      address to listen on (default 127.0.0.1)\n"
      "  --pty               make a pseudo-terminal (a serial port) and print its path\n"
      "  --pty-link PATH     keep the symbolic link PATH pointing at the pseudo-terminal\n"
      "  --model NAME        model profile: basic, rt, cartridge, intl, session\n"
      "  --control FILE      apply the control commands of FILE at start (repeatable)\n"
      "  --do LINE           apply one control command at start (repeatable)\n"
      "  --no-stdin          do not read control commands from standard input\n"
      "  --verbose           trace connections and every frame in and out\n"
      "  --help              print this text\n"
      "\n"
      "It prints \"ecrsim: tcp ADDR:PORT\", \"ecrsim: pty PATH\" and \"ecrsim: ready\" when\n"
      "it serves. Control commands (files, --do, standard input; \"#\" starts a comment):\n";
  s += ecrsim::controlHelp();
  s += "\nCommand codes answered (any other code is answered \"0\"):\n ";
  int column = 1;
  for (int code : ecrsim::supportedCodes()) {
    char buf[8];
    // Codes below 1000 are padded to three digits, so 2 is shown as "002".
    std::snprintf(buf, sizeof buf, code < 1000 ? " %03d" : " %d", code);
    // Each code counts as five columns, a blank and four digits, which puts 15 codes on a line: 1
    // + 15 * 5 = 76, and one more would pass 78. Three-digit codes only make the line shorter.
    if (column + 5 > 78) {
      s += "\n ";
      column = 1;
    }
    s += buf;
    column += 5;
  }
  s += "\n";
  return s;
}

/// Reads the options; nullopt (after a message) when they are wrong.
std::optional<Options> parse(int argc, char** argv, bool& help) {
  Options o;
  bool tcpGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and moves `i` past it, so the loop does not
    // read it as an option.
    auto value = [&](const char* what) -> std::optional<std::string> {
      if (i + 1 >= argc) {
        std::cerr << "ecrsim: " << a << " needs " << what << "\n";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    if (a == "--help" || a == "-h") {
      // Parsing goes on, but main() looks at `help` before the result, so a wrong option after
      // --help still prints the usage and returns 0.
      help = true;
    } else if (a == "--tcp") {
      std::optional<std::string> v = value("a port");
      if (!v) return std::nullopt;
      try {
        std::size_t used = 0;
        const int port = std::stoi(*v, &used);
        // stoi() stops at the first character that is no digit: for "9100x" it uses 4 of 5, which
        // is refused here. The throw lands in the same handler as stoi's own exceptions, so there
        // is one message for all cases.
        if (used != v->size() || port < 0 || port > 65535) throw std::out_of_range(*v);
        o.server.tcpPort = port;
        tcpGiven = true;
      } catch (const std::exception&) {
        std::cerr << "ecrsim: --tcp needs a port 0..65535, not \"" << *v << "\"\n";
        return std::nullopt;
      }
    } else if (a == "--address") {
      std::optional<std::string> v = value("an address");
      if (!v) return std::nullopt;
      o.server.address = *v;
    } else if (a == "--pty") {
      o.server.pty = true;
    } else if (a == "--pty-link") {
      std::optional<std::string> v = value("a path");
      if (!v) return std::nullopt;
      // Naming a link asks for the pseudo-terminal too, so --pty need not be given with it.
      o.server.pty = true;
      o.server.ptyLink = *v;
    } else if (a == "--model") {
      std::optional<std::string> v = value("a model name");
      if (!v) return std::nullopt;
      o.model = *v;
    } else if (a == "--control") {
      std::optional<std::string> v = value("a file");
      if (!v) return std::nullopt;
      o.controlFiles.push_back(*v);
    } else if (a == "--do") {
      std::optional<std::string> v = value("a control command");
      if (!v) return std::nullopt;
      o.controlLines.push_back(*v);
    } else if (a == "--no-stdin") {
      o.readStdin = false;
    } else if (a == "--verbose") {
      o.server.verbose = true;
    } else {
      std::cerr << "ecrsim: unknown option " << a << " (see --help)\n";
      return std::nullopt;
    }
  }
  // The default port applies only when no transport was chosen; --pty alone leaves TCP off.
  if (!tcpGiven && !o.server.pty) o.server.tcpPort = kDefaultPort;
  return o;
}

// Flushes each line, because output to a pipe is buffered and a program waiting there for "ecrsim:
// ready" would not see it in time.
void say(const std::string& line) {
  std::cout << line << "\n";
  std::cout.flush();
}

/// Applies the start-up control commands; false (after a message naming the
/// line) at the first one refused.
bool applyStartup(ecrsim::Endpoint& endpoint, const Options& o) {
  for (const std::string& path : o.controlFiles) {
    std::ifstream in(path);
    if (!in) {
      std::cerr << "ecrsim: cannot read control file " << path << "\n";
      return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      // Files with CRLF line ends leave a '\r' that would become part of the command.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ecrsim::ControlOutcome r = endpoint.control(line);
      if (!r.ok) {
        std::cerr << "ecrsim: " << path << ":" << n << ": " << r.message << "\n";
        return false;
      }
    }
  }
  // These run after all control files, whatever the order of the options on the command line.
  for (const std::string& line : o.controlLines) {
    ecrsim::ControlOutcome r = endpoint.control(line);
    if (!r.ok) {
      std::cerr << "ecrsim: --do \"" << line << "\": " << r.message << "\n";
      return false;
    }
  }
  return true;
}

// Global because a signal handler gets no context of its own. The ends are -1 until main() makes
// the pipe, which it does before installing the handlers.
int quitPipe[2] = {-1, -1};

// Only write() is called, as it is async-signal-safe. The byte makes the read end readable, and
// the loop then sets the quit flag in ordinary code.
void onSignal(int) {
  const char c = 'q';
  [[maybe_unused]] ssize_t n = ::write(quitPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  bool help = false;
  std::optional<Options> options = parse(argc, argv, help);
  if (help) {
    std::cout << usage();
    return 0;
  }
  // Exit status 2 stands for a wrong option, model or start-up command; 1 means that the server or
  // the pipe could not be set up.
  if (!options) return 2;
  std::optional<ecrsim::ModelProfile> model = ecrsim::findProfile(options->model);
  if (!model) {
    std::cerr << "ecrsim: unknown model " << options->model << "\n";
    return 2;
  }

  platform::loop::RealClock clock;
  platform::loop::EventLoop loop(clock);
  ecrsim::Register reg(*model);
  ecrsim::Endpoint endpoint(reg, loop);
  if (!applyStartup(endpoint, *options)) return 2;
  // Set after the start-up commands, yet an "after" line among them is still reported: it can only
  // come due once the loop runs.
  endpoint.setOnControlReport([](const ecrsim::ControlOutcome& r) {
    say(std::string(r.ok ? "ecrsim: " : "ecrsim: refused: ") + r.message);
  });

  // Declared after the loop and the endpoint it uses, so it is destroyed before them.
  ecrsim::Server server(endpoint, loop, options->server, say);
  try {
    server.start();
  } catch (const std::exception& e) {
    std::cerr << "ecrsim: " << e.what() << "\n";
    return 1;
  }
  if (options->server.tcpPort) {
    say("ecrsim: tcp " + options->server.address + ":" + std::to_string(server.tcpPort()));
  }
  if (options->server.pty) say("ecrsim: pty " + server.ptyPath());
  say("ecrsim: ready");

  bool quit = false;
  if (::pipe(quitPipe) != 0) return 1;
  // Besides the two quit signals, SIGPIPE is ignored below: a write to a peer that has closed then
  // returns an error instead of ending the program.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // The byte is left unread, since the flag ends the wait below and the pipe is not used again.
  loop.watchFd(quitPipe[0], platform::loop::kReadable, [&](unsigned) { quit = true; });

  // Input after the last newline, kept until the rest of its line arrives.
  std::string pendingInput;
  // Declared outside the handler, which captures it by reference to remove its own watch; it gets
  // its value only when watchFd() returns.
  platform::loop::WatchId stdinWatch = 0;
  if (options->readStdin) {
    stdinWatch = loop.watchFd(0, platform::loop::kReadable, [&](unsigned) {
      char buf[1024];
      const ssize_t n = ::read(0, buf, sizeof buf);
      // End of input or an error stops the reading, not the simulator. A descriptor at end of file
      // stays readable, so keeping the watch would wake the loop again and again.
      if (n <= 0) {
        loop.unwatchFd(stdinWatch);
        return;
      }
      pendingInput.append(buf, static_cast<std::size_t>(n));
      std::size_t eol;
      // One read may bring several lines or part of one: "key off\ndr" runs "key off" and keeps
      // "dr".
      while ((eol = pendingInput.find('\n')) != std::string::npos) {
        std::string line = pendingInput.substr(0, eol);
        pendingInput.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ecrsim::ControlOutcome r = endpoint.control(line);
        if (!r.ok) {
          say("ecrsim: refused: " + r.message);
        } else if (!r.message.empty()) {
          say("ecrsim: " + r.message);
        }
      }
    });
  }

  // Runs the loop, and with it the server, the timers and the input handler, until a signal sets
  // the flag.
  loop.waitUntil([&] { return quit; });
  say("ecrsim: stopped");
  return 0;
}
