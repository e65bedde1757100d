/*
 * Drives the pump against a sample page and a taskbar that records its calls. PumpBench preloads
 * the page, show() brings it up, and a test then sets variables, pumps and compares control
 * values, captions, bound handlers and the recorded calls. Most cases pass their numbers directly,
 * while pumpJob() takes them from the job variables. A pump without show() finds no current page,
 * which one test uses on purpose.
 */
#include "setup/wizard/runtime/progress_pump.h"

#include <gtest/gtest.h>

#include "platform/machine/os_facts.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

/// The taskbar list as calls in order.
class RecordingTaskbar : public TaskbarList {
 public:
  std::vector<std::string> calls;
  void SetOverlayIcon(PageWindow, bool icon, std::string_view) override {
    calls.push_back(icon ? "overlay" : "no overlay");
  }
  void SetProgressState(PageWindow, TaskbarProgressState state) override {
    // States are recorded by their enum number; the cases below expect 2 for normal, 1 for the
    // marquee and 8 for a pause.
    calls.push_back("state " + std::to_string(static_cast<int>(state)));
  }
  void SetProgressValue(PageWindow, std::uint64_t completed, std::uint64_t total) override {
    calls.push_back("value " + std::to_string(completed) + "/" + std::to_string(total));
  }
};

struct PumpBench : WizardBench {
  ProgressPump pump{script.variables, runtime};
  RecordingTaskbar taskbar;
  TPoolTemplate* page = nullptr;

  // Only preloads the page. Tests call show() themselves, so that the state before a page is shown
  // can be tested too.
  PumpBench() {
    pump.setTaskbarList(&taskbar);
    putSample("Progress");
    page = &preload("0", "Progress");
  }
  void show() {
    std::string clicked;
    runtime.ShowWizardDialog("0", clicked, false);
  }
  void set(std::string_view name, std::string_view value) {
    script.variables.store().SetValue(name, value);
  }
  PageProgressBar& bar(const char* name) {
    return dynamic_cast<PageProgressBar&>(*page->find(name));
  }
  std::string caption(const char* name) { return page->find(name)->caption(); }
  // The three zeros are placeholders, because "$KOLV$" makes the pump read the stored numbers.
  // Passing true also records the cancel flag.
  bool pumpJob() { return pump.PumpDialogProgress("$KOLV$", true, 0, 0, 0); }
};

TEST(ProgressPump, LargeJobDividesTheBarButGivesTheTaskbarTheFullValues) {
  PumpBench b;
  b.show();
  // The maximum lies above 2147483647, so the bar gets both numbers divided by 1024: 6442450944
  // becomes 6291456 and 3221225472 becomes 3145728. The taskbar takes 64-bit values and gets them
  // undivided.
  b.set("KOLV_thMax", "6442450944");
  b.set("KOLV_thMin", "0");
  b.set("KOLV_thProgress", "3221225472");
  b.set("KOLV_thProgressText", "Copying files");
  EXPECT_FALSE(b.pumpJob());
  EXPECT_EQ(6291456, b.bar("ProgressBar1").max());
  EXPECT_EQ(3145728, b.bar("ProgressBar1").value());
  EXPECT_EQ((std::vector<std::string>{"state 2", "value 3221225472/6442450944"}), b.taskbar.calls);
  EXPECT_EQ("Copying files", b.caption("GlowLabel1"));
  EXPECT_EQ("Copying files", b.caption("StaticText1"));
  EXPECT_EQ("FALSE", b.script.variables.GetVariable("KOLV_thCancelled"));
}

TEST(ProgressPump, BarRangeTable) {
  struct Case {
    std::int64_t max, min, position;
    BarRange want;
  };
  // The second and third rows stand on either side of the limit: 2147483647 passes unchanged, one
  // more is divided. The position 2047 in the third row shows truncation, giving 1 instead of 2.
  const Case cases[] = {
      {100, 0, 40, {100, 0, 40}},
      {2147483647, 0, 2147483647, {2147483647, 0, 2147483647}},
      {2147483648, 1024, 2047, {2097152, 1, 1}},
      {6442450944, 0, 6442450944, {6291456, 0, 6291456}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    BarRange got = barRangeOf(c.max, c.min, c.position);
    EXPECT_EQ(c.want.max, got.max);
    EXPECT_EQ(c.want.min, got.min);
    EXPECT_EQ(c.want.position, got.position);
  }
}

TEST(ProgressPump, ScriptProgressReachesTheBarAndTheGauge) {
  PumpBench b;
  b.show();
  b.pump.PumpDialogProgress("Half way", false, 50, 100, 0);
  EXPECT_EQ(50, b.bar("ProgressBar1").value());
  EXPECT_EQ(50, b.bar("Gauge1").value());
  EXPECT_EQ("Half way", b.caption("StaticText1"));
  // Without recording the cancel state is left alone.
  EXPECT_FALSE(b.script.variables.VariableDefined("KOLV_thCancelled"));
}

TEST(ProgressPump, CustomTaskbarProgressInAnyLetterCase) {
  PumpBench b;
  b.show();
  b.set("CUSTOM_TASKBAR_PROGRESS_ENABLED", "true");
  b.set("CUSTOM_TASKBAR_PROGRESS_PERCENT", "40");
  b.set("CUSTOM_TASKBAR_PROGRESS_MAX", "100");
  // 7 of 1000 is the job's progress and goes to the page's bar only; the button shows the custom
  // 40 of 100.
  b.pump.PumpDialogProgress("x", false, 7, 1000, 0);
  EXPECT_EQ((std::vector<std::string>{"state 2", "value 40/100"}), b.taskbar.calls);
  // A value that is no integer shows nothing on the button, and the page
  // goes on.
  b.taskbar.calls.clear();
  b.set("CUSTOM_TASKBAR_PROGRESS_MAX", "a hundred");
  b.pump.PumpDialogProgress("x", false, 7, 1000, 0);
  // The normal state is still sent, as it is set before the custom numbers are parsed.
  EXPECT_EQ((std::vector<std::string>{"state 2"}), b.taskbar.calls);
  EXPECT_EQ(7, b.bar("ProgressBar1").value());
}

TEST(ProgressPump, PercentageBarShowsItsVariableOrFull) {
  PumpBench b;
  b.show();
  struct Case {
    const char* percent;
    int shown;
  };
  // The last row follows two failures that left the bar full, so it also proves that a readable 0
  // brings the bar back down. "40.5" counts as unreadable, since only integers are accepted.
  const Case cases[] = {{"40", 40}, {"forty", 100}, {"40.5", 100}, {"0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    b.script.variables.SetVariable("PERCENT", c.percent, "test");
    // 1 of 2 would show as half on a job bar; the percentage bar must ignore it.
    b.pump.PumpDialogProgress("x", false, 1, 2, 0);
    EXPECT_EQ(c.shown, b.bar("ProgressBar2").value());
    EXPECT_EQ(100, b.bar("ProgressBar2").max());
  }
}

TEST(ProgressPump, MarqueeAnimatesTheBarAndTheButtonUntilTheModeChanges) {
  PumpBench b;
  b.show();
  // Gives the bar a known 30 of 100, so that the marquee pump can be seen to leave both numbers
  // alone.
  b.pump.PumpDialogProgress("x", false, 30, 100, 0);
  b.taskbar.calls.clear();
  b.set("PROGRESSMODE", "MARQUEE");
  // 80 of 200 must not reach the bar or the button while the marquee runs.
  b.pump.PumpDialogProgress("x", false, 80, 200, 0);
  EXPECT_TRUE(b.bar("ProgressBar1").marquee());
  EXPECT_EQ(100, b.bar("ProgressBar1").marqueeStepMs);
  EXPECT_EQ(30, b.bar("ProgressBar1").value());
  EXPECT_EQ(100, b.bar("ProgressBar1").max());
  EXPECT_EQ((std::vector<std::string>{"state 1"}), b.taskbar.calls);

  b.taskbar.calls.clear();
  b.set("PROGRESSMODE", "PAUSE");
  b.pump.PumpDialogProgress("x", false, 80, 200, 0);
  EXPECT_FALSE(b.bar("ProgressBar1").marquee());
  EXPECT_EQ(0, b.bar("ProgressBar1").marqueeStepMs);
  EXPECT_EQ(80, b.bar("ProgressBar1").value());
  // The order matters: normal and the value come first and the pause state last, so that the pause
  // is what remains on the button.
  EXPECT_EQ((std::vector<std::string>{"state 2", "value 80/200", "state 8"}), b.taskbar.calls);
}

TEST(ProgressPump, BeforeXpTheMarqueeMovesOneStepInTen) {
  platform::machine::OsFacts windows2000;
  windows2000.majorVersion = 5;
  windows2000.minorVersion = 0;
  // Set before the bench is built, so that all of the test runs as Windows 2000 (version 5.0).
  platform::machine::ScopedOsFacts facts(windows2000);
  PumpBench b;
  b.show();
  // A normal pump, which puts the bar at 99 and does not advance the step counter.
  b.pump.PumpDialogProgress("x", false, 99, 100, 0);
  b.set("PROGRESSMODE", "MARQUEE");
  // Nine pumps bring the counter to 9 without a move. The tenth wraps it to 0 and moves the bar to
  // 100; ten more make the next move, which would pass the maximum and so returns to the minimum,
  // 0.
  for (int i = 0; i < 9; ++i) b.pump.PumpDialogProgress("x", false, 0, 0, 0);
  EXPECT_EQ(99, b.bar("ProgressBar1").value());
  b.pump.PumpDialogProgress("x", false, 0, 0, 0);
  EXPECT_EQ(100, b.bar("ProgressBar1").value());
  for (int i = 0; i < 10; ++i) b.pump.PumpDialogProgress("x", false, 0, 0, 0);
  EXPECT_EQ(0, b.bar("ProgressBar1").value());
  // The animated marquee of the control is not used before XP, only the imitation.
  EXPECT_FALSE(b.bar("ProgressBar1").marquee());
  // No taskbar progress before Windows 7.
  EXPECT_TRUE(b.taskbar.calls.empty());
}

// The cancel flag is stored and returned, while bar, captions, click handlers and taskbar stay as
// they were although job values are present.
TEST(ProgressPump, SilentRunTouchesNoControlAndStillAnswers) {
  PumpBench b;
  b.show();
  b.script.variables.setSilentMode(true);
  b.set("KOLV_IsCancelled", "TRUE");
  b.set("KOLV_thProgress", "70");
  b.set("KOLV_thMax", "100");
  EXPECT_TRUE(b.pumpJob());
  EXPECT_EQ("TRUE", b.script.variables.GetVariable("KOLV_thCancelled"));
  EXPECT_EQ(0, b.bar("ProgressBar1").value());
  EXPECT_EQ("Please wait", b.caption("GlowLabel1"));
  // An empty name means no handler was bound, as binding is part of the control walk that a silent
  // run skips.
  EXPECT_EQ("", b.page->boundClickMethod(*b.page->find("Button1")));
  EXPECT_TRUE(b.taskbar.calls.empty());
}

// show() is left out, so there is no current page; the job's 70 must reach neither the preloaded
// bar nor the taskbar.
TEST(ProgressPump, WithoutAPageShownOnlyTheCancelIsRecorded) {
  PumpBench b;
  b.set("KOLV_IsCancelled", "TRUE");
  b.set("KOLV_thProgress", "70");
  EXPECT_TRUE(b.pumpJob());
  EXPECT_EQ("TRUE", b.script.variables.GetVariable("KOLV_thCancelled"));
  EXPECT_EQ(0, b.bar("ProgressBar1").value());
  EXPECT_TRUE(b.taskbar.calls.empty());
}

TEST(ProgressPump, ButtonsEndWithTheHandlerOfTheirLastRow) {
  PumpBench b;
  b.show();
  b.script.variables.SetVariable("PRODUCT", "Kevarun", "test");
  b.pump.PumpDialogProgress("x", false, 0, 100, 0);
  struct Case {
    const char* control;
    const char* handler;
  };
  // The more specific buttons must end with their own handler and not with Button1Click. The glow
  // label's row binds none, so its name stays empty.
  const Case cases[] = {{"Label1", "Label1Click"},
                        {"Button1", "Button1Click"},
                        {"AeroButton1", "AeroButton1Click"},
                        {"AeroBackButton1", "AeroBackButton1Click"},
                        {"GlowLabel1", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    EXPECT_EQ(c.handler, b.page->boundClickMethod(*b.page->find(c.control)));
  }
  // The caption refresh expands the stored design text.
  b.texts.StoreDesignControlText("Progress.dfm", "Label1", "Installing $PRODUCT$");
  // A second pump is needed because captions are refreshed from the design text only while
  // pumping.
  b.pump.PumpDialogProgress("x", false, 0, 100, 0);
  EXPECT_EQ("Installing Kevarun", b.caption("Label1"));
}

TEST(ProgressPump, PageTimerPumpsTheJobVariablesWhileAutomaticProgressRuns) {
  PumpBench b;
  // Stands in for the program's timer hook. The lambda refers to the bench, which must live as
  // long as the runtime may call it.
  b.runtime.setProgressPump([&] { b.pumpJob(); });
  b.show();
  b.set("KOLV_thMax", "200");
  b.set("KOLV_thMin", "0");
  b.set("KOLV_thProgress", "150");
  b.forms.advance(1000);
  // The job values are already stored, but the timer must not pump them until automatic progress
  // is on.
  EXPECT_EQ(0, b.bar("ProgressBar1").value());
  b.script.automatic = true;
  b.forms.advance(1000);
  EXPECT_EQ(150, b.bar("ProgressBar1").value());
  EXPECT_EQ(200, b.bar("ProgressBar1").max());
  EXPECT_EQ("FALSE", b.script.variables.GetVariable("KOLV_thCancelled"));
}

}  // namespace
}  // namespace setup::wizard
