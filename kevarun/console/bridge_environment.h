#pragma once
// What one running instance of the bridge runs on: the desktop (loop and
// prompter), the file layer, the register's transports, the beeper, the
// program folder and the host facts the start-up reports. The program builds
// it from the host; tests build it from their fakes. Also the program's exit
// codes.

#include <functional>
#include <string>

#include "kevarun/basic/error_trap.h"
#include "kevarun/console/client_listener.h"
#include "kevarun/driver/transport.h"
#include "platform/machine/os_facts.h"

namespace platform::forms {
class Desktop;
}
namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

class Beeper;

/// The process exit codes of `kevarun` (the full value; the kernel keeps the
/// low 8 bits, which these fit in).
enum ExitCode : int {
  /// The operator's exit (menu, close request answered Yes, SIGTERM or
  /// SIGINT), a command file asking to close the application, or the end of
  /// the session (close request with unload mode 2).
  kExitOk = 0,
  /// An unexpected failure ended the program (a defect: see the message on
  /// standard error). The only end a restart may mend.
  kExitFailure = 1,
  /// The command line: an instance outside "0" to "5", or more than one
  /// argument.
  kExitBadInstance = 2,
  /// Another copy of this instance (or of the instance sharing its settings
  /// file: "0" and "1") is running.
  kExitAlreadyRunning = 3,
  /// A file the instance cannot run without is missing or unusable: the
  /// program folder or its folder "Lock" (the instance locks), the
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

/// Where a start-up that ends the program says in one line what to fix.
using FailureReport = std::function<void(const std::string& line)>;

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
  /// Where the instance says in one line what the technician should know
  /// although it runs (it waits for the operator to connect; without a
  /// window, the register's link failed, was lost or is back); empty:
  /// nowhere.
  FailureReport reportNotice = {};
  /// The operating system the start banner and the share batch look at.
  platform::machine::OsFacts osFacts;
  /// The local address shown in the start banner (`Winsock1(0).LocalIP`).
  std::function<std::string()> localIp;
  /// Watch SIGTERM and SIGINT as the operator's orderly exit (the program;
  /// tests that do not send signals leave it off).
  bool watchTerminationSignals = false;
  /// Nobody sits at the screen: the prompter answers every box by itself
  /// (the program, with the HeadlessPrompter). Nobody can then connect by
  /// hand or change the settings, so the start-up also ends for settings
  /// with which the instance never reaches its register; the unavailable
  /// marker stays until a set-up finds the register fit; and a link that
  /// fails or is lost is reported (reportNotice) and sought again until the
  /// register is back (UnattendedLink).
  bool unattended = false;
  /// When a client PC that vanished is given up (kClientKeepAlive; tests
  /// that make one vanish shorten it).
  platform::net::KeepAlive clientKeepAlive = kClientKeepAlive;
  /// Where the boxes answered without an operator are also noted: called
  /// with the instance's trace once the start-up has found it the only copy,
  /// and with an empty sink when the instance goes. Empty: nowhere.
  std::function<void(TraceSink)> traceAnsweredBoxes;
};

}  // namespace kevarun
