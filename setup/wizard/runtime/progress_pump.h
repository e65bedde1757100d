#pragma once
// `PumpDialogProgress`: the main thread's half of job progress. Workers only
// write the job variables (worker_progress.h); the pump copies them, or the
// script's own PROGRESS values, into the page being shown: its taskbar
// button, its Tag-1 and Tag-100 progress bars and gauges, its progress texts
// and refreshed captions, the click handlers of its labels and buttons, and
// then the page's rules. It answers whether the user cancelled.
//
// It serves the interpreter ("Set Variable" of PROGRESS or PROGRESSTEXT,
// through PumpingDialogServices) and the page timer while automatic
// progress runs (DialogRuntime::setProgressPump).
//
// Main thread only; it holds no lock of the variable store while it touches
// a control.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/system/taskbar.h"
#include "setup/interpreter/dialog_services.h"
#include "setup/variables/script_variables.h"
#include "setup/wizard/pages/dialog_runtime.h"

namespace setup::wizard {

/// What the pump does to one control that matches a row of the class
/// table (a row matches its class and every class derived from it).
enum class PumpAction {
  ClickAndCaption,  // OnClick := the row's handler, then the caption refresh
  CaptionOrText,    // Tag 1: caption := the progress text; else caption refresh
  Caption,          // caption refresh
  ProgressBar,      // Tag 1: the job's range and position; Tag 100: the Hint's percentage
  Gauge,            // as the bar, without the division by 1024 or the marquee
};

struct PumpRow {
  const char* className;
  PumpAction action;
  const char* clickHandler;  // for ClickAndCaption
};

/// The class table of the pump, in the order its rows are tried.
const std::vector<PumpRow>& pumpClassTable();

/// The bar's values for a job range: above 2147483647 the three values
/// divided by 1024 (truncating), else their low 32 bits.
struct BarRange {
  std::int32_t max;
  std::int32_t min;
  std::int32_t position;
};
BarRange barRangeOf(std::int64_t maximum, std::int64_t minimum, std::int64_t position);

class ProgressPump {
 public:
  /// All must outlive the pump.
  ProgressPump(ScriptVariables& variables, DialogRuntime& runtime);

  /// The shell's taskbar list once there is one (null: none, nothing is
  /// shown on the taskbar button). Must outlive its use here.
  void setTaskbarList(TaskbarList* list) { taskbar_ = list; }

  /// `PumpDialogProgress`: see the file comment. `text` "$KOLV$" takes
  /// text, position, maximum and minimum from the job variables.
  bool PumpDialogProgress(std::string_view text, bool record, std::int64_t position,
                          std::int64_t maximum, std::int64_t minimum);

  /// The pre-XP marquee imitation's step counter (0 to 9).
  int marqueeStep() const { return marqueeStep_; }

 private:
  void pumpTaskbar(std::int64_t position, std::int64_t maximum);
  void pumpBar(Control& bar, const std::string& mode, std::int64_t position, std::int64_t maximum,
               std::int64_t minimum);
  void pumpGauge(Control& gauge, std::int64_t position, std::int64_t maximum, std::int64_t minimum);
  void pumpPercentage(Control& control);

  ScriptVariables& variables_;
  DialogRuntime& runtime_;
  TaskbarList* taskbar_ = nullptr;
  int marqueeStep_ = 0;
};

/// The dialog services of the program with the pump in place of the
/// stand-in's: every other call goes to `inner`.
class PumpingDialogServices : public DialogServices {
 public:
  /// Both must outlive these services.
  PumpingDialogServices(DialogServices& inner, ProgressPump& pump) : inner_(inner), pump_(pump) {}
  void ReportWorkerProgress(std::string_view text, std::int64_t minimum, std::int64_t maximum,
                            std::int64_t position) override {
    inner_.ReportWorkerProgress(text, minimum, maximum, position);
  }
  void HideTrayIcon() override { inner_.HideTrayIcon(); }
  bool ShowTrayIcon(std::string_view hint) override { return inner_.ShowTrayIcon(hint); }
  void ShowTrayBalloon(std::string_view title, std::string_view text, int iconKind, int seconds,
                       std::string_view hint) override {
    inner_.ShowTrayBalloon(title, text, iconKind, seconds, hint);
  }
  void HidePageInTray(std::uint32_t pageWindow) override { inner_.HidePageInTray(pageWindow); }
  void RestorePageFromTray(std::uint32_t pageWindow) override {
    inner_.RestorePageFromTray(pageWindow);
  }
  void HideTrayOverlay() override { inner_.HideTrayOverlay(); }
  bool PumpDialogProgress(std::string_view text, bool record, std::int64_t position,
                          std::int64_t maximum, std::int64_t minimum) override {
    return pump_.PumpDialogProgress(text, record, position, maximum, minimum);
  }

 private:
  DialogServices& inner_;
  ProgressPump& pump_;
};

}  // namespace setup::wizard
