#pragma once
// What the two installation routes need of shortcut files once they exist:
// their shell properties, the run-as-administrator flag, and pinning to the
// taskbar and the start menu. The native engine's pin job and the Windows
// Installer run's shortcut pass call it; the shortcut store implements it.
// The callers apply the Windows version gates of their own lists; the
// implementation applies those of pinning itself.

#include <cstdint>
#include <functional>
#include <string>

namespace setup {

/// Progress of a pin run: (verb caption, position, minimum, maximum).
using PinProgressCallback = std::function<void(const std::string& text, std::int64_t position,
                                               std::int64_t minimum, std::int64_t maximum)>;

class ShortcutPinning {
 public:
  virtual ~ShortcutPinning() = default;

  virtual void SetShortcutAppUserModelId(const std::string& shortcut,
                                         const std::string& identity) = 0;
  virtual void SetShortcutExcludeFromNewInstall(const std::string& shortcut) = 0;
  virtual void SetShortcutPreventPinning(const std::string& shortcut) = 0;
  /// Start pin option 1 ("no pin on install").
  virtual void SetShortcutNoPinOnInstall(const std::string& shortcut) = 0;
  virtual void SetShortcutRunAsAdmin(const std::string& shortcut) = 0;

  /// Pins (`pin`) or unpins `shortcut`, falling back on `fallback` (may be
  /// empty) when the shortcut offers no pin verbs. `result`: "" done or
  /// nothing to do, "FILE" neither file exists, "FAIL", "EXCEPT".
  virtual void PinShortcut(const std::string& shortcut, const std::string& fallback,
                           bool taskbar, bool startMenu, bool startPinOption, bool pin,
                           const PinProgressCallback& progress, std::string& result) = 0;
};

}  // namespace setup
