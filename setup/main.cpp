// setup: the installer engine. It carries its install script after its own
// program image and runs it. A program file without one has nothing to
// install (exit code 13).
//
// Until the full start-up exists (support folder, archive, trace log, the
// start-up windows, page preloading) this is the least a run of the script
// needs: the silent switches "/s" and "/qn" (also with "-", any case) and the
// NAME=VALUE arguments; the trace goes to standard output, one line a trace
// line; message boxes ask on the terminal. The exit code is kept whole and
// traced; the process status carries its low 8 bits.

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/forms/desktop.h"
#include "platform/forms/program_end.h"
#include "platform/forms/terminal_prompter.h"
#include "platform/loop/event_loop.h"
#include "platform/machine/exit_port.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/os_facts.h"
#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/winpath/host_file_system.h"
#include "setup/core/engine_globals.h"
#include "setup/core/exit_codes.h"
#include "setup/core/file_helpers.h"
#include "setup/core/instance_identity.h"
#include "setup/core/interpreter.h"
#include "setup/core/last_resort.h"
#include "setup/core/path_calls.h"
#include "setup/core/path_layer.h"
#include "setup/core/program_payload.h"
#include "setup/core/registry_helpers.h"
#include "setup/core/runtime_messages.h"
#include "setup/core/script_view.h"
#include "setup/core/shell_folders.h"
#include "setup/core/standin_services.h"
#include "setup/core/startup_state.h"
#include "setup/core/wow64.h"
#include "setup/wizard/dialog_runtime.h"

namespace {

void trace(std::string_view line) {
  std::cout << platform::text::toUtf8(line) << '\n' << std::flush;
}

/// The switches and values of the command line, as start-up reads them.
void readCommandLine(const std::vector<std::string>& args, setup::ScriptEngineGlobals& globals) {
  std::vector<std::string> overrides;
  std::string text;
  bool silent = false;
  for (const std::string& arg : args) {
    text += (text.empty() ? "" : " ") + arg;
    bool isSwitch = !arg.empty() && (arg[0] == '/' || arg[0] == '-');
    std::string name = platform::text::lowerAscii(arg.substr(isSwitch ? 1 : 0));
    if (isSwitch && (name == "s" || name == "qn")) silent = true;
    std::size_t eq = arg.find('=');
    if (!isSwitch && eq != std::string::npos) {
      overrides.push_back(platform::text::upper(arg.substr(0, eq)));
      overrides.push_back(arg.substr(eq + 1));
    }
  }
  globals.commandLineText = text;
  globals.variables.setSilentMode(silent);
  globals.variables.setCommandLineOverrides(std::move(overrides));
}

int runSetup(setup::ScriptPayload payload, const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  platform::machine::OsFacts facts = platform::machine::osFacts();
  std::string root = platform::machine::machineRoot();
  fs::create_directories(root);
  platform::winpath::HostFileSystem files(root);

  setup::ScriptEngineGlobals globals;
  globals.script = std::move(payload);
  readCommandLine(args, globals);
  setup::StartupState startup;
  startup.programPath = fs::read_symlink("/proc/self/exe").string();
  startup.programFolder = fs::path(startup.programPath).parent_path().string() + "/";
  startup.baseName = fs::path(startup.programPath).stem().string();
  startup.temporaryFolder = setup::defaultTempFolder(facts);
  startup.dataFolder = startup.programFolder + "data\\";
  files.createFolders(startup.temporaryFolder);

  std::unique_ptr<platform::registry::Registry> registry;
  try {
    registry = platform::registry::openRegistryFile(platform::registry::registryFilePath(root),
                                                    platform::registry::bitnessOf(facts));
  } catch (const std::exception& e) {
    std::cerr << "setup: the machine's registry cannot be opened: " << e.what() << '\n';
    return static_cast<int>(setup::kExitRuntimeError);
  }

  platform::loop::RealClock clock;
  platform::loop::EventLoop loop(clock);
  platform::forms::TerminalPrompter prompter(
      std::cin, std::cout, [](const std::string& s) { return platform::text::toUtf8(s); },
      [](const std::string& s) { return platform::text::fromUtf8(s); });
  platform::forms::Desktop desktop(loop, prompter);
  std::vector<std::string> commandLine = {startup.programPath};
  commandLine.insert(commandLine.end(), args.begin(), args.end());
  setup::HostPathCalls calls(files, facts, commandLine);
  setup::PathLayer paths(calls, facts);
  setup::FileHelpers fileHelpers(files, paths);
  setup::RegistryViewMask viewMask;
  setup::Wow64 wow64(facts, viewMask);
  setup::RuntimeMessages messages;
  setup::InstanceIdentity identity;
  setup::ScriptView view(globals, messages);
  setup::wizard::PageTextTable texts(view);
  setup::wizard::DialogRuntime wizard(desktop, files, view, texts,
                                      [](const std::string& line) { trace(line); });
  setup::VariableDialogServices dialogs(globals.variables, clock);
  setup::StandInEngineServices engines(globals, identity, startup, files, trace);
  setup::Interpreter interpreter({globals, startup, identity, desktop, files, fileHelpers,
                                  *registry, wow64, viewMask, messages, view, wizard, dialogs,
                                  engines});

  std::string package = startup.programFolder + startup.baseName + ".msi";
  int code = platform::forms::runProgram([&] {
    interpreter.RunScript(package);
    return static_cast<int>(startup.anotherInstanceRunning ? 0 : startup.exitCode);
  });
  trace("<ExitCode>" + std::to_string(static_cast<std::uint32_t>(code)) + "</ExitCode>");
  return platform::machine::processStatus(static_cast<std::uint32_t>(code));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return setup::runWithLastResortHandler([&] {
    setup::PayloadSearch found = setup::findProgramPayload("/proc/self/exe");
    if (!found.payload) {
      std::cerr << "setup: " << setup::kNoPayloadMessage << " (" << found.problem << ")\n";
      return static_cast<int>(setup::kExitNoPayload);
    }
    return runSetup(std::move(*found.payload), args);
  });
}
