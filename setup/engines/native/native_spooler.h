#pragma once
// The native engine's spooler and its job thread. Every statement that
// changes the machine with NATIVE_ENGINE "TRUE" reaches the spooler as a
// data line (native_data_line.h): queued until "Apply Changes" (delayed
// mode), or run at once as the job `TNativeThread` while the main thread
// waits by the job-thread protocol (kill timer `spoolTimer`). The same job
// runs the queue ("DELAYEDINSTALL") and the undo-log replays ("UNINSTALL",
// "ROLLBACK"); "PIN" and "UNPIN" run the pinning of shortcuts on the
// calling thread.
//
// Progress: every action and undo entry has a weight; NATIVE_PROGRESS is the
// running sum of the weights done, shown against the native progress total
// (for "ROLLBACK" the bar runs backwards).
//
// Threads: NativeSpooler and RunNativePinJob on the main thread; the job's
// body, the actions and the progress routines on the job's thread. They
// share the engine state below only while the main thread waits for the
// job (the protocol keeps them apart) and script variables through the
// store's lock.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/jobs/job_protocol.h"
#include "setup/engines/native/native_prompts.h"

namespace platform::forms {
class Prompter;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class DirectoryLister;
class RuntimeMessages;
class ShortcutPinning;
class TaskbarServices;
class TextList;
class Wow64;
struct ScriptEngineGlobals;
class TNativeThread;

/// The engine's process-wide state: the queue of delayed actions, the
/// weights and the last job's answer.
struct NativeEngineState {
  /// Four lines per queued action: kind, 1-based statement index, data line,
  /// platform string.
  std::vector<std::string> queue;
  std::int64_t queuedWeight = 0;
  /// What the progress bar runs to; start-up sets the script's initial one.
  std::int64_t progressTotal = 0;
  /// The native job result: 1 success, 0 failure, -1 unexpected error.
  std::int32_t jobResult = 0;
  /// The text of the last unexpected error, "" for none.
  std::string errorText;
  /// The error the last job's error prompt saw last and did not retry (the
  /// failure that stopped an action, when one did); "" for none.
  std::string stopText;
  /// The answer of the last replay (1 whole, 0 stopped, -1 it raised): a
  /// "ROLLBACK" job reports success whatever it came to, this tells.
  std::int32_t replayResult = 1;
  /// What the last replay that raised said.
  std::string replayError;
};

/// The weight a queued action of `kind` adds ("Copy/Move Local Files" adds
/// the sizes of its files instead; the install kinds nothing).
std::int64_t nativeQueueWeight(std::string_view kind);

/// `ExecuteNativeAction`: carries out one action on the job's thread. False
/// when the action was stopped (a cancel, a terminate request, a required
/// file that failed); a failure the error prompt ignored is no stop.
class NativeActionExecutor {
 public:
  virtual ~NativeActionExecutor() = default;
  virtual bool ExecuteNativeAction(TNativeThread& thread, const std::string& kind,
                                   std::int32_t statementIndex, const std::string& dataLine,
                                   bool nested) = 0;
  /// The weight an action queued for later adds besides its kind's own:
  /// the bytes of the files that "Install Files" will copy, so that the
  /// progress of the queued job moves with the copy.
  virtual std::int64_t queuedFileWeight(const std::string& kind, const std::string& dataLine) {
    (void)kind;
    (void)dataLine;
    return 0;
  }
};

/// `ReplayNativeLog`: the undo log run backwards on the job's thread; 1 when
/// every entry was handled, 0 when it stopped early.
class NativeLogReplay {
 public:
  virtual ~NativeLogReplay() = default;
  virtual std::int32_t ReplayNativeLog(TNativeThread& thread, bool cancellable) = 0;
};

/// What the spooler and its jobs use; all must outlive the spooler.
struct NativeSpoolerParts {
  JobProtocol& protocol;
  NativeEngineState& state;
  NativeActionExecutor& executor;
  NativeLogReplay& replay;
  NativePrompts& prompts;
  Wow64& wow64;
  platform::winpath::FileSystem& files;
  DirectoryLister& lister;
  const RuntimeMessages& messages;
  platform::forms::Prompter& prompter;
  TaskbarServices& taskbar;
  ShortcutPinning& pinning;
  ScriptEngineGlobals& globals;
  /// The shortcuts this run created with pin flags ("link|flags|target").
  std::function<const TextList&()> createdShortcuts;
  /// The caption of the boxes (`WizardCaption`).
  std::function<std::string()> wizardCaption;
  /// Sets and clears the automatic progress flag.
  std::function<void(bool)> automaticProgress;
  /// The trace log's append (may be empty).
  std::function<void(std::string_view)> trace;
};

/// `TNativeThread`: one native job. Its fields are set before it starts.
class TNativeThread : public EngineJob {
 public:
  TNativeThread(const NativeSpoolerParts& parts, std::string job, std::int32_t statementIndex,
                std::string dataLine);

  const std::string& jobName() const { return job_; }

  // ---- The job's own thread: what actions and replays call ----

  /// `NativeProgressStep`: adds `weight` (0 while nested) to NATIVE_PROGRESS
  /// and reports it; false once the job was asked to terminate.
  bool NativeProgressStep(std::string_view text, std::int64_t weight);
  /// `NativeCopyProgressRoutine`: `transferred` bytes of the file in hand so
  /// far; 0 go on, 1 cancel.
  int NativeCopyProgressRoutine(std::int64_t transferred);
  /// Resets the copy counters before a file copy.
  void beginFileCopy() { copiedBefore_ = 0; }
  /// `NativeErrorPrompt` and `NativeOverwritePrompt` with their dialogs on
  /// the main thread.
  bool errorPrompt(const std::string& text, bool& retry, std::uint32_t code);
  bool overwritePrompt(const std::string& source, const std::string& target, bool& overwrite);
  /// The error the error prompt last saw and did not retry; "" when none or
  /// when a later overwrite prompt was cancelled. Read after the job ended.
  const std::string& stopText() const { return stopText_; }
  /// `SaveNativeProgress`, `RestoreNativeProgress`: NATIVE_PROGRESS to
  /// NATIVE_PROGRESS_BACKUP and back.
  void SaveNativeProgress();
  void RestoreNativeProgress();
  /// Set by the file-installing kinds for the rest of the job.
  void setFileJob() { fileJob_ = true; }
  void setNested(bool nested) { nested_ = nested; }
  /// A pause of `ms` between two polls of an action: a checkpoint before
  /// and after (an abandoned job stops there), on the job's clock (a
  /// virtual clock moves on at once); a terminate request ends it early.
  void pauseFor(int ms);

 protected:
  void work() override;

 private:
  bool runAction(const std::string& kind, std::int32_t index, const std::string& dataLine);
  void traceLine(const std::string& line) const;

  const NativeSpoolerParts& p_;
  const std::string job_;
  const std::int32_t statementIndex_;
  const std::string dataLine_;
  bool delayedJob_ = false;
  bool fileJob_ = false;
  bool nested_ = false;
  std::int64_t copiedBefore_ = 0;
  std::string stopText_;
};

class NativeSpooler {
 public:
  explicit NativeSpooler(NativeSpoolerParts parts) : p_(std::move(parts)) {}

  /// `NativeSpooler`: queues (`delayed`) or runs the job `job`; for a single
  /// action `dataLine` is its data line and `statementIndex` its 1-based
  /// index. False when the job was cancelled with ABORTONERROR "TRUE", or
  /// when it failed without a cancel (result 0 or -1), so that the caller
  /// rolls back and the failure reaches the script.
  bool Spool(const std::string& job, const std::string& dataLine, bool delayed,
             std::int32_t statementIndex);
  /// `RunNativePinJob`: the shortcut properties and the pin requests.
  void RunNativePinJob(bool pin);

  NativeEngineState& state() { return p_.state; }

 private:
  void queue(const std::string& job, const std::string& dataLine, std::int32_t index);
  bool runJob(const std::string& job, const std::string& dataLine, std::int32_t index);

  NativeSpoolerParts p_;
};

}  // namespace setup
