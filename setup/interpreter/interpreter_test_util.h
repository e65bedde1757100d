#pragma once
// Test bench for the interpreter: a temporary machine with a fixed profile
// (Windows 10, 64-bit, en-US, the clock at 2026-01-01 00:00 UTC), an
// in-memory registry, a desktop over a virtual clock with a scripted
// prompter, recording engine, dialog and wizard fakes, and scripts written
// compactly, one statement a line:
//
//   "If|A|0|x"        statement If with parameters A, 0, x
//   "~Else"           a disabled statement
//   "Say|$A$"         a test statement: notes its expanded parameter 1
//   "Set|A|1"         statement Set Variable: A := expanded parameter 2
//
// ("Say" and "Set" stand for "MessageBox" and "Set Variable".) The real
// "Set Variable" is a statement of setup/statements, a later folder: this
// bench gives the interpreter's own tests the frame's plain assignment
// (Statement::assignedVariable, then the set) without the statement's
// effects on the engines; StatementBench runs the real one.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/forms/forms_test_util.h"
#include "platform/forms/program_end.h"
#include "platform/machine/os_facts.h"
#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/interpreter.h"
#include "setup/interpreter/recording_content_services_test_util.h"
#include "setup/interpreter/recording_job_services_test_util.h"
#include "setup/interpreter/recording_plugin_jobs_test_util.h"
#include "setup/interpreter/recording_services_test_util.h"
#include "setup/interpreter/recording_system_actions_test_util.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/startup_state.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_calls.h"
#include "setup/system/path_layer.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/scoped_utc_test_util.h"
#include "setup/system/wow64.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/value_text.h"
#include "tools/scriptbuild/script_description.h"

namespace setup {

/// The revision code of the tests' scripts.
inline const std::string kRevision = "{0B2E5A71-3C44-4E1F-9A0D-5D7C21E8F0A3}";

inline platform::machine::OsFacts benchFacts() {
  platform::machine::OsFacts facts;
  facts.userName = "Tester";
  facts.computerName = "TESTPC";
  return facts;
}

/// The product and revision codes of a script whose fields give none.
inline constexpr const char* kBenchProductCode = "{5D1C3E0A-7B2F-4C6D-9E8A-1F2B3C4D5E6F}";
inline constexpr const char* kBenchRevisionCode = "{0C0C0C0C-1111-4222-8333-444455556666}";

/// The description text of a compact script (see the top of this file);
/// the bench's codes are added unless `fields` gives its own.
inline std::string describe(const std::vector<std::string>& lines, const std::string& fields = {}) {
  std::string out = fields;
  for (const std::string& line : lines) {
    std::vector<std::string> parts;
    std::stringstream split(line);
    for (std::string part; std::getline(split, part, '|');) parts.push_back(part);
    if (!line.empty() && line.back() == '|') parts.push_back("");
    std::string name = parts.empty() ? "" : parts[0];
    bool disabled = !name.empty() && name[0] == '~';
    if (disabled) name.erase(0, 1);
    if (name == "Say") name = "MessageBox";
    if (name == "Set") name = "Set Variable";
    out += "statement " + name + "\n";
    if (disabled) out += "disabled\n";
    for (std::size_t i = 1; i < parts.size(); ++i) out += "param " + parts[i] + "\n";
  }
  // After the statements, so their source lines stay as written.
  if (fields.find("product-code ") == std::string::npos)
    out += std::string("product-code ") + kBenchProductCode + "\n";
  if (fields.find("revision-code ") == std::string::npos)
    out += std::string("revision-code ") + kBenchRevisionCode + "\n";
  return out;
}

struct InterpreterBench {
  static constexpr const char* kPackage = "C:\\Temp\\kiv1\\setup.msi";

  ScopedUtc utc;
  platform::winpath::TempMachine machine;
  platform::machine::ScopedOsFacts facts{benchFacts()};
  platform::forms::FormsBench forms;
  std::unique_ptr<platform::registry::Registry> registry =
      platform::registry::memoryRegistry(platform::registry::bitnessOf(benchFacts()));
  ScriptEngineGlobals globals;
  StartupState startup;
  InstanceIdentity identity;
  HostPathCalls calls{machine.fs(), benchFacts(), {}};
  PathLayer paths{calls, benchFacts()};
  FileHelpers fileHelpers{machine.fs(), paths};
  RegistryViewMask viewMask;
  Wow64 wow64{benchFacts(), viewMask};
  RuntimeMessages messages;
  ScriptView view{globals, messages};
  FakeWizard wizard;
  RecordingDialogServices dialogs;
  RecordingEngineServices engines;
  RecordingSystemActions actions;
  FakeXmlFiles xmlFiles;
  FakeTaskScheduler taskScheduler;
  FakePermissions permissions;
  FakeRestorePoints restorePoints;
  FakeGameExplorer gameExplorer;
  RecordingJobServices jobs;
  RecordingPluginJobs plugins;
  InterpreterParts parts{
      globals,  startup,       identity,    forms.desktop, machine.fs(), fileHelpers, *registry,
      wow64,    viewMask,      messages,    view,          wizard,       dialogs,     engines,
      engines,  engines,       engines,     engines,       engines,      engines,     engines,
      engines,  engines,       actions,     actions,       actions,      actions,     actions,
      xmlFiles, taskScheduler, permissions, restorePoints, gameExplorer, engines,     engines,
      jobs,     jobs,          plugins,     engines};
  Interpreter interpreter{parts};
  /// What "Say" noted, each followed by a blank.
  std::string said;
  /// The lines the run gave for the error output.
  std::vector<std::string> reported;

  /// `arguments`: the command line the path layer gives (ParamStr), the
  /// program first, which is then also the module's file.
  explicit InterpreterBench(std::vector<std::string> arguments = {})
      : calls(machine.fs(), benchFacts(), arguments, arguments.empty() ? "" : arguments[0]) {
    startup.programPath = "C:\\Setup\\setup.exe";
    startup.programFolder = "C:\\Setup\\";
    startup.baseName = "setup";
    startup.temporaryFolder = "C:\\Temp\\";
    startup.dataFolder = "C:\\Setup\\data\\";
    startup.report = [this](std::string_view line) { reported.emplace_back(line); };
    machine.mkdir("drive_c/Temp/kiv1");
    machine.mkdir("drive_c/Setup");
    interpreter.handlers().set("MessageBox", [this](Statement& s) { said += s.expanded(1) + " "; });
    interpreter.handlers().set("Set Variable", [](Statement& s) {
      s.variables().SetVariable(s.assignedVariable(s.param(1)), s.expanded(2), s.actionContext());
    });
  }

  /// Loads a compact script (see above), with description `fields` first.
  void load(const std::vector<std::string>& lines, const std::string& fields = {}) {
    globals.script = scriptbuild::parseDescription(describe(lines, fields), "test.kiv");
  }
  void run() { interpreter.RunScript(kPackage); }
  /// Runs a script the checker rejects or that ends the program: its exit
  /// code, or nothing when the run returned.
  std::optional<int> runToEnd() {
    try {
      run();
    } catch (const platform::forms::ProgramEnd& end) {
      return end.exitCode();
    }
    return std::nullopt;
  }
  /// Loads and runs; the script is expected to end normally.
  std::string said_after(const std::vector<std::string>& lines) {
    load(lines);
    run();
    return said;
  }
  std::string var(std::string_view name) { return globals.variables.GetVariable(name); }
};

}  // namespace setup
