// The hidden main form: the feature menu over the component table, the
// thumbnail button and its retries, the pause after a balloon and after the
// thumbnail click, and the way back from the tray.
#include "setup/wizard/pages/image_list_pool.h"

#include <gtest/gtest.h>

#include "platform/forms/controls.h"
#include "platform/forms/tree_view.h"
#include "setup/engines/cache/instance_test_util.h"
#include "setup/wizard/pages/component_views.h"
#include "setup/wizard/pages/dialog_runtime.h"
#include "setup/wizard/pages/tray_dialog_services.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

using platform::forms::MenuItem;
using platform::forms::TreeNode;
using platform::forms::TreeView;

/// Progress goes nowhere: only the tray calls are under test.
class NoProgress : public DialogServices {
 public:
  void ReportWorkerProgress(std::string_view, std::int64_t, std::int64_t, std::int64_t) override {}
  void HideTrayIcon() override {}
  bool ShowTrayIcon(std::string_view) override { return false; }
  void ShowTrayBalloon(std::string_view, std::string_view, int, int, std::string_view) override {}
  void HidePageInTray(std::uint32_t) override {}
  void RestorePageFromTray(std::uint32_t) override {}
  void HideTrayOverlay() override {}
  bool PumpDialogProgress(std::string_view, bool, std::int64_t, std::int64_t,
                          std::int64_t) override {
    return false;
  }
};

// The pool is declared last because it holds references to the members before it; it is thus
// destroyed first, while the taskbar its destructor calls still exists.
class ImageListPoolTest : public ::testing::Test {
 protected:
  ImageListPoolTest() {
    // 77 is just a number with no form behind it, enough for the taskbar lines and the message
    // filter to compare.
    runtime().setCurrentPageWindow(77);
    // Obtained at once, so tests can see taskbar lines without waiting for the timer.
    pool.InitTaskbarList();
  }
  DialogRuntime& runtime() { return wizard.runtime; }
  // Empties the log as it returns it, so each check sees only the lines written since the one
  // before.
  std::vector<std::string> taskbarLines() {
    std::vector<std::string> out = list.lines;
    list.lines.clear();
    return out;
  }

  WizardBench wizard;
  InstanceBench b;
  platform::machine::OsFacts facts;
  RecordingShellNotify shell;
  RecordingTaskbarList list;
  // The window is asked for through a function, so the taskbar button follows the runtime when the
  // current page changes.
  TaskbarButton taskbar{b.globals.variables, facts,
                        [this] { return runtime().currentPageWindow(); }};
  std::vector<std::string> abouts;
  TImageListPool pool{{wizard.forms.loop,
                       wizard.forms.desktop,
                       runtime(),
                       taskbar,
                       shell,
                       facts,
                       "Setup",
                       [this] { return &list; },
                       {},
                       [this] { abouts.push_back(list.lines.back()); },
                       &b.table,
                       nullptr}};
};

TEST_F(ImageListPoolTest, FeatureMenuHandlersAndTheirAncestorRules) {
  struct Case {
    const char* item;
    bool startInstalled;
    const char* states;  // A, A\B, A\B\C, A\B\L (locked), then A\B's image
  };
  // In "TFFT 0", A stays on because ancestors are not touched, A\B and A\B\C go off, and the
  // locked A\B\L keeps the state it started with. In "TTTF 1" the lock works the other way: A\B\L
  // stays off while its sibling is switched on.
  const Case cases[] = {
      {"InstallComponentOnly1", false, "TTFF 1"},
      {"InstallComponentwithSubComponents1", false, "TTTF 1"},
      {"Entirefeaturewillbeunavailable1", true, "TFFT 0"},
      {"DoNotInstallComponentOnly1", true, "TFTT 0"},
      {"DoNotInstallComponentorSubComponents1", true, "TFFT 0"},
  };
  TreeView& tree = pool.form().add<TreeView>("Tree");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // Components and locks are cleared for each case, so no state carries over from the handler
    // tried before.
    b.table.ClearComponents();
    b.globals.lockedComponents.clear();
    for (const char* name : {"A", "A\\B", "A\\B\\C", "A\\B\\L"})
      b.table.DefineComponent(name, "", c.startInstalled);
    b.globals.lockedComponents.add("A\\B\\L");
    FillComponentTree(tree, b.table);
    // Fetched after the tree is filled for this case; a node pointer from the previous round must
    // not be used again.
    TreeNode* node = tree.topLevel().at(0)->children().at(0).get();
    int refreshed = 0;
    pool.setFeatureNode(&tree, node, [&] { ++refreshed; });
    MenuItem& item = pool.form().get<MenuItem>(c.item);
    ASSERT_TRUE(item.onClick);
    item.onClick();
    std::string states;
    for (const char* name : {"A", "A\\B", "A\\B\\C", "A\\B\\L"})
      states += b.table.GetComponentState(name) ? 'T' : 'F';
    EXPECT_EQ(c.states, states + " " + std::to_string(node->imageIndex));
    // One refresh per click, however many nodes the handler changed.
    EXPECT_EQ(1, refreshed);
  }
}

// Covers the default captions, the separator, a hidden item and the image index, which the tag
// holds as text.
TEST_F(ImageListPoolTest, MenuItemsAsTheFormHoldsThem) {
  EXPECT_EQ("Will be &installed on local hard drive",
            pool.form().get<MenuItem>("InstallComponentOnly1").caption());
  EXPECT_TRUE(pool.form().get<MenuItem>("N1").isSeparator());
  EXPECT_FALSE(pool.form().get<MenuItem>("DoNotInstallComponentOnly1").visible());
  EXPECT_EQ("3", pool.form().get<MenuItem>("DoNotInstallComponentorSubComponents1").tag());
}

TEST_F(ImageListPoolTest, TheThumbnailButtonIsRetriedAndPutsTheButtonStateBack) {
  // The overlay and the pause are set before the button is built, so the later lines can only come
  // from putting them back. The lines of this setup are thrown away.
  taskbar.UpdateTaskbarOverlay(true, false);
  taskbar.UpdateTaskbarProgressState(true, false, false);
  taskbarLines();
  list.failNext = 1;
  pool.pageShown();
  // The interval is 314 ms: nothing happens at 313, and one more millisecond brings the first
  // attempt. It is refused at the image list, so no button is asked for in that round.
  wizard.forms.advance(313);
  EXPECT_TRUE(taskbarLines().empty());
  wizard.forms.advance(1);
  EXPECT_EQ(std::vector<std::string>{"ThumbBarSetImageList 77 ImageListWin7 refused"},
            taskbarLines());
  // The second attempt repeats the image list, then adds the button, the overlay and the paused
  // state, which is written as 8.
  wizard.forms.advance(314);
  EXPECT_EQ(
      (std::vector<std::string>{"ThumbBarSetImageList 77 ImageListWin7",
                                "ThumbBarAddButtons 77 id 0 image 0 \"About Vorelant\" flags 2",
                                "SetOverlayIcon 77 icon ", "SetProgressState 77 8"}),
      taskbarLines());
  // Time for more than 30 further intervals: a successful attempt must leave the timer off.
  wizard.forms.advance(10'000);
  EXPECT_TRUE(taskbarLines().empty());  // done until the next page
}

TEST_F(ImageListPoolTest, TheThumbnailClickComesThroughTheApplicationsMessageFilter) {
  // Only the third message is a click on the current page's button: the first names another
  // window, and the second has 0 in the high word of its wParam.
  wizard.forms.desktop.postMessage({78, kWmCommand, kThumbButtonClicked << 16, 0});
  wizard.forms.desktop.postMessage({77, kWmCommand, 5, 0});
  wizard.forms.desktop.postMessage({77, kWmCommand, kThumbButtonClicked << 16, 0});
  // Posting only queues the messages; the filter sees them when the loop runs. The single entry
  // afterwards shows that the first two were passed over.
  EXPECT_TRUE(abouts.empty());
  wizard.forms.advance(1);
  EXPECT_EQ(std::vector<std::string>{"SetProgressState 77 8"}, abouts);
}

TEST_F(ImageListPoolTest, TheThumbnailClickPausesTheTaskbarWhileTheBoxIsUp) {
  // Called directly, without the loop, to check the return value: false leaves the message to
  // others.
  EXPECT_FALSE(pool.ApplicationEventsMessage(78, kWmCommand, kThumbButtonClicked << 16));
  EXPECT_FALSE(pool.ApplicationEventsMessage(77, kWmCommand, 0));
  EXPECT_TRUE(pool.ApplicationEventsMessage(77, kWmCommand, kThumbButtonClicked << 16));
  EXPECT_EQ(std::vector<std::string>{"SetProgressState 77 8"}, abouts);
  // The last line is written after the box has closed: state 2 in place of the paused 8.
  EXPECT_EQ("SetProgressState 77 2", list.lines.back());
}

// The balloon is shown for 10 seconds, so the pause must still hold at 9,999 ms and be gone at
// 10,000. The timer is off afterwards, since its handler disables it.
TEST_F(ImageListPoolTest, ABalloonPausesTheTaskbarForItsTime) {
  NoProgress inner;
  TrayDialogServices tray(inner, pool, runtime(), taskbar, facts);
  tray.ShowTrayBalloon("T", "x", 0, 10, "Demo");
  EXPECT_EQ("PAUSE", b.globals.variables.GetVariable("PROGRESSMODE"));
  wizard.forms.advance(9'999);
  EXPECT_EQ("PAUSE", b.globals.variables.GetVariable("PROGRESSMODE"));
  wizard.forms.advance(1);
  EXPECT_EQ("", b.globals.variables.GetVariable("PROGRESSMODE"));
  EXPECT_FALSE(pool.Win7Timer().enabled());
}

// While the setup is in the tray, a page shown is held back rather than made visible. The click on
// the icon has to clear the flag, show that page and make it the current window in place of 77.
TEST_F(ImageListPoolTest, TheTrayClickBringsBackAPageShownMeanwhile) {
  wizard.putSample("Welcome");
  TPoolTemplate& page = wizard.preload("1", "Welcome");
  NoProgress inner;
  TrayDialogServices tray(inner, pool, runtime(), taskbar, facts);
  ASSERT_TRUE(tray.ShowTrayIcon("Demo"));
  tray.HidePageInTray(77);
  runtime().ShowDialogWindow(page);
  EXPECT_FALSE(page.visible());
  // A click on the icon reaches the tray window as a button down followed by a button up.
  pool.Tray().WindowProc(kTrayCallbackMessage, 0, kWmLButtonDown);
  pool.Tray().WindowProc(kTrayCallbackMessage, 0, kWmLButtonUp);
  EXPECT_TRUE(page.visible());
  EXPECT_FALSE(runtime().minimisedToTray());
  EXPECT_EQ(page.hwnd(), runtime().currentPageWindow());
}

}  // namespace
}  // namespace setup::wizard
