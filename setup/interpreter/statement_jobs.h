#pragma once
// What the program, extraction and file-search statements ask of the worker
// jobs: run one and wait for it while the loop keeps serving. The wait is
// the job-thread protocol's: while the user's cancel (KOLV_IsCancelled)
// stands, the job is asked to stop and its kind's kill timer runs; a program
// job that was cancelled ends with the exit code kCancelledExitCode whether
// or not its program ended by itself. What the cancel means to the run is
// the statement's business afterwards (job_cancel.h).
//
// setup/engines implements it over the job protocol; tests use a fake.
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/interpreter/wizard_port.h"
#include "setup/script/secret_text.h"

namespace setup {

/// `TRunApp`'s inputs: a program started as the shell would.
struct ProgramRun {
  std::string program;     // a Windows path (or a host path)
  std::string parameters;  // split into arguments by the Windows rules
  bool hidden = false;
  bool wait = false;
};

/// `TRunAs`'s inputs.
struct ProgramRunAs {
  std::string program;
  std::string folder;  // the working folder; "" for setup's current one
  std::string parameters;
  int showMode = 0;  // 0 shown, 1 hidden, 2 maximised, 3 minimised, 4 minimised inactive
  /// The account; "$KOLV_UAC$" asks for the desktop shell's user, "" for
  /// setup's own.
  std::string user;
  SecretText password;
  std::string domain;
  /// "NAME=value" lines separated by CR LF; "" inherits setup's environment.
  std::string environment;
  bool wait = false;
};

/// The user name of "Run Program As" that asks for the desktop shell's user.
inline constexpr std::string_view kShellUserName = "$KOLV_UAC$";

/// "Run Light Mode Setup": the setup to build from a payload file and run.
struct LightSetupRun {
  std::string dataFile;  // the payload file F
  /// The running program, whose image the light setup gets, and its folder
  /// (with a trailing backslash), whose kiv.lib the light setup needs.
  std::string programPath;
  std::string programFolder;
  std::string parameters;
  bool wait = false;
};

/// `TDirectExtractMedia`'s inputs.
struct DirectExtraction {
  std::string archive;
  std::string destination;  // made with its parents when missing
  SecretText password;      // empty for none
  /// The answer when a file is in the way: replace it (else keep it).
  bool overwrite = false;
  /// Entries keep their folders below the destination (else every file
  /// goes straight into it).
  bool keepFolders = true;
  /// The page shown, which the job wakes as it goes; 0 for none.
  PageWindow page = 0;
};

struct ExtractionOutcome {
  bool success = false;
  /// "" on success; else the archive library's error text ("#" and its
  /// code, or a listing error's text) or the text of the failure.
  std::string errorText;
};

class StatementJobs {
 public:
  virtual ~StatementJobs() = default;

  /// Called before every turn of a wait; the program statements report the
  /// script's progress there. An exception leaves the wait: the job is given
  /// up (a program it started is ended) and the exception goes on.
  using BeforeTurn = std::function<void()>;

  /// Runs `TRunApp`: the program's exit code; -1 when it cannot start;
  /// without `wait` the code of that moment (kStillActive while it runs).
  virtual std::int32_t RunApp(const ProgramRun& run, const BeforeTurn& beforeTurn) = 0;
  /// Runs `TRunAs`: as RunApp, or the runner's own negative codes.
  virtual std::int32_t RunAs(const ProgramRunAs& run, const BeforeTurn& beforeTurn) = 0;
  /// Builds the light setup (`BuildLightSetup`) and runs it shown as
  /// RunApp does; nothing when it cannot be built (then nothing runs). The
  /// payload file is back under its name, the built program deleted, and a
  /// kiv.lib this call put beside it removed (never one it found there) as
  /// soon as the program has ended: before the call returns when it was
  /// waited for, cancelled or could not start; otherwise when it ends.
  virtual std::optional<std::int32_t> RunLightSetup(const LightSetupRun& run,
                                                    const BeforeTurn& beforeTurn) = 0;
  /// Runs `TDirectExtractMedia`: every entry of the archive below the
  /// destination.
  virtual ExtractionOutcome DirectExtract(const DirectExtraction& extraction) = 0;
  /// Runs `TFindAllFilesThread`: the paths found (the folder's own matching
  /// files after everything of its subfolders); after a cancel what was
  /// found until then; nothing when its kill timer gave it up.
  virtual std::vector<std::string> FindAllFiles(std::string_view maskPath, bool recursive,
                                                bool folders) = 0;
};

}  // namespace setup
