#pragma once
// Whether setup draws its windows: with a display (DISPLAY names an X server
// and the build has the window renderer), unless the run is silent (nothing
// is shown) or "/terminal" keeps the terminal. Only then are the renderer
// and the window libraries mapped (setup_windows.h). The display shows the
// pictures of the machine root's files (the logo, page images), and its
// folder chooser offers the machine's drives and folders, never the host's.
//
// Main thread only.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/forms_fltk/display.h"
#include "platform/loop/event_loop.h"
#include "platform/winpath/file_system.h"
#include "setup/startup/setup_command_line.h"
#include "setup/views/setup_windows.h"

namespace setup {

/// The display of the run and setup's windows module that draws it.
struct SetupDisplay {
  /// Null when the run's windows are answered on the terminal.
  std::unique_ptr<platform::forms::Display> display;
  /// The module's calls (setup_windows.h), set whenever `display` is.
  const views::SetupWindows* windows = nullptr;
};

/// The display of the run: none when the run is silent or on the terminal,
/// or no display is named. A display that was wanted (DISPLAY set) but
/// cannot be opened (the windows module cannot be mapped, the X server
/// refuses) is reported through `report` and the run goes on on the
/// terminal. The module, once mapped, has the views of setup's own page
/// classes and the scales of its forms registered with the renderer: the
/// wizard pages and the media windows were laid out in pixels (the pages
/// for their `PixelsPerInch`), the start-up windows and the language window
/// in twips. `files` and `loop` must outlive the display.
SetupDisplay openSetupDisplay(platform::loop::EventLoop& loop, platform::winpath::FileSystem& files,
                              const SetupCommandLine& line,
                              const std::function<void(std::string_view)>& report);

}  // namespace setup
