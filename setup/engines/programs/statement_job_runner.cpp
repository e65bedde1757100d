/*
 * Turns each script statement into a job object, runs it through `JobProtocol::run` and converts
 * the outputs to what the statement returns. The light setup needs more: its files are built
 * first, and a shared `LightSetupLeftovers` then undoes them. Three parties can ask for that
 * clean-up, namely the guard in `RunLightSetup`, the observer that sees the program end and the
 * runner's destructor; a flag under a mutex lets only the first one act.
 */
#include "setup/engines/programs/statement_job_runner.h"

#include <algorithm>

#include "platform/winpath/file_system.h"
#include "setup/engines/jobs/child_process.h"
#include "setup/engines/jobs/find_all_files.h"
#include "setup/engines/jobs/job_protocol.h"
#include "setup/engines/programs/program_jobs.h"
#include "setup/engines/programs/program_runner.h"
#include "setup/interpreter/archive_port.h"
#include "setup/script/light_setup.h"
#include "setup/system/path_layer.h"

namespace setup {

// Shared by the runner and the program's observer, so it lives until both have let go. It refers
// to the file system without owning it.
class StatementJobRunner::LightSetupLeftovers {
 public:
  LightSetupLeftovers(platform::winpath::FileSystem& files, std::string dataFile,
                      std::string library)
      : files_(files), dataFile_(std::move(dataFile)), library_(std::move(library)) {}

  /// Puts the archive library beside the built setup unless one is there.
  void placeLibrary(const std::string& source) {
    try {
      // Leaving here keeps `libraryPlaced_` false, and that is what stops `takeDown` from deleting
      // a library that was there before.
      if (files_.exists(library_)) return;
      files_.copyFile(source, library_, true);
      std::lock_guard lock(mutex_);
      // Set only once the copy has succeeded, so a failed copy leaves nothing to remove.
      libraryPlaced_ = true;
    } catch (const std::exception&) {
      // The setup runs without it and says so itself.
    }
  }

  /// The built program deleted, the payload file back, the library this
  /// run placed removed; once, whoever comes first.
  void takeDown() {
    // Held through all the file steps: a second caller waits until the first has finished and then
    // returns at `done_`.
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    auto quietly = [](auto step) {
      try {
        step();
      } catch (const std::exception&) {
        // Each step on its own: a file that will not go keeps the others.
      }
    };
    // The payload waits under this name while the built program has its own. Without the kept file
    // the data file is left alone, since it could be the payload itself. The delete comes before
    // the move to free the name.
    std::string kept = dataFile_ + ".nox";
    if (files_.exists(kept)) {
      quietly([&] { files_.deleteFile(dataFile_); });
      quietly([&] { files_.moveFile(kept, dataFile_); });
    }
    if (libraryPlaced_) quietly([&] { files_.deleteFile(library_); });
  }

 private:
  platform::winpath::FileSystem& files_;
  const std::string dataFile_;
  const std::string library_;
  std::mutex mutex_;
  bool libraryPlaced_ = false;  // guarded by mutex_
  bool done_ = false;           // guarded by mutex_
};

namespace {

/// Takes the light setup down when its program ends.
class TakeDownAtEnd : public ChildObserver {
 public:
  explicit TakeDownAtEnd(std::shared_ptr<StatementJobRunner::LightSetupLeftovers> leftovers)
      : leftovers_(std::move(leftovers)) {}
  void childStarted(int) override {}
  void childEnding(int) override { leftovers_->takeDown(); }

 private:
  std::shared_ptr<StatementJobRunner::LightSetupLeftovers> leftovers_;
};

std::int32_t exitCodeOf(const JobOutputs& outputs) {
  return static_cast<std::int32_t>(outputs.resultCode);
}

}  // namespace

StatementJobRunner::StatementJobRunner(StatementJobParts parts) : parts_(std::move(parts)) {}

// The list is swapped out under the lock and worked through without it, so file work never holds
// `mutex_`. Entries are not removed when a setup ends, but taking those down again does nothing.
StatementJobRunner::~StatementJobRunner() {
  std::vector<std::shared_ptr<LightSetupLeftovers>> running;
  {
    std::lock_guard lock(mutex_);
    running.swap(running_);
  }
  for (const auto& leftovers : running) leftovers->takeDown();
}

std::int32_t StatementJobRunner::RunApp(const ProgramRun& run, const BeforeTurn& beforeTurn) {
  auto job = std::make_shared<TRunApp>(parts_.protocol, parts_.runner, parts_.wow64, run);
  return exitCodeOf(parts_.protocol.run(job, 0, beforeTurn));
}

std::int32_t StatementJobRunner::RunAs(const ProgramRunAs& run, const BeforeTurn& beforeTurn) {
  auto job = std::make_shared<TRunAs>(parts_.protocol, parts_.runner, parts_.wow64, run);
  return exitCodeOf(parts_.protocol.run(job, 0, beforeTurn));
}

std::optional<std::int32_t> StatementJobRunner::RunLightSetup(const LightSetupRun& run,
                                                              const BeforeTurn& beforeTurn) {
  // An empty optional means nothing was built or started, which the caller can tell apart from any
  // exit code.
  if (!BuildLightSetup(parts_.files, run.programPath, run.dataFile)) {
    if (parts_.trace)
      parts_.trace("      <LightSetup>" + run.dataFile + " cannot be built</LightSetup>");
    return std::nullopt;
  }
  auto leftovers = std::make_shared<LightSetupLeftovers>(
      parts_.files, run.dataFile, folderPart(run.dataFile) + std::string(kArchiveLibraryName));
  // The folder and the name are joined as they are, so `programFolder` must end with a separator,
  // as in `C:\Setup\`.
  leftovers->placeLibrary(run.programFolder + std::string(kArchiveLibraryName));
  {
    // Listed before the program starts, so the destructor finds it however the run ends.
    std::lock_guard lock(mutex_);
    running_.push_back(leftovers);
  }
  ProgramRun program{run.dataFile, run.parameters, false, run.wait};
  auto job = std::make_shared<TRunApp>(parts_.protocol, parts_.runner, parts_.wow64, program,
                                       std::make_shared<TakeDownAtEnd>(leftovers));
  // The value the guard sees if `run` throws before a code is assigned.
  std::int32_t code = kShellCannotStart;
  struct TakeDownUnlessRunning {
    const LightSetupRun& run;
    StatementJobRunner::LightSetupLeftovers& leftovers;
    const std::int32_t& code;
    // Runs on return and on an exception alike. Waited for with code 42: taken down here. Not
    // waited for with `kStillActive`: left to `TakeDownAtEnd`. Not waited for with another code:
    // taken down here.
    ~TakeDownUnlessRunning() {
      // A setup that was not waited for and still runs goes when it ends.
      if (run.wait || code != kStillActive) leftovers.takeDown();
    }
  } takeDown{run, *leftovers, code};
  // Stored in `code` rather than returned directly, because the guard reads that variable when the
  // scope closes.
  code = exitCodeOf(parts_.protocol.run(job, 0, beforeTurn));
  return code;
}

ExtractionOutcome StatementJobRunner::DirectExtract(const DirectExtraction& extraction) {
  auto job = std::make_shared<TDirectExtractMedia>(parts_.protocol, parts_.archives, parts_.files,
                                                   parts_.wow64, parts_.messages, extraction);
  JobOutputs out = parts_.protocol.run(job, extraction.page);
  return {out.success, out.success ? std::string() : out.errorText};
}

std::vector<std::string> StatementJobRunner::FindAllFiles(std::string_view maskPath, bool recursive,
                                                          bool folders) {
  // The job gets its own string, as the view's text belongs to the caller.
  auto job = std::make_shared<TFindAllFilesThread>(parts_.protocol, parts_.lister, parts_.wow64,
                                                   std::string(maskPath), recursive, folders);
  parts_.protocol.run(job);
  // A folder that could not be read is no reason to stop the script, yet
  // the result lacks its entries: the trace says which.
  if (parts_.trace) {
    for (const UnreadFolder& folder : job->unread())
      parts_.trace("      <FindAllFiles>" + folder.path + " cannot be listed: error " +
                   std::to_string(folder.code) + "; its entries are not in the result" +
                   "</FindAllFiles>");
  }
  return job->result();
}

}  // namespace setup
