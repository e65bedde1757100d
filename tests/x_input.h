#pragma once
// The user of another program's windows on the X server of DISPLAY: its
// top-level windows found by their title, and the pointer moved and clicked
// through the XTEST extension, as a real mouse would (the server delivers
// the click to whatever window lies under the pointer). The X headers stay
// in x_input.cpp: their macros (None, False, Status...) clash with our names.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace x_input {

/// A viewable top-level window: where it is on the screen, and its size.
struct Place {
  unsigned long window = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Why the session cannot drive windows; empty when it can.
  std::string whyNot() const;

  int screenWidth() const;
  int screenHeight() const;

  /// The viewable top-level window whose title `matches`, the topmost
  /// first, if there is one.
  std::optional<Place> find(const std::function<bool(const std::string&)>& matches);

  /// Waits until a viewable window whose title `matches` is there and has
  /// stayed in its place for 10 ms, at most `ceiling` of real time.
  std::optional<Place> waitFor(const std::function<bool(const std::string&)>& matches,
                               std::chrono::milliseconds ceiling = std::chrono::seconds(20));

  /// Moves the pointer to (x, y) of the window and clicks the left button.
  void click(const Place& window, int x, int y);

  /// Modifier keys held while a key is pressed.
  enum Modifier : unsigned { kShift = 1, kControl = 2, kAlt = 4 };
  /// Gives the window the keyboard focus and presses and releases the key
  /// of an X key name ("Tab", "space", "Next", "Down", "n"), with the
  /// modifiers held, as a real keyboard would.
  void key(const Place& window, const std::string& keyName, unsigned modifiers = 0);

 private:
  void* display_;
  bool xtest_ = false;
};

}  // namespace x_input
