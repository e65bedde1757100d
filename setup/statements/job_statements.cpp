/*
 * Hands the work of five statements to worker jobs and turns each outcome into a script variable.
 * A handler sets up its JobFrame, gathers the parameters, starts the job through the jobs part,
 * then settles a cancel before it stores anything. The guards are local objects, so a statement
 * that fails by exception restores the same state as one that finishes.
 */
#include "setup/statements/job_statements.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/winpath/file_system.h"
#include "setup/interpreter/dialog_services.h"
#include "setup/interpreter/job_cancel.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/startup_state.h"
#include "setup/interpreter/statement_jobs.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/wizard_port.h"
#include "setup/statements/statement_support.h"
#include "setup/system/path_layer.h"
#include "setup/system/wow64.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

constexpr std::string_view kSuccessText = "SUCCESS";
constexpr char kFoundPathDelimiter = '|';

/// The frame of a job statement: redirection off (unforced) and the
/// job-running flag on, both back on every way out.
class JobFrame {
 public:
  explicit JobFrame(const Statement& s)
      : platform_(s.parts().wow64, false), jobRunning_(s.parts().view) {}

 private:
  // Members are destroyed in reverse order: the job-running flag goes back first, the platform
  // after it.
  ScopedScriptPlatform platform_;
  JobRunningFlag jobRunning_;
};

/// The current folder while a program runs; the former one back afterwards.
/// Failures are ignored both ways.
class CurrentFolderFor {
 public:
  CurrentFolderFor(platform::winpath::FileSystem& files, const std::string& folder)
      : files_(files) {
    if (folder.empty()) return;
    try {
      // The former folder is read before the switch, and set_ turns true only after both calls
      // succeed. The destructor thus never returns to a folder that was not left.
      former_ = files_.currentDirectory();
      files_.setCurrentDirectory(folder);
      set_ = true;
    } catch (const std::exception&) {
      // The program starts in setup's current folder.
    }
  }
  ~CurrentFolderFor() {
    if (!set_) return;
    try {
      files_.setCurrentDirectory(former_);
    } catch (const std::exception&) {
      // The folder has gone meanwhile: the current one stays.
    }
  }
  CurrentFolderFor(const CurrentFolderFor&) = delete;
  CurrentFolderFor& operator=(const CurrentFolderFor&) = delete;

 private:
  platform::winpath::FileSystem& files_;
  std::string former_;
  bool set_ = false;
};

/// What the program statements do before every turn of their wait: the
/// script's own progress to the page.
StatementJobs::BeforeTurn scriptProgressReport(const Statement& s) {
  // The statement is captured by reference, so the function must not be kept beyond the handler.
  // Both variables are read anew on each call, which lets a change during the wait reach the page.
  return [&s] {
    ScriptVariables& vars = s.variables();
    std::string text = vars.GetVariable("PROGRESSTEXT");
    std::int32_t position = wholeNumber(vars.GetVariable("PROGRESS"));
    s.parts().dialogs.ReportWorkerProgress(text, 0, 100, position);
  };
}

/// After the wait: the user's cancel settled, then the result stored unless
/// the script ends.
void settleAndStore(Statement& s, std::string_view cancelContext, int resultParam,
                    std::string_view result) {
  // The cancel is settled before the store, so a script that ends here leaves the result variable
  // untouched.
  if (settleJobCancel(s.parts(), cancelContext) == CancelOutcome::ScriptEnds) {
    s.leaveLoop();
    return;
  }
  s.storeResult(resultParam, result);
}

void runProgram(Statement& s) {
  JobFrame frame(s);
  ProgramRun run{s.path(1), s.path(3), pathFlag(s, 2), pathFlag(s, 4)};
  // Declared after the frame, so the former folder comes back while redirection is still off. For
  // "C:\App\a.exe" the folder is "C:\App\".
  CurrentFolderFor folder(s.parts().files, folderPart(run.program));
  std::int32_t code = s.parts().jobs.RunApp(run, scriptProgressReport(s));
  settleAndStore(s, "Cancel at Run-Program Time", 5, std::to_string(code));
}

void runProgramAs(Statement& s) {
  ProgramRunAs run;
  // Read ahead of the frame and the other parameters: a value such as "hidden" fails here, with no
  // job started and no state to put back.
  run.showMode = wholeNumber(s.expanded(4));
  JobFrame frame(s);
  run.program = s.path(1);
  run.folder = s.path(2);
  run.parameters = s.path(3);
  run.user = s.path(5);
  run.password = SecretText(s.expanded(6));
  run.domain = s.path(7);
  run.wait = pathFlag(s, 9);
  // Variables are expanded first and the line tokens converted afterwards, so "A=1$NEWLINE$B=2"
  // reaches the job as two lines.
  run.environment = NewlineTokensToCrLf(s.expanded(10));
  // The folder comes from the second parameter, not from the program's path; when it is empty the
  // current folder stays.
  CurrentFolderFor folder(s.parts().files, run.folder);
  std::int32_t code = s.parts().jobs.RunAs(run, scriptProgressReport(s));
  settleAndStore(s, "Cancel at Run-As Time", 8, std::to_string(code));
}

void runLightModeSetup(Statement& s) {
  JobFrame frame(s);
  const StartupState& startup = s.parts().startup;
  LightSetupRun run{s.path(1), startup.programPath, startup.programFolder, s.path(3),
                    pathFlag(s, 4)};
  std::optional<std::int32_t> code = s.parts().jobs.RunLightSetup(run, scriptProgressReport(s));
  // No value means there is no exit code to report. This way out stores "-1" directly and does not
  // settle a cancel.
  if (!code) {
    s.storeResult(2, "-1");
    return;
  }
  settleAndStore(s, "Cancel at Light-Mode Time", 2, std::to_string(*code));
}

void extractArchive(Statement& s) {
  JobFrame frame(s);
  DirectExtraction extraction{s.path(1),      s.path(2),      SecretText(s.expanded(4)),
                              pathFlag(s, 5), pathFlag(s, 6), s.parts().wizard.currentPageWindow()};
  ExtractionOutcome outcome = s.parts().jobs.DirectExtract(extraction);
  // The conditional makes a temporary string that lives until the call returns, so the string_view
  // parameter stays valid throughout.
  settleAndStore(s, "Cancel at Extract-7Zip Time", 3,
                 outcome.success ? std::string(kSuccessText) : outcome.errorText);
}

void findAllFiles(Statement& s) {
  JobFrame frame(s);
  std::vector<std::string> found =
      s.parts().jobs.FindAllFiles(s.path(1), pathFlag(s, 2), pathFlag(s, 3));
  if (settleJobCancel(s.parts(), "Cancel at Find-Files Time") == CancelOutcome::ScriptEnds) {
    s.leaveLoop();
    return;
  }
  // Without a variable name the search has still run and a cancel is still settled; just the list
  // is dropped.
  if (s.param(4).empty()) return;
  std::string name = s.assignedVariable(s.param(4));
  // Paths with a blank or a bar are quoted, so "C:\a|b" stays one entry in the joined text. An
  // empty result gives an empty text, which is still stored.
  std::string list = toDelimitedText(found, kFoundPathDelimiter);
  // Checks the joined text, bars and quotes included, before the variable is changed.
  s.checkResultLength(list.size());
  s.variables().SetVariable(name, list, s.actionContext());
}

}  // namespace

void addJobStatements(StatementHandlers& handlers) {
  handlers.set("Run Program", runProgram);
  handlers.set("Run Program As", runProgramAs);
  handlers.set("Run Light Mode Setup", runLightModeSetup);
  handlers.set("Extract 7Zip Archive", extractArchive);
  handlers.set("Find All Files", findAllFiles);
}

}  // namespace setup
