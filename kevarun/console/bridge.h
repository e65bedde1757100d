#pragma once
// One running instance of the bridge. The Bridge owns every piece of state
// of the instance (settings, messages, trace, the link's, the status's, the
// polls', the command processing's), the main window with its timers, the
// register driver control `ZenC1`, the client listener `Winsock1`, and every
// module of the link, the command-file processing and the console, wired
// together as the original's globals and forms wired them. It is the one
// place where the pieces meet: each piece is handed the few parts it uses
// (a small struct of references where there are several), never the
// Bridge. Where an earlier folder calls a later one through an interface,
// the Bridge implements the link's calls upward (ConsolePort, LinkServices,
// CommandFilesPort, ConnectionConsolePort) by handing them on to the piece
// that answers; other interfaces are implemented by pieces of their own
// (ClientListener, MainWindowServices, ConsoleOperations).
//
// The program:
//
//   kevarun::runKevarun(environment, argument)
//     chooseInstance(argument)     a bad instance: the message 12 box, exit 2
//     Bridge bridge(...)           every module built and bound
//     bridge.start()               the main window's load: the start-up
//     bridge.run()                 the loop, until the program ends
//
// The program ends only by the runtime's End (platform::forms::ProgramEnd),
// which unwinds to runKevarun; the Bridge's destructor then closes the
// register channel and the client sockets and releases the instance locks.
// Its exit code is one of ExitCode.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kevarun/commands/command_file_end.h"
#include "kevarun/commands/command_file_run.h"
#include "kevarun/commands/commands_state.h"
#include "kevarun/commands/dbconv_header.h"
#include "kevarun/commands/folder_poll.h"
#include "kevarun/commands/input_intake.h"
#include "kevarun/commands/macro_block.h"
#include "kevarun/commands/macro_set.h"
#include "kevarun/commands/reply_file.h"
#include "kevarun/commands/reply_judgement.h"
#include "kevarun/commands/run_command.h"
#include "kevarun/commands/state_check.h"
#include "kevarun/commands/status_request.h"
#include "kevarun/commands/xml_conversion.h"
#include "kevarun/console/about_window.h"
#include "kevarun/console/bridge_environment.h"
#include "kevarun/console/client_dispatcher.h"
#include "kevarun/console/client_listener.h"
#include "kevarun/console/client_server.h"
#include "kevarun/console/console_operations.h"
#include "kevarun/console/debug_command_line.h"
#include "kevarun/console/debug_keys.h"
#include "kevarun/console/diagnostic_window.h"
#include "kevarun/console/folder_files_window.h"
#include "kevarun/console/main_window_services.h"
#include "kevarun/console/manual_operations.h"
#include "kevarun/console/menu_host.h"
#include "kevarun/console/operations_menu.h"
#include "kevarun/console/report_window.h"
#include "kevarun/console/session.h"
#include "kevarun/console/startup.h"
#include "kevarun/console/unattended_link.h"
#include "kevarun/console/usb_port_window.h"
#include "kevarun/driver/transport.h"
#include "kevarun/driver/zen_c.h"
#include "kevarun/link/beeper.h"
#include "kevarun/link/connection_setup.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/frame_handler.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/polls.h"
#include "kevarun/link/reconnect_timers.h"
#include "kevarun/link/recovery.h"
#include "kevarun/link/status_decoding.h"
#include "kevarun/link/status_marker.h"
#include "kevarun/settings/access_codes.h"
#include "kevarun/settings/message_table.h"
#include "kevarun/settings/settings_record.h"
#include "kevarun/settings/settings_window.h"
#include "kevarun/settings/trace_writer.h"
#include "kevarun/window/main_window.h"
#include "platform/forms/desktop.h"
#include "platform/machine/os_facts.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/text/codepage.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

/// `LetturaDbInLingua`'s file reader over the file layer: the program
/// folder + the relative path; 53 for a missing file, 76 for a missing
/// folder, the file error of a failed read.
LanguageFileReader languageFileReader(platform::winpath::FileSystem& files,
                                      std::string programFolder);

/// One running instance. Loop thread only. Members are public so that tests
/// reach the instance's parts by name; each piece itself is handed only the
/// few parts it uses.
class Bridge final : public ConsolePort,
                     public LinkServices,
                     public CommandFilesPort,
                     public ConnectionConsolePort {
 public:
  Bridge(BridgeEnvironment environment, InstanceChoice instance);
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  /// Loads and shows the main window: its load handler is the start-up
  /// (Startup::Form_Load). Raises ProgramEnd when the start-up ends the
  /// program.
  void start();
  /// Runs the loop until the program ends (ProgramEnd leaves it).
  [[noreturn]] void run();

  /// `ATTIVACONNESSIONE` as every caller runs it (connect menu, start-up
  /// pause, reconnect timers): a register the program cannot drive ends it
  /// with kExitRegisterRefused. Without an operator's window a set-up that
  /// fails is reported and tried again (UnattendedLink).
  void ATTIVACONNESSIONE();

  /// The instance's files, Windows form.
  std::string settingsIniPath() const { return env.programFolder + instance.names.settingsIni; }
  std::string statusIniPath() const { return env.programFolder + instance.names.statusIni; }

  /// A command file is being run (the folder poll is inside LEGGIESEGUIFILE).
  bool fileRunning() const { return fileRunning_; }

  /// The start-up has taken every instance lock: this copy is the instance,
  /// and its files are its own.
  bool ownsInstance() const { return instanceLocks.size() == kInstanceLockCount; }

  // ---- ConsolePort ----
  void M3_Click() override { session.M3_Click(); }
  void sendToClient(const std::string& text) override { clients.send(text); }
  void timerLampChanged(int lamp, bool enabled) override;
  void TRIPLOBEEP() override;
  /// An unattended instance (the program `kevarun`) runs without an
  /// operator's window.
  bool operatorWindow() const override;
  void linkLost(const std::string& detail) override;

  // ---- LinkServices ----
  void GESTIONEFILESTATUS(int Azione) override { marker.GESTIONEFILESTATUS(Azione); }
  std::vector<std::string> CodiciCassetto(const std::string& ModelloECR) override;

  // ---- CommandFilesPort ----
  void dropQueuedCommandFiles() override { folderPoll.dropQueuedCommandFiles(); }

  // ---- ConnectionConsolePort ----
  bool FlagTest() const override { return testMode; }
  void listen(std::int32_t LocalPort) override { clients.listen(LocalPort); }

  // ---- The instance ----
  /// The language's code page, in which its texts are shown, is the
  /// instance's: the one before it is back once it has gone.
  platform::text::DisplayCodePageScope shownTexts;
  BridgeEnvironment env;
  platform::forms::Desktop& desktop;
  platform::loop::EventLoop& loop;
  platform::winpath::FileSystem& files;
  /// `NumeroIstanza`, `NomiIstanza`, and whether the argument was missing.
  const InstanceChoice instance;

  // ---- State (the original's globals of this instance) ----
  SettingsState settings;
  ElencoMessaggi messages;
  LinkState state;
  StatusState status;
  PollState polls;
  ConnectionState connection;
  RecoveryState recoveryState;
  CommandsState commands;
  FolderPollState folderPollState;
  DbConvChecks dbConvChecks;
  /// `FlagTest` (Ctrl+Alt+T).
  bool testMode = false;
  /// `FlagDebugInfo`: the diagnostic view is on (Ctrl+Alt+D and its code).
  bool FlagDebugInfo = false;

  // ---- Files, trace and window ----
  platform::profile::WinPathProfileFiles profiles;
  TraceWriter writer;
  TraceWriterLink trace;
  MainWindowServices windowServices;
  MainWindow Main;
  /// `Winsock1`: the client PCs' socket control.
  ClientListener clients;

  // ---- The link ----
  LinkContext context;
  driver::ZenC ZenC1;
  Exchange exchange;
  StatusMarker marker;
  FrameHandler frameHandler;
  StatusDecoder decoder;
  StatusRequest statusRequest;
  Polls pollsService;
  DbConvInfo dbConvInfo;
  ConnectionSetup setup;
  /// Without an operator's window: the link's failures named for the
  /// technician, and retried until the register is back.
  UnattendedLink unattendedLink;

  // ---- The console and the command-file processing ----
  Session session;
  ManualOperations operations;
  ConsoleOperations consoleOperations;
  Recovery recovery;
  ReconnectTimers reconnectTimers;
  CommandEnvironment commandEnvironment;
  CommandRunner runner;
  ReplyFile replyFile;
  StateCheck stateCheck;
  CommandFileEnd fileEnd;
  /// What the report extraction shows in the report window.
  ReportWindowLink reportWindow;
  MacroSet macroSet;
  MacroBlock macroBlock;
  /// The Keva Manager XML conversion; its `FontCorrente` is 1 from start-up on.
  XmlFileConverter xmlConverter;
  CommandFileRun fileRun;
  InputIntake intake;
  FolderPoll folderPoll;
  ProgramMenuHost menuHost;
  AboutWindow About;

  // ---- The operator's other windows and the service staff's keys ----
  UsbPortWindow UsbSpeciali;
  SettingsWindow Configurazione;
  FolderFilesWindow GestioneFolder;
  ReportWindow RapportiGest;
  /// The codes of the diagnostic view, in the settings INI.
  AccessCodes accessCodes;
  DiagnosticWindow Debug_Info;
  DebugKeys debugKeys;
  DebugCommandLine debugCommandLine;
  OperationsMenu operationsMenu;
  /// The client PCs' protocol and the dispatcher of their commands.
  ClientServer clientServer;
  ClientDispatcher clientDispatcher;

  // ---- Held for the life of the process ----
  std::vector<InstanceLock> instanceLocks;

 private:
  void bindDriverEvents();
  RunStates runStates();
  SessionParts sessionParts();
  StartupParts startupParts();

  bool fileRunning_ = false;
  /// Marks a command file as running while it lives; at its end a requested
  /// exit may run (the file's answer is out).
  struct FileInHand {
    explicit FileInHand(Bridge& bridge) : b(bridge) { b.fileRunning_ = true; }
    ~FileInHand() {
      b.fileRunning_ = false;
      b.session.exitWhenIdleAgain();
    }
    FileInHand(const FileInHand&) = delete;
    FileInHand& operator=(const FileInHand&) = delete;
    Bridge& b;
  };
  std::unique_ptr<TerminationSignals> signals_;
};

/// What runs beside a started instance (its control channel): made once
/// the start-up has passed, with the running instance, and ended before it.
using InstanceCompanion = std::function<std::shared_ptr<void>(Bridge&)>;

/// The whole program for one command-line argument: the instance, the
/// start-up, the run. Returns the exit code (ExitCode, or the code of an End
/// raised with another). `companion` (optional) runs beside the instance.
int runKevarun(BridgeEnvironment environment, std::string_view argument,
               const InstanceCompanion& companion = {});

}  // namespace kevarun
