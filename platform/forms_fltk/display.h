#pragma once
// A window system that shows the forms of a desktop: the renderer of the
// forms model. The model stays the source of truth; a display only mirrors
// it (captions, colours, visibility, enabled state, list items, lamps,
// menus) and turns what the user does at a window (clicks, keys, menu
// choices, closes) into the model's own user actions, which run as posted
// calls on the desktop's loop. Message boxes and choosers come through the
// display's prompter.
//
//   loop::EventLoop loop(clock);
//   DisplayOpening opened = openDisplay(loop);
//   if (!opened.display) ... run without a window (opened.whyNot says why)
//   Desktop desktop(loop, opened.display->prompter());
//   opened.display->attach(desktop);
//
// The library is built with FLTK when it is found; without it openDisplay()
// always says why not. Loop thread only.

#include <functional>
#include <memory>
#include <string>

#include "platform/forms/desktop.h"
#include "platform/forms/prompter.h"
#include "platform/loop/event_loop.h"

namespace platform::forms {

struct DisplayOptions {
  /// The host path (UTF-8) of a picture's Windows path, for picture boxes;
  /// unset: pictures are not shown. May throw: the picture is then not shown.
  std::function<std::string(const std::string& windowsPath)> hostPathOf;
  /// The Windows path (code page) to hand back for a host path (UTF-8) that
  /// the user chose in a chooser; unset: the host path itself, which the
  /// programs' file layer takes as it is.
  std::function<std::string(const std::string& hostPath)> windowsPathOf;
  /// Whether a form and its controls keep their bounds in pixels (a
  /// program whose forms were laid out in pixels); unset: all in twips.
  std::function<bool(const Form& form)> boundsInPixels;
};

class Display {
 public:
  virtual ~Display() = default;
  /// Shows message boxes and choosers as windows; each waits in a nested
  /// loop (timers and posted calls go on) until the user answers.
  virtual Prompter& prompter() = 0;
  /// Mirrors the forms of `desktop` from now on, each loaded and visible
  /// form as a window of its own. The desktop must stay until detach() or
  /// the display's end; the display's destructor does not touch it.
  virtual void attach(Desktop& desktop) = 0;
  virtual void detach() = 0;
  /// Brings every window up to the model's state now and paints it (the
  /// display also does so by itself whenever the loop runs).
  virtual void refresh() = 0;
};

struct DisplayOpening {
  /// Null when there is no display to show windows on.
  std::unique_ptr<Display> display;
  /// Why not, for a line to the user ("DISPLAY is not set").
  std::string whyNot;
};

/// Opens the display the environment names (DISPLAY). One display at a
/// time per process; the loop must outlive it.
DisplayOpening openDisplay(loop::EventLoop& loop, DisplayOptions options = {});

}  // namespace platform::forms
