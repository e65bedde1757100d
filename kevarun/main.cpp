// kevarun: the bridge between the shop software and the fiscal register, as
// a program. "kevarun [instance]" runs instance "0" to "5" (none: "1"). With
// a display (DISPLAY set, a build with FLTK, no --headless) the main window
// and the operator's message boxes are windows; without one the window is
// the headless forms model, the operator's questions get their default
// answers (noted on standard error and in the trace), and the control
// channel (console/control_channel.h) lets a shell click the window's menus
// and buttons, read it and answer its boxes: "kevarun --click M2 [instance]",
// "--show", "--answer BUTTON". The clock is real and the register is reached
// through the host's serial, USB and LAN devices.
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
// any other end prints its exit code with what it means. Without a window,
// each trouble with the register's link prints one line too.
//
// Paths and files are in the machine's code page (`ANSICodePage` of the OS
// facts); the texts of the message table are shown in their language's.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "kevarun/console/bridge.h"
#include "kevarun/console/control_channel.h"
#include "kevarun/console/control_socket.h"
#include "kevarun/console/headless_prompter.h"
#include "kevarun/driver/host_transports.h"
#include "kevarun/link/beeper.h"
#include "platform/forms/desktop.h"
#include "platform/forms_fltk/display.h"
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
    "unexpected failure",
    "bad instance",
    "instance already running",
    "a file or setting to mend (program folder, settings, language or data file)",
    "register refused (unknown model or old firmware; see the trace)",
    "forced by a second signal",
};

/// Exit codes of the control commands (--click, --set, --key, --show, --answer).
enum ControlExit : int {
  kControlDone = 0,
  kControlUnreachable = 1,  // no such instance runs, or it did not answer
  kControlBadCommandLine = 2,
  kControlRefused = 7,   // the instance refused: no such control, disabled...
  kControlBoxWaits = 8,  // the click brought up a message box that waits
};

/// How long a control command waits for its answer: a connection with its
/// retries, or a message box left to its own time-out, take minutes.
constexpr int kControlAnswerMs = 15 * 60 * 1000;

std::string usage() {
  std::string text =
      "Usage: kevarun [--headless] [INSTANCE]\n"
      "       kevarun --click [WINDOW.]NAME [INSTANCE]\n"
      "       kevarun --set [WINDOW.]NAME VALUE [INSTANCE]\n"
      "       kevarun --key [WINDOW.]KEYS [INSTANCE]\n"
      "       kevarun --show [INSTANCE]\n"
      "       kevarun --answer BUTTON [INSTANCE]\n"
      "Runs one instance (0 to 5; none: 1) of the fiscal register bridge: with its\n"
      "window when a display is there (DISPLAY), else, or with --headless, without\n"
      "one. Environment: KEVARUN_MACHINE_ROOT (the machine root),\n"
      "KEVARUN_PROGRAM_FOLDER (the program folder; default: the executable's folder).\n"
      "SIGTERM or SIGINT ends it in order. A start-up that fails says on standard\n"
      "error what to fix. Exit codes:\n";
  int code = 0;
  for (const char* meaning : kExitMeanings) {
    text += "  " + std::to_string(code++) + "  " + meaning + "\n";
  }
  text +=
      "An instance without a window is operated from another shell:\n"
      "  --click NAME     a menu item or button of its main window (M2 connects and\n"
      "                   says whether the register is connected, M3 disconnects,\n"
      "                   M63 voids the receipt, Command18(1)...), or of another\n"
      "                   open window (RapportiGest.Command1)\n"
      "  --set NAME VALUE a text box, check box (1, 0), option (1) or list item\n"
      "                   of an open window (RapportiGest.Check1 1)\n"
      "  --key KEYS       a key pressed in a window (Ctrl+Alt+D, Pwd.Enter)\n"
      "  --show           every open window: labels, lamps, boxes, last trace\n"
      "                   lines and menus\n"
      "  --answer BUTTON  the message box that waits (Yes, No, OK, Cancel...)\n"
      "A click that opens a window prints \"opened WINDOW\". These exit with 0 done,\n"
      "1 no such instance runs, 2 bad command line, 7 refused by the instance,\n"
      "8 a message box waits for --answer.\n";
  return text;
}

struct CommandLine {
  bool help = false;
  bool headless = false;
  /// The control request ("click M2", "show", "answer Yes"); empty: run.
  std::string request;
  /// The instance argument, the words that are no option.
  std::string argument;
  std::string error;
};

CommandLine parse(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto control = [&](const char* request, int words) {
      if (!line.request.empty()) {
        line.error = "give one of --click, --set, --key, --show and --answer";
      } else if (i + words >= argc) {
        line.error = arg + (words == 2 ? " needs a name and a value" : " needs a name");
      } else {
        line.request = request;
        for (int k = 0; k < words; ++k) line.request += std::string(" ") + argv[++i];
      }
    };
    if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--headless") {
      line.headless = true;
    } else if (arg == "--click") {
      control("click", 1);
    } else if (arg == "--set") {
      control("set", 2);
    } else if (arg == "--key") {
      control("key", 1);
    } else if (arg == "--answer") {
      control("answer", 1);
    } else if (arg == "--show") {
      control("show", 0);
    } else if (arg.rfind("--", 0) == 0) {
      line.error = "unknown option " + arg;
    } else {
      // The original took its whole command line as the instance.
      line.argument += (line.argument.empty() ? "" : " ") + arg;
    }
  }
  // One request, one line: a value may not end it early.
  if (std::any_of(line.request.begin(), line.request.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    line.error = "a control character in the request";
  }
  return line;
}

/// One control command against a running instance; the exit code.
int control(const CommandLine& line) {
  const std::optional<kevarun::InstanceChoice> instance = kevarun::chooseInstance(line.argument);
  if (!instance) {
    std::cerr << "kevarun: bad instance \"" << line.argument << "\": give 0 to 5 (none: 1)\n";
    return kControlBadCommandLine;
  }
  std::string reply;
  try {
    const std::string folder =
        platform::winpath::hostFileSystem().hostPath(platform::machine::programFolder());
    reply = kevarun::exchangeOnControlSocket(
        kevarun::controlSocketPath(folder, instance->NumeroIstanza), line.request,
        kControlAnswerMs);
  } catch (const std::exception& e) {
    std::cerr << "kevarun: instance " << instance->NumeroIstanza << ": " << e.what() << "\n";
    return kControlUnreachable;
  }
  const std::size_t end = reply.find('\n');
  const std::string status = reply.substr(0, end);
  const std::string rest = end == std::string::npos ? "" : reply.substr(end + 1);
  if (status == "OK") {
    std::cout << rest;
    return kControlDone;
  }
  if (status.rfind("opened ", 0) == 0) {
    std::cout << status << "\n";
    return kControlDone;
  }
  if (status.rfind("ERROR ", 0) == 0) {
    std::cerr << "kevarun: " << status.substr(6) << "\n";
    return kControlRefused;
  }
  if (status.rfind("BOX ", 0) == 0) {
    std::string defaultButton = rest.rfind("DEFAULT ", 0) == 0 ? rest.substr(8) : "";
    if (!defaultButton.empty() && defaultButton.back() == '\n') defaultButton.pop_back();
    std::cout << "A message box waits for an answer: " << status.substr(4) << "\n"
              << "Answer it with: kevarun --answer BUTTON " << instance->NumeroIstanza
              << " (without an answer it takes " << defaultButton << ")\n";
    return kControlBoxWaits;
  }
  std::cerr << "kevarun: instance " << instance->NumeroIstanza << " ended before it answered\n";
  return kControlUnreachable;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = parse(argc, argv);
  if (line.help) {
    std::cout << usage();
    return kevarun::kExitOk;
  }
  if (!line.error.empty()) {
    std::cerr << "kevarun: " << line.error << " (kevarun --help)\n";
    return kevarun::kExitBadInstance;
  }
  // A client that goes away while we write must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Paths, files and texts are in the machine's code page.
  const platform::machine::OsFacts facts = platform::machine::osFacts();
  if (std::optional<std::string> problem = platform::machine::useAnsiCodePage(facts)) {
    std::cerr << "kevarun: " << *problem << std::endl;
  }
  if (!line.request.empty()) return control(line);

  try {
    platform::loop::RealClock clock;
    platform::loop::EventLoop loop(clock);
    platform::winpath::FileSystem& files = platform::winpath::hostFileSystem();
    std::unique_ptr<platform::forms::Display> display;
    if (!line.headless) {
      platform::forms::DisplayOpening opened = platform::forms::openDisplay(
          loop, {.hostPathOf = [&files](const std::string& path) { return files.hostPath(path); },
                 .windowsPathOf = {}});
      display = std::move(opened.display);
      const char* wanted = std::getenv("DISPLAY");
      if (!display && wanted && *wanted) {
        std::cerr << "kevarun: " << opened.whyNot << "; running without a window" << std::endl;
      }
    }
    kevarun::HeadlessPrompter headless(std::cerr);
    platform::forms::Desktop desktop(loop, display ? display->prompter() : headless);
    if (display) display->attach(desktop);
    kevarun::TerminalBeeper beeper;
    bool reported = false;
    const auto say = [](const std::string& text) {
      std::cerr << "kevarun: " << platform::text::toUtf8(text) << std::endl;
    };
    kevarun::InstanceCompanion channel;
    if (!display) {
      channel = [&headless](kevarun::Bridge& bridge) -> std::shared_ptr<void> {
        return kevarun::openControlChannel(bridge, headless);
      };
    }
    const int code = kevarun::runKevarun(
        {.desktop = desktop,
         .files = files,
         .transports = kevarun::driver::hostTransports(loop),
         .beeper = beeper,
         .programFolder = platform::machine::programFolder(),
         .reportFailure =
             [&](const std::string& text) {
               say(text);
               reported = true;
             },
         .reportNotice = say,
         .osFacts = facts,
         .localIp = [] { return platform::net::localHostIp(); },
         .watchTerminationSignals = true,
         .unattended = !display,
         .traceAnsweredBoxes =
             [&](kevarun::TraceSink trace) { headless.setTrace(std::move(trace)); }},
        line.argument, channel);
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
