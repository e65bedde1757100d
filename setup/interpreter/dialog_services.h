#pragma once
// What the interpreter asks of the wizard's runtime besides the pages
// (wizard_port.h): worker progress, the page's progress and the tray icon.
// The wizard implements it; tests use a recording fake; until the wizard's
// progress pump and tray exist the program uses VariableDialogServices
// (setup/engines/cache/standin_services.h).

#include <cstdint>
#include <string_view>

namespace setup {

class DialogServices {
 public:
  virtual ~DialogServices() = default;
  /// `ReportWorkerProgress`: progress for the page being shown, through the
  /// job progress variables (worker_progress.h). Any thread.
  virtual void ReportWorkerProgress(std::string_view text, std::int64_t minimum,
                                    std::int64_t maximum, std::int64_t position) = 0;
  /// Hides the tray icon when it is visible; errors are ignored. Main thread.
  virtual void HideTrayIcon() = 0;
  /// Makes the tray icon visible with `hint` and switches the taskbar
  /// overlay on; false (nothing changed) when the icon cannot be shown.
  virtual bool ShowTrayIcon(std::string_view hint) = 0;
  /// The balloon at the tray icon: `iconKind` 0 information, 1 warning,
  /// 2 error; shown for `seconds`, the icon visible with `hint`, the taskbar
  /// paused while it is up.
  virtual void ShowTrayBalloon(std::string_view title, std::string_view text, int iconKind,
                               int seconds, std::string_view hint) = 0;
  /// Hides the page window into the tray (`PageHiddenInTray` on).
  virtual void HidePageInTray(std::uint32_t pageWindow) = 0;
  /// Shows the page window again, on top and restored, as the foreground
  /// window (`PageHiddenInTray` off).
  virtual void RestorePageFromTray(std::uint32_t pageWindow) = 0;
  /// Switches the taskbar overlay icon off.
  virtual void HideTrayOverlay() = 0;
  /// `PumpDialogProgress`: the progress into the page being shown and its
  /// taskbar button ("$KOLV$": the job progress variables' values); with
  /// `record`, the cancel state into `KOLV_thCancelled`. Answers whether
  /// the user cancelled (`KOLV_IsCancelled`). Main thread.
  virtual bool PumpDialogProgress(std::string_view text, bool record, std::int64_t position,
                                  std::int64_t maximum, std::int64_t minimum) = 0;
};

}  // namespace setup
