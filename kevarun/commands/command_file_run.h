#pragma once
// The run of one command file, from intake to answer. The folder poll hands
// over every file it finds; the run copies it into the work folder (turning
// Keva Manager XML into plain lines), asks the register whether it can take
// work, runs the file line by line and answers it with the reply file, which
// it publishes into the output folder:
//
//   TRACE_ON / TRACE_OFF    "(TRACE_ON" / ")TRACE_OFF" to the driver control
//   CHIUDI_APPLICAZIONE     as line 1: the program ends after the file
//   MACRO                   as line 1: the macro block (macro_block.h)
//   ... // ... or \\ ...    a comment: the line's data
//   PAUSA;2500              a pause in milliseconds (100 when none is given)
//   1030;1;2                a register command (run_command.h)
//
// A failed command ends the run with a KO answer; the end of the file is
// command_file_end.h's. Every run that has taken its file in publishes an
// answer, whatever stopped it (a refusal, a failed command, a copy that
// failed, an unexpected error, an unknown file kind); a file of more than
// 1000 lines is answered "not processed" before anything is sent. When no
// answer can go out, the run says so, and the folder poll keeps the input
// file under an error name instead of deleting it (disposeOfInputFile).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kevarun/commands/command_file_end.h"
#include "kevarun/commands/commands_state.h"
#include "kevarun/commands/macro_block.h"
#include "kevarun/commands/reply_file.h"
#include "kevarun/commands/run_answer.h"
#include "kevarun/commands/run_command.h"
#include "kevarun/commands/state_check.h"
#include "kevarun/link/commands_port.h"
#include "kevarun/link/console_port.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/polls.h"
#include "kevarun/settings/instance_names.h"
#include "platform/text/lines.h"

namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

/// `CONVERSIONEDAXMLKEVAMANAGER(name)`: checks the work folder's "T_" copy
/// of an XML command file and writes the plain work file `name`; "OK", or
/// the reason it refused the file. Empty while the conversion is not built:
/// XML files are then answered "XML not processed".
using XmlConversion = std::function<std::string(const std::string& name)>;

/// What the run works with. Every member must outlive the run.
struct CommandFileRunEnvironment {
  LinkContext& link;
  Exchange& exchange;
  CommandsState& commands;
  StatusState& status;
  PollState& polls;
  CommandRunner& runner;
  StateCheck& stateCheck;
  ReplyFile& reply;
  /// The unavailable marker (`GESTIONEFILESTATUS`).
  LinkServices& services;
  platform::winpath::FileSystem& files;
  /// Windows form, without a trailing backslash ("C:\KR").
  std::string programFolder;
  NomiIstanza names;
  XmlConversion CONVERSIONEDAXMLKEVAMANAGER;
};

/// Loop thread only; not re-entered (the folder poll stops itself while a
/// file runs). REQUIRES no exchange waiting when a call starts.
class CommandFileRun {
 public:
  CommandFileRun(CommandFileRunEnvironment environment, CommandFileEnd& end, MacroBlock& macros);

  /// `LEGGIESEGUIFILE(path)`: runs the command file at `path` (in the input
  /// folder) and answers it. Starts by removing a reply left by an earlier
  /// run; when that fails the file is not run and nothing is answered
  /// (RunAnswer::notRun).
  /// Never raises a run-time error: one leaving a step is traced
  /// " -----> Errore in routine LEGGIESEGUIFILE " + number (file only) and
  /// the file is answered with the reason (KO once its lines are running,
  /// "not processed" before), unless its answer was out already. Program
  /// end passes through.
  RunAnswer LEGGIESEGUIFILE(const std::string& path);

  /// What the folder poll does with the input file after its run, in place
  /// of deleting it: a published answer deletes it; a missing answer or a
  /// failed deletion renames it to an error name ("VENDITA.TXT" ->
  /// "VENDITA.TXT.ERR", or ".KO", with a number before the suffix when taken)
  /// that the input pattern does not match, so that it is never run again; a
  /// file already gone counts as deleted. A file not run stays where it is,
  /// with polling blocked and the unavailable marker, as when stuck. When even the renaming fails:
  /// polling blocked, the unavailable marker, and a trace naming the file.
  /// Never raises.
  InputFileFate disposeOfInputFile(const std::string& path, RunAnswer answer);

 private:
  void startRun();
  /// Takes the file in; the work file's lines, or nothing when the run
  /// ended with its answer.
  std::optional<std::string> intake(const std::string& path);
  bool copyIn(const std::string& path, const std::string& target);
  /// The state check; true when the file may run.
  bool registerReady();
  void lineLoop(const std::string& text);
  /// One line; false when the run ended.
  bool line(const std::string& text, platform::text::LineReader& reader);
  void directive(const std::string& frame, const std::string& code);
  void pause(const std::string& text);
  /// A command line; false when the run ended.
  bool command(const std::string& text);
  void failurePath();
  void notProcessed(const std::string& kind, const std::string& reason);
  void unexpectedError(int number);
  void publish();
  void restoreWindow();
  std::string errorName(const std::string& path);

  CommandFileRunEnvironment e_;
  CommandFileEnd& end_;
  MacroBlock& macros_;
  std::string workFolder_;

  // ---- One run ----
  std::string workFile_;
  bool macroDone_ = false;
  bool linesRunning_ = false;
  /// An answer went out.
  bool published_ = false;
  /// The run has ended with its answer (published or not).
  bool ended_ = false;
};

}  // namespace kevarun
