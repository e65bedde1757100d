#include "setup/startup/setup_program.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/desktop.h"
#include "platform/forms/program_end.h"
#include "platform/forms/terminal_prompter.h"
#include "platform/loop/event_loop.h"
#include "platform/machine/exit_port.h"
#include "platform/machine/machine_root_rule.h"
#include "platform/machine/os_facts.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/text/lines.h"
#include "platform/winpath/host_file_system.h"
#ifdef SETUP_WRITE_FAULTS
#include <csignal>
#include <cstdlib>

#include "platform/registry/faulty_registry_store.h"
#include "platform/registry/sqlite_registry_store.h"
#include "platform/winpath/faulty_file_system.h"
#endif
#include "setup/engines/accounts/access_lists.h"
#include "setup/engines/accounts/account_store.h"
#include "setup/engines/accounts/local_accounts.h"
#include "setup/engines/accounts/share_store.h"
#include "setup/engines/cache/cache_location.h"
#include "setup/engines/cache/component_state_file.h"
#include "setup/engines/cache/component_store.h"
#include "setup/engines/cache/component_table.h"
#include "setup/engines/cache/instance_cache.h"
#include "setup/engines/cache/package_run_routes.h"
#include "setup/engines/cache/standin_services.h"
#include "setup/engines/iis/iis_helper_libraries.h"
#include "setup/engines/iis/iis_sites.h"
#include "setup/engines/iis/windows_tools.h"
#include "setup/engines/installer/local_windows_installer.h"
#include "setup/engines/installer/msi_package_edits.h"
#include "setup/engines/installer/windows_installer_run.h"
#include "setup/engines/jobs/find_all_files.h"
#include "setup/engines/jobs/job_protocol.h"
#include "setup/engines/jobs/process_table.h"
#include "setup/engines/jobs/process_tokens.h"
#include "setup/engines/jobs/top_windows.h"
#include "setup/engines/media/media_engine.h"
#include "setup/engines/media/sevenzip_wrap.h"
#include "setup/engines/native/assembly_cache.h"
#include "setup/engines/native/native_actions.h"
#include "setup/engines/native/native_engine.h"
#include "setup/engines/native/native_recovery.h"
#include "setup/engines/native/native_replay.h"
#include "setup/engines/programs/plugin_job_runner.h"
#include "setup/engines/programs/program_runner.h"
#include "setup/engines/programs/statement_job_runner.h"
#include "setup/engines/shell/pin_verbs.h"
#include "setup/engines/shell/shell_items.h"
#include "setup/engines/shell/stored_shortcut_pinning.h"
#include "setup/engines/stores/registration_services.h"
#include "setup/engines/stores/task_store.h"
#include "setup/engines/system/installer_cache.h"
#include "setup/engines/system/machine_processes.h"
#include "setup/engines/system/self_registration.h"
#include "setup/engines/system/service_table.h"
#include "setup/engines/system/system_information.h"
#include "setup/engines/system/system_services.h"
#include "setup/engines/system/taskbar.h"
#include "setup/engines/undo/locked_files.h"
#include "setup/engines/undo/native_undo_log.h"
#include "setup/engines/undo/permission_override.h"
#include "setup/engines/xml/xml_files.h"
#include "setup/interpreter/exit_codes.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/interpreter.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/startup_state.h"
#include "setup/script/engine_globals.h"
#include "setup/startup/last_resort.h"
#include "setup/startup/library_messages.h"
#include "setup/startup/setup_command_line.h"
#include "setup/startup/setup_display.h"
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
#include "setup/system/shell_folders.h"
#include "setup/system/wow64.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/value_text.h"
#include "setup/views/setup_views.h"
#include "setup/wizard/pages/dialog_runtime.h"
#include "setup/wizard/pages/image_list_pool.h"
#include "setup/wizard/pages/tray_dialog_services.h"
#include "setup/wizard/runtime/progress_pump.h"
#include "setup/wizard/tray/pin_option_timer.h"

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

/// The file descriptor of standard input: the terminal a password is typed
/// on.
constexpr int kStandardInput = 0;

/// One line on standard error, whatever the values inside it hold.
void report(std::string_view line) {
  std::cerr << "setup: " << platform::text::toUtf8(setup::escapeControlCharacters(line)) << '\n';
}

#ifdef SETUP_WRITE_FAULTS
/// The test build's failing write: SETUP_FAIL_WRITE=N (none or 0: count only).
std::uint64_t failingWrite() {
  const char* text = std::getenv("SETUP_FAIL_WRITE");
  return text ? std::strtoull(text, nullptr, 10) : 0;
}
/// SETUP_FAIL_MODE: "once" (the default), "from" (every write from the N-th
/// on fails) or "kill" (the process is killed at the N-th, before it).
std::string failMode() {
  const char* text = std::getenv("SETUP_FAIL_MODE");
  return text ? text : "once";
}
#endif

/// The machine root, made, and given to the libraries and programs the run
/// starts (absolute, so a relative KEVARUN_MACHINE_ROOT means one folder to
/// all of them); nothing, after the line that says why, when there is none.
std::optional<std::string> useMachineRoot() {
  platform::machine::MachineRootChoice machine = platform::machine::machineRootOfEnvironment();
  if (machine.root.empty()) {
    report("no machine root: " + platform::text::fromUtf8(machine.whyNot));
    return std::nullopt;
  }
  std::error_code error;
  std::filesystem::create_directories(machine.root, error);
  if (error || !std::filesystem::is_directory(machine.root)) {
    report(platform::text::fromUtf8("the machine root " + machine.root + " cannot be made: " +
                                    (error ? error.message() : "not a folder")));
    return std::nullopt;
  }
  ::setenv("KEVARUN_MACHINE_ROOT", machine.root.c_str(), 1);
  return machine.root;
}

int runSetup(const std::string& programName, const std::vector<std::string>& arguments) {
  std::optional<std::string> machineRoot = useMachineRoot();
  if (!machineRoot) return static_cast<int>(setup::kExitNoMachineRoot);
  const std::string root = *machineRoot;
  platform::machine::OsFacts facts = platform::machine::osFacts();
  // Windows paths stay on the machine, and no file read waits on a FIFO; a
  // change refused for leading off the machine goes into the trace log.
  std::function<void(const platform::winpath::FileError&)> traceRefusal;
  platform::winpath::HostFileSystem::Guards guards{
      .confined = true, .regularFilesOnly = true, .refused = [&](const auto& error) {
        if (traceRefusal) traceRefusal(error);
      }};
#ifdef SETUP_WRITE_FAULTS
  // The test build counts every write below the machine root after start-up
  // (files, folders, registry keys and values) and fails the chosen one once.
  platform::winpath::WriteFaultCounter writeCounter(failingWrite(), failMode() == "from");
  if (failMode() == "kill") writeCounter.onChosenWrite([] { ::raise(SIGKILL); });
  platform::winpath::HostFileSystem hostFiles(root, guards);
  platform::winpath::FaultyFileSystem files(hostFiles);
  files.countWrites(&writeCounter, root);
#else
  platform::winpath::HostFileSystem files(root, guards);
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
  setup::seedShellFolders(files, facts);

  setup::ScriptEngineGlobals globals;
  setup::StartupState startup;
  startup.report = report;
  setup::TraceLog traceLog(files, globals, facts.platformNt, report);
  auto trace = [&](std::string_view line) { traceLog.AppendTraceLine(line); };
  traceRefusal = [&](const platform::winpath::FileError& error) {
    try {
      traceLog.AppendTraceLine("      <AccessDenied>" + std::string(error.what()) +
                               "</AccessDenied>");
    } catch (const std::exception&) {
      // The refusal is the caller's error all the same.
    }
  };
  // Refusals after the log's end (its objects' destructors) go untraced.
  struct Untraced {
    std::function<void(const platform::winpath::FileError&)>& sink;
    ~Untraced() { sink = nullptr; }
  } untraced{traceRefusal};
  // libmsi and GLib print nothing of their own on standard error.
  setup::LibraryMessages libraryMessages(trace);

  platform::loop::RealClock clock;
  platform::loop::EventLoop loop(clock);
  // With a display (DISPLAY set, neither "/s" nor "/terminal") the windows,
  // boxes and pages are drawn; without one they are answered on the terminal.
  setup::SetupDisplay drawn =
      setup::openSetupDisplay(loop, files, setup::parseSetupCommandLine(arguments), report);
  std::unique_ptr<platform::forms::Display>& display = drawn.display;
  platform::forms::TerminalPrompter prompter(
      std::cin, std::cout, terminalText,
      [](const std::string& s) { return platform::text::fromUtf8(s); });
  platform::forms::Desktop desktop(loop, display ? display->prompter() : prompter);
  if (display) display->attach(desktop);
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
  // Without a display, modal pages and the language window are answered on
  // the terminal.
  auto fromTerminal = [](const std::string& s) { return platform::text::fromUtf8(s); };
  if (!display) {
    wizard.setTerminal(&std::cin, &std::cout, terminalText, fromTerminal);
    setup::answerLanguageWindowOnTerminal(desktop, std::cin, std::cout, terminalText, fromTerminal);
  }
  setup::VariableDialogServices dialogs(globals.variables, clock, trace);
  dialogs.setBalloonOutput(&std::cout,
                           [](std::string_view text) { return terminalText(std::string(text)); });
  // The pages' progress: the script's PROGRESS and the page timer both pump.
  setup::wizard::ProgressPump progressPump(globals.variables, wizard);
  setup::wizard::PumpingDialogServices pumpingDialogs(dialogs, progressPump);
  wizard.setProgressPump([&] { progressPump.PumpDialogProgress("$KOLV$", true, 0, 0, 0); });
  setup::StandInEngineServices engines(files, trace);
  setup::ProfileTokenPort token(facts);
  setup::SystemInformation systemQueries(facts, *registry, viewMask, files, paths, token);
  setup::HostSystemHelpers systemHelpers(files, facts);
  setup::CacheLocation cacheLocation(globals, identity, startup, files, fileHelpers,
                                     registryHelpers, systemQueries);
  setup::ComponentTable componentTable(globals, identity, fileHelpers, messages);
  wizard.setComponentTable(&componentTable);  // the feature pages' tree and texts
  setup::ComponentStateFile stateFile(
      globals, identity, files, wow64, systemQueries,
      [&](std::string_view folder) { return cacheLocation.FindSetupDataFile(folder); });
  setup::ComponentStore components(componentTable, stateFile);
  setup::TaskbarButton taskbarButton(globals.variables, facts,
                                     [&] { return wizard.currentPageWindow(); });
  setup::wizard::RecordingShellNotify shellNotify(trace);
  // With a display the tray icon is where a person can click it; its
  // clicks reach the hidden main form's tray icon.
  setup::wizard::TImageListPool* trayOwner = nullptr;
  std::unique_ptr<setup::wizard::ShellNotify> trayStandIn =
      display ? drawn.windows->makeTrayStandIn(
                    loop, shellNotify,
                    [&trayOwner](std::uint32_t, std::uint32_t message, std::uint32_t wParam,
                                 std::uint32_t lParam) {
                      if (trayOwner) trayOwner->Tray().WindowProc(message, wParam, lParam);
                    })
              : nullptr;
  std::optional<setup::wizard::RecordingTaskbarList> taskbarList;
  setup::wizard::TImageListPool pool(
      {loop, desktop, wizard, taskbarButton, trayStandIn ? *trayStandIn : shellNotify, facts,
       "Setup",
       [&] {
         // The pages' progress reaches the taskbar button from then on.
         setup::wizard::RecordingTaskbarList* list = &taskbarList.emplace(trace);
         progressPump.setTaskbarList(list);
         return list;
       },
       [](const setup::wizard::TSxBalloonForm& balloon, int seconds) {
         std::cout << terminalText(setup::wizard::customBalloonLine(balloon, seconds)) << std::endl;
       },
       [&] {
         desktop.prompter().messageBox(platform::forms::MessageBoxRequest::fromStyle(
             "Vorelant setup engine", 0x40, "About Vorelant"));
       },
       &componentTable, &messages});
  trayOwner = &pool;
  wizard.setPageShown([&] { pool.pageShown(); });
  // A page's question or folder browser pauses the taskbar's progress.
  wizard.setTaskbarPause(
      [&](bool pause) { taskbarButton.UpdateTaskbarProgressState(pause, false, false); });
  // With a display: text measured in the fonts drawn, and the feature menu
  // drawn where it pops up.
  std::unique_ptr<setup::views::DrawnWhileAlive> featureMenus;
  if (display) {
    wizard.setTextMetrics(drawn.windows->drawnTextMetrics());
    featureMenus = drawn.windows->showFeatureMenus(loop, *display, pool);
  }
  // With a display the custom balloon is a window too.
  std::unique_ptr<setup::views::DrawnWhileAlive> balloonWindows =
      display ? drawn.windows->showBalloonWindows(loop, pool.balloons()) : nullptr;
  setup::wizard::TrayDialogServices trayDialogs(
      pumpingDialogs, pool, wizard, taskbarButton, facts,
      [](std::string_view line) { std::cout << terminalText(std::string(line)) << std::endl; });
  // The Windows Installer of the machine root: its products, its log in the
  // trace log, and the package edits with the queued properties.
  setup::LocalWindowsInstaller installedProducts(
      *registry, files, [&](const std::string& path, std::string_view line) {
        if (platform::text::equalsNoCase(path, globals.traceLogPath))
          traceLog.AppendTraceLine(line);
        else
          files.appendFile(path, std::string(line) + "\r\n");
      });
  setup::LibmsiPackageEdits packageEdits(*registry, files, identity, facts.platformNt);
  setup::NativeUndoLog nativeLog(globals.variables, globals.pendingUndo, files, registryHelpers,
                                 wow64, cacheLocation, &installedProducts);
  // Media blocks kept in the installer cache: copied, downloaded and
  // extracted by the media jobs; the retry windows answered on the terminal.
  setup::MediaEngine mediaEngine({globals, identity, files, *registry, fileHelpers, paths, engines,
                                  messages, desktop, engines, [&] { return calls.tempPathA(); },
                                  trace});
  if (!display)
    mediaEngine.dialogs().setTerminal(&std::cin, &std::cout, terminalText, fromTerminal,
                                      kStandardInput);
  setup::CacheMedia& cacheMedia = mediaEngine.cacheMedia();
  setup::InstanceCache instance(
      {globals, identity, startup, files, fileHelpers, cacheLocation, componentTable, stateFile,
       nativeLog, installedProducts, engines, view, cacheMedia},
      trace);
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
  // A document or an address goes to the desktop's opener when a display
  // is there.
  setup::ProgramRunner programs(
      {files, facts, token, systemLibraries, windowsTools, loop, trace,
       setup::FindDesktopOpener([](const char* name) { return std::getenv(name); })});
  // Pages: program links start through the runner; feature trees pop up the
  // hidden main form's feature menu.
  wizard.setProgramStarter(&programs);
  wizard.setImageListPool(&pool);
  // "Remove Assemblies": the package's assemblies read with libmsi, one run
  // each of the tool setup writes into the support folder.
  setup::LibmsiAssemblyCacheTools assemblyTools(
      files, programs, [&] { return globals.variables.GetVariable("SUPPORTDIR"); });
  setup::XmlFiles xmlFiles(files, trace);
  setup::TaskStore tasks(files, facts.computerName);
  setup::HostSecurityProvider securityProvider(files, *registry, facts.userName);
  setup::NativePermissionOverride security(securityProvider, globals.variables, wow64,
                                           facts.platformNt, facts.is64BitOs, trace);
  setup::FileSystemLister lister(files);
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
  setup::ShortcutStore shortcutStore(files);
  setup::FileResourceTexts resourceTexts(files);
  setup::PinVerbs pinVerbs(fileHelpers, resourceTexts, facts);
  setup::PinnedFolderShell shell(files, registryHelpers, pinVerbs);
  setup::StoredShortcutPinning shortcutPinning(
      {shortcutStore, fileHelpers, registryHelpers, pinVerbs, shell, facts, trace});
  setup::wizard::PinOptionTimer pinTimer(loop, globals, shortcutPinning, fileHelpers, facts);
  setup::LockedFiles lockedFiles(files, *registry, registryHelpers, globals.variables,
                                 cacheLocation, facts, &security);
  // The native engine: its spooler and job over its actions and the undo
  // replay (a kind no store carries out fails through NATIVE_ERROR).
  setup::Interpreter* runningInterpreter = nullptr;
  setup::NativeEngineState nativeState;
  setup::NotBuiltNativeActions notBuiltNativeActions(trace);
  // The native engine's actions; their files go through the WOW64
  // redirection.
  setup::RedirectingFileSystem nativeFiles(files, facts.wow64);
  setup::RegistrarFileRegistration nativeRegistration(registrar);
  setup::TracingEnvironmentBroadcast nativeBroadcast(trace);
  setup::NativeActionParts nativeActionParts{nativeFiles,
                                             lister,
                                             wow64,
                                             registryHelpers,
                                             nativeLog,
                                             lockedFiles,
                                             nativeRegistration,
                                             nativeBroadcast,
                                             globals.variables,
                                             globals.script.nativeFileHeaders,
                                             [&] { return identity.publishedDataFolder; },
                                             [] { return std::string("C:\\Windows\\System32\\"); },
                                             notBuiltNativeActions,
                                             &security,
                                             trace,
                                             facts.platformNt};
  // Services, ODBC drivers and sources, assemblies and shortcuts go to the
  // machine's stand-in stores ("Check Service" sees the same services).
  setup::AssemblyCacheStore assemblyStore(files);
  setup::DotNetFrameworkFolders dotNetFolders(*registry);
  nativeActionParts.stores = {&serviceManager,
                              registry.get(),
                              &viewMask,
                              &systemLibraries,
                              &shortcutStore,
                              &assemblyStore,
                              &dotNetFolders,
                              [&] { return identity.productCode; },
                              [&] { return messages.text(118); }};
  setup::NativeActions nativeActions(nativeActionParts);
  // The undo replay of "UNINSTALL" and "ROLLBACK", over the same stores.
  setup::NativeReplayParts nativeReplayParts{
      nativeFiles, files,     nativeLog,       nativeState,       wow64,     registryHelpers,
      lockedFiles, registrar, nativeBroadcast, globals.variables, &security, trace};
  nativeReplayParts.stores = {&serviceManager,  registry.get(),
                              &systemLibraries, &assemblyStore,
                              &dotNetFolders,   [&] { return identity.productCode; }};
  nativeReplayParts.traceLines = [&](const std::vector<std::string>& lines) {
    traceLog.AppendTraceLines(lines);
  };
  setup::FolderLevelsLeft nativeLevelsLeft(nativeFiles);
  nativeReplayParts.levelsLeft = &nativeLevelsLeft;
  setup::NativeReplay nativeReplay(nativeReplayParts);
  setup::PrompterNativeDialogs nativeDialogs(desktop.prompter());
  setup::NativePrompts nativePrompts(
      {globals.variables, messages, files, nativeDialogs, facts.localeId, trace});
  setup::NativeSpooler nativeSpooler(
      {jobProtocol, nativeState, nativeActions, nativeReplay, nativePrompts, wow64, files, lister,
       messages, desktop.prompter(), engines, shortcutPinning, globals,
       [&]() -> const setup::TextList& { return runningInterpreter->runState().shortcutList; },
       [&] { return view.wizardCaption(); }, [&](bool on) { view.setAutomaticProgress(on); },
       trace});
  // A run of the product killed half-way is finished before the first job.
  setup::NativeRecovery nativeRecovery(
      {nativeLog, nativeReplay, nativeSpooler, files, cacheLocation, globals.variables, trace});
  setup::NativeEngine nativeEngine(
      {nativeSpooler, globals.variables,
       [&](std::string_view path) { return fileHelpers.FileExistsAnsi(path); }, identity, globals,
       messages, desktop.prompter(), engines, [&] { return lockedFiles.RebootPending(); },
       &nativeRecovery, report});
  setup::WindowsInstallerEngine windowsInstaller(
      {jobProtocol, globals, identity, installedProducts, packageEdits, shortcutPinning,
       desktop.prompter(), engines, messages, files, cacheLocation, &view,
       setup::localInstallerHost(facts, files, wow64, clock, view,
                                 [&](std::string_view l) { traceLog.AppendTraceLine(l); })});
  setup::SwidTags swidTags(globals.variables, globals.script.buildConstants, files, systemQueries);
  swidTags.setLevelsLeft(&nativeLevelsLeft);
  setup::PackageRunRoutes packageRunRoutes(
      windowsInstaller, nativeEngine, [&] { return packageEdits.EditedPackagePath(); }, swidTags);
  setup::PluginJobRunner plugins(jobProtocol, files, wow64, trace, report);
  setup::Interpreter interpreter(
      {globals,       startup,       identity,      desktop,         files,
       fileHelpers,   *registry,     wow64,         viewMask,        messages,
       view,          wizard,        trayDialogs,   engines,         instance,
       components,    engines,       packageEdits,  engines,         systemQueries,
       systemHelpers, nativeLog,     assemblyTools, accounts,        shares,
       accessLists,   iis,           programs,      xmlFiles,        tasks,
       security,      restorePoints, games,         nativeEngine,    pinTimer,
       jobs,          processes,     plugins,       packageRunRoutes});
  runningInterpreter = &interpreter;
  setup::addBuiltStatements(interpreter.handlers());
  setup::SetupStartup setupStartup({globals, startup, files, paths, fileHelpers, registryHelpers,
                                    messages, view, desktop, wizard, archive, traceLog,
                                    interpreter});
  if (display) setupStartup.repaint = [&] { display->refresh(); };

#ifdef SETUP_WRITE_FAULTS
  writeCounter.arm();
#endif
  int code = platform::forms::runProgram(
      [&] { return static_cast<int>(setupStartup.SetupMain(arguments)); });
#ifdef SETUP_WRITE_FAULTS
  if (std::string failed = writeCounter.failedWrite(); !failed.empty())
    report("failed write: " + failed);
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
