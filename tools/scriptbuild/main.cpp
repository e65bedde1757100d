// scriptbuild: builds a readable install script description into a setup
// program (a copy of the built `setup` with the script payload appended) or
// into the payload alone.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/text/codepage.h"
#include "setup/script/script_payload.h"
#include "tools/scriptbuild/script_builder.h"
#include "tools/scriptbuild/script_description.h"

namespace {

// A build that was started and failed exits with 1, a command line that cannot be used with 2, so
// a calling script can tell them apart.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// SCRIPTBUILD_DEFAULT_SETUP is joined to its neighbours by the compiler, so the build has to
// define it as a string literal.
const char* const kUsage =
    "Usage: scriptbuild [options] DESCRIPTION OUTPUT\n"
    "Builds the install script described in DESCRIPTION into OUTPUT: a copy of the\n"
    "setup program with the script appended (execute bits set), or the payload alone.\n"
    "OUTPUT is always a new file, put in place by a rename; it may not be the setup\n"
    "program itself.\n"
    "\n"
    "Options:\n"
    "  --setup PROGRAM   the setup program to copy (default: " SCRIPTBUILD_DEFAULT_SETUP
    ")\n"
    "  --payload         write the payload alone, not a program\n"
    "  --utf8            DESCRIPTION is UTF-8; convert it to the system code page\n"
    "  --web-media       write a web media block's archive instead: DESCRIPTION is\n"
    "                    the block's folder (stored under its own name), OUTPUT the\n"
    "                    archive; the first line of standard input is the block's\n"
    "                    web media descriptor, its password (an empty line: none)\n"
    "  --help            print this text\n"
    "\n"
    "The description format is described in tools/scriptbuild/script_description.h.\n";

}  // namespace

// Arguments are taken from left to right and the first one that settles the matter returns:
// "--help" prints the text only if nothing before it was refused. Options may stand before,
// between or after the two file names.
int main(int argc, char** argv) {
  std::string setupProgram = SCRIPTBUILD_DEFAULT_SETUP;
  bool payloadOnly = false;
  bool utf8 = false;
  bool webMedia = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--setup") {
      if (i + 1 == argc) {
        std::cerr << "scriptbuild: --setup wants a program\n";
        return kExitUsage;
      }
      // Takes the next argument whatever it looks like, even one that starts with '-', and steps
      // past it so that it is not read again as an option or a file.
      setupProgram = argv[++i];
    } else if (arg == "--payload") {
      payloadOnly = true;
    } else if (arg == "--utf8") {
      utf8 = true;
    } else if (arg == "--web-media") {
      webMedia = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "scriptbuild: unknown option " << arg << "\n" << kUsage;
      return kExitUsage;
    } else {
      // An empty argument also lands here and counts as one of the two files.
      files.push_back(arg);
    }
  }
  if (files.size() != 2) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  try {
    // This mode returns before any description is read, so --setup, --payload and --utf8 have no
    // effect on it.
    if (webMedia) {
      // The password comes on standard input, never on the command line.
      std::string password;
      std::getline(std::cin, password);
      // getline removes only the '\n'; a line ended by "\r\n" would otherwise leave '\r' as part
      // of the password, and an empty line would count as a password of one character.
      if (!password.empty() && password.back() == '\r') password.pop_back();
      scriptbuild::writeWebMediaArchive(files[0], password, files[1]);
      std::fill(password.begin(), password.end(), '\0');
      return 0;
    }
    std::string description = scriptbuild::readHostFile(files[0]);
    if (utf8) description = platform::text::fromUtf8(description);
    // Only the file name goes into messages and source locations, so the payload does not depend
    // on the folder the description was read from.
    std::string name = std::filesystem::path(files[0]).filename().string();
    // The whole payload is built in memory before an output file is opened; a description that is
    // refused leaves an existing output as it was.
    std::string payload =
        setup::writeScriptPayload(scriptbuild::parseDescription(description, name));
    if (payloadOnly) {
      scriptbuild::writeFileAtomically(files[1], payload, 0644);
    } else {
      scriptbuild::writeSetupProgram(setupProgram, payload, files[1]);
    }
  } catch (const std::exception& e) {
    // Errors of the description, the payload and the files all end here as one line on standard
    // error.
    std::cerr << "scriptbuild: " << e.what() << "\n";
    return kExitFailed;
  }
  return 0;
}
