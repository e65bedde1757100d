#pragma once
// setup's windows as a module that the program maps only when it first
// draws one (setup_windows.cpp): a silent or headless run maps neither the
// window renderer, its views of setup's page classes, nor FLTK and the X
// libraries. The module travels inside the program's image, so a setup
// folder (and the installer cache's copy of it) stays the program, kiv.lib
// and its archive; it is mapped from a copy in memory. It holds the
// renderer and setup's views alone: the platform and setup code they stand
// on is the program's, which links and exports what the module takes of it
// (module_imports.cmake), so that there is one copy of its state.
//
// Main thread only.

#include <string>

#include "setup/views/setup_views.h"

namespace setup::views {

/// What the module offers: the renderer's display and the calls of
/// setup_views.h, as the module's own.
struct SetupWindows {
  platform::forms::DisplayOpening (*openDisplay)(platform::loop::EventLoop& loop,
                                                 platform::forms::DisplayOptions options);
  void (*registerSetupViews)();
  const wizard::TextMetrics& (*drawnTextMetrics)();
  std::unique_ptr<DrawnWhileAlive> (*showFeatureMenus)(platform::loop::EventLoop& loop,
                                                       platform::forms::Display& display,
                                                       wizard::TImageListPool& pool);
  std::unique_ptr<wizard::ShellNotify> (*makeTrayStandIn)(
      platform::loop::EventLoop& loop, wizard::ShellNotify& inner,
      std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)> toOwner);
  std::unique_ptr<DrawnWhileAlive> (*showBalloonWindows)(platform::loop::EventLoop& loop,
                                                         wizard::TSxBalloonManager& manager);
  std::unique_ptr<platform::forms::Prompter> (*machineFolderPrompter)(
      platform::loop::EventLoop& loop, platform::forms::Prompter& inner,
      platform::winpath::FileSystem& files, std::function<void()> refresh);
};

/// The module's one entry, extern "C": its calls.
inline constexpr const char* kSetupWindowsEntry = "kvSetupWindows";
using SetupWindowsEntry = const SetupWindows* (*)();

/// The module, mapped by the first call; null with `whyNot` when the
/// program carries none (a build without a window toolkit) or it cannot be
/// mapped. It stays mapped: its windows live as long as the process.
const SetupWindows* loadSetupWindows(std::string& whyNot);

}  // namespace setup::views
