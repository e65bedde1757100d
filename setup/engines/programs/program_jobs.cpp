/*
 * Holds the work of the statements' jobs: each work() switches redirection off for its thread,
 * calls the program runner or the archive library, and puts the outcome in `outputs`. The two
 * program jobs carry a cancelled outcome from construction on and replace it only when the runner
 * has returned. They also give the runner an observer that enters the child's pid in the job,
 * which is how abandoning the job finds the process to kill.
 */
#include "setup/engines/programs/program_jobs.h"

#include "platform/winpath/file_system.h"
#include "setup/engines/media/sevenzip_wrap.h"
#include "setup/engines/programs/program_runner.h"
#include "setup/interpreter/archive_port.h"
#include "setup/system/path_layer.h"
#include "setup/system/wow64.h"
#include "setup/variables/runtime_messages.h"

namespace setup {

// The weak pointer does not keep the job alive; once the job is gone the lock gives null and only
// `next_` is told.
void JobChildObserver::childStarted(int pid) {
  // Its own session: the kill reaches whatever it started in it too.
  if (std::shared_ptr<platform::loop::Job> job = job_.lock()) job->setChildPid(pid, true);
  if (next_) next_->childStarted(pid);
}

void JobChildObserver::childEnding(int pid) {
  // Forgotten before it is reaped, so that no kill can reach a recycled pid.
  if (std::shared_ptr<platform::loop::Job> job = job_.lock()) job->setChildPid(0);
  if (next_) next_->childEnding(pid);
}

namespace {

/// Runtime message 21: "% complete".
constexpr int kPercentCompleteMessage = 21;

/// What a run-program job hands over when it is killed before its end.
JobOutputs cancelledProgram() {
  // Only the code is set; the other outputs keep their initial values.
  JobOutputs out;
  out.resultCode = kCancelledExitCode;
  return out;
}

}  // namespace

TRunApp::TRunApp(JobProtocol& protocol, ProgramRuns& runner, Wow64& wow64, ProgramRun run,
                 std::shared_ptr<ChildObserver> watcher)
    : EngineJob(protocol, JobKindId::RunApp),
      runner_(runner),
      wow64_(wow64),
      run_(std::move(run)),
      watcher_(std::move(watcher)) {
  // Set before the thread starts, so that a job killed at any point already has its outcome.
  outputs = cancelledProgram();
}

void TRunApp::work() {
  ScopedThreadRedirectionOff redirectionOff(wow64_);
  // weak_from_this() gives a usable pointer only once a shared_ptr owns the job, so the observer
  // is made here and not in the constructor.
  auto observer = std::make_shared<JobChildObserver>(weak_from_this(), watcher_);
  // The folder part keeps its trailing separator.
  std::int32_t code = runner_.ShellExecuteAndWait(
      run_.program, run_.parameters, folderPart(run_.program), !run_.hidden, run_.wait, observer);
  // Success says only that the runner came back. A program that could not be started shows in the
  // result code alone.
  outputs.success = true;
  outputs.resultCode = code;
}

TRunAs::TRunAs(JobProtocol& protocol, ProgramRuns& runner, Wow64& wow64, ProgramRunAs run)
    : EngineJob(protocol, JobKindId::RunAs), runner_(runner), wow64_(wow64), run_(std::move(run)) {
  outputs = cancelledProgram();
}

void TRunAs::work() {
  ScopedThreadRedirectionOff redirectionOff(wow64_);
  auto observer = std::make_shared<JobChildObserver>(weak_from_this(), nullptr);
  // The quotes keep a path with blanks in one piece when the line is split again: C:\My App\x.exe
  // with /s becomes "C:\My App\x.exe" /s.
  std::string commandLine = "\"" + run_.program + "\" " + run_.parameters;
  // The special user name stands for no account to log on with, so that way takes neither domain
  // nor password.
  std::int32_t code =
      run_.user == kShellUserName
          ? runner_.RunAsShellUser(commandLine, run_.folder, run_.environment, run_.wait,
                                   run_.showMode, observer)
          : runner_.RunProcess(run_.domain, run_.user, run_.password, commandLine, run_.folder,
                               run_.environment, run_.wait, run_.showMode, observer);
  outputs.success = true;
  outputs.resultCode = code;
}

TDirectExtractMedia::TDirectExtractMedia(JobProtocol& protocol, ArchiveExtraction& archives,
                                         platform::winpath::FileSystem& files, Wow64& wow64,
                                         const RuntimeMessages& messages,
                                         DirectExtraction extraction)
    : EngineJob(protocol, JobKindId::DirectExtract),
      archives_(archives),
      files_(files),
      wow64_(wow64),
      messages_(messages),
      extraction_(std::move(extraction)) {}

// Called back from inside ExtractArchiveFiles. For docs\a.txt with 50 of 200 done it reports
// "a.txt, 25% complete" on a scale of 0 to 100. The return value is the only way a request to
// terminate reaches the running extraction.
bool TDirectExtractMedia::DirectExtractProgress(std::string_view entryName, std::int64_t done,
                                                std::int64_t total) {
  int percent = extractionPercent(done, total);
  ReportWorkerProgress(namePart(entryName) + ", " + std::to_string(percent) +
                           messages_.text(kPercentCompleteMessage),
                       0, 100, percent);
  // Comes after the report, so that the page finds the new values when it wakes.
  wakePage();
  return !terminateRequested();
}

void TDirectExtractMedia::work() {
  ScopedThreadRedirectionOff redirectionOff(wow64_);
  ExtractRequest request;
  request.archive = extraction_.archive;
  request.password = extraction_.password.reveal();
  request.destination = extraction_.destination;
  request.modeFlag = extraction_.keepFolders;
  request.overwriteAnswer = extraction_.overwrite;
  // The callback holds a bare `this`; that holds because the request lives only within work().
  request.callbacks.progress = [this](std::string_view name, std::int64_t done,
                                      std::int64_t total) {
    return DirectExtractProgress(name, done, total);
  };
  // A destination that cannot be made is the extraction's failure to tell.
  try {
    files_.createFolders(extraction_.destination);
  } catch (const std::exception&) {
  }
  ArchiveResult result = archives_.ExtractArchiveFiles(request);
  outputs.success = result.ok;
  // Error text is passed on only for a failure, whatever the library left there after a success.
  outputs.errorText = result.ok ? std::string() : result.errorText;
}

}  // namespace setup
