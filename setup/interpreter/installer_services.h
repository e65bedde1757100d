#pragma once
// What the interpreter and the installer statements ask of the Windows
// Installer engine. Main thread only.

#include <string>
#include <string_view>
#include <vector>

namespace setup {

class InstallerServices {
 public:
  virtual ~InstallerServices() = default;

  /// `AddMsiProperty`: queues a property for the Windows Installer run.
  virtual void AddMsiProperty(std::string_view name, std::string_view value) = 0;
  /// `SetShortcutTexts` and `SetProgIdTexts`: the package's shortcut names
  /// and descriptions (triples directory key, name, description) and its
  /// file types (old identity, new identity, description). An engine without
  /// packages leaves them.
  virtual void SetShortcutTexts(const std::string& package,
                                const std::vector<std::string>& triples) {}
  virtual void SetProgIdTexts(const std::string& package, const std::vector<std::string>& triples) {
  }
};

}  // namespace setup
