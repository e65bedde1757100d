#pragma once
// One running instance of the bridge. The Bridge owns every piece of state
// of the instance (settings, messages, trace, the link's, the status's, the
// polls', the command processing's), the main window with its timers, the
// register driver control `ZenC1`, the client listener `Winsock1`, and every
// module of the link, the command-file processing and the console, wired
// together as the original's globals and forms wired them. Where an earlier
// folder calls a later one through an interface (ConsolePort, LinkServices,
// CommandFilesPort, ConnectionConsolePort, ...), the Bridge is the
// implementation, or hands over the object that is.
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
#include <iosfwd>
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
#include "kevarun/console/console_operations.h"
#include "kevarun/console/debug_command_line.h"
#include "kevarun/console/debug_keys.h"
#include "kevarun/console/diagnostic_window.h"
#include "kevarun/console/folder_files_window.h"
#include "kevarun/console/manual_operations.h"
#include "kevarun/console/menu_host.h"
#include "kevarun/console/operations_menu.h"
#include "kevarun/console/report_window.h"
#include "kevarun/console/session.h"
#include "kevarun/console/startup.h"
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
#include "platform/forms/prompter.h"
#include "platform/machine/os_facts.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/winpath/file_system.h"

namespace platform::net {
class TcpServer;
class TcpConnection;
}  // namespace platform::net

namespace kevarun {

/// The process exit codes of `kevarun` (the full value; the kernel keeps the
/// low 8 bits, which these fit in).
enum ExitCode : int {
  /// The operator's exit (menu, close request answered Yes, SIGTERM or
  /// SIGINT), a command file asking to close the application, or the end of
  /// the session (close request with unload mode 2).
  kExitOk = 0,
  /// An unexpected failure ended the program (a defect: see the message on
  /// standard error).
  kExitFailure = 1,
  /// The command line: an instance outside "0" to "5", or more than one
  /// argument.
  kExitBadInstance = 2,
  /// Another copy of this instance (or of the instance sharing its settings
  /// file: "0" and "1") is running.
  kExitAlreadyRunning = 3,
  /// A file the instance cannot run without is missing or unusable: the
  /// settings file (missing, unreadable, or, without an operator, settings
  /// with which it never reaches its register), the language file, a
  /// conversion data file.
  kExitMissingFiles = 4,
  /// The register cannot be driven: a model the program does not know or
  /// drive, or a firmware release that is too old.
  kExitRegisterRefused = 5,
  /// A second SIGTERM or SIGINT before the orderly exit could run: the
  /// channel was closed and the program ended at once.
  kExitForced = 6,
};

/// What an instance runs on. Everything referenced must outlive the Bridge.
struct BridgeEnvironment {
  /// The loop (clock) and the prompter of the operator's questions.
  platform::forms::Desktop& desktop;
  platform::winpath::FileSystem& files;
  /// The register driver's transports (driver::hostTransports in a run).
  driver::TransportFactory transports;
  Beeper& beeper;
  /// The program folder, Windows form without a trailing backslash ("C:\KR").
  std::string programFolder;
  /// Where a start-up that ends the program says in one line what to fix
  /// (the program: standard error); empty: nowhere.
  FailureReport reportFailure;
  /// Where the start-up says in one line what the technician should know
  /// although the instance runs (it waits for the operator to connect);
  /// empty: nowhere.
  FailureReport reportNotice = {};
  /// The operating system the start banner and the share batch look at.
  platform::machine::OsFacts osFacts;
  /// The local address shown in the start banner (`Winsock1(0).LocalIP`).
  std::function<std::string()> localIp;
  /// Watch SIGTERM and SIGINT as the operator's orderly exit (the program;
  /// tests that do not send signals leave it off).
  bool watchTerminationSignals = false;
};

/// `LetturaDbInLingua`'s file reader over the file layer: the program
/// folder + the relative path; 53 for a missing file, 76 for a missing
/// folder, the file error of a failed read.
LanguageFileReader languageFileReader(platform::winpath::FileSystem& files,
                                      std::string programFolder);

/// One running instance. Loop thread only. Members are public: the start-up,
/// the session handlers and the tests reach the instance's parts by name.
class Bridge final : public ConsolePort,
                     public LinkServices,
                     public CommandFilesPort,
                     public ConnectionConsolePort,
                     public ClientSocketsPort,
                     public MainWindowHost {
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
  /// with kExitRegisterRefused.
  void ATTIVACONNESSIONE();

  /// The instance's files, Windows form.
  std::string settingsIniPath() const { return programFolder_ + names.settingsIni; }
  std::string statusIniPath() const { return programFolder_ + names.statusIni; }

  /// `SCRIVITRACE(False, True, text, 0)`.
  void traceFileOnly(const std::string& text) override { writer.traceFileOnly(text); }
  TraceSink fileOnlySink() { return writer.fileOnlySink(); }
  /// Text n of the message table as a window lookup.
  MessageLookup messageLookup() const;
  /// A command file is being run (the folder poll is inside LEGGIESEGUIFILE).
  bool fileRunning() const { return fileRunning_; }

  // ---- ConsolePort ----
  void Termina() override { session.M3_Click(); }
  void sendToClient(const std::string& text) override;
  void timerLampChanged(int lamp, bool enabled) override;
  void TRIPLOBEEP() override;
  /// An instance whose questions the HeadlessPrompter answers runs without
  /// an operator's window (the program `kevarun`).
  bool operatorWindow() const override;

  // ---- LinkServices ----
  void GESTIONEFILESTATUS(int Azione) override { marker.GESTIONEFILESTATUS(Azione); }
  std::vector<std::string> CodiciCassetto(const std::string& ModelloECR) override;

  // ---- CommandFilesPort ----
  void dropQueuedCommandFiles() override { folderPoll.dropQueuedCommandFiles(); }

  // ---- ConnectionConsolePort ----
  bool FlagTest() const override { return flagTest; }
  void listen(std::int32_t LocalPort) override;

  // ---- ClientSocketsPort (`Winsock1` elements 1..NumeroClient) ----
  int NumeroClient() const override { return numeroClient_; }
  void setNumeroClient(int count) override { numeroClient_ = count; }
  void closeClient(int i) override;
  void unloadClient(int i) override;

  // ---- MainWindowHost ----
  std::string programFolder() const override { return programFolder_; }
  bool fileExists(const std::string& windowsPath) override;
  bool flagErrore() const override { return status.FlagErrore; }
  void setFlagErrore(bool value) override { status.FlagErrore = value; }
  int primoPiano() const override { return settings.parametri.PrimoPiano; }
  void tripleBeep() override { TRIPLOBEEP(); }

  // ---- The instance ----
  BridgeEnvironment env;
  platform::forms::Desktop& desktop;
  platform::loop::EventLoop& loop;
  platform::winpath::FileSystem& files;
  /// The program folder (see programFolder()).
  const std::string programFolder_;
  /// `NumeroIstanza`, `NomiIstanza`, and whether the argument was missing.
  const std::string NumeroIstanza;
  const NomiIstanza names;
  const bool argumentMissing;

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
  bool flagTest = false;
  /// `FlagDebugInfo`: the diagnostic view is on (Ctrl+Alt+D and its code).
  bool FlagDebugInfo = false;

  // ---- Files, trace and window ----
  platform::profile::WinPathProfileFiles profiles;
  TraceWriter writer;
  TraceWriterLink trace;
  MainWindow Main;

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

  // ---- Held for the life of the process ----
  std::vector<InstanceLock> instanceLocks;

 private:
  void bindDriverEvents();
  void onClientRequest();

  std::unique_ptr<platform::net::TcpServer> listener_;
  std::unique_ptr<platform::net::TcpConnection> client_;
  int numeroClient_ = 0;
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

/// The headless operator: every message box is answered with its default
/// button (what Enter would pick: OK for a notice, No for the exit
/// question), unless the operator answers it through the control channel;
/// the box with its answer is written to `log` (UTF-8) and to the trace sink
/// once one is set. Choosers are cancelled.
class HeadlessPrompter final : public platform::forms::Prompter {
 public:
  /// `log` must outlive the prompter.
  explicit HeadlessPrompter(std::ostream& log) : log_(log) {}
  /// Where the boxes also go (the instance's trace file); empty: nowhere.
  void setTrace(TraceSink trace) { trace_ = std::move(trace); }
  /// Asked first for every box: the operator's answer through the control
  /// channel, or none, and the default button answers. Unset: none.
  using OperatorAnswer = std::function<std::optional<platform::forms::Answer>(
      const platform::forms::MessageBoxRequest&)>;
  void setOperator(OperatorAnswer answer) { operator_ = std::move(answer); }

  platform::forms::Answer messageBox(const platform::forms::MessageBoxRequest& box) override;
  std::optional<std::string> chooseFileToOpen(
      const platform::forms::FileChooserRequest& request) override;
  std::optional<std::string> chooseFileToSave(
      const platform::forms::FileChooserRequest& request) override;
  std::optional<std::string> chooseFolder(
      const platform::forms::FolderChooserRequest& request) override;

 private:
  void note(const std::string& text, const char* how = kAnsweredByDefault);
  static constexpr const char* kAnsweredByDefault = "risposta automatica";

  std::ostream& log_;
  TraceSink trace_;
  OperatorAnswer operator_;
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
