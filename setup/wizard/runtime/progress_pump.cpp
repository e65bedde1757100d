/*
 * Carries one progress report onto the shown page and returns the cancel flag. PumpDialogProgress
 * settles that flag first, then gathers text and numbers, finds the page, updates the taskbar
 * button, walks the controls against the class table and runs the page's rules last. Silent runs
 * and runs without a page return early with the flag alone. Failures while setting a bar or gauge
 * end in a full bar, and those of the taskbar are dropped. The step counter of the pre-XP marquee
 * carries over from pump to pump.
 */
#include "setup/wizard/runtime/progress_pump.h"

#include "platform/machine/os_facts.h"
#include "platform/text/casefold.h"
#include "setup/variables/value_text.h"
#include "setup/variables/worker_progress.h"

namespace setup::wizard {

namespace {

constexpr std::string_view kMarqueeMode = "MARQUEE";
constexpr std::string_view kErrorMode = "ERROR";
constexpr std::string_view kPauseMode = "PAUSE";
constexpr const char* kDesignerComponent = "cmpFormDesigner";
constexpr std::int64_t kLargestBarValue = 2147483647;
constexpr int kProgressTextTag = 1;
constexpr int kPercentageTag = 100;
/// PBM_SETMARQUEE's milliseconds per step.
constexpr int kMarqueeStepMs = 100;
constexpr int kMarqueeStepsPerMove = 10;

// Keeps the low 32 bits by passing through unsigned types, so a value out of range wraps instead
// of being clamped: 4294967297 becomes 1.
std::int32_t low32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Text that does not parse as an integer counts as 0.
std::int64_t storedNumber(const TVariableManager& store, std::string_view name) {
  return parseInteger64(store.GetValue(name)).value_or(0);
}

/// Sets the range and position, largest first so that the bar never
/// refuses a step in between; errors pass to the caller.
void setBar(platform::forms::ProgressBar& bar, std::int32_t max, std::int32_t min,
            std::int32_t position) {
  bar.setMax(max);
  bar.setMin(min);
  bar.setValue(position);
}

// The common failure display: a bar whose values were refused or unreadable is shown as complete.
void showFull(platform::forms::ProgressBar& bar) {
  if (bar.value() != bar.max()) bar.setValue(bar.max());
}

}  // namespace

const std::vector<PumpRow>& pumpClassTable() {
  static const std::vector<PumpRow> rows = {
      {"TLabel", PumpAction::ClickAndCaption, "Label1Click"},
      {"TGlowLabel", PumpAction::CaptionOrText, nullptr},
      {"TPanel", PumpAction::Caption, nullptr},
      {"TButton", PumpAction::ClickAndCaption, "Button1Click"},
      {"TAeroButton", PumpAction::ClickAndCaption, "AeroButton1Click"},
      {"TAeroPngButton", PumpAction::ClickAndCaption, "AeroPngButton1Click"},
      {"TAeroBackButton", PumpAction::ClickAndCaption, "AeroBackButton1Click"},
      {"TRzBmpButton", PumpAction::ClickAndCaption, "Button1Click"},
      {"TTabSheet", PumpAction::Caption, nullptr},
      {"TStaticText", PumpAction::CaptionOrText, nullptr},
      {"TProgressBar", PumpAction::ProgressBar, nullptr},
      {"TGauge", PumpAction::Gauge, nullptr},
  };
  return rows;
}

// The maximum alone decides, and all three values are then scaled together so that their
// proportion stays. For maximum 2147483648, minimum 1024 and position 2047 the result is 2097152,
// 1 and 1. A maximum of exactly 2147483647 is still passed on undivided.
BarRange barRangeOf(std::int64_t maximum, std::int64_t minimum, std::int64_t position) {
  if (maximum > kLargestBarValue) {
    return {low32(maximum / 1024), low32(minimum / 1024), low32(position / 1024)};
  }
  return {low32(maximum), low32(minimum), low32(position)};
}

ProgressPump::ProgressPump(ScriptVariables& variables, DialogRuntime& runtime)
    : variables_(variables), runtime_(runtime) {}

bool ProgressPump::PumpDialogProgress(std::string_view text, bool record, std::int64_t position,
                                      std::int64_t maximum, std::int64_t minimum) {
  TVariableManager& store = variables_.store();
  bool cancelled = TextToBool(store.GetValue(kVarIsCancelled));
  // Stands before the early returns, so the cancel state is recorded even when nothing is drawn.
  if (record) store.SetValue(kVarJobCancelled, BoolToText(cancelled));
  if (variables_.silentMode()) return cancelled;

  std::string shown(text);
  // This text is a marker, not something to show: the numbers passed with it are ignored and
  // replaced by the stored ones.
  if (text == kProgressFromVariables) {
    // One variable at a time: a worker may report in between.
    shown = store.GetValue(kVarJobProgressText);
    position = storedNumber(store, kVarJobProgress);
    maximum = storedNumber(store, kVarJobMax);
    minimum = storedNumber(store, kVarJobMin);
  }

  std::string key = runtime_.GetCurrentDialogKey();
  TPoolTemplate* page = key.empty() ? nullptr : runtime_.FindWizardDialog(key);
  // Without a page the taskbar is left alone as well, since it is pumped only after this point.
  if (!page) return cancelled;

  pumpTaskbar(position, maximum);
  std::string mode = variables_.GetVariableRef("$PROGRESSMODE$");
  for (Control* control : page->controls()) {
    if (control->name() == kDesignerComponent) continue;
    // Each row is tried, and the breaks below leave only the switch. A control that matches a base
    // class and a derived one gets both actions in table order, and the handler bound last is the
    // one that stays. Reordering the table can therefore change which click handler a button ends
    // up with.
    for (const PumpRow& row : pumpClassTable()) {
      if (!isPageClass(*control, row.className)) continue;
      switch (row.action) {
        case PumpAction::ClickAndCaption:
          page->bindClick(*control, row.clickHandler);
          runtime_.texts().RefreshControlCaption(*control, page->hint());
          break;
        case PumpAction::CaptionOrText:
          if (tagOf(*control) == kProgressTextTag)
            control->setCaption(shown);
          else
            runtime_.texts().RefreshControlCaption(*control, page->hint());
          break;
        case PumpAction::Caption:
          runtime_.texts().RefreshControlCaption(*control, page->hint());
          break;
        case PumpAction::ProgressBar:
          pumpBar(*control, mode, position, maximum, minimum);
          break;
        case PumpAction::Gauge:
          pumpGauge(*control, position, maximum, minimum);
          break;
      }
    }
  }
  // Runs after the loop so that the rules see the captions and values of this pump.
  ApplyDialogRules(*page);
  return cancelled;
}

void ProgressPump::pumpTaskbar(std::int64_t position, std::int64_t maximum) {
  platform::machine::OsFacts facts = platform::machine::osFacts();
  // Windows 7 reports version 6.1, so Vista's 6.0 is turned away; taskbar button progress came
  // with 6.1.
  bool windows7 = facts.platformNt &&
                  (facts.majorVersion > 6 || (facts.majorVersion == 6 && facts.minorVersion >= 1));
  if (!windows7 || !taskbar_) return;
  PageWindow window = runtime_.currentPageWindow();
  TVariableManager& store = variables_.store();
  std::string mode = store.GetValue(kProgressModeVariable);
  // A failing taskbar never stops the page's own progress.
  try {
    if (mode != kMarqueeMode) {
      // Normal comes first to end an earlier marquee, error or pause state; the last two are set
      // again below when the mode still asks for them.
      taskbar_->SetProgressState(window, TaskbarProgressState::Normal);
      if (platform::text::equalsNoCaseAscii(store.GetValue("CUSTOM_TASKBAR_PROGRESS_ENABLED"),
                                            "TRUE")) {
        std::optional<std::int32_t> completed =
            parseInteger(store.GetValue("CUSTOM_TASKBAR_PROGRESS_PERCENT"));
        std::optional<std::int32_t> total =
            parseInteger(store.GetValue("CUSTOM_TASKBAR_PROGRESS_MAX"));
        // Both texts must be integers. If one is not, no value is sent, and the job's own numbers
        // are not used in its place.
        if (completed && total) {
          // With a catch of its own, a refused custom value still lets the error or pause state
          // below be set.
          try {
            taskbar_->SetProgressValue(window, static_cast<std::uint64_t>(*completed),
                                       static_cast<std::uint64_t>(*total));
          } catch (const std::exception&) {
          }
        }
      } else {
        taskbar_->SetProgressValue(window, static_cast<std::uint64_t>(position),
                                   static_cast<std::uint64_t>(maximum));
      }
    } else {
      taskbar_->SetProgressState(window, TaskbarProgressState::Indeterminate);
    }
    if (mode == kErrorMode) taskbar_->SetProgressState(window, TaskbarProgressState::Error);
    if (mode == kPauseMode) taskbar_->SetProgressState(window, TaskbarProgressState::Paused);
  } catch (const std::exception&) {
  }
}

void ProgressPump::pumpBar(Control& control, const std::string& mode, std::int64_t position,
                           std::int64_t maximum, std::int64_t minimum) {
  // A reference cast throws std::bad_cast on the wrong type, and it stands outside the try, so the
  // rows for this action must match only PageProgressBar controls.
  auto& bar = dynamic_cast<PageProgressBar&>(control);
  int tag = tagOf(bar);
  if (tag == kPercentageTag) {
    pumpPercentage(bar);
    return;
  }
  // Bars with other tags belong to the page's design and are not touched.
  if (tag != kProgressTextTag) return;
  try {
    if (mode != kMarqueeMode) {
      // Leaves the marquee before the range is set, and only if it was on.
      if (IsWindowsXPOrLater() && bar.marquee()) {
        bar.setMarquee(false);
        bar.marqueeStepMs = 0;
      }
      BarRange range = barRangeOf(maximum, minimum, position);
      // The old values are kept to trace changes only; a pump that repeats the same numbers writes
      // no line.
      int before = bar.value();
      int beforeMax = bar.max();
      setBar(bar, range.max, range.min, range.position);
      if (bar.value() != before || bar.max() != beforeMax) {
        runtime_.trace("      <PageProgress>" + bar.name() + " " + std::to_string(bar.value()) + " of " +
                       std::to_string(bar.max()) + "</PageProgress>");
      }
    } else if (IsWindowsXPOrLater()) {
      // Starts the animation once. The job's range and position are not applied in this mode, so
      // the bar keeps the values it had.
      if (!bar.marquee()) {
        bar.setMarquee(true);
        bar.marqueeStepMs = kMarqueeStepMs;
      }
    } else {
      // Before XP the motion is imitated: the counter runs from 0 to 9 and the bar moves only when
      // it returns to 0, one unit for ten pumps. With a range of 0 to 100, a bar at 99 goes to 100
      // and ten pumps later back to 0.
      marqueeStep_ = (marqueeStep_ + 1) % kMarqueeStepsPerMove;
      if (marqueeStep_ == 0) {
        // Widened to 64 bits because adding 1 to a bar value of 2147483647 would overflow an int.
        if (static_cast<std::int64_t>(bar.value()) + 1 > bar.max())
          bar.setValue(bar.min());
        else
          bar.setValue(bar.value() + 1);
      }
    }
  } catch (const std::exception&) {
    showFull(bar);
  }
}

void ProgressPump::pumpGauge(Control& control, std::int64_t position, std::int64_t maximum,
                             std::int64_t minimum) {
  auto& gauge = dynamic_cast<PageProgressBar&>(control);
  int tag = tagOf(gauge);
  if (tag == kPercentageTag) {
    pumpPercentage(gauge);
    return;
  }
  if (tag != kProgressTextTag) return;
  try {
    setBar(gauge, low32(maximum), low32(minimum), low32(position));
  } catch (const std::exception&) {
    showFull(gauge);
  }
}

void ProgressPump::pumpPercentage(Control& control) {
  auto& bar = dynamic_cast<PageProgressBar&>(control);
  try {
    // The range is always 0 to 100 here, whatever the job's own range is, and is set only when it
    // differs.
    if (bar.max() != 100 || bar.min() != 0) {
      bar.setMax(100);
      bar.setMin(0);
    }
    // The bar's hint holds the name of a variable: a hint of PERCENT reads $PERCENT$.
    std::string value = variables_.ExpandVariables("$" + bar.hint() + "$");
    std::optional<std::int32_t> percent = parseInteger(value);
    // Caught a few lines below, so text such as "forty" or "40.5" takes the same way to a full bar
    // as a refused value.
    if (!percent) throw std::invalid_argument("'" + value + "' is not a valid integer value");
    if (bar.value() != *percent) bar.setValue(*percent);
  } catch (const std::exception&) {
    showFull(bar);
  }
}

}  // namespace setup::wizard
