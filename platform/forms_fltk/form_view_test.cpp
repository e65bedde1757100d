// A form's window against its model: every kind of control shows what the
// model holds, follows every change, and hands the user's clicks, keys, menu
// choices and closes to the model as its own user actions.

#include "platform/forms_fltk/form_view.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Progress.H>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/forms_fltk/sample_form_test_util.h"

namespace platform::forms_fltk::testing {
namespace {

using ::testing::ElementsAre;

// FLTK returns a null label for a widget without one, and building a std::string from null is
// undefined, so null becomes the empty string.
std::string label(const Fl_Widget& w) {
  return w.label() ? w.label() : "";
}

// Fl_Browser numbers its lines from 1, hence the loop bounds. A widget of another type makes the
// reference cast throw, which fails the test.
std::vector<std::string> lines(Fl_Widget& w) {
  auto& browser = dynamic_cast<Fl_Browser&>(w);
  std::vector<std::string> out;
  for (int i = 1; i <= browser.size(); ++i) out.push_back(browser.text(i));
  return out;
}

// Searches the bar's flat array, entries of submenus included, for the first exact match. The
// items that end a menu have null text, so that is tested before comparing. The pointer leads into
// the bar's own array and holds only until the menu is rebuilt.
const Fl_Menu_Item* menuEntry(const Fl_Menu_Bar& bar, const std::string& text) {
  for (int i = 0; i < bar.size(); ++i) {
    const Fl_Menu_Item& item = bar.menu()[i];
    if (item.text && text == item.text) return &item;
  }
  return nullptr;
}

TEST_F(WindowTest, EveryKindShowsItsDesignValues) {
  show();
  Fl_Double_Window& window = view().window();
  EXPECT_TRUE(window.shown());
  EXPECT_STREQ(window.label(), "Campione \xC3\xA8");  // converted to UTF-8
  EXPECT_EQ(window.w(), 400);
  EXPECT_EQ(window.h(), 280 + MenuBarView::kHeight);

  // Bounds are the model's twips in pixels, below the menu bar and inside
  // the frame that holds the control.
  const Fl_Widget& label1 = widget(form.Label1);
  EXPECT_EQ(label1.x(), 16);
  EXPECT_EQ(label1.y(), MenuBarView::kHeight + 32);
  EXPECT_EQ(label(label1), "Carta");
  EXPECT_EQ(label(widget(form.Command1)), "Invia");
  EXPECT_EQ(label(widget(form.Frame1)), "Stato");
  EXPECT_EQ(dynamic_cast<Fl_Button&>(widget(form.Option1)).value(), 1);
  EXPECT_EQ(dynamic_cast<Fl_Button&>(widget(form.Check1)).value(), 0);
  EXPECT_THAT(lines(widget(form.List1)), ElementsAre("prima riga", "seconda riga"));
  EXPECT_EQ(widget(form.List1).color(), fl_rgb_color(192, 192, 192));
  EXPECT_EQ(dynamic_cast<Fl_Choice&>(widget(form.Combo1)).size(), 3);  // two and the end
  EXPECT_EQ(widget(form.Picture1).color(), fl_rgb_color(0, 255, 0));
  EXPECT_FLOAT_EQ(dynamic_cast<Fl_Progress&>(widget(form.Progress1)).value(), 40);
  EXPECT_EQ(view().viewOf(form.Timer1), nullptr);

  // Frames are drawn before what they hold, whatever the order they came in.
  EXPECT_LT(window.find(widget(form.Frame1)), window.find(widget(form.Label1)));
  // find() gives a child's index and FLTK draws children in index order, so the smaller index lies
  // underneath.
  EXPECT_LT(window.find(widget(form.Frame1)), window.find(widget(form.Lamp)));

  const Fl_Menu_Bar& bar = view().menuBar().widget();
  ASSERT_NE(menuEntry(bar, "File"), nullptr);
  EXPECT_TRUE(menuEntry(bar, "File")->submenu());
  EXPECT_TRUE(menuEntry(bar, "Open")->flags & FL_MENU_DIVIDER) << "the separator under it";
  EXPECT_FALSE(menuEntry(bar, "Close")->active());
  EXPECT_FALSE(menuEntry(bar, "Hidden")->visible());
  // A separator gets no entry of its own: it only sets the divider flag on the entry before it,
  // here Open.
  EXPECT_EQ(menuEntry(bar, "-"), nullptr);
}

TEST_F(WindowTest, WidgetsFollowEveryChangeOfTheModel) {
  show();
  form.Label1.setCaption("Carta @ fine");
  form.Label1.setForeColor(rgb(255, 0, 0));
  form.Command1.setEnabled(false);
  form.Check1.setValue(forms::CheckBox::kChecked);
  form.Option2.setValue(true);
  form.Frame1.setVisible(false);
  form.List1.addItem("terza riga");
  form.List1.setList(0, "prima");
  form.List1.setListIndex(2);
  form.Text1.setText("abc");
  form.Combo1.setListIndex(1);
  form.Picture1.setBackColor(rgb(255, 0, 0));
  form.Progress1.setValue(90);
  form.Close.setEnabled(true);
  form.Go.setCaption("Vai");
  form.move(0, 0, 7500, 4200);
  display->refresh();

  EXPECT_EQ(label(widget(form.Label1)), "Carta @@ fine");
  EXPECT_EQ(widget(form.Label1).labelcolor(), fl_rgb_color(255, 0, 0));
  EXPECT_FALSE(widget(form.Command1).active());
  EXPECT_EQ(dynamic_cast<Fl_Button&>(widget(form.Check1)).value(), 1);
  EXPECT_EQ(dynamic_cast<Fl_Button&>(widget(form.Option1)).value(), 0);
  EXPECT_EQ(dynamic_cast<Fl_Button&>(widget(form.Option2)).value(), 1);
  // A hidden frame hides what it holds.
  EXPECT_FALSE(widget(form.Frame1).visible());
  // visible() reports a widget's own flag and not its parents', so the frame's state has to reach
  // each held widget itself; neither of these was hidden directly.
  EXPECT_FALSE(widget(form.Label1).visible());
  EXPECT_FALSE(widget(form.Lamp).visible());
  auto& list = dynamic_cast<Fl_Browser&>(widget(form.List1));
  EXPECT_THAT(lines(list), ElementsAre("prima", "seconda riga", "terza riga"));
  EXPECT_EQ(list.value(), 3);
  EXPECT_STREQ(dynamic_cast<Fl_Input&>(widget(form.Text1)).value(), "abc");
  EXPECT_EQ(dynamic_cast<Fl_Choice&>(widget(form.Combo1)).value(), 1);
  EXPECT_EQ(widget(form.Picture1).color(), fl_rgb_color(255, 0, 0));
  EXPECT_FLOAT_EQ(dynamic_cast<Fl_Progress&>(widget(form.Progress1)).value(), 90);
  const Fl_Menu_Bar& bar = view().menuBar().widget();
  EXPECT_TRUE(menuEntry(bar, "Close")->active());
  // Looked up after the refresh, because the new caption made the bar rebuild its items.
  EXPECT_NE(menuEntry(bar, "Vai"), nullptr);
  EXPECT_EQ(view().window().w(), 500);

  // Cleared and refilled: the widget has what the model has, nothing more.
  form.List1.clear();
  form.List1.addItem("nuova");
  // The model still holds "abc", so the widget must show three masks in its place.
  form.Text1.setPasswordChar('*');
  display->refresh();
  // `list` was bound before this refresh, so the view has to refill the same widget and not
  // replace it.
  EXPECT_THAT(lines(list), ElementsAre("nuova"));
  EXPECT_STREQ(dynamic_cast<Fl_Input&>(widget(form.Text1)).value(), "***");
}

TEST_F(WindowTest, ClicksReachTheModelAsTheUsersOwn) {
  show();
  std::vector<std::string> events;
  form.Command1.onClick = [&] { events.push_back("Command1"); };
  form.Label1.onClick = [&] { events.push_back("Label1"); };
  // The index is read when the handler runs, so the new selection has to be in the model before
  // the click is raised.
  form.List1.onClick = [&] { events.push_back("List1 " + std::to_string(form.List1.listIndex())); };
  form.List1.onDblClick = [&] { events.push_back("List1 twice"); };
  form.Lamp.onMouseUp = [&](int button, int, int x, int y) {
    events.push_back("Lamp " + std::to_string(button) + " " + std::to_string(x > 0 && y > 0));
  };

  clickOn(widget(form.Command1));
  clickOn(widget(form.Check1));
  clickOn(widget(form.Option2));
  clickOn(widget(form.Label1));
  clickOn(widget(form.Lamp));
  EXPECT_TRUE(events.empty()) << "nothing runs inside the toolkit's event";
  EXPECT_EQ(dynamic_cast<Fl_Button&>(widget(form.Check1)).value(), 0) << "the model decides";
  settle();
  // Check1 and Option2 have no handler here, so only three of the five clicks are recorded, in the
  // order they were made.
  EXPECT_THAT(events, ElementsAre("Command1", "Label1", "Lamp 1 1"));
  EXPECT_EQ(form.Check1.value(), forms::CheckBox::kChecked);
  EXPECT_TRUE(form.Option2.value());
  EXPECT_FALSE(form.Option1.value());
  EXPECT_EQ(dynamic_cast<Fl_Button&>(widget(form.Check1)).value(), 1);

  // An item of the list: where the user clicked, once and then twice.
  events.clear();
  auto& list = dynamic_cast<Fl_Browser&>(widget(form.List1));
  // Skips a small margin and one line's height, then goes half a line further: with a text size of
  // 12 that is 2 + 12 + 6 = 20 pixels below the top.
  const int lineY = list.y() + 2 + list.textsize() + list.textsize() / 2;  // the second line
  sendMouse(view().window(), FL_PUSH, list.x() + 20, lineY);
  sendMouse(view().window(), FL_RELEASE, list.x() + 20, lineY);
  settle();
  EXPECT_THAT(events, ElementsAre("List1 1"));
  // Six pixels down is the first line, index 0. The press with a final 1 brings a click and then a
  // double click without a release; the earlier event is still in the list, which is not cleared.
  sendMouse(view().window(), FL_PUSH, list.x() + 20, list.y() + 6, 1);
  settle();
  EXPECT_THAT(events, ElementsAre("List1 1", "List1 0", "List1 twice"));

  // What the user cannot reach, the model refuses: a disabled button.
  events.clear();
  form.Command1.setEnabled(false);
  display->refresh();
  clickOn(widget(form.Command1));
  settle();
  EXPECT_TRUE(events.empty());
}

TEST_F(WindowTest, MenuChoicesClickTheirItems) {
  show();
  std::vector<std::string> events;
  form.Open.onClick = [&] { events.push_back("Open"); };
  form.Close.onClick = [&] { events.push_back("Close"); };
  form.Go.onClick = [&] { events.push_back("Go"); };
  Fl_Menu_Bar& bar = view().menuBar().widget();

  EXPECT_TRUE(pickMenu(bar, {"File", "Open"}));
  EXPECT_TRUE(pickMenu(bar, {"Go"}));
  EXPECT_FALSE(pickMenu(bar, {"File", "Close"})) << "disabled";
  // Each choice only posts the item's click, so the handlers run here and not inside pickMenu().
  settle();
  EXPECT_THAT(events, ElementsAre("Open", "Go"));

  form.Close.setEnabled(true);
  // Until this refresh the bar's entry still carries the inactive flag, whatever the model says.
  display->refresh();
  EXPECT_TRUE(pickMenu(bar, {"File", "Close"}));
  settle();
  EXPECT_THAT(events, ElementsAre("Open", "Go", "Close"));
}

TEST_F(WindowTest, KeysGoToTheFormAndTypingToTheFocusedControl) {
  show();
  std::vector<std::string> keys;
  form.setKeyPreview(true);
  form.onKeyDown = [&](int& code, int shift) {
    keys.push_back(std::to_string(code) + "/" + std::to_string(shift));
  };
  int defaultClicks = 0;
  form.Command1.onClick = [&] { ++defaultClicks; };
  Fl_Window& window = view().window();

  clickOn(widget(form.Text1));  // the text box takes the focus
  pressKey(window, 'p', "p");
  // Key number and typed text are separate: 'e' gives key code 69, while the text box gets the
  // accented letter, which the Backspace below removes.
  pressKey(window, 'e', "\xC3\xA8");  // an e grave typed on the keyboard
  pressKey(window, FL_BackSpace, "\b");
  pressKey(window, 'o', "o");
  pressKey(window, 't', "\x14", FL_CTRL | FL_ALT);  // Ctrl+Alt+T types nothing
  pressKey(window, FL_Enter, "\r");                 // the default button
  settle();
  EXPECT_EQ(form.Text1.text(), "po");
  // Each pair is key code and shift bits: 84/6 is T with Ctrl (2) and Alt (4).
  EXPECT_THAT(keys, ElementsAre("80/0", "69/0", "8/0", "79/0", "84/6", "13/0"));
  EXPECT_EQ(defaultClicks, 1);
  EXPECT_STREQ(dynamic_cast<Fl_Input&>(widget(form.Text1)).value(), "po");
}

TEST_F(WindowTest, TheCloseBoxAsksTheForm) {
  show();
  std::vector<int> modes;
  // Captured by reference below, so one handler refuses the first close and, once this is 0,
  // allows the second.
  int cancel = 1;
  form.onQueryUnload = [&](int& c, forms::UnloadMode mode) {
    modes.push_back(static_cast<int>(mode));
    c = cancel;
  };
  view().window().do_callback();  // what the window manager's close box does
  settle();
  EXPECT_THAT(modes, ElementsAre(static_cast<int>(forms::UnloadMode::FormControlMenu)));
  ASSERT_TRUE(form.loaded());
  EXPECT_TRUE(view().window().shown());

  cancel = 0;
  view().window().do_callback();
  settle();
  EXPECT_FALSE(form.loaded());
  EXPECT_EQ(display->viewOf(form), nullptr) << "the window went with the form";
}

TEST_F(WindowTest, TheWindowFollowsLoadShowHideAndMinimise) {
  form.load();
  display->refresh();
  ASSERT_NE(display->viewOf(form), nullptr);
  EXPECT_FALSE(view().window().shown()) << "loaded, not shown";
  show();
  EXPECT_TRUE(view().window().shown());
  form.hide();
  display->refresh();
  EXPECT_FALSE(view().window().shown());
  form.show();
  form.setWindowState(forms::WindowState::Minimized);
  display->refresh();
  // A minimised window still counts as shown in FLTK, unlike a hidden one.
  EXPECT_TRUE(view().window().shown());

  // Unloaded and loaded again: a new window, with the design values again.
  form.Label1.setCaption("cambiata");
  form.unload();
  display->refresh();
  EXPECT_EQ(display->viewOf(form), nullptr);
  show();
  // The handle is fixed when a view is made, so equality proves that this view belongs to the new
  // load.
  EXPECT_EQ(view().handle(), form.hwnd());
  EXPECT_EQ(label(widget(form.Label1)), "Carta");

  // A form destroyed while loaded loses its window without being touched.
  auto other = std::make_unique<SampleForm>(bench.desktop);
  other->show();
  display->refresh();
  ASSERT_NE(display->viewOf(*other), nullptr);
  other.reset();
  display->refresh();
  EXPECT_EQ(bench.desktop.loadedForms().size(), 1u);
}

TEST_F(WindowTest, ActionsOfAFormUnloadedMeanwhileAreDropped) {
  show();
  int clicks = 0;
  form.Command1.onClick = [&] { ++clicks; };
  clickOn(widget(form.Command1));
  // The reload gives the form a new handle. The click was posted under the old one, so it is
  // dropped although the same form object is loaded again when the loop runs.
  form.unload();  // before the loop runs the click
  form.show();
  settle();
  EXPECT_EQ(clicks, 0);
}

/// A view of a program's own: a box that shows the control's caption.
class OwnView : public ControlView {
 public:
  OwnView(forms::Control& control, ViewHost& host)
      : ControlView(control, host, detachedWidget<Fl_Box>(0, 0, 1, 1, "own")) {}

 private:
  // Keeps the view from overwriting the box's "own" label with the control's caption, which the
  // test below relies on.
  bool captionIsLabel() const override { return false; }
};

TEST_F(WindowTest, RegisteredFactoriesAndScalesComeFirst) {
  registerControlViewFactory(
      [](forms::Control& control, ViewHost& host) -> std::unique_ptr<ControlView> {
        if (control.name() == "Command1") return std::make_unique<OwnView>(control, host);
        return nullptr;  // the next factory, and at the end the kinds
      });
  // Half a pixel per 15 twips: the form's 6000 twips become 6000 * 0.5 / 15 = 200 pixels, where
  // the usual scale gives 400.
  registerFormScale([](const forms::Form&) { return std::optional<FormScale>({0.5 / 15, 1.0}); });
  show();
  EXPECT_EQ(label(widget(form.Command1)), "own");
  EXPECT_EQ(label(widget(form.Check1)), "Traccia");
  EXPECT_EQ(view().window().w(), 200) << "half the twips' pixels";
  EXPECT_EQ(widget(form.Command1).w(), 41);
  // The registrations are made through free functions and not on the fixture, so they are cleared
  // here to keep them from later tests.
  clearRegisteredViews();
}

}  // namespace
}  // namespace platform::forms_fltk::testing
