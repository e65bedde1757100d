#pragma once
// The statements' worker jobs over the job-thread protocol: each call fills
// its job's inputs, runs it and waits for it (JobProtocol::run), and gives
// what the job handed over. "Run Light Mode Setup" builds its setup around
// the program job and takes it down again (statement_jobs.h).
//
// The light setup's leftovers: the payload file back under its name, the
// built program deleted, and the kiv.lib the run put beside it removed. A
// kiv.lib that was there before is neither overwritten nor removed. When
// the setup was not waited for, its leftovers go when it ends (on the
// thread that sees it end), at the latest when the runner is destroyed.
// Main thread, except that last clean-up.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "setup/interpreter/statement_jobs.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class ArchiveExtraction;
class DirectoryLister;
class JobProtocol;
class ProgramRuns;
class RuntimeMessages;
class Wow64;

struct StatementJobParts {
  JobProtocol& protocol;
  ProgramRuns& runner;
  ArchiveExtraction& archives;
  DirectoryLister& lister;
  platform::winpath::FileSystem& files;
  Wow64& wow64;
  const RuntimeMessages& messages;
  std::function<void(std::string_view line)> trace;
};

class StatementJobRunner : public StatementJobs {
 public:
  /// The references of `parts` must outlive the runner.
  explicit StatementJobRunner(StatementJobParts parts);
  /// Takes down the light setups that still run (their files only).
  ~StatementJobRunner() override;
  StatementJobRunner(const StatementJobRunner&) = delete;
  StatementJobRunner& operator=(const StatementJobRunner&) = delete;

  std::int32_t RunApp(const ProgramRun& run, const BeforeTurn& beforeTurn) override;
  std::int32_t RunAs(const ProgramRunAs& run, const BeforeTurn& beforeTurn) override;
  std::optional<std::int32_t> RunLightSetup(const LightSetupRun& run,
                                            const BeforeTurn& beforeTurn) override;
  ExtractionOutcome DirectExtract(const DirectExtraction& extraction) override;
  std::vector<std::string> FindAllFiles(std::string_view maskPath, bool recursive,
                                        bool folders) override;

  /// What is left of one light setup until it is taken down. Any thread.
  class LightSetupLeftovers;

 private:
  StatementJobParts parts_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<LightSetupLeftovers>> running_;  // guarded by mutex_
};

}  // namespace setup
