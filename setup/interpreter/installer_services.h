#pragma once
// What the interpreter and the installer statements ask of the Windows
// Installer engine. Main thread only.

#include <string_view>

namespace setup {

class InstallerServices {
 public:
  virtual ~InstallerServices() = default;

  /// `AddMsiProperty`: queues a property for the Windows Installer run.
  virtual void AddMsiProperty(std::string_view name, std::string_view value) = 0;
};

}  // namespace setup
