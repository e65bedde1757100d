#pragma once
// What the statements ask of the native engine besides its undo log
// (native_log_services.h): the rollback that a cancelled job with
// ABORTONERROR runs before the script ends. setup/engines implements it; tests
// use a fake. Main thread only.

namespace setup {

class NativeEngineServices {
 public:
  virtual ~NativeEngineServices() = default;

  /// `RunNativeRollback`: when the native engine is on and its rollback
  /// enabled, takes back what the run's native actions changed.
  virtual void RunNativeRollback() = 0;
};

}  // namespace setup
