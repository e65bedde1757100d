// Without the FLTK renderer there is no window to draw a page in: nothing
// to register.
#include "setup/views/setup_views.h"

namespace setup::views {

void registerSetupViews() {}

// Unlike the pointer-returning functions below, this one has a real answer: it returns a
// reference, so callers get the wizard's default metrics to measure with.
const wizard::TextMetrics& drawnTextMetrics() {
  return wizard::defaultTextMetrics();
}

// Null tells the caller that no menus are shown; the loop, the display and the image pool are left
// untouched.
std::unique_ptr<DrawnWhileAlive> showFeatureMenus(platform::loop::EventLoop&,
                                                  platform::forms::Display&,
                                                  wizard::TImageListPool&) {
  return nullptr;
}

// The callback is taken by value and dropped on return, so it is never called.
std::unique_ptr<wizard::ShellNotify> makeTrayStandIn(
    platform::loop::EventLoop&, wizard::ShellNotify&,
    std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)>) {
  return nullptr;
}

std::unique_ptr<DrawnWhileAlive> showBalloonWindows(platform::loop::EventLoop&,
                                                    wizard::TSxBalloonManager&) {
  return nullptr;
}

// With null returned, the prompter passed in is neither wrapped nor changed.
std::unique_ptr<platform::forms::Prompter> machineFolderPrompter(platform::loop::EventLoop&,
                                                                 platform::forms::Prompter&,
                                                                 platform::winpath::FileSystem&,
                                                                 std::function<void()>) {
  return nullptr;
}

}  // namespace setup::views
