#pragma once
// The tray and balloon calls of the dialog services, carried out on the
// hidden main form's tray icons; progress goes on to the services given
// (`inner`). A balloon is also written as a line where no window shows it
// (the terminal): "[title] text (kind, N s)".
// Main thread only, except ReportWorkerProgress (as `inner`'s).

#include <functional>
#include <string>
#include <string_view>

#include "platform/machine/os_facts.h"
#include "setup/interpreter/dialog_services.h"

namespace setup {
class TaskbarButton;
}

namespace setup::wizard {

class DialogRuntime;
class TImageListPool;
class TSxBalloonForm;

class TrayDialogServices : public DialogServices {
 public:
  using LineSink = std::function<void(std::string_view line)>;
  /// Everything must outlive the services.
  TrayDialogServices(DialogServices& inner, TImageListPool& pool, DialogRuntime& runtime,
                     TaskbarButton& taskbar, platform::machine::OsFacts facts,
                     LineSink terminal = {});

  void ReportWorkerProgress(std::string_view text, std::int64_t minimum, std::int64_t maximum,
                            std::int64_t position) override {
    inner_.ReportWorkerProgress(text, minimum, maximum, position);
  }
  bool PumpDialogProgress(std::string_view text, bool record, std::int64_t position,
                          std::int64_t maximum, std::int64_t minimum) override {
    return inner_.PumpDialogProgress(text, record, position, maximum, minimum);
  }
  void HideTrayIcon() override;
  bool ShowTrayIcon(std::string_view hint) override;
  void ShowTrayBalloon(std::string_view title, std::string_view text, int iconKind, int seconds,
                       std::string_view hint) override;
  void HidePageInTray(std::uint32_t pageWindow) override;
  void RestorePageFromTray(std::uint32_t pageWindow) override;
  void HideTrayOverlay() override;

 private:
  DialogServices& inner_;
  TImageListPool& pool_;
  DialogRuntime& runtime_;
  TaskbarButton& taskbar_;
  platform::machine::OsFacts facts_;
  LineSink terminal_;
};

/// The terminal's line of a balloon.
std::string balloonLine(std::string_view title, std::string_view text, int iconKind, int seconds);
/// The same for a custom balloon: its trimmed title and wrapped lines.
std::string customBalloonLine(const TSxBalloonForm& balloon, int seconds);

}  // namespace setup::wizard
