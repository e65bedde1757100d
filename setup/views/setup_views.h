#pragma once
// The views of setup's own page classes for the window renderer
// (platform/forms_fltk), and the scales of setup's forms (the pages in the
// designer's pixels, the media windows in plain pixels): glass-look buttons and picture buttons,
// PNG images, glow labels, the feature tree, progress bars and gauges, the HTML viewer, panels,
// bevels and the movie frame. Pages are laid out in the designer's pixels for the page's
// PixelsPerInch; they are drawn at the screen's DPI of the dialog runtime.
//
// Loop thread, once before the display shows a page (again: nothing more).
// Without the FLTK renderer it registers nothing.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/forms/prompter.h"
#include "platform/forms_fltk/display.h"
#include "platform/loop/event_loop.h"
#include "platform/winpath/file_system.h"
#include "setup/wizard/pictures/text_metrics.h"
#include "setup/wizard/tray/custom_balloon.h"
#include "setup/wizard/tray/shell_notify.h"

namespace setup::wizard {
class TImageListPool;
}

namespace setup::views {

void registerSetupViews();

/// Page text measured in the fonts the views draw with, in the designer's
/// pixels (the display must be open); without the renderer, the fixed
/// cell.
const wizard::TextMetrics& drawnTextMetrics();

/// Keeps something drawn while it lives.
class DrawnWhileAlive {
 public:
  virtual ~DrawnWhileAlive() = default;
};

/// Draws the hidden main form's feature menu as a pop-up on the page where
/// the model pops it up, while the result lives; null without the renderer.
std::unique_ptr<DrawnWhileAlive> showFeatureMenus(platform::loop::EventLoop& loop,
                                                  platform::forms::Display& display,
                                                  wizard::TImageListPool& pool);

/// The tray icon where a person can click it (tray_stand_in.h), over
/// `inner`; `toOwner` gets the icon's callback messages (window, message,
/// wParam, lParam). Null without the renderer: `inner` is the tray then.
std::unique_ptr<wizard::ShellNotify> makeTrayStandIn(
    platform::loop::EventLoop& loop, wizard::ShellNotify& inner,
    std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)> toOwner);

/// Draws the run's custom balloon as a window while the result lives (the
/// display must be open); null without the renderer.
std::unique_ptr<DrawnWhileAlive> showBalloonWindows(platform::loop::EventLoop& loop,
                                                    wizard::TSxBalloonManager& manager);

/// A prompter whose folder chooser is a window of the machine's drives and
/// folders as Windows paths (folder_chooser.h), every other box and chooser
/// going to `inner`; null without the renderer. `refresh` brings the
/// display's windows up to date before the chooser shows. All must outlive
/// it.
std::unique_ptr<platform::forms::Prompter> machineFolderPrompter(
    platform::loop::EventLoop& loop, platform::forms::Prompter& inner,
    platform::winpath::FileSystem& files, std::function<void()> refresh);

}  // namespace setup::views
