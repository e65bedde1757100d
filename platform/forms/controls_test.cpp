/*
 * Exercises the simple controls, the timer and the file list box on a form, mostly by counting the
 * events they raise. Handlers add to local counters or lists, so an exact total also proves that
 * the steps in between stayed silent. The timer test steps time with bench.advance(), and the file
 * list test reads from an in-memory lister, so neither waits on a real clock or needs real
 * folders.
 */
#include "platform/forms/controls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/forms/file_list_box.h"
#include "platform/forms/forms_test_util.h"
#include "platform/forms/timer_control.h"

namespace platform::forms {
namespace {

using ::testing::ElementsAre;

class ControlsTest : public ::testing::Test {
 protected:
  FormsBench bench;
  // Must stay below bench: the form is built on its desktop, and members are destroyed in reverse
  // order, so the form goes while the desktop still exists.
  Form form{bench.desktop, "Configurazione"};
};

TEST_F(ControlsTest, CheckBoxRaisesClickWhenItsValueChanges) {
  auto& box = form.add<CheckBox>("Check42");
  int clicks = 0;
  box.onClick = [&] { ++clicks; };
  form.show();
  box.setValue(CheckBox::kChecked);
  box.setValue(CheckBox::kChecked);
  EXPECT_EQ(1, clicks) << "the same value again raises nothing";
  box.click();
  EXPECT_EQ(CheckBox::kUnchecked, box.value());
  box.setValue(CheckBox::kGrayed);
  box.click();
  EXPECT_EQ(CheckBox::kChecked, box.value()) << "a click checks a grayed box";
  // The four are: checked by code, unchecked by a click, set to grayed, checked by a click. The
  // repeated assignment adds none.
  EXPECT_EQ(4, clicks);
  EXPECT_THROW(box.setValue(3), FormsError);
}

TEST_F(ControlsTest, OptionButtonsAreExclusiveWithinTheirContainer) {
  auto& frame = form.add<Frame>("Frame1");
  for (int i = 0; i < 3; ++i) form.add<OptionButton>("Option3", i);
  auto& elsewhere = form.add<OptionButton>("Option2", 0);
  elsewhere.setContainer(&frame);
  auto options = form.array<OptionButton>("Option3");
  std::vector<int> clicked;
  // The pointer o is captured by value because it changes with each pass of the loop; a reference
  // would dangle once the loop ends.
  for (OptionButton* o : options.elements()) o->onClick = [&, o] { clicked.push_back(o->index()); };
  form.show();

  elsewhere.setValue(true);
  options(0).setValue(true);
  options(0).setValue(true);
  options(2).click();
  // The option in the frame has no handler, so its selection leaves no entry. Both assignments to
  // option 0 do, and the click on option 2 adds the last.
  EXPECT_THAT(clicked, ElementsAre(0, 0, 2)) << "selecting again still raises Click";
  EXPECT_FALSE(options(0).value());
  EXPECT_TRUE(options(2).value());
  EXPECT_TRUE(elsewhere.value()) << "another container is another group";
}

TEST_F(ControlsTest, TextBoxRaisesChangeOnlyForADifferentText) {
  auto& box = form.add<TextBox>("Text4");
  int changes = 0;
  box.onChange = [&] { ++changes; };
  box.setText("txt");
  box.setText("txt");
  box.setText("");
  // A new box is empty, so "txt" is the first change, its repeat none, and going back to "" the
  // second.
  EXPECT_EQ(2, changes);
  form.show();
  box.setLocked(true);
  EXPECT_FALSE(form.typeText("x")) << "a locked box takes no typing";
}

TEST_F(ControlsTest, ProgressBarClampsItsPosition) {
  auto& bar = form.add<ProgressBar>("ProgressBar1");
  bar.setValue(150);
  EXPECT_EQ(100, bar.value());
  bar.setValue(-3);
  EXPECT_EQ(0, bar.value());
  bar.setValue(80);
  bar.setRange(10, 50);
  // 80 fitted the old range of 0 to 100, so it is the new maximum that pulls it down to 50.
  EXPECT_EQ(50, bar.value());
  EXPECT_THROW(bar.setRange(5, 4), FormsError);
}

TEST_F(ControlsTest, MenuClicksNeedEveryParentEnabled) {
  auto& tools = form.add<MenuItem>("M6");
  auto& status = form.add<MenuItem>("M61");
  status.setContainer(&tools);
  int clicks = 0;
  status.onClick = [&] { ++clicks; };
  form.show();
  // Only the parent is disabled; the entry itself stays enabled, so the refused click must come
  // from the parent.
  tools.setEnabled(false);
  EXPECT_FALSE(status.click());
  tools.setEnabled(true);
  EXPECT_TRUE(status.click());
  EXPECT_EQ(1, clicks);
  EXPECT_EQ(nullptr, form.activeControl()) << "menus take no focus";
}

TEST_F(ControlsTest, TimerTicksOnTheLoopAndTakesItsDesignValuesAtEachLoad) {
  auto& timer = form.add<TimerControl>("RicercaFileInFolder");
  // The design function runs at each load, which is why the interval of 2000 set later gives way
  // to 500 after the reload.
  form.setDesign([&](Form&) { timer.setInterval(500); });
  int ticks = 0;
  timer.onTimer = [&] { ++ticks; };
  form.show();
  bench.advance(499);
  EXPECT_EQ(0, ticks);
  bench.advance(1);
  EXPECT_EQ(1, ticks);
  timer.setInterval(2000);
  form.unload();
  // At an interval of 2000 this span would hold five ticks if the timer were still running.
  bench.advance(10'000);
  EXPECT_EQ(1, ticks) << "an unloaded form's timer is still";
  form.load();
  EXPECT_TRUE(timer.enabled());
  EXPECT_EQ(500, timer.interval());
  bench.advance(500);
  EXPECT_EQ(2, ticks);
  EXPECT_THROW(timer.setInterval(-1), FormsError);
}

/// A folder of names in memory.
class FakeLister : public FileLister {
 public:
  std::vector<std::string> list(const FileListRequest& request) override {
    // Recorded before the throw, so a failed request shows up in the list too.
    requests.push_back(request.path + "|" + request.pattern);
    if (request.path == "C:\\MISSING") throw FormsError(kPathNotFound, "Path not found");
    return {"a.txt", "B.txt"};
  }
  std::vector<std::string> requests;
};

TEST_F(ControlsTest, FileListBoxReadsThroughItsLister) {
  FakeLister lister;
  bench.desktop.setFileLister(&lister);
  auto& files = form.add<FileListBox>("File1");
  int pathChanges = 0;
  files.onPathChange = [&] { ++pathChanges; };
  files.setPattern("*.txt");
  EXPECT_EQ(0, files.listCount()) << "no path yet";
  files.setPath("C:\\KR\\KR_OUT");
  EXPECT_EQ(2, files.listCount());
  EXPECT_EQ("B.txt", files.list(1));
  files.setListIndex(0);
  EXPECT_EQ("a.txt", files.fileName());
  files.refresh();
  EXPECT_EQ(-1, files.listIndex());
  EXPECT_THROW(files.setPath("C:\\MISSING"), FormsError);
  // A failed read leaves the old path in place and raises no path change, hence the single one
  // counted below.
  EXPECT_EQ("C:\\KR\\KR_OUT", files.path());
  EXPECT_EQ(1, pathChanges);
  // One request each for the first path, the refresh and the missing folder. Setting the pattern
  // without a path asks for nothing, and reading entries or the count does not list again.
  EXPECT_THAT(lister.requests,
              ElementsAre("C:\\KR\\KR_OUT|*.txt", "C:\\KR\\KR_OUT|*.txt", "C:\\MISSING|*.txt"));
}

}  // namespace
}  // namespace platform::forms
