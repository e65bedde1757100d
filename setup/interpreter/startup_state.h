#pragma once
// `StartupState`: what the start-up of setup learns before the script runs
// and hands to the interpreter, and what the run hands back to it. The
// texts the start-up shares with the engines (trace-log path, command-line
// text, "/m=" and "/g=" paths) are in ScriptEngineGlobals; the silent flag,
// the command-line overrides and the support folder are in its variables.
// Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace setup {

struct StartupState {
  /// The running program's full path (`EXEFILE`).
  std::string programPath;
  /// Its folder with a trailing backslash.
  std::string programFolder;
  /// Its file name without extension (the setup's base name).
  std::string baseName;
  /// The user's temporary folder with a trailing backslash (`TEMPDIR`).
  std::string temporaryFolder;
  /// The cached-setup folder given with "/p="; "" when none.
  std::string cachedSetupFolder;
  /// Program folder + "data\".
  std::string dataFolder;
  /// The setup archive: program folder + base name + ".res".
  std::string archivePath;
  /// The error text of the archive's extraction (kept, not shown).
  std::string lastArchiveError;
  /// `MediaEjected`: the setup's own medium was removed while it ran (its
  /// drive is not fixed and its folder is gone). Unset: never.
  std::function<bool()> mediaEjected;
  /// One line for the user on the program's error output: why the run
  /// ended early or failed. May be empty.
  std::function<void(std::string_view line)> report;

  // ---- Set by the run ----

  /// `AnotherInstanceRunning`: a second copy of a single-instance setup was
  /// refused; the process then ends with exit code 0.
  bool anotherInstanceRunning = false;
  /// The process exit code, all 32 bits (the process status keeps the low
  /// 8 bits).
  std::uint32_t exitCode = 0;
};

}  // namespace setup
