// The entry of setup's windows module (setup_windows.h).
#include <type_traits>
#include <utility>

#include "platform/forms_fltk/fltk_display.h"
#include "setup/views/setup_windows.h"

namespace {

// Moves the display and the reason out of the renderer's own result into the type that the table's
// openDisplay returns.
platform::forms::DisplayOpening openFltk(platform::loop::EventLoop& loop,
                                         platform::forms::DisplayOptions options) {
  platform::forms_fltk::FltkOpening opened =
      platform::forms_fltk::openFltkDisplay(loop, std::move(options));
  return {std::move(opened.display), std::move(opened.whyNot)};
}

}  // namespace

// With C linkage the name stays unmangled, so dlsym finds it by the string in kSetupWindowsEntry.
extern "C" const setup::views::SetupWindows* kvSetupWindows() {
  namespace views = setup::views;
  // Filled by position, so the order must follow SetupWindows's fields; static, because the caller
  // keeps the returned pointer.
  static const views::SetupWindows calls{
      &openFltk,
      &views::registerSetupViews,
      &views::drawnTextMetrics,
      &views::showFeatureMenus,
      &views::makeTrayStandIn,
      &views::showBalloonWindows,
      &views::machineFolderPrompter,
  };
  return &calls;
}

// The declared type and the definition must not drift apart.
static_assert(std::is_same_v<setup::views::SetupWindowsEntry, decltype(&kvSetupWindows)>);
