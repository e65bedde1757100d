#pragma once
// The statements' jobs: `TRunApp` starts a program as the shell would ("Run
// Program", "Run Light Mode Setup"), `TRunAs` as a new process, as another
// user or as the desktop user ("Run Program As"), and `TDirectExtractMedia`
// unpacks an archive into a folder ("Extract 7Zip Archive"). Each runs with
// redirection off for its thread; the program jobs wait for the program
// when asked to.
//
// The program a job starts belongs to it: when the job is abandoned (its
// kill timer after a cancel) the program's whole session is killed, which
// also ends the job's wait for it. A job that is killed keeps the exit code
// kCancelledExitCode, its starter's cancel code.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "setup/engines/jobs/child_process.h"
#include "setup/engines/jobs/job_protocol.h"
#include "setup/interpreter/statement_jobs.h"

namespace platform::loop {
class Job;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class ArchiveExtraction;
class ProgramRuns;
class RuntimeMessages;
class Wow64;

/// Tells the job of the process it started, so that abandoning the job
/// kills it, and forgets it when it has ended; then passes both on to
/// `next` (may be null). Any thread; holds the job weakly.
class JobChildObserver : public ChildObserver {
 public:
  JobChildObserver(std::weak_ptr<platform::loop::Job> job, std::shared_ptr<ChildObserver> next)
      : job_(std::move(job)), next_(std::move(next)) {}
  void childStarted(int pid) override;
  void childEnding(int pid) override;

 private:
  std::weak_ptr<platform::loop::Job> job_;
  std::shared_ptr<ChildObserver> next_;
};

/// `TRunApp`: `ShellExecuteAndWait` with the program, its parameters, the
/// program's folder as working folder, shown unless hidden, and the wait
/// flag. Its outputs: success and the exit code as result code.
class TRunApp : public EngineJob {
 public:
  /// The runner and the WOW64 state must outlive the job; `watcher` (may be
  /// null) is told of the program's start and end as well.
  TRunApp(JobProtocol& protocol, ProgramRuns& runner, Wow64& wow64, ProgramRun run,
          std::shared_ptr<ChildObserver> watcher = nullptr);

 protected:
  void work() override;

 private:
  ProgramRuns& runner_;
  Wow64& wow64_;
  const ProgramRun run_;
  std::shared_ptr<ChildObserver> watcher_;
};

/// `TRunAs`: the command line a double quote, the program, a double quote,
/// a blank and the parameters; `RunAsShellUser` for the user "$KOLV_UAC$",
/// else `RunProcess` with the domain, user and password. Outputs as TRunApp.
class TRunAs : public EngineJob {
 public:
  /// The runner and the WOW64 state must outlive the job.
  TRunAs(JobProtocol& protocol, ProgramRuns& runner, Wow64& wow64, ProgramRunAs run);

 protected:
  void work() override;

 private:
  ProgramRuns& runner_;
  Wow64& wow64_;
  const ProgramRunAs run_;
};

/// `TDirectExtractMedia`: the destination made with its parents, then
/// `ExtractArchiveFiles` of every entry with the password, the mode flag
/// (entries keep their folders), the overwrite answer (4 replace, 1 keep)
/// and DirectExtractProgress. Outputs: success, and the library's error
/// text (or the text of the failure) when it failed.
class TDirectExtractMedia : public EngineJob {
 public:
  /// The library, the files, the WOW64 state and the messages must outlive
  /// the job.
  TDirectExtractMedia(JobProtocol& protocol, ArchiveExtraction& archives,
                      platform::winpath::FileSystem& files, Wow64& wow64,
                      const RuntimeMessages& messages, DirectExtraction extraction);

  /// `DirectExtractProgress`: reports "<entry's file name>, <percent>% complete"
  /// at the percent (a total of 0 is 100 %), wakes the page, and answers
  /// false (stop) once the job has been asked to terminate. Job's thread.
  bool DirectExtractProgress(std::string_view entryName, std::int64_t done, std::int64_t total);

 protected:
  void work() override;

 private:
  ArchiveExtraction& archives_;
  platform::winpath::FileSystem& files_;
  Wow64& wow64_;
  const RuntimeMessages& messages_;
  const DirectExtraction extraction_;
};

}  // namespace setup
