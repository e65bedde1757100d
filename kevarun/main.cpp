// kevarun: the bridge between the shop software and the fiscal register, as
// a program. "kevarun [instance]" runs instance "0" to "5" (none: "1")
// without a display: the main window is the headless forms model, the
// operator's questions get their default answers (noted on standard error
// and in the trace), the clock is real and the register is reached through
// the host's serial, USB and LAN devices.
//
// Where things are:
//   KEVARUN_MACHINE_ROOT    the folder that stands for the Windows machine
//                           (drives below it: drive_c/...); default
//                           ~/.local/share/kevarun-machine
//   KEVARUN_PROGRAM_FOLDER  the program folder (Windows form "C:\KR" or a
//                           host path); default the executable's folder
//
// SIGTERM and SIGINT are the operator's exit: the exit-status INI is
// written, the unavailable marker made, the closing command sent where the
// register wants it, the channel and the client socket closed. The exit
// codes are those of kevarun::ExitCode (console/bridge.h). A start-up that
// ends the program prints one line on standard error saying what to fix;
// any other end prints its exit code with what it means.

#include <csignal>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>

#include "kevarun/console/bridge.h"
#include "kevarun/console/headless_prompter.h"
#include "kevarun/driver/host_transports.h"
#include "kevarun/link/beeper.h"
#include "platform/forms/desktop.h"
#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "platform/machine/os_facts.h"
#include "platform/machine/program_folder.h"
#include "platform/net/tcp_server.h"
#include "platform/text/codepage.h"
#include "platform/winpath/host_file_system.h"

namespace {

/// What each exit code means, for the usage text and the last line of a run
/// that ended without saying why.
const char* const kExitMeanings[] = {
    "ended in order",
    "unexpected failure, or the instance locks cannot be taken",
    "bad instance",
    "instance already running",
    "a file or setting to mend (settings, language or data file)",
    "register refused (unknown model or old firmware; see the trace)",
    "forced by a second signal",
};

std::string usage() {
  std::string text =
      "Usage: kevarun [INSTANCE]\n"
      "Runs one instance (0 to 5; none: 1) of the fiscal register bridge without a\n"
      "display. Environment: KEVARUN_MACHINE_ROOT (the machine root),\n"
      "KEVARUN_PROGRAM_FOLDER (the program folder; default: the executable's folder).\n"
      "SIGTERM or SIGINT ends it in order. A start-up that fails says on standard\n"
      "error what to fix. Exit codes:\n";
  int code = 0;
  for (const char* meaning : kExitMeanings) {
    text += "  " + std::to_string(code++) + "  " + meaning + "\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string argument;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << usage();
      return kevarun::kExitOk;
    }
    // The original took its whole command line as the instance.
    argument += (i > 1 ? " " : "") + arg;
  }
  // A client that goes away while we write must not end the program.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    platform::loop::RealClock clock;
    platform::loop::EventLoop loop(clock);
    kevarun::HeadlessPrompter prompter(std::cerr);
    platform::forms::Desktop desktop(loop, prompter);
    kevarun::TerminalBeeper beeper;
    bool reported = false;
    const int code = kevarun::runKevarun(
        {.desktop = desktop,
         .files = platform::winpath::hostFileSystem(),
         .transports = kevarun::driver::hostTransports(loop),
         .beeper = beeper,
         .programFolder = platform::machine::programFolder(),
         .reportFailure =
             [&](const std::string& line) {
               std::cerr << "kevarun: " << platform::text::toUtf8(line) << std::endl;
               reported = true;
             },
         .osFacts = platform::machine::osFacts(),
         .localIp = [] { return platform::net::localHostIp(); },
         .watchTerminationSignals = true,
         .unattended = true,
         .traceAnsweredBoxes =
             [&](kevarun::TraceSink trace) { prompter.setTrace(std::move(trace)); }},
        argument);
    if (!reported) {
      std::cerr << "kevarun: exit code " << code;
      if (code >= 0 && code < static_cast<int>(std::size(kExitMeanings))) {
        std::cerr << " (" << kExitMeanings[code] << ")";
      }
      std::cerr << std::endl;
    }
    return code;
  } catch (const std::exception& e) {
    std::cerr << "kevarun: unexpected failure: " << e.what() << std::endl;
    return kevarun::kExitFailure;
  }
}
