#pragma once
// The next run of a product finishes what a run of it killed half-way left
// (its journal, native_run_journal.h): an install's changes are rolled back,
// an uninstall is carried out to its end. It runs once, before the first
// native job of the run; a journal that a live run still holds is left
// alone. Main thread only.

#include <functional>
#include <string>
#include <string_view>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class InstallerCache;
class NativeReplay;
class NativeSpooler;
class NativeUndoLog;
class ScriptVariables;

struct NativeRecoveryParts {
  NativeUndoLog& undo;
  NativeReplay& replay;
  NativeSpooler& spooler;
  platform::winpath::FileSystem& files;
  InstallerCache& cache;
  ScriptVariables& variables;
  /// The trace log's append (may be empty).
  std::function<void(std::string_view)> trace;
};

class NativeRecovery {
 public:
  explicit NativeRecovery(NativeRecoveryParts parts) : p_(std::move(parts)) {}

  /// Looks for the journals of this product in the installer cache (every
  /// revision's folder) and finishes each. Nothing after the first call.
  void finishKilledRuns();

 private:
  void finish(const std::string& journalPath);
  void trace(const std::string& line) const;

  NativeRecoveryParts p_;
  bool done_ = false;
};

}  // namespace setup
