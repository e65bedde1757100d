#pragma once
// The native engine's entry points: how the interpreter hands it statements
// (`InstallNativeStatement`), the queued actions at "Apply Changes"
// (`RunDelayedNativeInstall`), its other jobs, the rollback after a failure
// (`RunNativeRollback`) and the check that the engine's sources are there
// before files are installed in maintenance (`AcquireNativeSource`).
//
// The kinds without a store are failed "not built" by NotBuiltNativeActions
// through the error prompt (so NATIVE_ERROR decides what the failure does).
// Main thread only, except the stand-in (the job's thread).

#include <functional>
#include <string>
#include <string_view>

#include "setup/engines/native/native_spooler.h"
#include "setup/interpreter/native_engine_services.h"
#include "setup/interpreter/package_run_services.h"

namespace setup {

struct InstanceIdentity;
class NativeRecovery;

/// The actions not built yet: each fails "not built" through the error
/// prompt; a retry fails again, at most kNotBuiltAttempts times in all
/// (after that the action stops, as it can never succeed).
class NotBuiltNativeActions : public NativeActionExecutor {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  explicit NotBuiltNativeActions(TraceSink trace) : trace_(std::move(trace)) {}
  bool ExecuteNativeAction(TNativeThread& thread, const std::string& kind,
                           std::int32_t statementIndex, const std::string& dataLine,
                           bool nested) override;

 private:
  TraceSink trace_;
};

inline constexpr int kNotBuiltAttempts = 3;
/// The system error the refusal is reported with (ERROR_CALL_NOT_IMPLEMENTED).
inline constexpr std::uint32_t kNotBuiltErrorCode = 120;

struct NativeEngineParts {
  NativeSpooler& spooler;
  ScriptVariables& variables;
  /// `FileExistsAnsi`
  std::function<bool(std::string_view)> fileExists;
  InstanceIdentity& identity;
  const ScriptEngineGlobals& globals;
  const RuntimeMessages& messages;
  platform::forms::Prompter& prompter;
  TaskbarServices& taskbar;
  /// A file was left for the next restart (`RebootPending`).
  std::function<bool()> rebootPending;
  /// Finishes what killed runs of the product left, before the first job
  /// (may be null).
  NativeRecovery* recovery = nullptr;
  /// One line on the error output (may be empty).
  std::function<void(std::string_view)> report;
};

/// The engine's entry points, over the spooler.
class NativeEngine : public NativeEngineServices {
 public:
  explicit NativeEngine(NativeEngineParts parts) : p_(std::move(parts)) {}

  bool InstallNativeStatement(NativeStatementRequest& request) override;
  void RunNativeRollback() override;
  bool NativeRollbackFailed() const override { return rollbackFailed_; }

  /// `RunDelayedNativeInstall`: the queue as the job "DELAYEDINSTALL", then
  /// "ROLLBACK" when it did not run through and rollback is on (also after
  /// a cancel that lets the run go on). A queue run through empties the
  /// queue and its weight. False after a cancel that ends the run
  /// (ABORTONERROR); a failure without a cancel gives true with the result
  /// kRunFailed, so that "Apply Changes" reports it.
  bool RunDelayedNativeInstall(int& result);
  /// `NativeSpooler` for "PIN", "UNPIN" and "UNINSTALL".
  bool RunNativeJob(std::string_view job, int& result);
  std::string NativeLastError() const;
  bool NativeRebootFlag() const { return p_.rebootPending && p_.rebootPending(); }
  /// `AcquireNativeSource`
  bool AcquireNativeSource();

 private:
  void rollbackWhenEnabled();
  /// Notes (and says on the error output) that the rollback just run could
  /// not take back every change: the run must not look done.
  void noteRollbackFailure();
  void finishKilledRuns();

  NativeEngineParts p_;
  bool rollbackFailed_ = false;
};

}  // namespace setup
