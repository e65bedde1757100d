#pragma once
// What the deferred statements ask of the native engine (NATIVE_ENGINE
// "TRUE"): carry out or queue a statement's action, and undo what the run
// did. Main thread only.

#include <cstddef>
#include <string>
#include <vector>

namespace setup {

/// A statement handed to the native engine.
struct NativeStatementRequest {
  /// The statement's name ("Write Registry", "Install Files" ...) and its
  /// 0-based index in the script; the engine reads the parameters it needs
  /// from the script by that index.
  std::string kind;
  std::size_t statementIndex = 0;
  /// The native value list: what the statement prepared for the head of
  /// the action's data line (the command header, translated names ...).
  std::vector<std::string> preparedValues;
  /// `SerializeNativeParams`: the action's data line, built when the
  /// statement ran (the prepared values first where the kind uses them).
  /// It may hold a secret (a service's password): never traced or written.
  std::string dataLine;
  /// Set by a failed action: why it failed, for the line that tells the
  /// user why the run ended (never a value of the statement's).
  std::string failure;
};

class NativeEngineServices {
 public:
  virtual ~NativeEngineServices() = default;

  /// `InstallNativeStatement`: runs the statement's action at once, or
  /// queues it until "Apply Changes" (DELAYUNTIL_APPLYCHANGES), with its
  /// undo entry. False: the action failed (the engine has run its rollback
  /// where NATIVE_ROLLBACK allows it) and the run must end.
  virtual bool InstallNativeStatement(NativeStatementRequest& request) = 0;
  /// `RunNativeRollback`: undoes what the native engine did in this run,
  /// when it is on and rollback is enabled.
  virtual void RunNativeRollback() = 0;
  /// The last rollback could not take back every change (the next run of
  /// the product finishes it): the run must end with kExitRollbackFailed.
  /// The engine has said so on the error output.
  virtual bool NativeRollbackFailed() const { return false; }
};

}  // namespace setup
