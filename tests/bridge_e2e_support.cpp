/*
 * Runs a bridge against a register simulator in a child process, inside a temporary machine
 * folder. The constructor lays out the folders, starts the simulator and writes the settings;
 * start() then builds the bridge and waits for the connection. Tests hand in files through the
 * drop methods, turn the shared loop with runUntil() or runFor(), and read answers from disk or
 * counts from the simulator. The bridge's timers run on that loop, so its polling goes on only
 * while a call is turning it.
 */
#include "tests/bridge_e2e_support.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "kevarun/console/startup.h"
#include "kevarun/driver/host_transports.h"
#include "platform/forms/program_end.h"
#include "platform/machine/os_facts.h"
#include "tests/host_files.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

/// The ticker of runUntil: the done() of a wait is looked at after every
/// dispatched item, so something must be dispatched now and then.
constexpr int kLookMs = 20;

}  // namespace

BridgeRig::BridgeRig(BridgeRigOptions options) : options_(std::move(options)) {
  install();
  std::vector<std::string> args{"--tcp", "0", "--address", "127.0.0.1", "--model", options_.model};
  if (options_.verboseSimulator) args.push_back("--verbose");
  // The simulator starts before the settings are written because LanPort comes from it: port 0
  // lets the system choose a free one, and tcpPort() tells which.
  sim_ = std::make_unique<SimProcess>(loop_, args);
  std::map<std::string, std::string> settings{{"ComPort", "20"},
                                              {"LanAdd", "127.0.0.1"},
                                              {"LanPort", std::to_string(sim_->tcpPort())},
                                              {"FreqTimer", "500"},
                                              {"AutoStart", "1"}};
  // Assignment replaces a default of the same key, LanPort included; insert would keep the
  // default.
  for (const auto& [key, value] : options_.settings) settings[key] = value;
  writeSettings(settings);
}

BridgeRig::~BridgeRig() {
  try {
    // An exception leaving a destructor would end the whole test process, so it stops here and the
    // simulator is still ended.
    bridge_.reset();
  } catch (...) {
    // The instance is gone either way; the simulator and the root go next.
  }
  sim_.reset();
}

void BridgeRig::install() {
  installProgramFolder(host("drive_c/KR"));
  machine_.mkdir("drive_c/KR/KR_IN");
  machine_.mkdir("drive_c/KR/KR_OUT");
  machine_.mkdir("staging");
}

void BridgeRig::writeSettings(const std::map<std::string, std::string>& overrides) {
  machine_.put("drive_c/KR/ConfigKR.ini", exampleSettings(overrides));
}

void BridgeRig::start(int ceilingMs) {
  std::optional<kevarun::InstanceChoice> choice = kevarun::chooseInstance("1");
  kevarun::BridgeEnvironment env{
      .desktop = desktop_,
      .files = files_,
      .transports = kevarun::driver::hostTransports(loop_),
      .beeper = beeper_,
      .programFolder = "C:\\KR",
      .reportFailure = {},
      .osFacts = platform::machine::OsFacts{},
      .localIp = [] { return std::string("127.0.0.1"); },
      .watchTerminationSignals = false,
      .unattended = true,
      .clientKeepAlive = options_.clientKeepAlive,
      .traceAnsweredBoxes =
          [this](kevarun::TraceSink trace) { prompter_.setTrace(std::move(trace)); }};
  bridge_ = std::make_unique<kevarun::Bridge>(std::move(env), std::move(*choice));
  try {
    bridge_->start();
    if (!runUntil([&] { return bridge_->state.StatoECR.Collegamento; }, ceilingMs)) {
      throw std::runtime_error("the bridge did not connect; trace:\n" + trace());
    }
  } catch (const platform::forms::ProgramEnd& end) {
    // The program's end becomes an ordinary error that carries the trace and the boxes. The
    // connection error thrown inside the try is of another type and passes this handler unchanged.
    throw std::runtime_error("the start-up ended the program with code " +
                             std::to_string(end.exitCode()) + "; trace:\n" + trace() +
                             "\nboxes:\n" + boxes());
  }
}

bool BridgeRig::runUntil(const std::function<bool()>& done, int ceilingMs) {
  // The timer lives only as long as this call, so runFor() is left without its ticks.
  platform::loop::Timer ticker(
      loop_, [] {}, kLookMs, true);
  return waitFor(loop_, ceilingMs, done);
}

void BridgeRig::runFor(int ms) {
  // No ticker: an idle loop wakes for the bridge's own timers only.
  waitFor(loop_, ms, [] { return false; });
}

void BridgeRig::dropCommandFile(const std::string& name, const std::string& text) {
  // The counter gives each drop its own staging name, drop1.tmp, drop2.tmp and so on, and is
  // shared with dropExternalFile(). Staging lies under the same root as the input folder, because
  // a rename cannot move a file across file systems.
  const fs::path aside = host("staging") / ("drop" + std::to_string(++staged_) + ".tmp");
  writeHostFile(aside, text);
  fs::rename(aside, host("drive_c/KR/KR_IN") / name);
}

void BridgeRig::dropExternalFile(const std::string& letter, const std::string& name,
                                 const std::string& text) {
  std::string drive = "drive_" + letter;
  std::transform(drive.begin(), drive.end(), drive.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const fs::path aside = host("staging") / ("drop" + std::to_string(++staged_) + ".tmp");
  writeHostFile(aside, text);
  // A rename creates no folders, so IN must exist first; when it already does, this changes
  // nothing.
  fs::create_directories(host(drive + "/IN"));
  fs::rename(aside, host(drive + "/IN") / name);
}

fs::path BridgeRig::host(const std::string& relative) const {
  return fs::path(machine_.root()) / relative;
}

std::vector<std::string> BridgeRig::filesIn(const std::string& relative) const {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing folder sets ec, so the loop ends before its first turn and the list stays empty.
  for (fs::directory_iterator it(host(relative), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string BridgeRig::read(const std::string& relative) const {
  return readHostFile(host(relative));
}

int BridgeRig::framesReceived(const std::string& prefix) const {
  return sim_->framesReceived(prefix);
}

std::string BridgeRig::show() {
  return sim_->show();
}

int BridgeRig::receiptCounter() {
  return sim_->receiptCounter();
}

}  // namespace e2e
