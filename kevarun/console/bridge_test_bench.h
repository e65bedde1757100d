#pragma once
// Test bench for the whole instance: a temporary machine root whose program
// folder C:\KR holds what an installation puts there (the language files,
// the settings templates, the conversion data files built from
// kevarun/dist/xml_conversion.txt, the waiting pictures of examples/program,
// and, unless a test says
// otherwise, the settings file of examples/), a virtual-time desktop with a
// scripted prompter, and the register simulator in-process behind the real
// driver control. Bridges are built as the program builds them.
//
// `headless` runs the instances without an operator, as the program does.
//
// Verbs: settings({{"AutoStart", "1"}}) writes the settings file;
// start(argument) builds an instance and runs its start-up; endCode(call)
// runs a call and gives the exit code of the End it raised; runUntil(done)
// lets virtual time pass (with a ceiling); traceTexts() reads the trace file
// without its time stamps; dropCommandFile() puts a file into the input
// folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kevarun/console/bridge.h"
#include "kevarun/console/headless_prompter.h"
#include "kevarun/link/beeper.h"
#include "platform/forms/forms_test_util.h"
#include "platform/forms/program_end.h"
#include "platform/text/lines.h"
#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "tools/dbconv/dbconv_table.h"
#include "tools/ecrsim/endpoint.h"
#include "tools/ecrsim/frame_codec.h"
#include "tools/ecrsim/model_profile.h"
#include "tools/ecrsim/register.h"
#include "tools/ecrsim/simulated_transport.h"

namespace kevarun::testing {

/// The project's source tree.
inline std::filesystem::path sourceTree() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

inline std::string readHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BridgeBench : public ::testing::Test {
 public:
  using Lines = std::vector<std::string>;

  BridgeBench() {
    const std::filesystem::path src = sourceTree();
    for (const char* file : {"Elenco_ITA.txt", "Elenco_ROM.txt"}) {
      machine.put("drive_c/KR/Lingua/" + std::string(file),
                  readHostFile(src / "kevarun" / "lingua" / file));
    }
    const std::string rel = readHostFile(src / "kevarun" / "dist" / "ConfigKR.rel");
    for (const char* file :
         {"ConfigKR.rel", "ConfigKR1.rel", "ConfigKR2.rel", "ConfigKR3.rel", "ConfigKR4.rel"}) {
      machine.put("drive_c/KR/" + std::string(file), rel);
    }
    // The waiting pictures, and the conversion data files the build makes.
    for (const auto& entry : std::filesystem::directory_iterator(src / "examples" / "program")) {
      machine.put("drive_c/KR/" + entry.path().filename().string(), readHostFile(entry.path()));
    }
    const dbconv::DataFiles data = dbconv::buildDataFiles(
        dbconv::parseTable(readHostFile(src / "kevarun" / "dist" / "xml_conversion.txt")));
    machine.put("drive_c/KR/DbCmdKM.dat", data.DbCmdKM);
    machine.put("drive_c/KR/DbParKM.dat", data.DbParKM);
    settings({});
  }

  ~BridgeBench() override {
    bridges.clear();
    EXPECT_TRUE(forms.prompter.pending().empty());
    EXPECT_TRUE(forms.prompter.failures().empty());
  }

  /// Writes `file` (the settings of instance "1" by default) from the
  /// example settings with `overrides` ("key" -> "value") applied.
  void settings(const std::map<std::string, std::string>& overrides,
                const std::string& file = "ConfigKR.ini") {
    std::string text;
    for (std::string line : platform::text::splitLines(
             readHostFile(sourceTree() / "examples" / "settings" / "ConfigKR.ini"))) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) {
        auto it = overrides.find(line.substr(0, eq));
        if (it != overrides.end()) line = it->first + "=" + it->second;
      }
      text += line + "\r\n";
    }
    machine.put("drive_c/KR/" + file, text);
  }

  BridgeEnvironment environment() {
    return {.desktop = headless ? headlessDesktop : forms.desktop,
            .files = files,
            .transports = ecrsim::simulatedTransports(endpoint, forms.loop),
            .beeper = beeper,
            .programFolder = "C:\\KR",
            .reportFailure = [this](const std::string& line) { failureLines.push_back(line); },
            .reportNotice = [this](const std::string& line) { noticeLines.push_back(line); },
            .osFacts = osFacts,
            .localIp = [] { return std::string("10.0.0.7"); },
            .watchTerminationSignals = watchSignals,
            .unattended = headless,
            .traceAnsweredBoxes =
                headless ? [this](TraceSink trace) { headlessPrompter.setTrace(std::move(trace)); }
                         : std::function<void(TraceSink)>()};
  }

  /// Builds instance `argument` and runs its start-up. The exit code when
  /// the start-up ended the program; the instance is then bridge() all the
  /// same, until the next start.
  std::optional<int> start(const std::string& argument = "1") {
    std::optional<InstanceChoice> choice = chooseInstance(argument);
    EXPECT_TRUE(choice) << argument;
    bridges.push_back(std::make_unique<Bridge>(environment(), *choice));
    return endCode([&] { bridges.back()->start(); });
  }
  Bridge& bridge() { return *bridges.back(); }

  /// The exit code of the End that `call` raised; nothing when it returned.
  static std::optional<int> endCode(const std::function<void()>& call) {
    try {
      call();
    } catch (const platform::forms::ProgramEnd& end) {
      return end.exitCode();
    }
    return std::nullopt;
  }

  /// Lets virtual time pass until `done` (checked every 100 ms), at most
  /// `ceilingMs`; whether `done` came.
  bool runUntil(const std::function<bool()>& done, int ceilingMs = 120000) {
    for (int waited = 0; !done(); waited += 100) {
      if (waited >= ceilingMs) return false;
      forms.advance(100);
    }
    return true;
  }
  /// runUntil, for a run that is to end the program: its exit code, or
  /// nothing when the ceiling came first.
  std::optional<int> runUntilEnd(int ceilingMs = 120000) {
    std::optional<int> code;
    for (int waited = 0; !code && waited < ceilingMs; waited += 100) {
      code = endCode([&] { forms.advance(100); });
    }
    return code;
  }

  /// Starts instance "1" with AutoStart and lets it connect.
  void startConnected(const std::map<std::string, std::string>& overrides = {}) {
    std::map<std::string, std::string> all{{"AutoStart", "1"}};
    all.insert(overrides.begin(), overrides.end());
    settings(all);
    ASSERT_FALSE(start("1"));
    ASSERT_TRUE(runUntil([&] { return bridge().state.StatoECR.Collegamento; }));
  }

  /// The trace file's lines without their time stamps.
  Lines traceTexts(const std::string& file = "Trace.txt") const {
    Lines out;
    for (const std::string& line :
         platform::text::splitLines(machine.hostRead("drive_c/KR/" + file))) {
      // "DD-MM-YYYY hh:mm:ss : " is 22 characters.
      out.push_back(line.size() >= 22 ? line.substr(22) : line);
    }
    return out;
  }
  bool traced(const std::string& text, const std::string& file = "Trace.txt") const {
    const Lines lines = traceTexts(file);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  int tracedCount(const std::string& text) const {
    const Lines lines = traceTexts();
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
  }

  /// Puts a command file into instance 1's input folder.
  void dropCommandFile(const std::string& name, const std::string& text) {
    machine.put("drive_c/KR/KR_IN/" + name, text);
  }
  bool exists(const std::string& relative) const {
    return machine.hostExists("drive_c/KR/" + relative);
  }
  std::string read(const std::string& relative) const {
    return machine.hostRead("drive_c/KR/" + relative);
  }
  /// Names of the files in a folder below the machine root ("drive_c/KR/KR_IN"),
  /// sorted; empty when the folder is missing.
  Lines filesIn(const std::string& relative) const {
    Lines names;
    std::error_code ec;
    for (std::filesystem::directory_iterator
             it(std::filesystem::path(machine.root()) / relative, ec),
         end;
         !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file()) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  /// Frames the register received whose text (fields joined by ";") begins
  /// with `prefix` ("1301;ART 007;").
  int framesReceived(const std::string& prefix) const {
    int count = 0;
    for (const std::string& frame : reg.received()) {
      if (ecrsim::describeFrame(frame).rfind(prefix, 0) == 0) ++count;
    }
    return count;
  }
  /// Command codes the register received after the first `from`.
  Lines codesSince(std::size_t from = 0) const {
    const Lines all = reg.receivedCodes();
    return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
  }
  /// Text n of the language file (Italian) as the program shows it.
  std::string msg(int n) {
    if (!italian_) {
      italian_ = std::make_unique<ElencoMessaggi>();
      LetturaDbInLingua(*italian_, 0, languageFileReader(machine.fs(), "C:\\KR"),
                        [](const std::string&) {});
    }
    return italian_->msg(n);
  }

  platform::winpath::TempMachine machine;
  /// The instances' file layer: the machine's, with faults a test injects.
  platform::winpath::FaultyFileSystem files{machine.fs()};
  platform::forms::FormsBench forms;
  platform::loop::Timer ceiling{forms.loop,
                                [] { throw std::runtime_error("test wait reached its ceiling"); },
                                24 * 3600 * 1000, true};
  ecrsim::Register reg;
  ecrsim::Endpoint endpoint{reg, forms.loop};
  SilentBeeper beeper;
  platform::machine::OsFacts osFacts;
  bool watchSignals = false;
  /// Instances run without an operator, as the program runs them: every box
  /// gets its default answer (noted in `headlessLog`).
  bool headless = false;
  std::ostringstream headlessLog;
  HeadlessPrompter headlessPrompter{headlessLog};
  platform::forms::Desktop headlessDesktop{forms.loop, headlessPrompter};
  /// The lines the start-ups that ended the program gave for the technician.
  Lines failureLines;
  /// The lines of start-ups that ran on, for the technician.
  Lines noticeLines;
  std::vector<std::unique_ptr<Bridge>> bridges;

 private:
  std::unique_ptr<ElencoMessaggi> italian_;
};

}  // namespace kevarun::testing
