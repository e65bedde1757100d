#include "setup/engines/native/native_engine.h"

#include "platform/forms/prompter.h"
#include "setup/engines/native/native_recovery.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/native_settings.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

constexpr int kNativeEngineLocateSourcesMessage = 17;
constexpr int kNativeEngineSourcesNotFoundMessage = 18;
constexpr int kNativeEngineCancelledMessage = 116;  // "Setup cancelled"
constexpr int kNativeEngineGeneralFailureMessage = 19;  // "General setup failure"
/// The field of an "Install Service" data line that holds the password.
constexpr std::size_t kNativeEngineServicePasswordField = 12;
/// The sources kept in the installer cache.
constexpr int kNativeEngineMediaInCache = 2;

/// The kinds that install files from the engine's sources.
bool installsFromSourcesEngine(std::string_view kind) {
  return kind == "Install Files" || kind == "Install Assembly" || kind == "Install Service" ||
         kind == "Install ODBC Driver";
}

/// A prompt's text on one line: every run of line ends one blank.
std::string oneLine(std::string_view text) {
  std::string line;
  bool lineEnd = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      lineEnd = true;
      continue;
    }
    if (lineEnd && !line.empty()) line += ' ';
    lineEnd = false;
    line += c;
  }
  return line;
}

/// "Setup cancelled", with the failure that stopped the action when there
/// was one.
std::string cancelledBecause(const RuntimeMessages& messages, std::string_view stop) {
  std::string text = messages.text(kNativeEngineCancelledMessage);
  return stop.empty() ? text : text + ": " + oneLine(stop);
}

std::string notBuiltLineEngine(std::string_view text) {
  return "      <NotBuilt>" + std::string(text) + "</NotBuilt>";
}

}  // namespace

// ---- The stand-ins ------------------------------------------------------------------

bool NotBuiltNativeActions::ExecuteNativeAction(TNativeThread& thread, const std::string& kind,
                                                std::int32_t statementIndex,
                                                const std::string& dataLine, bool) {
  if (trace_) {
    std::string shown = dataLine;
    if (kind == "Install Service") {
      // The service account's password never reaches the trace.
      std::vector<std::string> fields = fromCommaText(dataLine);
      if (fields.size() > kNativeEngineServicePasswordField)
        fields[kNativeEngineServicePasswordField] = "*****";
      shown = toCommaText(fields);
    }
    trace_(notBuiltLineEngine("ExecuteNativeAction: " + kind + " (statement " +
                              std::to_string(statementIndex) + "): " + shown + ": not built"));
  }
  for (int attempt = 1;; ++attempt) {
    bool retry = false;
    if (thread.errorPrompt("The native action " + kind + " is not built", retry,
                           kNotBuiltErrorCode))
      return false;           // cancelled
    if (!retry) return true;  // ignored: the run goes on without it
    thread.checkAbandoned();
    if (thread.terminateRequested() || attempt >= kNotBuiltAttempts) return false;
  }
}

// ---- NativeEngine -------------------------------------------------------------------

void NativeEngine::rollbackWhenEnabled() {
  if (!IsNativeRollbackEnabled(p_.variables)) return;
  p_.spooler.Spool("ROLLBACK", "", false, 0);
  noteRollbackFailure();
}

void NativeEngine::noteRollbackFailure() {
  const NativeEngineState& state = p_.spooler.state();
  if (state.replayResult != -1) return;
  rollbackFailed_ = true;
  if (p_.report)
    p_.report("the rollback of the failed changes could not be carried out: " + state.replayError +
              "; the next run of the setup takes them back");
}

void NativeEngine::finishKilledRuns() {
  if (p_.recovery) p_.recovery->finishKilledRuns();
}

bool NativeEngine::InstallNativeStatement(NativeStatementRequest& request) {
  finishKilledRuns();
  const bool delayed = IsDelayUntilApplyChanges(p_.variables);
  if (!delayed && installsFromSourcesEngine(request.kind) && !AcquireNativeSource()) {
    request.failure = p_.messages.text(kNativeEngineSourcesNotFoundMessage);
    return false;
  }
  const auto index = static_cast<std::int32_t>(request.statementIndex + 1);
  if (p_.spooler.Spool(request.kind, request.dataLine, delayed, index)) return true;
  std::string error = p_.spooler.state().errorText;
  std::string stop = p_.spooler.state().stopText;
  rollbackWhenEnabled();
  if (!error.empty()) {
    request.failure = error;
  } else if (TextToBool(p_.variables.GetVariable(kVarIsCancelled))) {
    request.failure = cancelledBecause(p_.messages, stop);
  } else {
    request.failure =
        !stop.empty() ? oneLine(stop) : "the native action " + request.kind + " failed";
  }
  return false;
}

void NativeEngine::RunNativeRollback() {
  if (IsNativeEngine(p_.variables)) rollbackWhenEnabled();
}

bool NativeEngine::RunDelayedNativeInstall(int& result) {
  finishKilledRuns();
  NativeEngineState& state = p_.spooler.state();
  bool answer = p_.spooler.Spool("DELAYEDINSTALL", "", false, 0);
  result = state.jobResult;
  if (answer && result == kRunDone) {
    // Done once: a second "Apply Changes" must not repeat the actions.
    state.queue.clear();
    state.queuedWeight = 0;
    return true;
  }
  std::string error = state.errorText;
  std::string stop = state.stopText;
  bool cancelled = TextToBool(p_.variables.GetVariable(kVarIsCancelled));
  // A queue stopped half-way is taken back even when the run goes on
  // (ABORTEDONERROR): its changes would stay with no uninstall entry.
  rollbackWhenEnabled();
  if (answer) {
    state.errorText = error;
    return true;  // cancelled, the run goes on: the job's result
  }
  if (cancelled) {
    // The run ends: its line says what stopped it.
    state.errorText = error.empty() && !stop.empty() ? cancelledBecause(p_.messages, stop) : error;
    return false;
  }
  // Failed without a cancel: reported as an error, with the failure that
  // stopped the action as its text.
  state.errorText = !error.empty()  ? error
                    : !stop.empty() ? stop
                                    : p_.messages.text(kNativeEngineGeneralFailureMessage);
  result = kRunFailed;
  return true;
}

bool NativeEngine::RunNativeJob(std::string_view job, int& result) {
  if (job == "UNINSTALL") finishKilledRuns();
  bool answer = p_.spooler.Spool(std::string(job), "", false, 0);
  result = job == "PIN" || job == "UNPIN" ? kRunDone : p_.spooler.state().jobResult;
  return answer;
}

std::string NativeEngine::NativeLastError() const {
  return p_.spooler.state().errorText;
}

bool NativeEngine::AcquireNativeSource() {
  InstanceIdentity& identity = p_.identity;
  const std::string& marker = identity.productCode;
  if (p_.fileExists(identity.publishedDataFolder + marker)) return true;
  if (!TextToBool(p_.variables.GetVariable("MAINTENANCE")) ||
      p_.globals.script.mediaCacheMode == kNativeEngineMediaInCache)
    return true;
  while (!p_.variables.silentMode()) {
    p_.taskbar.UpdateTaskbarProgressState(true, false);
    std::optional<std::string> folder =
        BrowseForFolderSafe(p_.prompter, p_.messages.text(kNativeEngineLocateSourcesMessage), "");
    p_.taskbar.UpdateTaskbarProgressState(false, false);
    if (!folder || folder->empty()) break;
    std::string base = AddBackslash(*folder);
    for (const std::string& candidate : {base, base + "data\\"}) {
      if (!p_.fileExists(candidate + marker)) continue;
      identity.publishedDataFolder = candidate;
      identity.mediaSourceFolder = candidate;
      return true;
    }
  }
  p_.variables.SetVariable("LASTERROR", p_.messages.text(kNativeEngineSourcesNotFoundMessage),
                           "Native Engine Source Acquisition");
  return false;
}

}  // namespace setup
