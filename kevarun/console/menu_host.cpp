/*
 * Does the work behind the main window's menus that lies outside the register link, on the parts
 * handed over at construction. Settings, messages and captions are passed on to shared functions
 * and to the window. Captions are read from the message table, so a new language must be loaded
 * before they are refreshed. Starting a program and deleting files are done here and report
 * failure by throwing VbError.
 */
#include "kevarun/console/menu_host.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "kevarun/basic/vb_error.h"
#include "kevarun/settings/config_ini.h"

extern char** environ;

namespace kevarun {

namespace {

// Splits on white space alone: quotes have no effect, so a path with a space becomes two
// arguments.
std::vector<std::string> words(const std::string& commandLine) {
  std::vector<std::string> out;
  std::istringstream in(commandLine);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

}  // namespace

void ProgramMenuHost::SCRIVIFILECONFIGURAZIONE() {
  kevarun::SCRIVIFILECONFIGURAZIONE(p_.profiles, p_.programFolder + p_.names.settingsIni,
                                    p_.settings, p_.traceFileOnly);
}

void ProgramMenuHost::LetturaDbInLingua(int language) {
  kevarun::LetturaDbInLingua(p_.messages, language, p_.readLanguageFile, p_.traceFileOnly);
  showTextsIn(language);
}

void ProgramMenuHost::MultiLingua() {
  const ElencoMessaggi& messages = p_.messages;
  p_.Main.MultiLingua(
      MessageLookup([&messages](int n) -> const std::string& { return messages.msg(n); }),
      p_.settings.parameters.LinguaSel);
}

void ProgramMenuHost::Shell(const std::string& commandLine) {
  std::vector<std::string> args = words(commandLine);
  if (args.empty()) throw VbError(kErrInvalidArgument);
  std::vector<char*> argv;
  // The pointers refer to the strings in `args`, which must stay unchanged until the spawn call
  // returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The program blocks SIGTERM and SIGINT to take them through its loop; a
  // started program must get them the ordinary way.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (failed != 0) throw VbError(kErrFileNotFound);
  // Not waited for; reaped when it ends.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

void ProgramMenuHost::Kill(const std::string& pattern) {
  const std::size_t slash = pattern.find_last_of('\\');
  const std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash);
  std::optional<VbError> failure;
  bool matched = false;
  // A file that cannot be deleted does not stop the loop. The first error is kept and thrown at
  // the end, after the other matches have been tried.
  for (const platform::winpath::FindEntry& entry : p_.files.findFiles(pattern)) {
    if (entry.isDirectory()) continue;
    matched = true;
    try {
      p_.files.deleteFile(folder.empty() ? entry.name : folder + "\\" + entry.name);
    } catch (const std::exception& e) {
      if (!failure) failure = toVbError(e);
    }
  }
  // Directories do not count as matches, so a pattern that finds only folders also ends in error
  // 53.
  if (!matched) throw VbError(kErrFileNotFound);
  if (failure) throw *failure;
}

}  // namespace kevarun
