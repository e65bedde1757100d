/*
 * Checks a form from its controls to its window: lookup by name and index, loading and unloading,
 * event order, finding windows by caption, clicks, focus and typing. The fixture builds a MainForm
 * but neither loads nor shows it, so a test can attach its handlers first and then call load() or
 * show(). Handlers made by bench.note() write to the shared bench.events, which gives one sequence
 * across several forms. Errors a program can catch by number are FormsError; misuse of types and
 * names gives standard exceptions.
 */
#include "platform/forms/form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/forms/controls.h"
#include "platform/forms/forms_test_util.h"
#include "platform/forms/list_controls.h"

namespace platform::forms {
namespace {

using ::testing::ElementsAre;

/// A main window in the style of the bridge's: lamps in an array with a gap,
/// a trace list that design fills, buttons in a frame.
class MainForm : public Form {
 public:
  explicit MainForm(Desktop& desktop) : Form(desktop, "Main") {
    // Index 2 stays free: the array tests use it as the missing element between existing ones.
    for (int i : {0, 1, 3}) add<Shape>("Shape6", i);
    Check44.setContainer(&Frame22);
  }
  Label& Label1 = add<Label>("Label1");
  ListBox& List1 = add<ListBox>("List1");
  Frame& Frame22 = add<Frame>("Frame22");
  CheckBox& Check44 = add<CheckBox>("Check44");
  CommandButton& Command1 = add<CommandButton>("Command1");

 protected:
  // Runs at each load and appends to List1, so it counts on the list being empty by then;
  // otherwise a second load would show the design line twice.
  void design() override {
    setCaption("AAA");
    Label1.setCaption("ECR connesso: --- ? ---");
    List1.addItem("design line");
    array<Shape>("Shape6")(0).setFillColor(rgb(224, 224, 224));
  }
};

class FormTest : public ::testing::Test {
 protected:
  // Must come before the form, which is built on its desktop and destroyed before it.
  FormsBench bench;
  MainForm main{bench.desktop};
};

TEST_F(FormTest, ControlsAreFoundByNameIgnoringCase) {
  EXPECT_EQ(&main.Label1, main.find("LABEL1"));
  EXPECT_EQ(&main.List1, &main.get<ListBox>("list1"));
  EXPECT_EQ(nullptr, main.find("Label2"));
  EXPECT_EQ(nullptr, main.find("Shape6")) << "an array name is no single control";
  // The two lookups differ on a wrong type: findAs() returns null, while get() throws logic_error.
  // For an unknown name get() throws FormsError with a number instead.
  EXPECT_EQ(nullptr, main.findAs<TextBox>("Label1"));
  EXPECT_THROW(main.get<TextBox>("Label1"), std::logic_error);
  try {
    main.get<Label>("Label2");
    FAIL() << "no error";
  } catch (const FormsError& e) {
    EXPECT_EQ(kControlNotFound, e.number());
  }
  // Names are unique whatever their case, and a name is either one control or an array: a taken
  // index, an element under a single control's name and a single control under an array's name are
  // all refused.
  EXPECT_THROW(main.add<Label>("label1"), std::invalid_argument);
  EXPECT_THROW(main.add<Shape>("SHAPE6", 1), std::invalid_argument);
  EXPECT_THROW(main.add<Shape>("Label1", 0), std::invalid_argument);
  EXPECT_THROW(main.add<Label>("Shape6"), std::invalid_argument);
}

TEST_F(FormTest, ControlArraysKeepTheirIndexesWithGaps) {
  ControlArray<Shape> lamps = main.array<Shape>("shape6");
  EXPECT_EQ(3, lamps.count());
  EXPECT_EQ(0, lamps.lBound());
  // The upper bound is the highest index, not the count less one; the two would differ here, 3
  // against 2.
  EXPECT_EQ(3, lamps.uBound());
  EXPECT_TRUE(lamps.contains(3));
  EXPECT_FALSE(lamps.contains(2));
  EXPECT_EQ(nullptr, lamps.find(2));
  std::vector<int> indexes;
  for (Shape* lamp : lamps.elements()) indexes.push_back(lamp->index());
  EXPECT_THAT(indexes, ElementsAre(0, 1, 3));
  EXPECT_EQ("Shape6(3)", lamps(3).displayName());
  EXPECT_EQ(&lamps(1), main.find("SHAPE6", 1));
  EXPECT_EQ(&lamps(1), &main.get<Shape>("Shape6", 1));

  try {
    // The call lamps(2) itself throws, so no colour is set; find(2) above returns null for the
    // same gap.
    lamps(2).setFillColor(kBlack);
    FAIL() << "no error";
  } catch (const FormsError& e) {
    EXPECT_EQ(kArrayElementMissing, e.number());
    EXPECT_EQ("Control array element '2' doesn't exist", std::string(e.what()));
  }
  // The array exists but holds shapes, which is a logic_error; an unknown array name is a
  // FormsError.
  EXPECT_THROW(main.array<Label>("Shape6").elements(), std::logic_error);
  EXPECT_THROW(main.array<Shape>("Shape7"), FormsError);
  // Elements added later show in views taken before.
  main.add<Shape>("Shape6", 7);
  EXPECT_EQ(7, lamps.uBound());
}

TEST(ControlArrayTest, AnArrayWithoutElementsHasNoBounds) {
  const std::map<int, Control*> none;
  const ControlArray<Shape> empty("Shape6", none);
  EXPECT_EQ(0, empty.count());
  EXPECT_TRUE(empty.elements().empty());
  // Both bounds have the same signature, so a pointer to member lets one body check them. With no
  // elements there is no index to return, and they throw where count() gives 0.
  for (const auto& bound : {&ControlArray<Shape>::lBound, &ControlArray<Shape>::uBound}) {
    try {
      (empty.*bound)();
      FAIL() << "no error";
    } catch (const FormsError& e) {
      EXPECT_EQ(kArrayElementMissing, e.number());
    }
  }
}

TEST_F(FormTest, EveryLoadStartsFromTheDesignValues) {
  main.show();
  EXPECT_EQ("AAA", main.caption());
  EXPECT_EQ(rgb(224, 224, 224), main.array<Shape>("Shape6")(0).fillColor());
  // Three kinds of change, to list items, a caption and a visibility, which the next load has to
  // undo.
  main.List1.addItem("runtime line");
  main.Label1.setCaption("changed");
  main.Label1.setVisible(false);
  // Asserted, because the checks after it make sense only if the form was really unloaded.
  ASSERT_TRUE(main.unload());
  EXPECT_EQ(0, main.hwnd());

  // Loading gives the form a window handle but does not show it.
  main.load();
  EXPECT_EQ(1, main.List1.listCount()) << "the list does not keep last time's items";
  EXPECT_EQ("ECR connesso: --- ? ---", main.Label1.caption());
  EXPECT_TRUE(main.Label1.visible());
  EXPECT_NE(0, main.hwnd());
  EXPECT_FALSE(main.visible());
}

TEST_F(FormTest, QueryUnloadCancelKeepsTheFormAndTellsTheMode) {
  std::vector<int> modes;
  main.onQueryUnload = [&](int& cancel, UnloadMode mode) {
    modes.push_back(static_cast<int>(mode));
    // Refuses all but AppWindows, so close() and unload() fail while unloadAll() gets through. The
    // recorded modes 0, 1 and 2 belong to these three calls in that order.
    if (mode != UnloadMode::AppWindows) cancel = 1;
  };
  main.onUnload = [&](int&) { bench.events.push_back("unload"); };
  main.show();

  EXPECT_FALSE(main.close());
  EXPECT_FALSE(main.unload());
  EXPECT_TRUE(main.loaded());
  EXPECT_TRUE(main.visible());
  EXPECT_EQ(&main, bench.desktop.findFormByCaption("aaa"));
  // A cancelled query stops the unloading before onUnload runs, so nothing has been logged yet.
  EXPECT_TRUE(bench.events.empty());

  EXPECT_TRUE(bench.desktop.unloadAll(UnloadMode::AppWindows));
  EXPECT_FALSE(main.loaded());
  EXPECT_THAT(modes, ElementsAre(0, 1, 2));
  EXPECT_THAT(bench.events, ElementsAre("unload"));
  EXPECT_TRUE(bench.desktop.loadedForms().empty());
}

TEST_F(FormTest, UnloadHandlerMayCancelToo) {
  // A value of -1 cancels here as 1 does in the query handler above.
  main.onUnload = [](int& cancel) { cancel = -1; };
  main.show();
  EXPECT_FALSE(main.unload());
  EXPECT_TRUE(main.loaded());
}

TEST_F(FormTest, LifeCycleEventsComeInTheRuntimesOrder) {
  Form about(bench.desktop, "About");
  main.onLoad = bench.note("Main.Load");
  main.onResize = bench.note("Main.Resize");
  main.onActivate = bench.note("Main.Activate");
  main.onDeactivate = bench.note("Main.Deactivate");
  about.onLoad = bench.note("About.Load");
  about.onActivate = bench.note("About.Activate");
  main.List1.onGotFocus = bench.note("List1.GotFocus");

  main.show();
  about.show();
  about.hide();
  main.setWindowState(WindowState::Minimized);
  // The first show gives Load, Resize, Activate and then the focus to List1, as the label before
  // it takes none. Showing the second form loads it before the first is deactivated; hiding it
  // activates the first again, without a new GotFocus. The last Resize comes from minimizing.
  // About's own Resize and Deactivate have no handler and so leave no entry.
  EXPECT_THAT(bench.events, ElementsAre("Main.Load", "Main.Resize", "Main.Activate",
                                        "List1.GotFocus", "About.Load", "Main.Deactivate",
                                        "About.Activate", "Main.Activate", "Main.Resize"));
  EXPECT_EQ(&main, bench.desktop.activeForm());
}

TEST_F(FormTest, WindowsAreFoundByCaptionWhileLoaded) {
  EXPECT_EQ(0, bench.desktop.findWindowByCaption("AAA")) << "not loaded yet";
  main.load();
  WindowHandle handle = bench.desktop.findWindowByCaption("aaa");
  EXPECT_NE(0, handle) << "a loaded window is found even while hidden";
  EXPECT_EQ(main.hwnd(), handle);
  EXPECT_EQ(&main, bench.desktop.formByHandle(handle));
  // A new caption takes effect in the search at once, while the handle stays the same. The case of
  // letters is ignored, but one different digit is enough for no match.
  main.setCaption(" BELVORNO    Kevarun  ( Istanza 1 )");
  EXPECT_EQ(0, bench.desktop.findWindowByCaption("AAA"));
  EXPECT_EQ(handle, bench.desktop.findWindowByCaption(" BELVORNO    Kevarun  ( Istanza 1 )"));
  EXPECT_EQ(0, bench.desktop.findWindowByCaption(" BELVORNO    Kevarun  ( Istanza 0 )"));
  main.unload();
  EXPECT_EQ(0, bench.desktop.findWindowByCaption(" BELVORNO    Kevarun  ( Istanza 1 )"));
  EXPECT_EQ(nullptr, bench.desktop.formByHandle(handle));
}

TEST_F(FormTest, UserClicksReachOnlyWhatTheUserCouldReach) {
  int clicks = 0;
  main.Command1.onClick = [&] { ++clicks; };
  main.Check44.onClick = [&] { ++clicks; };
  EXPECT_FALSE(main.Command1.click()) << "form not shown";
  main.show();
  EXPECT_TRUE(main.Command1.click());
  main.Command1.setEnabled(false);
  EXPECT_FALSE(main.Command1.click());
  // Check44 itself stays enabled and visible; it is the state of its frame that makes click()
  // return false.
  main.Frame22.setEnabled(false);
  EXPECT_FALSE(main.Check44.click()) << "inside a disabled frame";
  main.Frame22.setEnabled(true);
  main.Frame22.setVisible(false);
  EXPECT_FALSE(main.Check44.click()) << "inside a hidden frame";
  EXPECT_FALSE(main.Check44.isShown());
  main.Frame22.setVisible(true);
  EXPECT_TRUE(main.Check44.click());
  // The refused clicks did not change the box either: one accepted click took it to 1. The count
  // of 2 is this click and the first one on Command1.
  EXPECT_EQ(1, main.Check44.value());
  EXPECT_EQ(2, clicks);

  try {
    // Focus set by code raises an error where a user's click merely returns false.
    main.Command1.setFocus();
    FAIL() << "focus to a disabled button";
  } catch (const FormsError& e) {
    EXPECT_EQ(kInvalidCall, e.number());
  }
  EXPECT_THROW(main.Label1.setFocus(), FormsError) << "labels take no focus";
}

TEST_F(FormTest, NegativeSizeIsAnInvalidPropertyValue) {
  try {
    main.Label1.setWidth(-1);
    FAIL() << "no error";
  } catch (const FormsError& e) {
    EXPECT_EQ(kInvalidPropertyValue, e.number());
  }
  int resizes = 0;
  main.onResize = [&] { ++resizes; };
  // Loaded but not shown, so the Resize of a first showing does not count. Of the calls below, the
  // first setHeight() raises one event; the same height again and a mere move raise none.
  main.load();
  main.setHeight(6240);
  main.setHeight(6240);
  main.setLeft(100);
  EXPECT_EQ(1, resizes);
}

/// The password window of the diagnostic key: a 6-character box and OK.
class PwdForm : public Form {
 public:
  explicit PwdForm(Desktop& desktop) : Form(desktop, "Pwd") {
    // The text is copied before unload() and kept in the form object, so it can still be read when
    // the form is no longer loaded.
    Command1.onClick = [this] {
      password = Text1.text();
      unload();
    };
  }
  TextBox& Text1 = add<TextBox>("Text1");
  CommandButton& Command1 = add<CommandButton>("Command1");
  CommandButton& Cancel = add<CommandButton>("Cancel");
  std::string password;

 protected:
  void design() override {
    setCaption("  Password");
    // Limits typing only: setText() may store a longer text.
    Text1.setMaxLength(6);
    Text1.setPasswordChar('*');
    Command1.setCaption("OK");
    Command1.setDefault(true);
    Cancel.setCancel(true);
  }
};

TEST_F(FormTest, TypingHonoursKeyPressAndMaxLength) {
  PwdForm pwd(bench.desktop);
  pwd.show();
  ASSERT_EQ(&pwd.Text1, pwd.activeControl()) << "the first control takes the focus";
  int changes = 0;
  pwd.Text1.onChange = [&] { ++changes; };
  pwd.Text1.onKeyPress = [](int& key) {
    if (key == '#') key = 0;
  };
  // Of eight characters, # is set to 0 by the handler, six fill the box and X finds it full. Each
  // accepted character raises one Change, hence 6.
  EXPECT_TRUE(pwd.typeText("QK#9462X"));
  EXPECT_EQ("QK9462", pwd.Text1.text()) << "# swallowed, no seventh character";
  EXPECT_EQ(6, changes);
  pwd.typeText("\b");
  EXPECT_EQ("QK946", pwd.Text1.text());
  pwd.Text1.setText("much longer than six");
  EXPECT_EQ("much longer than six", pwd.Text1.text()) << "code is not limited";

  pwd.Text1.setText("QK 531");
  // Text1 has the focus, yet Enter goes to Command1 as the default button, whose handler saves the
  // text and unloads the form.
  EXPECT_TRUE(pwd.pressKey(kKeyReturn));
  EXPECT_EQ("QK 531", pwd.password) << "Enter clicks the default button";
  EXPECT_FALSE(pwd.loaded());
}

TEST_F(FormTest, KeyPreviewLetsTheFormSeeAndSwallowKeysFirst) {
  std::vector<std::string> seen;
  main.onKeyDown = [&](int& key, int shift) {
    // Tests the two bits by themselves, so a Shift held as well does not matter, as in the second
    // key press below.
    bool ctrlAlt = (shift & kCtrlKey) && (shift & kAltKey);
    if (ctrlAlt && key == 'D') {
      seen.push_back("debug");
      // With key preview the form's handler runs before the button's; setting the key to 0 keeps
      // it from the button. The first press leaves the key alone, so the button still sees it.
      key = 0;
    }
  };
  main.Command1.onKeyDown = [&](int&, int) { seen.push_back("button"); };
  main.show();
  main.setKeyPreview(true);
  main.Command1.setFocus();
  main.pressKey('D', kCtrlKey | kShiftKey);
  main.pressKey('D', kCtrlKey | kAltKey | kShiftKey);
  EXPECT_THAT(seen, ElementsAre("button", "debug"));
}

}  // namespace
}  // namespace platform::forms
