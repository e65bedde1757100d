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
// command_file_end.h's. Once the program is to end, the run stops before its
// next line with a KO answer that says so ("not processed" before the first). Every run that has
// taken its file in publishes an answer, whatever stopped it (a refusal, a failed command, a copy
// that failed, an unexpected error, an unknown file kind); a file with a line past the 1000th that
// needs an entry of the line tables (a command, a comment, a pause; not an empty line nor a
// directive) is answered "not processed" before anything is sent. When no answer can go out, the
// run says so, and the folder poll keeps the input file under an error name instead of deleting it
// (disposeOfInputFile). One exception: with `Regola_05` a file that the register's state refused
// before any of its lines ran is not answered but kept to run once polling resumes.
//
// The work copy of a file is named as the file, unless that is the reply's
// own name ("risp.txt"), when it is "_" + the name; the answer is published
// under the file's own name in any case.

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
  /// (RunAnswer::notRun). With `Regola_05` a refusal by the register's state
  /// before the first line (no key-rotation command) blocks polling and
  /// answers nothing either (RunAnswer::notRun): the file is kept to run
  /// when polling resumes. A line whose command code cannot be read fails
  /// there with result "-2" and sends nothing.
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
  /// `asideFolder` (default the file's own folder) is where its error name
  /// goes.
  InputFileFate disposeOfInputFile(const std::string& path, RunAnswer answer,
                                   const std::string& asideFolder = {});

  /// Renames the file at `path` to an error name in `asideFolder` (default
  /// its own folder), where it is never listed again, tracing " File " +
  /// path + " rinominato in " + name + ". " + `why`. When even that fails:
  /// polling blocked, the unavailable marker and a trace naming the file
  /// (InputFileFate::stuck). Never raises.
  InputFileFate setAside(const std::string& path, const std::string& asideFolder,
                         const std::string& why);

  /// A free error name in `folder` for the file at `path` (its name +
  /// ".ERR", or ".KO", with a number before the suffix when taken) that the
  /// input pattern does not match; "" when none is free.
  std::string errorName(const std::string& path, const std::string& folder);

  /// Answers the command file `path` "not processed" with `reason`, without
  /// reading or running it (a name the file layer cannot use). Published
  /// under the name of `path`.
  RunAnswer answerWithoutRun(const std::string& path, const std::string& reason);

  /// Answers the command file `path`, whose run the end of the program cut
  /// short, KO with the reason (CommandFileEnd::answerInterrupted).
  RunAnswer answerInterrupted(const std::string& path);

 private:
  /// Resets the run and names its work files after the command file `path`.
  void startRun(const std::string& path);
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
  /// A line whose code cannot be read: result "-2", nothing sent.
  void unreadableCode(const std::string& text);
  /// Keeps the file for a later run (`Regola_05`): no answer.
  void holdForLater();
  void failurePath();
  void notProcessed(const std::string& kind, const std::string& reason);
  void unexpectedError(int number);
  void interruptedByExit();
  /// Answers a run stopped for `reason`: "not processed" before its lines
  /// ran, else KO with the lines' error records and the reason.
  void stoppedWithReason(const std::string& reason, bool linesRan);
  void publish();
  void restoreWindow();

  CommandFileRunEnvironment e_;
  CommandFileEnd& end_;
  MacroBlock& macros_;
  std::string workFolder_;

  // ---- One run ----
  /// The work copy of the command file.
  std::string workFile_;
  /// The path whose name the answer is published under.
  std::string answerPath_;
  bool macroDone_ = false;
  bool linesRunning_ = false;
  /// An answer went out.
  bool published_ = false;
  /// The run has ended with its answer (published or not).
  bool ended_ = false;
  /// The file is kept, unanswered, for a later run.
  bool held_ = false;
};

}  // namespace kevarun
