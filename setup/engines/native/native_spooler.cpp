/*
 * Runs native actions at once as an engine job, or queues them for later. Spool handles pin jobs
 * itself, appends delayed actions to the shared NativeEngineState queue and passes the rest to
 * runJob, which runs a TNativeThread and turns its outputs and the cancel flag into the script's
 * answer. A later DELAYEDINSTALL job walks the queue in order, measured against the weight summed
 * while queueing. UNINSTALL and ROLLBACK replay the log instead. The thread hands itself to the
 * executor and the replay, giving them its progress, prompt and pause methods.
 */
#include "setup/engines/native/native_spooler.h"

#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "platform/forms/prompter.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/jobs/find_all_files.h"
#include "setup/engines/shell/shortcut_pinning.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

constexpr int kNativeSpoolGeneralFailureMessage = 19;  // "General setup failure"
constexpr int kNativeSpoolCancelledMessage = 116;      // "Setup cancelled"

// Job texts are compared exactly. One that matches none of the special names is taken as an action
// kind and run directly.
constexpr std::string_view kNativeSpoolDelayedInstall = "DELAYEDINSTALL";
constexpr std::string_view kNativeSpoolUninstall = "UNINSTALL";
constexpr std::string_view kNativeSpoolRollback = "ROLLBACK";
constexpr std::string_view kNativeSpoolCopyMove = "Copy/Move Local Files";
constexpr std::string_view kNativeSpoolProgressVariable = "NATIVE_PROGRESS";
constexpr std::string_view kNativeSpoolProgressBackupVariable = "NATIVE_PROGRESS_BACKUP";

/// The weight each queued kind adds.
struct KindWeightSpool {
  std::string_view kind;
  std::int64_t weight;
};
// These weights form the total of the delayed walk, so a kind's progress steps must add up to the
// same figure, or the bar stops short or overruns. Kinds not listed here weigh 0 and can still
// gain weight from their files.
constexpr KindWeightSpool kNativeSpoolQueueWeights[] = {
    {"Write Registry", 512},        {"Control Service", 2097152}, {"Create Shortcut", 10240},
    {"Advertised Shortcut", 10240}, {"Create File Type", 5120},   {"Create Folder", 1024},
    {"Delete Files", 102400},       {"Set Environment", 1024},    {"Edit INI File", 10240},
    {"Create ODBC DSN", 5120},
};

/// The automatic progress flag for the time of a wait.
class AutomaticProgressScopeSpool {
 public:
  // Raises the flag and lowers it again on every way out, exceptions included. An empty function
  // is accepted.
  explicit AutomaticProgressScopeSpool(const std::function<void(bool)>& flag) : flag_(flag) {
    if (flag_) flag_(true);
  }
  ~AutomaticProgressScopeSpool() {
    if (flag_) flag_(false);
  }
  // A copy would lower the flag a second time, possibly while the wait is still going on.
  AutomaticProgressScopeSpool(const AutomaticProgressScopeSpool&) = delete;
  AutomaticProgressScopeSpool& operator=(const AutomaticProgressScopeSpool&) = delete;

 private:
  // Held by reference, so the function must outlive the scope.
  const std::function<void(bool)>& flag_;
};

bool versionAtLeastSpool(const platform::machine::OsFacts& facts, std::uint32_t major,
                         std::uint32_t minor) {
  // The minor number counts only when the majors are equal: 10.0 passes a test for 6.2, while 6.0
  // fails one for 6.1.
  return facts.majorVersion > major || (facts.majorVersion == major && facts.minorVersion >= minor);
}

}  // namespace

std::int64_t nativeQueueWeight(std::string_view kind) {
  for (const KindWeightSpool& row : kNativeSpoolQueueWeights)
    if (row.kind == kind) return row.weight;
  return 0;
}

// ---- TNativeThread ----------------------------------------------------------------

TNativeThread::TNativeThread(const NativeSpoolerParts& parts, std::string job,
                             std::int32_t statementIndex, std::string dataLine)
    : EngineJob(parts.protocol, JobKindId::Native),
      p_(parts),
      job_(std::move(job)),
      statementIndex_(statementIndex),
      dataLine_(std::move(dataLine)) {
  outputs.resultCode = 0;  // a job given up by its kill timer has failed
}

void TNativeThread::traceLine(const std::string& line) const {
  if (p_.trace) p_.trace(line);
}

bool TNativeThread::runAction(const std::string& kind, std::int32_t index,
                              const std::string& dataLine) {
  // Cleared before each action, since a flag left set by an earlier one would turn all progress
  // weights of this one into 0.
  nested_ = false;
  return p_.executor.ExecuteNativeAction(*this, kind, index, dataLine, false);
}

// Runs one of three ways: replaying the log, walking the queue, or executing a single action. The
// result is 1 for done, 0 for stopped and -1 for an unexpected error; success means exactly 1.
void TNativeThread::work() {
  NativeEngineState& state = p_.state;
  std::int32_t result = 0;
  std::string errorText;
  const bool rollback = job_ == kNativeSpoolRollback;
  // The delayed walk changes the platform and the progress total. Both are put back here after the
  // walk or an exception, and by runJob when the job was given up.
  std::string savedPlatform = p_.wow64.platform();
  const std::int64_t savedTotal = state.progressTotal;
  bool walkStarted = false;
  try {
    if (job_ == kNativeSpoolUninstall || rollback) {
      traceLine("      <NATIVE " + job_ + ">");
      // Set to failure before the replay begins, so a replay that never returns is not mistaken
      // for a finished one.
      state.replayResult = -1;
      state.replayError.clear();
      result = p_.replay.ReplayNativeLog(*this, job_ == kNativeSpoolUninstall);
      state.replayResult = result;
      traceLine("      </NATIVE " + job_ + ">");
    } else if (job_ == kNativeSpoolDelayedInstall) {
      delayedJob_ = true;
      traceLine("      <NATIVE DELAYEDINSTALL>");
      walkStarted = true;
      state.progressTotal = state.queuedWeight;
      bool stopped = false;
      // An entry takes four strings: kind, statement index, data line and platform. The bound
      // skips an incomplete tail: 8 strings give entries at 0 and 4, but with 7 the one at 4 is
      // left out.
      for (std::size_t at = 0; at + 3 < state.queue.size(); at += 4) {
        std::int32_t index = parseInteger(state.queue[at + 1]).value_or(0);
        // The action runs under the platform that was set when it was queued, not the one set now.
        p_.wow64.setPlatform(state.queue[at + 3]);
        if (!runAction(state.queue[at], index, state.queue[at + 2])) {
          stopped = true;
          break;
        }
      }
      walkStarted = false;
      if (!stopped) traceLine("      </NATIVE DELAYEDINSTALL>");
      result = stopped ? 0 : 1;
      state.progressTotal = savedTotal;
      p_.wow64.setPlatform(savedPlatform);
    } else {
      traceLine("      <NATIVE INSTALL>");
      result = runAction(job_, statementIndex_, dataLine_) ? 1 : 0;
      traceLine("      </NATIVE INSTALL>");
    }
  } catch (const platform::loop::JobStopped&) {
    throw;  // given up by its kill timer: nothing more reaches the run
  } catch (const std::exception& error) {
    result = -1;
    // The user gets the general message, while the exception's own text goes to the trace and, for
    // a replay, to replayError.
    errorText = p_.messages.text(kNativeSpoolGeneralFailureMessage);
    traceLine("      <NATIVE ERROR>" + std::string(error.what()) + "</NATIVE ERROR>");
    if (job_ == kNativeSpoolUninstall || rollback) {
      state.replayResult = -1;
      state.replayError = error.what();
    }
    if (walkStarted) {
      traceLine("      </NATIVE DELAYEDINSTALL>");
      state.progressTotal = savedTotal;
      p_.wow64.setPlatform(savedPlatform);
    }
  }
  // The replay's real outcome stays readable in replayResult.
  if (rollback) result = 1;  // a rollback always reports success
  outputs.resultCode = result;
  outputs.success = result == 1;
  outputs.errorText = errorText;
}

// Adds the weight to the stored progress and reports it. False asks the caller to stop because
// termination was requested; a job that has been given up leaves by JobStopped instead.
bool TNativeThread::NativeProgressStep(std::string_view text, std::int64_t weight) {
  // A nested action still reports its text, but its weight would count twice beside that of the
  // action around it.
  if (nested_) weight = 0;
  checkAbandoned();
  JobProtocol& protocol = p_.protocol;
  TVariableManager& store = protocol.variables().store();
  const std::int64_t total = p_.state.progressTotal;
  // The engine's progress and the job's report of it, in one step.
  bool written = publish([&] {
    std::int64_t sum = weight;
    // The variable holds decimal text. If it is empty or not a number, the sum starts from this
    // weight alone.
    std::optional<std::int64_t> done = parseInteger64(store.GetValue(kNativeSpoolProgressVariable));
    if (done) sum += *done;
    store.SetValue(kNativeSpoolProgressVariable, std::to_string(sum));
    // In a rollback the bar runs backwards: with a total of 1000 and a sum of 300 it shows 700.
    reportWorkerProgress(protocol.variables(), protocol.loop().clock().tickCount(), text, 1, total,
                         job_ == kNativeSpoolRollback ? total - sum : sum);
  });
  if (!written) throw platform::loop::JobStopped{};
  return !terminateRequested();
}

int TNativeThread::NativeCopyProgressRoutine(std::int64_t transferred) {
  std::int64_t step = 0;
  if (delayedJob_ || fileJob_) {
    // The copy reports bytes so far, but progress wants the increase: calls with 100 and then 250
    // add 100 and 150. This relies on copiedBefore_ being 0 when a new file starts.
    step = transferred - copiedBefore_;
    copiedBefore_ = transferred;
  }
  // 0 lets the copy go on and 1 cancels it, as the Windows copy callback defines them. Jobs that
  // do not count bytes pass a step of 0 and still notice a stop request here.
  return NativeProgressStep("$IGNORE$", step) ? 0 : 1;
}

bool TNativeThread::errorPrompt(const std::string& text, bool& retry, std::uint32_t code) {
  bool cancel = p_.prompts.NativeErrorPrompt(
      [this](const std::function<void()>& call) { synchronize(call); }, text, retry, code);
  // Keeps the text of an error that was cancelled or ignored. A retry leaves the earlier text
  // alone, as the next attempt may succeed.
  if (code != 0 && (cancel || !retry)) stopText_ = text;
  return cancel;
}

bool TNativeThread::overwritePrompt(const std::string& source, const std::string& target,
                                    bool& overwrite) {
  bool cancel = p_.prompts.NativeOverwritePrompt(
      [this](const std::function<void()>& call) { synchronize(call); }, source, target, overwrite);
  if (cancel) stopText_.clear();  // a cancel, not an error, stopped the job
  return cancel;
}

void TNativeThread::SaveNativeProgress() {
  // There is a single backup, so a second save replaces the first. The text is copied as it is,
  // without being parsed.
  TVariableManager& store = p_.protocol.variables().store();
  publish([&] {
    store.SetValue(kNativeSpoolProgressBackupVariable,
                   store.GetValue(kNativeSpoolProgressVariable));
  });
}

void TNativeThread::RestoreNativeProgress() {
  TVariableManager& store = p_.protocol.variables().store();
  publish([&] {
    store.SetValue(kNativeSpoolProgressVariable,
                   store.GetValue(kNativeSpoolProgressBackupVariable));
  });
}

// ---- NativeSpooler ----------------------------------------------------------------

bool NativeSpooler::Spool(const std::string& job, const std::string& dataLine, bool delayed,
                          std::int32_t statementIndex) {
  // Pin jobs run on the caller's thread, skip the queue even when delayed is set, and report
  // success whatever the outcome.
  if (job == "PIN" || job == "UNPIN") {
    RunNativePinJob(job == "PIN");
    return true;
  }
  // Cleared so that a text left by an earlier job is not taken for this one's.
  p_.state.errorText.clear();
  // Queueing itself reports success; a failure of the action shows when the queue is walked.
  if (delayed) {
    queue(job, dataLine, statementIndex);
    return true;
  }
  return runJob(job, dataLine, statementIndex);
}

void NativeSpooler::queue(const std::string& job, const std::string& dataLine, std::int32_t index) {
  NativeEngineState& state = p_.state;
  // The order of these four strings is what the walk in TNativeThread::work reads back, so both
  // places must change together.
  state.queue.insert(state.queue.end(),
                     {job, std::to_string(index), dataLine, p_.wow64.platform()});
  if (job != kNativeSpoolCopyMove) {
    state.queuedWeight += nativeQueueWeight(job) + p_.executor.queuedFileWeight(job, dataLine);
    return;
  }
  // With four strings just appended, size() - 2 is the data line of this entry.
  std::vector<std::string> fields = fromCommaText(state.queue[state.queue.size() - 2]);
  // Makes a short data line safe to index; missing fields read as empty.
  fields.resize(6);
  p_.wow64.DisableFsRedirection(false);
  // Restores redirection even if listing the files throws.
  struct RedirectionBack {
    Wow64& wow64;
    ~RedirectionBack() { wow64.RevertFsRedirection(false); }
  } back{p_.wow64};
  // Copy jobs weigh their bytes: files of 300 and 200 bytes add 500. This matches the byte steps
  // of NativeCopyProgressRoutine, and a file whose details cannot be read adds nothing.
  for (const std::string& file : ListFilesOrFolders(p_.lister, AddBackslash(fields[0]) + fields[1],
                                                    TextToBool(fields[4]), false)) {
    std::optional<platform::winpath::FileInfo> info = p_.files.fileInfo(file);
    if (info) state.queuedWeight += static_cast<std::int64_t>(info->size);
  }
}

bool NativeSpooler::runJob(const std::string& job, const std::string& dataLine,
                           std::int32_t index) {
  ScriptVariables& vars = p_.protocol.variables();
  NativeEngineState& state = p_.state;
  const bool rollback = job == kNativeSpoolRollback;
  bool restoreCancel = false;
  // A rollback usually follows a cancel. The flag is lowered while it runs, so the cancel is not
  // taken as one of the rollback itself, and raised again at the end.
  if (rollback && TextToBool(vars.GetVariable(kVarIsCancelled))) {
    vars.SetVariable(kVarIsCancelled, kFalseText, "Native Spooler");
    restoreCancel = true;
  }
  bool answer = true;
  {
    AutomaticProgressScopeSpool progress(p_.automaticProgress);
    // Outside a job the bar runs to the script's initial total.
    state.progressTotal = p_.globals.script.progressTotal;
    const std::string savedPlatform = p_.wow64.platform();
    const std::int64_t savedTotal = state.progressTotal;
    // Shared ownership, because run receives the job as well and its state is read here after run
    // has returned.
    auto thread = std::make_shared<TNativeThread>(p_, job, index, dataLine);
    JobOutputs out = p_.protocol.run(thread);
    if (thread->abandoned()) {
      // Given up silent: what it changed for its time is put back here.
      p_.wow64.setPlatform(savedPlatform);
      state.progressTotal = savedTotal;
    }
    state.jobResult = static_cast<std::int32_t>(out.resultCode);
    state.errorText = out.errorText;
    state.stopText = thread->abandoned() ? std::string() : thread->stopText();
    // A cancel outranks the job's result. The message is left out if an abort was already noted,
    // in a rollback and in silent mode.
    if (TextToBool(vars.GetVariable(kVarIsCancelled))) {
      if (!TextToBool(vars.GetVariable("ABORTEDONERROR")) && !rollback && !vars.silentMode()) {
        p_.taskbar.UpdateTaskbarProgressState(true, true);
        platform::forms::MessageBoxRequest box;
        box.text = p_.messages.text(kNativeSpoolCancelledMessage);
        box.caption = p_.wizardCaption ? p_.wizardCaption() : std::string();
        box.icon = platform::forms::MsgIcon::Critical;
        p_.prompter.messageBox(box);
        p_.taskbar.UpdateTaskbarProgressState(false, false);
      }
      // With ABORTONERROR set the script gets false. Otherwise the answer stays true and the
      // cancel is noted in ABORTEDONERROR, which also keeps the message from appearing again while
      // it is set.
      if (TextToBool(vars.GetVariable("ABORTONERROR"))) {
        answer = false;
      } else {
        vars.SetVariable("ABORTEDONERROR", kTrueText, "Cancel at Native Engine Time");
      }
    } else if (!rollback && job != kNativeSpoolUninstall && state.jobResult != 1) {
      // A failure nobody cancelled (a required file, an unexpected error)
      // must reach the script and its rollback.
      answer = false;
    }
  }
  if (restoreCancel) vars.SetVariable(kVarIsCancelled, kTrueText, "Native Spooler");
  return answer;
}

void NativeSpooler::RunNativePinJob(bool pin) {
  ScriptEngineGlobals& g = p_.globals;
  ShortcutPinning& pinning = p_.pinning;
  const platform::machine::OsFacts& facts = p_.wow64.facts();
  const bool seven = versionAtLeastSpool(facts, 6, 1);
  if (versionAtLeastSpool(facts, 6, 2)) {
    // Walks a copy of the list, so a change to the queue during the calls cannot invalidate the
    // loop.
    for (const std::string& link : std::vector<std::string>(g.pinQueue.lines()))
      pinning.SetShortcutNoPinOnInstall(link);
  }
  if (seven) {
    for (const std::string& link : g.preventPinningShortcuts.lines())
      pinning.SetShortcutPreventPinning(link);
  }
  for (const std::string& link : g.runAsAdministratorShortcuts.lines())
    pinning.SetShortcutRunAsAdmin(link);
  // Applies to version 6.1 alone, unlike the steps that test for a minimum version.
  if (facts.majorVersion == 6 && facts.minorVersion == 1) {
    for (const std::string& link : g.excludeFromNewInstallShortcuts.lines())
      pinning.SetShortcutExcludeFromNewInstall(link);
  }
  if (seven) {
    // The list is flat, link and identity in turn; an unpaired last line is passed over.
    const std::vector<std::string>& pairs = g.shortcutIdentities.lines();
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
      pinning.SetShortcutAppUserModelId(pairs[i], pairs[i + 1]);
  }
  std::vector<std::string> requests;
  // Pinning takes the shortcuts created in this run, and none if no source is set; unpinning takes
  // the recorded installed ones.
  if (pin) {
    if (p_.createdShortcuts) requests = p_.createdShortcuts().lines();
  } else {
    requests = g.installedShortcuts.lines();
  }
  ScriptVariables& vars = p_.protocol.variables();
  platform::loop::EventLoop& loop = p_.protocol.loop();
  // The callback gets the position first, whereas reportWorkerProgress expects it last. Events are
  // handled here because the pinning runs on the calling thread and would otherwise block the
  // window.
  PinProgressCallback progress = [&](const std::string& text, std::int64_t position,
                                     std::int64_t minimum, std::int64_t maximum) {
    reportWorkerProgress(vars, loop.clock().tickCount(), text, minimum, maximum, position);
    loop.doEvents();
  };
  for (const std::string& request : requests) {
    // A request reads link|flags|target: "a.lnk|7X|b.exe" gives the link "a.lnk", the flags "7X"
    // and the target "b.exe". Without a second bar the flags run to the end and the target is
    // empty. Requests with no bar or no flags are skipped.
    std::size_t first = request.find('|');
    if (first == std::string::npos) continue;
    std::size_t second = request.find('|', first + 1);
    std::string link = request.substr(0, first);
    std::string flags = request.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    std::string target = second == std::string::npos ? std::string() : request.substr(second + 1);
    if (flags.empty()) continue;
    std::string result;
    pinning.PinShortcut(link, target, flags.find('7') != std::string::npos,
                        flags.find('X') != std::string::npos, flags.find('8') != std::string::npos,
                        pin, progress, result);
  }
}

void TNativeThread::pauseFor(int ms) {
  checkAbandoned();
  platform::loop::Clock& clock = protocol().loop().clock();
  // A virtual clock jumps ahead at once, so tests do not wait.
  if (clock.isVirtual()) {
    clock.advance(ms);
  } else {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Sleeps in slices of 20 ms so that a stop request or a given-up job ends the wait early.
    while (!terminateRequested() && !abandoned() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Checked again because the job may have been given up during the wait. A mere stop request does
  // not throw here; the caller goes on and meets it at its next progress step.
  checkAbandoned();
}

}  // namespace setup
