#pragma once
// Tests of windows: the display opened for a test (none where no X server
// runs: the test is then skipped), the user's actions sent with FLTK's own
// event injection (Fl::handle, as the toolkit hands on a real event), and
// pictures of windows compared with their references.
//
// References live in a testdata folder beside the test. A picture that
// differs is written to screenshots/NAME.png under the folder the tests run
// in (the build folder), to be looked at; with KV_UPDATE_SCREENSHOTS=1 in
// the environment the test writes its reference instead and passes.

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms_fltk/fltk_display.h"
#include "platform/forms_fltk/screenshot.h"

namespace platform::forms_fltk::testing {

/// The display for a test over `loop`, or null with the reason in `whyNot`
/// (the caller skips: GTEST_SKIP() << whyNot).
inline std::unique_ptr<FltkDisplay> openForTest(loop::EventLoop& loop, std::string& whyNot,
                                                forms::DisplayOptions options = {}) {
  FltkOpening opened = openFltkDisplay(loop, std::move(options));
  if (!opened.display) {
    whyNot = "no display to show windows on (" + opened.whyNot + "): run under xvfb-run";
  }
  return std::move(opened.display);
}

/// A mouse event at (x, y) of the window, with the left button.
inline void sendMouse(Fl_Window& window, int event, int x, int y, int clicks = 0) {
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = window.x() + x;
  Fl::e_y_root = window.y() + y;
  Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
  Fl::e_state = event == FL_RELEASE ? 0 : FL_BUTTON1;
  Fl::e_clicks = clicks;
  Fl::e_is_click = 1;
  Fl::handle(event, &window);
}

/// The user clicks (or, with `twice`, double-clicks) the middle of `widget`.
inline void clickOn(Fl_Widget& widget, bool twice = false) {
  Fl_Window& window = *widget.window();
  const int x = widget.x() + widget.w() / 2;
  const int y = widget.y() + widget.h() / 2;
  sendMouse(window, FL_PUSH, x, y);
  sendMouse(window, FL_RELEASE, x, y);
  if (twice) {
    sendMouse(window, FL_PUSH, x, y, 1);
    sendMouse(window, FL_RELEASE, x, y, 1);
  }
}

/// The user presses `key` (an FLTK key number) typing `text`, with
/// `state` (FL_SHIFT, FL_CTRL...) held, in `window` or what it grabs.
inline void pressKey(Fl_Window& window, int key, const std::string& text = "", int state = 0) {
  static std::string typed;
  typed = text;
  Fl::e_keysym = key;
  Fl::e_state = state;
  Fl::e_text = typed.data();
  Fl::e_length = static_cast<int>(typed.size());
  Fl::handle(FL_KEYBOARD, &window);
}

/// The user picks a menu entry by its labels ({"Tools", "Status"}), or a
/// title that has no entries ({"Connect"}): a press on the title pulls its
/// menu down, and the arrow keys and Enter walk to the entry while the menu
/// runs. False when the path names no entry the user could pick (not there,
/// hidden or disabled); the menu is then closed again with Esc.
inline bool pickMenu(Fl_Menu_Bar& bar, const std::vector<std::string>& path) {
  // The bar lays its visible titles out from its left edge plus 6 pixels,
  // each as wide as its label plus 16.
  const Fl_Menu_Item* title = nullptr;
  int x = bar.x() + 6;
  int width = 0;
  for (const Fl_Menu_Item* m = bar.menu(); m && m->text; m = m->next()) {
    width = m->measure(nullptr, &bar) + 16;
    if (path.front() == m->label()) {
      title = m;
      break;
    }
    x += width;
  }
  if (!title) return false;
  struct Walk {
    std::vector<int> keys;
    bool release = false;
    int x = 0;
    int y = 0;
  };
  static Walk walk;
  walk = {};
  bool reachable = title->activevisible();
  if (title->submenu()) {
    const Fl_Menu_Item* level = title + 1;
    for (std::size_t depth = 1; depth < path.size() && reachable; ++depth) {
      int downs = 1;
      const Fl_Menu_Item* found = nullptr;
      for (const Fl_Menu_Item* m = level; m && m->text; m = m->next()) {
        if (path[depth] == m->label()) {
          found = m;
          break;
        }
        if (m->activevisible()) ++downs;
      }
      reachable = found && found->activevisible();
      if (!reachable) break;
      walk.keys.insert(walk.keys.end(), static_cast<std::size_t>(downs), FL_Down);
      if (depth + 1 < path.size()) {
        walk.keys.push_back(FL_Right);
        level = found + 1;
      }
    }
    walk.keys.push_back(reachable && path.size() > 1 ? FL_Enter : FL_Escape);
  } else {
    walk.release = true;
  }
  Fl_Window& window = *bar.window();
  walk.x = window.x() + x + width / 2;
  walk.y = window.y() + bar.y() + bar.h() / 2;
  // The pulled-down menu runs its own loop; the walk runs inside it.
  Fl::add_timeout(0.01, [](void*) {
    Fl_Window* menu = Fl::grab();
    if (!menu) return;
    if (walk.release) {
      Fl::e_x_root = walk.x;
      Fl::e_y_root = walk.y;
      Fl::e_x = walk.x - menu->x();
      Fl::e_y = walk.y - menu->y();
      Fl::e_state = 0;
      Fl::handle(FL_RELEASE, menu);
      return;
    }
    for (int key : walk.keys) pressKey(*menu, key);
  });
  sendMouse(window, FL_PUSH, x + width / 2, bar.y() + bar.h() / 2);
  return reachable && (walk.release || path.size() > 1);
}

/// Compares the window with its reference picture `reference` (see above).
inline void expectLooksLike(Fl_Window& window, const std::filesystem::path& reference) {
  // Channels further apart than this differ; up to one pixel in ten
  // thousand may (a status lamp is some two hundred).
  constexpr int kTolerance = 40;
  // Whether a widget keeps the keyboard focus follows the X server's focus
  // events, which come when they come (the toolkit drops the focus of a
  // window the server has not focused when a menu closes), and a focused
  // widget draws a focus box: pictures are drawn as with no widget focused,
  // so that they show the form and not that race. No event is sent.
  Fl_Widget* const focused = Fl::focus_;
  Fl::focus_ = nullptr;
  const Image taken = capture(window);
  Fl::focus_ = focused;
  const char* update = std::getenv("KV_UPDATE_SCREENSHOTS");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(reference.parent_path());
    writePng(taken, reference.string());
    return;
  }
  Image expected;
  try {
    expected = readPng(reference.string());
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what() << " (KV_UPDATE_SCREENSHOTS=1 writes it)";
    return;
  }
  const Difference difference = compare(taken, expected, kTolerance);
  const long allowed = static_cast<long>(taken.width) * taken.height / 10000;
  if (difference.pixels <= allowed) return;
  const std::filesystem::path saved = std::filesystem::path("screenshots") / reference.filename();
  std::filesystem::create_directories(saved.parent_path());
  writePng(taken, saved.string());
  ADD_FAILURE() << "the window differs from " << reference.string() << " in " << difference.pixels
                << " pixels (largest difference " << difference.largest << ", sizes " << taken.width
                << "x" << taken.height << " and " << expected.width << "x" << expected.height
                << "); the picture taken is " << std::filesystem::absolute(saved).string();
}

}  // namespace platform::forms_fltk::testing
