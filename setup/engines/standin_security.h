#pragma once
// Interim answers of engines not built yet, for the file-content and
// registration statements: the permission override, until the native
// engine's override is built, leaves every file's security as it is (and
// says so in the trace when the script asked for the override).

#include <functional>
#include <memory>
#include <string_view>

#include "setup/interpreter/permission_override.h"

namespace setup {

class ScriptVariables;

class SecurityLeftAsItIs : public PermissionOverride {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  /// `variables` must outlive the stand-in.
  SecurityLeftAsItIs(const ScriptVariables& variables, TraceSink trace)
      : variables_(variables), trace_(std::move(trace)) {}
  /// None; traced when NATIVE_OVERRIDE_PERMISSIONS is "TRUE" (any case).
  std::unique_ptr<SavedSecurity> SavePermissions(std::string_view path, bool prepareCopy) override;
  bool RestorePermissions(const SavedSecurity&, std::string_view) override { return false; }

 private:
  const ScriptVariables& variables_;
  TraceSink trace_;
};

}  // namespace setup
