// Exchanges per second over loopback TCP against the ecrsim process, beside
// a plain client of the same simulator process and a plain socket ping-pong
// of the same byte counts on the same machine.
//
//   PlainClient     a blocking client (TCP_NODELAY) writes the request's wire
//                   bytes to the simulator process and reads its reply's:
//                   the floor a user of the register sees, the pace the
//                   bridge is held to. With the second argument 1 it waits
//                   in poll() before each read: the floor of any
//                   poll()-based event loop against the same simulator (the
//                   bridge's loop must wait on its other sources too).
//   PlainPingPong   the same client to an echo server that answers with the
//                   reply's wire bytes: the floor the kernel sets. With the
//                   second argument 1 both ends wait in poll() before each
//                   read: the floor of any poll()-based event loop. With the
//                   third argument 1 the server is a process of its own, as
//                   the simulator (and a register) is to the bridge.
//   DriverExchange  ZenC::SendFrame, then a wait on the event loop until the
//                   reply comes as FRAMEMESSAGE.
//   INVIAEATTENDI   the bridge's whole exchange (INVIAEATTENDI with the frame
//                   handler), as every command of the bridge runs; with the
//                   second argument 1 the trace is on as in a run: the " S:"
//                   and " R:" lines go to a trace file through the bridge's
//                   own trace writer. The third argument 0 talks to the
//                   simulator process, 1 to the ping-pong's echo server
//                   (thread, poll before read): the same peer as that floor,
//                   so the difference is the bridge's own layers alone.
//
// One simulator process serves every row that talks to a simulator, one
// connection after the other. Workloads: the status request "1033" and an
// echo of a 200-byte field. After the table, each INVIAEATTENDI against the
// simulator is set beside the plain clients of its workload (blocking, and
// polling before each read), the polling client beside the blocking one, and
// each traced one beside the poll-based ping-pong (server thread), measured
// in the same run. On a busy machine, interleave repetitions so that each ratio compares
// runs made under the same load:
//   --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// Run by hand (not a test), on an optimised build, pinned to two cores:
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-rel --target exchange_bench ecrsim
//   taskset -c 2,3 build-rel/tests/exchange_bench --benchmark_repetitions=3
//       --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "kevarun/driver/host_transports.h"
#include "kevarun/driver/wire_framing.h"
#include "kevarun/driver/zen_c.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/frame_handler.h"
#include "kevarun/link/link_state.h"
#include "kevarun/settings/trace_writer.h"
#include "kevarun/window/main_window.h"
#include "kevarun/window/window_host_test_util.h"
#include "platform/forms/desktop.h"
#include "platform/forms/scripted_prompter.h"
#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "platform/winpath/host_file_system.h"
#include "tests/sim_process.h"
#include "tools/ecrsim/frame_codec.h"
#include "tools/ecrsim/register.h"

namespace e2e {
namespace {

namespace loop = platform::loop;
using kevarun::driver::ZenC;

/// The ceiling of one exchange: a reply that takes longer stops the run.
constexpr int kCeilingMs = 5000;

struct Workload {
  std::string frame;
  std::string code;
};

Workload workload(int which) {
  if (which == 0) return {ecrsim::encodeFrame({"1033"}), "1033"};
  return {ecrsim::encodeFrame({"1302", "10", std::string(200, 'x')}), "1302"};
}

const char* workloadName(int which) {
  return which == 0 ? "status 1033" : "echo 200 bytes";
}

void setExchangeRate(benchmark::State& state, int which) {
  state.SetLabel(workloadName(which));
  state.counters["exchanges/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- Plain socket ping-pong ----

/// With `viaPoll` each read first waits in poll(), as an event loop does.
bool readExactly(int fd, char* buffer, std::size_t size, bool viaPoll) {
  std::size_t done = 0;
  while (done < size) {
    if (viaPoll) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kCeilingMs) <= 0) return false;
    }
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void noDelay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

/// Every blocking call gives up after the ceiling.
void ceiling(int fd) {
  timeval tv{kCeilingMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

/// The simulator process every row that talks to a simulator shares, started
/// on first use and killed at the end of the run. Its output (none but its
/// start without --verbose) is read by a loop of its own.
class SharedSimulator {
 public:
  static int port() {
    static SharedSimulator shared;
    return shared.sim_.tcpPort();
  }

 private:
  loop::RealClock clock_;
  loop::EventLoop loop_{clock_};
  SimProcess sim_{loop_, {"--tcp", "0"}};
};

/// Closes a client of the shared simulator and lets the simulator see it go
/// before the next row connects.
void closeSimulatorClient(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  ::usleep(100 * 1000);
}

/// A register that only answers: every `request.size()` bytes read are
/// answered with `reply`, on a thread of this process or in a process of its
/// own. The floor every exchange over a socket stands on.
class EchoServer {
 public:
  EchoServer(std::string request, std::string reply, bool viaPoll, bool ownProcess) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    ceiling(listener_);
    auto serve = [listener = listener_, requestSize = request.size(), reply, viaPoll] {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      noDelay(fd);
      ceiling(fd);
      std::string buffer(requestSize, '\0');
      while (readExactly(fd, buffer.data(), buffer.size(), viaPoll) && writeAll(fd, reply)) {
      }
      ::close(fd);
    };
    if (ownProcess) {
      child_ = ::fork();
      if (child_ == 0) {
        serve();
        ::_exit(0);
      }
    } else {
      thread_ = std::thread(serve);
    }
  }
  /// REQUIRES: the client has closed its end (the server then stops).
  ~EchoServer() {
    if (thread_.joinable()) thread_.join();
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
    ::close(listener_);
  }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  /// 0 when it could not listen.
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  pid_t child_ = -1;
};

/// The request's wire bytes and the simulated register's reply's.
struct WireBytes {
  explicit WireBytes(const Workload& w) {
    ecrsim::Register reg;
    request = kevarun::driver::encodeWireFrame(w.frame);
    reply = kevarun::driver::encodeWireFrame(reg.receive(w.frame).at(0));
  }
  std::string request;
  std::string reply;
};

/// A blocking client (TCP_NODELAY, the ceiling on every call) of 127.0.0.1
/// at `port`; -1 when it cannot connect.
int plainClient(int port) {
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  noDelay(client);
  ceiling(client);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(client);
    return -1;
  }
  return client;
}

void PlainClient(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const bool viaPoll = state.range(1) != 0;
  const WireBytes bytes(workload(which));
  const int client = plainClient(SharedSimulator::port());
  if (client < 0) {
    state.SkipWithError("cannot connect to the simulator");
    return;
  }
  std::string buffer(bytes.reply.size(), '\0');
  for (auto _ : state) {
    if (!writeAll(client, bytes.request) ||
        !readExactly(client, buffer.data(), buffer.size(), viaPoll) || buffer != bytes.reply) {
      state.SkipWithError("the simulator did not answer as expected");
      break;
    }
  }
  closeSimulatorClient(client);
  setExchangeRate(state, which);
  state.SetLabel(std::string(workloadName(which)) + (viaPoll ? ", poll before read" : "") +
                 ", simulator");
}

void PlainPingPong(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const bool viaPoll = state.range(1) != 0;
  const bool ownProcess = state.range(2) != 0;
  // The same bytes the driver exchanges: the request and the register's reply
  // as they travel on the wire.
  const WireBytes bytes(workload(which));
  {
    EchoServer server(bytes.request, bytes.reply, viaPoll, ownProcess);
    if (server.port() == 0) {
      state.SkipWithError("cannot listen on 127.0.0.1");
      return;
    }
    const int client = plainClient(server.port());
    if (client < 0) {
      state.SkipWithError("cannot connect");
    } else {
      std::string buffer(bytes.reply.size(), '\0');
      for (auto _ : state) {
        if (!writeAll(client, bytes.request) ||
            !readExactly(client, buffer.data(), buffer.size(), viaPoll)) {
          state.SkipWithError("ping-pong broke off");
          break;
        }
      }
      ::shutdown(client, SHUT_RDWR);
      ::close(client);
    }
  }
  setExchangeRate(state, which);
  std::string label = workloadName(which);
  if (viaPoll) label += ", poll before read";
  if (ownProcess) label += ", server process";
  state.SetLabel(label);
}

// ---- The driver against the simulator process ----

/// A loop on the real clock, the simulator process and the driver control
/// on channel 20 to it.
struct DriverWorld {
  /// To the shared simulator process, or to `echoPort` (an EchoServer) when
  /// given.
  explicit DriverWorld(int echoPort = 0) : toSimulator(echoPort == 0) {
    zen.ChannelNumber(20);
    zen.ChannelParameters("127.0.0.1," +
                          std::to_string(toSimulator ? SharedSimulator::port() : echoPort));
    zen.ChannelOpen(true);
  }
  ~DriverWorld() {
    zen.ChannelOpen(false);
    if (toSimulator) ::usleep(100 * 1000);  // the simulator sees it go
  }

  bool toSimulator;
  loop::RealClock clock;
  loop::EventLoop loop{clock};
  ZenC zen{loop, kevarun::driver::hostTransports(loop)};
};

void DriverExchange(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const Workload w = workload(which);
  DriverWorld world;
  std::uint64_t replies = 0;
  world.zen.FRAMEMESSAGE = [&](int, const std::string&) { ++replies; };
  bool expired = false;
  loop::Timer ceilingTimer(
      world.loop, [&] { expired = true; }, kCeilingMs);
  for (auto _ : state) {
    const std::uint64_t before = replies;
    // Off then on: a full period from now, as the bridge's reply timer.
    ceilingTimer.setEnabled(false);
    ceilingTimer.setEnabled(true);
    world.zen.SendFrame(w.frame);
    world.loop.waitUntil([&] { return replies != before || expired; });
    if (expired) {
      state.SkipWithError("no reply within the ceiling");
      break;
    }
  }
  setExchangeRate(state, which);
}

// ---- The bridge's exchange (INVIAEATTENDI) ----

class QuietTrace : public kevarun::LinkTrace {
 public:
  void SCRIVITRACE(bool, bool, std::string_view, int) override {}
  kevarun::TraceFlags& flags() override { return flags_; }

 private:
  kevarun::TraceFlags flags_;
};

/// The bridge's trace writer on a trace file in a temporary folder, with the
/// file trace on and the list off, as a run with Trace=1 and Monitorizza=0.
struct FileTrace {
  explicit FileTrace(loop::EventLoop& loop)
      : writer{platform::winpath::hostFileSystem(), loop, (folder / "Trace.txt").string(),
               (folder / "OldTrace").string()} {
    writer.flags.FlagTraceFile = true;
  }
  ~FileTrace() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  static std::filesystem::path temporaryFolder() {
    std::string path = (std::filesystem::temp_directory_path() / "exchange_bench_XXXXXX").string();
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return path;
  }

  std::filesystem::path folder = temporaryFolder();
  kevarun::TraceWriter writer;
  kevarun::TraceWriterLink link{writer};
};

class QuietConsole : public kevarun::ConsolePort {
 public:
  void M3_Click() override {}
  void sendToClient(const std::string&) override {}
  void timerLampChanged(int, bool) override {}
  void TRIPLOBEEP() override {}
};

class QuietCommandFiles : public kevarun::CommandFilesPort {
 public:
  void dropQueuedCommandFiles() override {}
};

class QuietServices : public kevarun::LinkServices {
 public:
  void GESTIONEFILESTATUS(int) override {}
  std::vector<std::string> CodiciCassetto(const std::string&) override { return {}; }
};

/// DriverWorld with the bridge's link wired to the control as the program
/// wires it: the exchange sends through ZenC, and FRAMEMESSAGE goes to the
/// frame handler.
struct LinkWorld : DriverWorld {
  LinkWorld(bool traced, int echoPort)
      : DriverWorld(echoPort),
        trace(traced ? static_cast<kevarun::LinkTrace&>(fileTrace.link) : quietTrace) {
    main.load();
    zen.FRAMEMESSAGE = [this](int unused, const std::string& frame) {
      handler.ZenC1_FRAMEMESSAGE(unused, frame);
    };
  }

  platform::forms::ScriptedPrompter prompter;
  platform::forms::Desktop desktop{loop, prompter};
  kevarun::testing::FakeWindowHost windowHost;
  kevarun::MainWindow main{desktop, windowHost};
  kevarun::ParametriConfigurazione settings;
  kevarun::ElencoMessaggi messages;
  QuietTrace quietTrace;
  FileTrace fileTrace{loop};
  kevarun::LinkTrace& trace;
  QuietConsole console;
  QuietCommandFiles commandFiles;
  QuietServices services;
  kevarun::LinkState linkState;
  kevarun::LinkContext context{loop, linkState, main, settings, messages, trace, console};
  kevarun::Exchange exchange{context, [this](const std::string& f) { return zen.SendFrame(f); }};
  kevarun::FrameHandler handler{context, exchange, commandFiles, services};
};

void INVIAEATTENDI(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const bool traced = state.range(1) != 0;
  const bool toEcho = state.range(2) != 0;
  const Workload w = workload(which);
  // The echo server of the ping-pong in place of the simulator: what is left
  // is the cost of the bridge's own layers.
  std::optional<EchoServer> echo;
  if (toEcho) {
    const WireBytes bytes(w);
    echo.emplace(bytes.request, bytes.reply, true, false);
    if (echo->port() == 0) {
      state.SkipWithError("cannot listen on 127.0.0.1");
      return;
    }
  }
  std::optional<LinkWorld> world(std::in_place, traced, echo ? echo->port() : 0);
  // The " S:" line as the command-file runner traces it; the frame handler
  // traces the " R:" line with the same switches.
  const kevarun::TraceFlags& flags = world->trace.flags();
  const kevarun::ExchangeRequest request{
      .Trama = w.frame,
      .Codice = w.code,
      .Timeout = kCeilingMs,
      .trace = kevarun::SendLine::with(flags.FlagTraceLista, flags.FlagTraceFile),
      .greenLamp = false};
  for (auto _ : state) {
    if (!world->exchange.INVIAEATTENDI(request)) {
      state.SkipWithError("no reply within the ceiling");
      break;
    }
  }
  world.reset();  // closes the connection: the echo server stops
  setExchangeRate(state, which);
  std::string label = workloadName(which);
  if (traced) label += ", trace on";
  label += toEcho ? ", echo server" : ", simulator";
  state.SetLabel(label);
}

/// The fastest of the repetitions: on a machine loaded by others, the one
/// least disturbed (as a time: the least).
double best(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

BENCHMARK(PlainClient)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseRealTime()
    ->ComputeStatistics("best", best);
BENCHMARK(PlainPingPong)
    ->ArgsProduct({{0, 1}, {0, 1}, {0}})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->UseRealTime()
    ->ComputeStatistics("best", best);
BENCHMARK(DriverExchange)->Arg(0)->Arg(1)->UseRealTime()->ComputeStatistics("best", best);
BENCHMARK(INVIAEATTENDI)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->UseRealTime()
    ->ComputeStatistics("best", best);

/// The console table, then each INVIAEATTENDI against the simulator beside
/// the plain client of its workload, and each traced one beside the
/// poll-based ping-pong: of the medians when repeated (else of the one run),
/// and of the best repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          const auto rate = run.counters.find("exchanges/s");
          if (rate != run.counters.end()) medians_[name] = rate->second.value;
        } else if (run.aggregate_name == "best" && run.GetAdjustedRealTime() > 0) {
          best_[name] = 1e9 / run.GetAdjustedRealTime();  // nanoseconds per exchange
        }
        continue;
      }
      const auto rate = run.counters.find("exchanges/s");
      if (rate != run.counters.end()) single_[name] = rate->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, double> typical = single_;
    for (const auto& [name, rate] : medians_) typical[name] = rate;
    printRatios(typical, medians_.empty() ? "" : "median, ");
    if (!best_.empty()) printRatios(best_, "best, ");
  }

 private:
  static void printRatios(const std::map<std::string, double>& rates, const std::string& kind) {
    const char* names[] = {"status 1033", "echo 200 bytes"};
    const auto line = [&](const std::string& what, double full, double floor) {
      std::cout << what << ": " << full / floor << " (" << kind << full << " / " << floor
                << " exchanges/s)\n";
    };
    for (int which = 0; which < 2; ++which) {
      const std::string w = std::to_string(which);
      // The blocking client, and the one that waits in poll() before each
      // read: what any event loop pays for its wait, to the same simulator.
      for (const char* polled : {"0", "1"}) {
        const auto plain = rates.find("PlainClient/" + w + "/" + polled + "/real_time");
        if (plain == rates.end() || plain->second <= 0) continue;
        const std::string client =
            *polled == '1' ? "plain client polling before each read" : "plain client";
        for (const char* traced : {"0", "1"}) {
          const auto full = rates.find("INVIAEATTENDI/" + w + "/" + traced + "/0/real_time");
          if (full == rates.end()) continue;
          line(std::string("INVIAEATTENDI (trace ") + (*traced == '1' ? "on" : "off") + ") / " +
                   client + ", both to the simulator, " + names[which],
               full->second, plain->second);
        }
      }
      const auto blocking = rates.find("PlainClient/" + w + "/0/real_time");
      const auto polling = rates.find("PlainClient/" + w + "/1/real_time");
      if (blocking != rates.end() && polling != rates.end() && blocking->second > 0) {
        line(std::string("plain client polling before each read / plain client, ") + names[which],
             polling->second, blocking->second);
      }
    }
    for (int which = 0; which < 2; ++which) {
      const std::string w = std::to_string(which);
      const auto floor = rates.find("PlainPingPong/" + w + "/1/0/real_time");
      if (floor == rates.end() || floor->second <= 0) continue;
      for (const char* server : {"1", "0"}) {
        const auto full = rates.find("INVIAEATTENDI/" + w + "/1/" + server + "/real_time");
        if (full == rates.end()) continue;
        line(std::string("INVIAEATTENDI (trace on, ") +
                 (*server == '1' ? "the ping-pong's echo server" : "the simulator") +
                 ") / poll-based ping-pong, " + names[which],
             full->second, floor->second);
      }
    }
  }

  std::map<std::string, double> single_;
  std::map<std::string, double> medians_;
  std::map<std::string, double> best_;
};

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  e2e::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
