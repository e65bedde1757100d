#pragma once
// One bridge instance in-process, on a real clock, against the register
// simulator `ecrsim` started as its own process on loopback TCP: what the
// end-to-end tests of command files and their benchmark stand on.
//
// The rig installs the program folder C:\KR in a temporary machine root (the
// language files, the settings templates, the conversion data files and the
// waiting pictures, as an installation puts them there), writes the settings
// of instance "1" (the example settings with ComPort 20, LanAdd 127.0.0.1,
// LanPort the simulator's, FreqTimer 500 and AutoStart 1, then the test's
// own overrides), and builds the Bridge as the program builds it, over a
// FaultyFileSystem that passes everything through until a test injects a
// fault. The operator is headless: every box gets its default answer and is
// noted in boxes().
//
// Loop thread only (the thread that built the rig). Every wait has a
// ceiling; the destructor ends the bridge first, then kills the simulator,
// then removes the machine root.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kevarun/console/bridge.h"
#include "kevarun/console/headless_prompter.h"
#include "kevarun/console/receipt_text_test_util.h"
#include "kevarun/link/beeper.h"
#include "platform/forms/desktop.h"
#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "tests/sim_process.h"

namespace e2e {

struct BridgeRigOptions {
  /// Settings keys (any section) and their values, over the rig's defaults.
  std::map<std::string, std::string> settings;
  /// The simulator's model profile.
  std::string model = "basic";
  /// Print every frame the simulator receives (framesReceived() reads them).
  bool verboseSimulator = true;
  /// When a client PC that vanished is given up.
  platform::net::KeepAlive clientKeepAlive = kevarun::kClientKeepAlive;
};

class BridgeRig {
 public:
  explicit BridgeRig(BridgeRigOptions options = {});
  ~BridgeRig();
  BridgeRig(const BridgeRig&) = delete;
  BridgeRig& operator=(const BridgeRig&) = delete;

  /// Builds instance "1", runs its start-up and waits (at most `ceilingMs`)
  /// until the register is connected. Throws std::runtime_error (with the
  /// trace) when the start-up ends the program or no connection comes.
  void start(int ceilingMs = 30000);
  kevarun::Bridge& bridge() { return *bridge_; }
  bool started() const { return bridge_ != nullptr; }

  /// Runs the loop (the bridge's timers, the simulator's output) until
  /// `done()`, looked at at least every 20 ms, or until `ceilingMs` have
  /// passed; whether `done()` came. The program's end (ProgramEnd) passes
  /// through.
  bool runUntil(const std::function<bool()>& done, int ceilingMs);
  /// Runs the loop for `ms`, waking for nothing but what the bridge and the
  /// simulator do.
  void runFor(int ms);

  // ---- Files (names relative to the program folder, "KR_IN/A.TXT") ----

  /// Puts a command file into the input folder: written in the rig's
  /// staging folder, then renamed in, so the poll never sees half of it.
  void dropCommandFile(const std::string& name, const std::string& text);
  /// The same into the external IN folder of drive `letter` ("U").
  void dropExternalFile(const std::string& letter, const std::string& name,
                        const std::string& text);
  /// Host path of a path relative to the machine root ("drive_c/KR/KR_OUT").
  std::filesystem::path host(const std::string& relative) const;
  /// Names of the files in a folder relative to the machine root, sorted;
  /// empty when the folder is missing.
  std::vector<std::string> filesIn(const std::string& relative) const;
  /// Bytes of a file relative to the machine root; "" when missing.
  std::string read(const std::string& relative) const;
  /// The instance's trace file.
  std::string trace() const { return read("drive_c/KR/Trace.txt"); }

  // ---- The simulator ----

  SimProcess& sim() { return *sim_; }
  /// Frames the simulator received whose text begins with `prefix`
  /// ("1301;ART 007;"), counted from its verbose output.
  int framesReceived(const std::string& prefix) const;
  /// The simulator's own report (the "show" control line).
  std::string show();
  /// The receipt counter of that report.
  int receiptCounter();

  // ---- The rest ----

  platform::loop::EventLoop& loop() { return loop_; }
  platform::winpath::FaultyFileSystem& files() { return files_; }
  platform::winpath::TempMachine& machine() { return machine_; }
  /// The message boxes the headless operator answered.
  std::string boxes() const { return promptLog_.str(); }

 private:
  void install();
  void writeSettings(const std::map<std::string, std::string>& overrides);

  BridgeRigOptions options_;
  platform::winpath::TempMachine machine_;
  platform::loop::RealClock clock_;
  platform::loop::EventLoop loop_{clock_};
  std::ostringstream promptLog_;
  kevarun::HeadlessPrompter prompter_{promptLog_};
  platform::forms::Desktop desktop_{loop_, prompter_};
  kevarun::SilentBeeper beeper_;
  platform::winpath::FaultyFileSystem files_{machine_.fs()};
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<kevarun::Bridge> bridge_;
  int staged_ = 0;
};

using kevarun::testing::receiptFile;
using kevarun::testing::receiptNumberOf;

}  // namespace e2e
