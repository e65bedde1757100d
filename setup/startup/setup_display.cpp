#include "setup/startup/setup_display.h"

#include <cstdlib>
#include <string>

#include "setup/views/setup_views.h"

namespace setup {

void registerSetupWindowViews() {
  views::registerSetupViews();
}

std::unique_ptr<platform::forms::Display> openSetupDisplay(
    platform::loop::EventLoop& loop, platform::winpath::FileSystem& files,
    const SetupCommandLine& line, const std::function<void(std::string_view)>& report) {
  if (line.silent || line.terminal) return nullptr;
  const char* wanted = std::getenv("DISPLAY");
  if (!wanted || !*wanted) return nullptr;
  registerSetupWindowViews();
  platform::forms::DisplayOpening opened = platform::forms::openDisplay(
      loop, {.hostPathOf = [&files](const std::string& path) { return files.hostPath(path); },
             .windowsPathOf = {}});
  if (!opened.display && report) report(opened.whyNot + "; answering on the terminal");
  return std::move(opened.display);
}

}  // namespace setup
