/*
 * Finds top-level windows by title through Xlib and sends keyboard and pointer input through
 * XTEST. A session holds one display connection, and whyNot must return empty before the other
 * methods are used, since they pass the display on unchecked. find takes a single look, waitFor
 * repeats it until the position settles, and the resulting Place feeds key and click. Both of
 * these end in XSync, so the server has processed the requests on return, though the target
 * program may not have reacted yet.
 */
#include "tests/x_input.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <thread>
#include <vector>

namespace x_input {
namespace {

::Display* x(void* display) {
  return static_cast<::Display*>(display);
}

/// A window may go between two requests about it (the program hid a page):
/// such errors are not the test's end.
int ignoreError(::Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

Session::Session() : display_(XOpenDisplay(nullptr)) {
  // Xlib's default handler ends the process on such an error. The replacement holds for the whole
  // process, not just for this connection.
  XSetErrorHandler(ignoreError);
  int event = 0, error = 0, major = 0, minor = 0;
  xtest_ = display_ && XTestQueryExtension(x(display_), &event, &error, &major, &minor);
}

Session::~Session() {
  if (display_) XCloseDisplay(x(display_));
}

std::string Session::whyNot() const {
  if (!display_) return "no X server (DISPLAY); CI runs this under xvfb-run";
  if (!xtest_) return "the X server has no XTEST extension";
  return {};
}

int Session::screenWidth() const {
  return DisplayWidth(x(display_), DefaultScreen(x(display_)));
}

int Session::screenHeight() const {
  return DisplayHeight(x(display_), DefaultScreen(x(display_)));
}

std::optional<Place> Session::find(const std::function<bool(const std::string&)>& matches) {
  ::Display* d = x(display_);
  XSync(d, False);
  ::Window root = DefaultRootWindow(d);
  ::Window parent = 0, returnedRoot = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, root, &returnedRoot, &parent, &children, &count)) return {};
  // The loop tests `i` before lowering it: with a count of 3 it visits 2, 1, 0, and with 0 it is
  // not entered.
  std::optional<Place> found;
  // The last child is on top.
  for (unsigned i = count; i-- > 0 && !found;) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable)
      continue;
    char* name = nullptr;
    if (!XFetchName(d, children[i], &name) || !name) continue;
    const std::string title = name;
    XFree(name);
    // The parent is the root window, so these coordinates are screen positions, as click needs
    // them.
    if (matches(title))
      found = Place{children[i], attributes.x, attributes.y, attributes.width, attributes.height};
  }
  if (children) XFree(children);
  return found;
}

std::optional<Place> Session::waitFor(const std::function<bool(const std::string&)>& matches,
                                      std::chrono::milliseconds ceiling) {
  const auto end = std::chrono::steady_clock::now() + ceiling;
  std::optional<Place> seen;
  for (;;) {
    std::optional<Place> place = find(matches);
    // A window is taken once it stays where it is for one more look: a
    // program may still move a window it has just shown.
    if (place && seen && place->window == seen->window && place->x == seen->x &&
        place->y == seen->y)
      return place;
    // An empty look is stored too, so a window that vanishes or moves between looks has to settle
    // again. The first look can never return, having nothing to compare with.
    seen = place;
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Session::key(const Place& window, const std::string& keyName, unsigned modifiers) {
  ::Display* d = x(display_);
  XSetInputFocus(d, window.window, RevertToPointerRoot, CurrentTime);
  // Upper and lower case of a letter share one key code, so "N" without kShift types the same as
  // "n".
  const ::KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keyName.c_str()));
  std::vector<::KeyCode> held;
  if (modifiers & kShift) held.push_back(XKeysymToKeycode(d, XK_Shift_L));
  if (modifiers & kControl) held.push_back(XKeysymToKeycode(d, XK_Control_L));
  if (modifiers & kAlt) held.push_back(XKeysymToKeycode(d, XK_Alt_L));
  for (::KeyCode m : held) XTestFakeKeyEvent(d, m, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  // Released in reverse order: Shift, Control, key down, then key, Control, Shift up. A modifier
  // left down would affect later input.
  for (auto m = held.rbegin(); m != held.rend(); ++m) XTestFakeKeyEvent(d, *m, False, CurrentTime);
  XSync(d, False);
}

void Session::click(const Place& window, int atX, int atY) {
  ::Display* d = x(display_);
  // A window at x 100 clicked at 20 puts the pointer at 120. The position dates from when the
  // Place was found, so a window moved since is missed.
  XTestFakeMotionEvent(d, -1, window.x + atX, window.y + atY, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
}

}  // namespace x_input
