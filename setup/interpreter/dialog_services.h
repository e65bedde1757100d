#pragma once
// What the interpreter asks of the wizard's runtime besides the pages
// (wizard_port.h): worker progress and the tray icon. The wizard implements
// it; tests use a recording fake; until the wizard's progress pump and tray
// exist the program uses VariableDialogServices
// (setup/engines/standin_services.h).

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
};

}  // namespace setup
