#include "setup/startup/setup_program.h"

#include <filesystem>
#include <iostream>
#include <optional>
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
#include "platform/text/codepage.h"
#include "platform/text/lines.h"
#include "platform/winpath/host_file_system.h"
#ifdef SETUP_WRITE_FAULTS
#include <cstdlib>

#include "platform/registry/faulty_registry_store.h"
#include "platform/registry/sqlite_registry_store.h"
#include "platform/winpath/faulty_file_system.h"
#endif
#include "setup/engines/access_lists.h"
#include "setup/engines/account_store.h"
#include "setup/engines/cache_location.h"
#include "setup/engines/component_state_file.h"
#include "setup/engines/component_store.h"
#include "setup/engines/component_table.h"
#include "setup/engines/find_all_files.h"
#include "setup/engines/iis_helper_libraries.h"
#include "setup/engines/iis_sites.h"
#include "setup/engines/installer_cache.h"
#include "setup/engines/instance_cache.h"
#include "setup/engines/job_protocol.h"
#include "setup/engines/local_accounts.h"
#include "setup/engines/locked_files.h"
#include "setup/engines/machine_processes.h"
#include "setup/engines/permission_override.h"
#include "setup/engines/plugin_job_runner.h"
#include "setup/engines/native_actions.h"
#include "setup/engines/native_engine.h"
#include "setup/engines/native_undo_log.h"
#include "setup/engines/process_table.h"
#include "setup/engines/process_tokens.h"
#include "setup/engines/program_runner.h"
#include "setup/engines/registration_services.h"
#include "setup/engines/self_registration.h"
#include "setup/engines/service_table.h"
#include "setup/engines/sevenzip_wrap.h"
#include "setup/engines/share_store.h"
#include "setup/engines/standin_services.h"
#include "setup/engines/statement_job_runner.h"
#include "setup/engines/system_information.h"
#include "setup/engines/system_services.h"
#include "setup/engines/task_store.h"
#include "setup/engines/top_windows.h"
#include "setup/engines/windows_tools.h"
#include "setup/engines/xml_files.h"
#include "setup/interpreter/exit_codes.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/interpreter.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/startup_state.h"
#include "setup/script/engine_globals.h"
#include "setup/startup/last_resort.h"
#include "setup/startup/setup_startup.h"
#include "setup/startup/terminal_language.h"
#include "setup/startup/trace_log.h"
#include "setup/statements/built_statements.h"
#include "setup/system/file_helpers.h"
#include "setup/system/fs_redirection.h"
#include "setup/system/path_calls.h"
#include "setup/system/path_layer.h"
#include "setup/system/registry_defaults.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/runtime_messages.h"
#include "setup/wizard/dialog_runtime.h"

namespace {

/// A box's text as the terminal shows it: its line breaks (CR LF, or the
/// bare CR that box texts use) as LF, its characters as UTF-8.
std::string terminalText(const std::string& text) {
  std::string out;
  for (const std::string& line : platform::text::splitLines(text)) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return platform::text::toUtf8(out);
}

void report(std::string_view line) {
  std::cerr << "setup: " << platform::text::toUtf8(line) << '\n';
}

#ifdef SETUP_WRITE_FAULTS
/// The test build's failing write: SETUP_FAIL_WRITE=N (none or 0: count only).
std::uint64_t failingWrite() {
  const char* text = std::getenv("SETUP_FAIL_WRITE");
  return text ? std::strtoull(text, nullptr, 10) : 0;
}
#endif

int runSetup(const std::string& programName, const std::vector<std::string>& arguments) {
  platform::machine::OsFacts facts = platform::machine::osFacts();
  std::string root = platform::machine::machineRoot();
  std::filesystem::create_directories(root);
#ifdef SETUP_WRITE_FAULTS
  // The test build counts every write below the machine root after start-up
  // (files, folders, registry keys and values) and fails the chosen one once.
  platform::winpath::WriteFaultCounter writeCounter(failingWrite());
  platform::winpath::HostFileSystem hostFiles(root);
  platform::winpath::FaultyFileSystem files(hostFiles);
  files.countWrites(&writeCounter, root);
#else
  platform::winpath::HostFileSystem files(root);
#endif

  std::unique_ptr<platform::registry::Registry> registry;
  try {
#ifdef SETUP_WRITE_FAULTS
    registry = std::make_unique<platform::registry::Registry>(
        std::make_unique<platform::registry::FaultyRegistryStore>(
            std::make_unique<platform::registry::SqliteRegistryStore>(
                platform::registry::registryFilePath(root)),
            writeCounter),
        platform::registry::bitnessOf(facts));
#else
    registry = platform::registry::openRegistryFile(platform::registry::registryFilePath(root),
                                                    platform::registry::bitnessOf(facts));
#endif
  } catch (const std::exception& e) {
    report(std::string("the machine's registry cannot be opened: ") + e.what());
    return static_cast<int>(setup::kExitRuntimeError);
  }
  setup::seedRegistryDefaults(*registry, facts);

  setup::ScriptEngineGlobals globals;
  setup::StartupState startup;
  startup.report = report;
  setup::TraceLog traceLog(files, globals, facts.platformNt);
  auto trace = [&](std::string_view line) { traceLog.AppendTraceLine(line); };

  platform::loop::RealClock clock;
  platform::loop::EventLoop loop(clock);
  platform::forms::TerminalPrompter prompter(
      std::cin, std::cout, terminalText,
      [](const std::string& s) { return platform::text::fromUtf8(s); });
  platform::forms::Desktop desktop(loop, prompter);
  std::vector<std::string> commandLine = {programName};
  commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
  setup::HostPathCalls calls(files, facts, commandLine);
  setup::PathLayer paths(calls, facts);
  setup::FileHelpers fileHelpers(files, paths);
  setup::RegistryViewMask viewMask;
  setup::RegistryHelpers registryHelpers(*registry, viewMask);
  setup::Wow64 wow64(facts, viewMask);
  setup::RuntimeMessages messages;
  setup::InstanceIdentity identity;
  setup::ScriptView view(globals, messages);
  setup::wizard::PageTextTable texts(view);
  setup::wizard::DialogRuntime wizard(desktop, files, view, texts, [&](const std::string& line) {
    try {
      traceLog.AppendTraceLine(line);
    } catch (const std::exception&) {
      // A page's remark that cannot be logged does not stop the page.
    }
  });
  // Until pages are drawn, modal pages and the language window are
  // answered on the terminal.
  auto fromTerminal = [](const std::string& s) { return platform::text::fromUtf8(s); };
  wizard.setTerminal(&std::cin, &std::cout, terminalText, fromTerminal);
  setup::answerLanguageWindowOnTerminal(desktop, std::cin, std::cout, terminalText, fromTerminal);
  setup::VariableDialogServices dialogs(globals.variables, clock, trace);
  dialogs.setBalloonOutput(&std::cout,
                           [](std::string_view text) { return terminalText(std::string(text)); });
  setup::StandInEngineServices engines(files, trace);
  setup::ProfileTokenPort token(facts);
  setup::SystemInformation systemQueries(facts, *registry, viewMask, files, paths, token);
  setup::HostSystemHelpers systemHelpers(files, facts);
  setup::CacheLocation cacheLocation(globals, identity, startup, files, fileHelpers,
                                     registryHelpers, systemQueries);
  setup::ComponentTable componentTable(globals, identity, fileHelpers, messages);
  setup::ComponentStateFile stateFile(
      globals, identity, files, wow64, systemQueries,
      [&](std::string_view folder) { return cacheLocation.FindSetupDataFile(folder); });
  setup::ComponentStore components(componentTable, stateFile);
  setup::NoInstalledPackages installedProducts(trace);
  setup::NativeUndoLog nativeLog(globals.variables, globals.pendingUndo, files, registryHelpers,
                                 wow64, cacheLocation, &installedProducts);
  setup::NoCacheMedia cacheMedia(trace);
  setup::InstanceCache instance(
      {globals, identity, startup, files, fileHelpers, cacheLocation, componentTable, stateFile,
       nativeLog, installedProducts, engines, view, cacheMedia},
      trace);
  setup::NoAssemblyCacheTools assemblyTools(trace);
  setup::SystemLibraries systemLibraries;
  setup::AccountStore accountStore(*registry, facts);
  setup::LocalAccounts accounts(accountStore, systemLibraries);
  setup::ShareStore shares(*registry, files, facts.computerName);
  setup::AccessListStore accessLists(*registry, files, accountStore, trace);
  setup::WebServerStore webServer(setup::webServerStoreFile(root),
                                  setup::localWebServer(facts, *registry));
  setup::IisHelperLibraries iisHelpers(files);
  setup::IisSites iis(*registry, globals.variables, webServer, iisHelpers);
  setup::HostSelfRegistrar registrar(files);
  setup::RecordingWindowsTools windowsTools(registrar, trace, &webServer);
  setup::ProgramRunner programs({files, facts, token, systemLibraries, windowsTools, loop, trace});
  setup::XmlFiles xmlFiles(files, trace);
  setup::TaskStore tasks(files, facts.computerName);
  setup::HostSecurityProvider securityProvider(files, *registry, facts.userName);
  setup::NativePermissionOverride security(securityProvider, globals.variables, wow64,
                                           facts.platformNt, facts.is64BitOs, trace);
  setup::FileSystemLister lister(files);
  setup::FindAllFilesListing listing(lister);
  setup::SystemRestore systemRestore(systemLibraries, nullptr, facts);
  setup::SystemRestorePoints restorePoints(systemRestore);
  setup::GameExplorer gameExplorer(files);
  setup::GameExplorerRegistration games(gameExplorer);
  setup::SevenZipWrap archive(files, paths);
  setup::LoopJobPump jobPump(loop, globals.variables);
  setup::JobProtocol jobProtocol(loop, globals.variables, jobPump);
  setup::StatementJobRunner jobs(
      {jobProtocol, programs, archive, lister, files, wow64, messages, trace});
  setup::RegistryServiceManager serviceManager(*registry, facts.computerName);
  setup::HostProcessTable processTable(root);
  setup::NoTopWindows topWindows;
  setup::MachineProcesses processes(serviceManager, processTable, topWindows, facts);
  setup::NoPinOptionTimer pinTimer(trace);
  setup::NoShortcutPinning shortcutPinning(trace);
  setup::LockedFiles lockedFiles(files, *registry, registryHelpers, globals.variables,
                                 cacheLocation, facts, &security);
  setup::NoPackageEngines packageRuns(globals.pendingUndo, nativeLog, files, lockedFiles, trace);
  // The native engine: its spooler and job over its actions (the service,
  // ODBC, assembly and shortcut kinds and the undo replay still fail "not
  // built" through NATIVE_ERROR).
  setup::Interpreter* runningInterpreter = nullptr;
  setup::NativeEngineState nativeState;
  setup::NotBuiltNativeActions notBuiltNativeActions(trace);
  // The file, registry, environment, INI and file-type actions; the rest
  // still fail "not built". Their files go through the WOW64 redirection.
  setup::RedirectingFileSystem nativeFiles(files, facts.wow64);
  setup::RegistrarFileRegistration nativeRegistration(registrar);
  setup::TracingEnvironmentBroadcast nativeBroadcast(trace);
  setup::NativeActions nativeActions({nativeFiles, lister, wow64, registryHelpers, nativeLog,
                                      lockedFiles, nativeRegistration, nativeBroadcast,
                                      globals.variables, globals.script.nativeFileHeaders,
                                      [&] { return identity.publishedDataFolder; },
                                      [] { return std::string("C:\\Windows\\System32\\"); },
                                      notBuiltNativeActions, &security, trace, facts.platformNt});
  setup::NotBuiltNativeReplay nativeReplay(globals.pendingUndo, nativeLog, files, trace);
  setup::PrompterNativeDialogs nativeDialogs(desktop.prompter());
  setup::NativePrompts nativePrompts(
      {globals.variables, messages, files, nativeDialogs, facts.localeId, trace});
  setup::NativeSpooler nativeSpooler(
      {jobProtocol, nativeState, nativeActions, nativeReplay, nativePrompts, wow64, files, lister,
       messages, desktop.prompter(), engines, shortcutPinning, globals,
       [&]() -> const setup::TextList& { return runningInterpreter->runState().shortcutList; },
       [&] { return view.wizardCaption(); }, [&](bool on) { view.setAutomaticProgress(on); },
       trace});
  setup::NativeEngine nativeEngine(
      {nativeSpooler, globals.variables,
       [&](std::string_view path) { return fileHelpers.FileExistsAnsi(path); }, identity, globals,
       messages, desktop.prompter(), engines, [&] { return lockedFiles.RebootPending(); }});
  setup::PackageRunRoutes packageRunRoutes(packageRuns, nativeEngine);
  setup::PluginJobRunner plugins(jobProtocol, files, wow64);
  setup::Interpreter interpreter(
      {globals,   startup,       identity, desktop,  files,         fileHelpers,   *registry,
       wow64,     viewMask,      messages, view,     wizard,        dialogs,       engines,
       instance,  components,    engines,  engines,  engines,       systemQueries, systemHelpers,
       nativeLog, assemblyTools, accounts, shares,   accessLists,   iis,           programs,
       xmlFiles,  tasks,         listing,  security, restorePoints, games,         nativeEngine,
       pinTimer,  jobs,          processes, plugins, packageRunRoutes});
  runningInterpreter = &interpreter;
  setup::addBuiltStatements(interpreter.handlers());
  setup::SetupStartup setupStartup({globals, startup, files, paths, fileHelpers, registryHelpers,
                                    messages, view, desktop, wizard, archive, traceLog,
                                    interpreter});

#ifdef SETUP_WRITE_FAULTS
  writeCounter.arm();
#endif
  int code = platform::forms::runProgram(
      [&] { return static_cast<int>(setupStartup.SetupMain(arguments)); });
#ifdef SETUP_WRITE_FAULTS
  report("writes: " + std::to_string(writeCounter.writes()));
#endif
  iisHelpers.DeleteIisHelpers();
  // The host is never restarted for a setup; whoever runs it is told.
  std::optional<std::uint32_t> sessionEnd = systemHelpers.requestedSessionEnd();
  if (sessionEnd) report(setup::sessionEndReport(*sessionEnd));
  try {
    if (sessionEnd) trace(setup::sessionEndTraceLine(*sessionEnd));
    trace("<ExitCode>" + std::to_string(static_cast<std::uint32_t>(code)) + "</ExitCode>");
  } catch (const std::exception& e) {
    report(std::string("the trace log cannot be written: ") + e.what());
  }
  return code;
}

}  // namespace

int setup::setupProgramMain(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(platform::text::fromUtf8(argv[i]));
  std::string programName = argc > 0 ? platform::text::fromUtf8(argv[0]) : "setup";
  int code =
      setup::runWithLastResortHandler([&] { return runSetup(programName, arguments); }, report);
  return platform::machine::processStatus(static_cast<std::uint32_t>(code));
}
