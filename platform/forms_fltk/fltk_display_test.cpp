// The display as a whole: message boxes answered at their windows, the
// pictures of a form against its reference, and the program's loop going
// on while the toolkit holds a menu open.

#include "platform/forms_fltk/fltk_display.h"

#include <FL/Fl_Button.H>
#include <FL/fl_draw.H>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/forms_fltk/sample_form_test_util.h"

namespace platform::forms_fltk::testing {
namespace {

using forms::Answer;

const std::filesystem::path kTestData = std::filesystem::path(__FILE__).parent_path() / "testdata";

Fl_Button* buttonLabelled(Fl_Window& window, const std::string& text) {
  for (int i = 0; i < window.children(); ++i) {
    auto* button = dynamic_cast<Fl_Button*>(window.child(i));
    if (button && button->label() && text == button->label()) return button;
  }
  return nullptr;
}

/// How the user answers a box.
struct BoxCase {
  const char* name;
  int style;
  /// A button's label to click, or an FLTK key to press ("" and key).
  const char* button;
  int key;
  Answer answer;
};

const BoxCase kBoxes[] = {
    {"ClickNo", 4 + 32, "No", 0, Answer::No},
    {"EnterTakesTheDefaultButton", 4 + 16 + 256, "", FL_Enter, Answer::No},
    {"EscapeCancels", 1 + 48, "", FL_Escape, Answer::Cancel},
    {"ClickRetry", 5, "Retry", 0, Answer::Retry},
};

class MessageBoxTest : public WindowTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxTest, AnsweredAtItsWindow) {
  const BoxCase& c = GetParam();
  show();
  // The user answers a moment after the box came up, inside its wait.
  platform::loop::Timer user(bench.loop, {}, 10, true);
  std::string seen;
  user.setHandler([&] {
    user.setEnabled(false);
    Fl_Window* box = display->fltkPrompter().openBox();
    ASSERT_NE(box, nullptr);
    seen = box->label();
    if (*c.button) {
      Fl_Button* button = buttonLabelled(*box, c.button);
      ASSERT_NE(button, nullptr) << c.button;
      clickOn(*button);
    } else {
      pressKey(*box, c.key);
    }
  });
  const Answer answer = display->prompter().messageBox(
      forms::MessageBoxRequest::fromStyle("Uscire dal programma?", c.style, "Kevarun \xE8"));
  EXPECT_EQ(answer, c.answer);
  EXPECT_EQ(seen, "Kevarun \xC3\xA8");
  EXPECT_EQ(display->fltkPrompter().openBox(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Answers, MessageBoxTest, ::testing::ValuesIn(kBoxes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, AYesNoBoxCannotBeDismissed) {
  show();
  platform::loop::Timer user(bench.loop, {}, 10, true);
  int step = 0;
  user.setHandler([&] {
    Fl_Window* box = display->fltkPrompter().openBox();
    if (step++ == 0) {
      box->do_callback();  // the close box
      pressKey(*box, FL_Escape);
    } else {
      user.setEnabled(false);
      clickOn(*buttonLabelled(*box, "Yes"));
    }
  });
  EXPECT_EQ(display->prompter().messageBox(forms::MessageBoxRequest::fromStyle("Uscire?", 4)),
            Answer::Yes);
  EXPECT_EQ(step, 2);
}

// The programs end a box's lines with CR LF: they break the lines, never
// show as "^M", and the box is as tall as its lines need.
TEST_F(WindowTest, ABoxBreaksItsLinesAndGrowsToFitThem) {
  show();
  const std::string line = "Chiudendo Kevarun i file di comando non verranno pi\xF9 elaborati";
  std::string text;
  for (int i = 0; i < 8; ++i) text += line + "\r\n";
  text += "\r\nUscire dal programma ?";
  platform::loop::Timer user(bench.loop, {}, 10, true);
  std::string label;
  int boxHeight = 0;
  int textHeight = 0;
  user.setHandler([&] {
    user.setEnabled(false);
    Fl_Window* box = display->fltkPrompter().openBox();
    ASSERT_NE(box, nullptr);
    for (int i = 0; i < box->children(); ++i) {
      Fl_Widget* child = box->child(i);
      if (child->label() && std::string(child->label()).find("Uscire") != std::string::npos) {
        label = child->label();
        textHeight = child->h();
      }
    }
    boxHeight = box->h();
    clickOn(*buttonLabelled(*box, "OK"));
  });
  display->prompter().messageBox(forms::MessageBoxRequest::fromStyle(text, 0, "Kevarun"));

  EXPECT_EQ(label.find('\r'), std::string::npos);
  EXPECT_EQ(std::count(label.begin(), label.end(), '\n'), 9);
  fl_font(FL_HELVETICA, 13);
  EXPECT_GE(textHeight, 10 * fl_height());
  EXPECT_GT(boxHeight, textHeight);
}

TEST_F(WindowTest, TheFormLooksAsItsReference) {
  show();
  // The pictures leave the focus box out; the model's focus is the toolkit's.
  EXPECT_EQ(Fl::focus(), &widget(form.Command1));
  expectLooksLike(view().window(), kTestData / "sample_form.png");
  form.Lamp.setFillColor(rgb(0, 255, 0));
  form.List1.setListIndex(1);
  form.Check1.setValue(forms::CheckBox::kChecked);
  display->refresh();
  expectLooksLike(view().window(), kTestData / "sample_form_changed.png");
}

TEST_F(WindowTest, ALampOfAnotherColourIsADifferentPicture) {
  show();
  const Image grey = capture(view().window());
  form.Lamp.setFillColor(rgb(0, 255, 0));
  display->refresh();
  const Image green = capture(view().window());
  const Difference difference = compare(grey, green, 40);
  // The lamp, and nothing else, changed; enough pixels for the screenshot
  // tests' allowance (one in ten thousand) to notice it.
  EXPECT_GT(difference.pixels, grey.width * grey.height / 10000);
  EXPECT_LT(difference.pixels, 17 * 17);
}

TEST_F(WindowTest, TheLoopGoesOnWhileTheToolkitWaitsByItself) {
  show();
  // A pulled-down menu runs the toolkit's own wait until the user lets go;
  // this toolkit callback waits the same way, until the loop has served
  // what became ready meanwhile (the register's line, say).
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  bool served = false;
  bool insideTheToolkit = false;
  const loop::WatchId watch = bench.loop.watchFd(fds[0], loop::kReadable, [&](unsigned) {
    char c;
    [[maybe_unused]] ssize_t n = ::read(fds[0], &c, 1);
    served = true;
  });
  struct Wait {
    int fd;
    bool* served;
    bool* inside;
  } wait{fds[1], &served, &insideTheToolkit};
  Fl::add_timeout(
      0.0,
      [](void* data) {
        auto& w = *static_cast<Wait*>(data);
        [[maybe_unused]] ssize_t n = ::write(w.fd, "x", 1);
        for (int i = 0; i < 500 && !*w.served; ++i) Fl::wait(0.01);
        *w.inside = *w.served;
      },
      &wait);
  platform::loop::Timer ceiling(
      bench.loop, [] { throw std::runtime_error("never served"); }, 10 * 60 * 1000, true);
  bench.loop.waitUntil([&] { return served; });
  bench.advance(100);  // the toolkit's wait ends
  EXPECT_TRUE(insideTheToolkit) << "served inside the toolkit's wait, not after it";
  bench.loop.unwatchFd(watch);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace platform::forms_fltk::testing
