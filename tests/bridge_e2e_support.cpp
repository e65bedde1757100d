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

namespace e2e {

namespace fs = std::filesystem;

namespace {

/// The ticker of runUntil: the done() of a wait is looked at after every
/// dispatched item, so something must be dispatched now and then.
constexpr int kLookMs = 20;

fs::path sourceTree() {
  return KEVARUN_SOURCE_DIR;
}

std::string readHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeHost(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end;
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

}  // namespace

BridgeRig::BridgeRig(BridgeRigOptions options) : options_(std::move(options)) {
  install();
  std::vector<std::string> args{"--tcp", "0", "--address", "127.0.0.1", "--model", options_.model};
  if (options_.verboseSimulator) args.push_back("--verbose");
  sim_ = std::make_unique<SimProcess>(loop_, args);
  std::map<std::string, std::string> settings{{"ComPort", "20"},
                                              {"LanAdd", "127.0.0.1"},
                                              {"LanPort", std::to_string(sim_->tcpPort())},
                                              {"FreqTimer", "500"},
                                              {"AutoStart", "1"}};
  for (const auto& [key, value] : options_.settings) settings[key] = value;
  writeSettings(settings);
}

BridgeRig::~BridgeRig() {
  try {
    bridge_.reset();
  } catch (...) {
    // The instance is gone either way; the simulator and the root go next.
  }
  sim_.reset();
}

void BridgeRig::install() {
  const fs::path src = sourceTree();
  for (const char* file : {"Elenco_ITA.txt", "Elenco_ROM.txt"}) {
    machine_.put("drive_c/KR/Lingua/" + std::string(file),
                 readHost(src / "kevarun" / "lingua" / file));
  }
  const std::string rel = readHost(src / "kevarun" / "dist" / "ConfigKR.rel");
  for (const char* file :
       {"ConfigKR.rel", "ConfigKR1.rel", "ConfigKR2.rel", "ConfigKR3.rel", "ConfigKR4.rel"}) {
    machine_.put("drive_c/KR/" + std::string(file), rel);
  }
  for (const auto& entry : fs::directory_iterator(src / "examples" / "program")) {
    machine_.put("drive_c/KR/" + entry.path().filename().string(), readHost(entry.path()));
  }
  machine_.mkdir("drive_c/KR/KR_IN");
  machine_.mkdir("drive_c/KR/KR_OUT");
  machine_.mkdir("staging");
}

void BridgeRig::writeSettings(const std::map<std::string, std::string>& overrides) {
  std::string text;
  std::map<std::string, std::string> left = overrides;
  for (std::string line :
       splitCrLf(readHost(sourceTree() / "examples" / "settings" / "ConfigKR.ini"))) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) {
      auto it = left.find(line.substr(0, eq));
      if (it != left.end()) {
        line = it->first + "=" + it->second;
        left.erase(it);
      }
    }
    text += line + "\r\n";
  }
  if (!left.empty()) {
    throw std::invalid_argument("no settings key " + left.begin()->first +
                                " in the example settings");
  }
  machine_.put("drive_c/KR/ConfigKR.ini", text);
}

void BridgeRig::start(int ceilingMs) {
  std::optional<kevarun::InstanceChoice> choice = kevarun::chooseInstance("1");
  kevarun::BridgeEnvironment env{.desktop = desktop_,
                                 .files = files_,
                                 .transports = kevarun::driver::hostTransports(loop_),
                                 .beeper = beeper_,
                                 .programFolder = "C:\\KR",
                                 .reportFailure = {},
                                 .osFacts = platform::machine::OsFacts{},
                                 .localIp = [] { return std::string("127.0.0.1"); },
                                 .watchTerminationSignals = false};
  bridge_ = std::make_unique<kevarun::Bridge>(std::move(env), std::move(*choice));
  try {
    bridge_->start();
    if (!runUntil([&] { return bridge_->state.StatoECR.Collegamento; }, ceilingMs)) {
      throw std::runtime_error("the bridge did not connect; trace:\n" + trace());
    }
  } catch (const platform::forms::ProgramEnd& end) {
    throw std::runtime_error("the start-up ended the program with code " +
                             std::to_string(end.exitCode()) + "; trace:\n" + trace() +
                             "\nboxes:\n" + boxes());
  }
}

bool BridgeRig::runUntil(const std::function<bool()>& done, int ceilingMs) {
  platform::loop::Timer ticker(
      loop_, [] {}, kLookMs, true);
  return waitFor(loop_, ceilingMs, done);
}

void BridgeRig::runFor(int ms) {
  // No ticker: an idle loop wakes for the bridge's own timers only.
  waitFor(loop_, ms, [] { return false; });
}

void BridgeRig::dropCommandFile(const std::string& name, const std::string& text) {
  const fs::path aside = host("staging") / ("drop" + std::to_string(++staged_) + ".tmp");
  writeHost(aside, text);
  fs::rename(aside, host("drive_c/KR/KR_IN") / name);
}

void BridgeRig::dropExternalFile(const std::string& letter, const std::string& name,
                                 const std::string& text) {
  std::string drive = "drive_" + letter;
  std::transform(drive.begin(), drive.end(), drive.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const fs::path aside = host("staging") / ("drop" + std::to_string(++staged_) + ".tmp");
  writeHost(aside, text);
  fs::create_directories(host(drive + "/IN"));
  fs::rename(aside, host(drive + "/IN") / name);
}

fs::path BridgeRig::host(const std::string& relative) const {
  return fs::path(machine_.root()) / relative;
}

std::vector<std::string> BridgeRig::filesIn(const std::string& relative) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(host(relative), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string BridgeRig::read(const std::string& relative) const {
  return readHost(host(relative));
}

int BridgeRig::framesReceived(const std::string& prefix) const {
  const std::string marker = "<- " + prefix;
  int count = 0;
  for (const std::string& line : sim_->output()) {
    const std::size_t at = line.find("<- ");
    if (at != std::string::npos && line.compare(at, marker.size(), marker) == 0) ++count;
  }
  return count;
}

std::string BridgeRig::show() {
  // A blank control line does nothing; SimProcess::control follows it with
  // "show" and waits for its report.
  sim_->control("");
  const std::vector<std::string>& lines = sim_->output();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->rfind("ecrsim: model ", 0) == 0) return *it;
  }
  return {};
}

int BridgeRig::receiptCounter() {
  const std::string report = show();
  const std::size_t at = report.find("; receipt ");
  if (at == std::string::npos) throw std::runtime_error("no receipt counter in: " + report);
  return std::stoi(report.substr(at + 10));
}

std::string receiptFile(const std::string& tag, int sales, int cents) {
  std::string text;
  for (int n = 1; n <= sales; ++n) {
    text += "1301;ART " + tag + " " + std::to_string(n) + ";" + std::to_string(cents) + ";1;1\r\n";
  }
  return text + "1320;0;1\r\n";
}

std::string receiptNumberOf(const std::string& reply) {
  const std::string label = "Numero Scontrino : ";
  const std::size_t at = reply.find(label);
  if (at == std::string::npos) return {};
  const std::size_t end = reply.find("\r\n", at);
  return reply.substr(at + label.size(), end == std::string::npos ? end : end - at - label.size());
}

}  // namespace e2e
