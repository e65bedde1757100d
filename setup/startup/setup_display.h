#pragma once
// Whether setup draws its windows: with a display (DISPLAY names an X server
// and the build has the window renderer), unless the run is silent (nothing
// is shown) or "/terminal" keeps the terminal. The display shows the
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

namespace setup {

/// Registers with the window renderer the views of setup's own page
/// classes and the scales of its forms: the wizard pages and the media
/// windows were laid out in pixels (the pages for their `PixelsPerInch`),
/// the start-up windows and the language window in twips. Idempotent.
void registerSetupWindowViews();

/// The display of the run, or null when its windows are answered on the
/// terminal. A display that was wanted (DISPLAY set) but cannot be opened is
/// reported through `report` and the run goes on on the terminal. `files`
/// and `loop` must outlive the display.
std::unique_ptr<platform::forms::Display> openSetupDisplay(
    platform::loop::EventLoop& loop, platform::winpath::FileSystem& files,
    const SetupCommandLine& line, const std::function<void(std::string_view)>& report);

}  // namespace setup
