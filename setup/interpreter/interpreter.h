#pragma once
// The interpreter of the install script: `RunScript` runs the statements of
// the payload one after another in the frame every statement runs in:
//
//   preamble      run state reset, script check (exit 314 when it fails),
//                 predefined variables, Bootstrap, labels, single-instance
//                 lock, command headers, language, command-line values
//   loop          per turn: pending window messages (every 314 ms at most),
//                 the run settings refreshed from their variables, the next
//                 statement fetched (control_flow.h), ABORT from the cancel
//                 flag, progress to a page being shown, then the statement
//                 run by its name (statement_table.h)
//   exit          `ExitScript`; after a failing statement first the error box
//                 (none in silent runs), its text traced with the statement's
//                 number, one line on the error output, and the exit code
//                 kExitScriptError
//   after         the installer cache's sources dropped when asked, the
//                 component state written
//
// A statement not built yet (no handler) is traced as such and does nothing.
// The statement loop runs on the main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/machine/os_facts.h"
#include "setup/interpreter/control_flow.h"
#include "setup/interpreter/instance_lock.h"
#include "setup/interpreter/interpreter_parts.h"
#include "setup/interpreter/run_state.h"
#include "setup/interpreter/statement_table.h"

namespace setup {

/// The trace line of a statement that is not built yet.
std::string notBuiltTraceLine(std::size_t index, std::string_view name);

/// Window messages are processed between statements at most this often.
inline constexpr std::int64_t kMessagePumpIntervalMs = 314;

class Interpreter {
 public:
  explicit Interpreter(const InterpreterParts& parts);
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  /// The handlers of the statements carried out by functions of their own;
  /// none at first: the program adds the built ones (setup/statements).
  StatementHandlers& handlers() { return handlers_; }
  RunState& runState() { return run_; }

  /// `RunScript`: runs the payload's script with `packagePath` as the
  /// package path (`MSIFILE`); returns when the run ended without ending
  /// the process. A rejected script ends the program (platform::forms
  /// ProgramEnd) with exit code 314, its reason traced and reported (with
  /// the statement's number and source line where there is one); so does
  /// the ejected-media exit, with the process exit code. A second copy of a
  /// single-instance setup returns at once with startup.anotherInstanceRunning
  /// set.
  void RunScript(const std::string& packagePath);
  /// `ExecuteScript`: the preamble, the statement loop and the exit.
  void ExecuteScript();
  /// `ExitScript`: the teardown of a run.
  void ExitScript();
  /// `AddQueuedValue`: appends a line to `ParameterList`, line breaks as
  /// "$NEWLINE$".
  void AddQueuedValue(std::string_view text);

 private:
  // preamble.cpp
  bool runPreamble();
  void defineInitializationVariables();
  void loadPatchData();
  void removeStartupRegistryValues();
  void queueCommandHeaders();
  bool chooseLanguage();
  void applyCommandLineOverrides();
  void refreshBeforeStatement();
  void applyCacheOverride();
  void loadTranslations();
  void defineCacheLinks();
  void defineDateAndTime();
  std::pair<std::string, std::string> dateAndTime() const;
  bool singleInstance() const;
  std::string lockFilePath() const;
  /// The installer cache folder of a revision (with a trailing backslash),
  /// or nothing when the revision is not a GUID: no folder is ever named by
  /// anything else (an empty code would name the cache root itself).
  std::optional<std::string> cacheFolderOf(std::string_view revision);
  std::string packageFileBase() const;

  // interpreter.cpp
  void statementLoop();
  void progressStep();
  void dispatch();
  void trace(std::string_view line);
  void pumpMessages();
  /// Where statement `index` (0-based) stands in its source: "statement 3
  /// (If), setup.kiv line 12"; "" for no statement.
  std::string statementPlace(std::int64_t index) const;
  /// A statement raised `message`: the trace line, the error output's line,
  /// the exit code and (unless silent) the error box.
  void failRun(const std::string& message);
  void report(std::string_view line);
  void checkEjectedMedia();
  void dropCachedSources();
  void writeComponentState();

  InterpreterParts parts_;
  /// The machine's facts, read once per run.
  platform::machine::OsFacts facts_;
  RunState run_;
  ControlFlow flow_;
  StatementHandlers handlers_;
  InstanceLock lock_;
  std::string packagePath_;
  std::int64_t lastPumpMs_ = 0;
};

}  // namespace setup
