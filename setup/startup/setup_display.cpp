#include "setup/startup/setup_display.h"

#include <cstdlib>
#include <string>

#include "setup/engines/media_dialogs.h"
#include "setup/wizard/page_classes.h"

namespace setup {

bool setupFormInPixels(const platform::forms::Form& form) {
  // The wizard pages and the media windows were laid out in pixels; the
  // start-up windows and the language window keep twips.
  return dynamic_cast<const wizard::PageForm*>(&form) || dynamic_cast<const TkivProxyEx*>(&form) ||
         dynamic_cast<const TkivProxy*>(&form) || dynamic_cast<const TkivExtract*>(&form);
}

std::unique_ptr<platform::forms::Display> openSetupDisplay(
    platform::loop::EventLoop& loop, platform::winpath::FileSystem& files,
    const SetupCommandLine& line, const std::function<void(std::string_view)>& report) {
  if (line.silent || line.terminal) return nullptr;
  const char* wanted = std::getenv("DISPLAY");
  if (!wanted || !*wanted) return nullptr;
  platform::forms::DisplayOpening opened = platform::forms::openDisplay(
      loop, {.hostPathOf = [&files](const std::string& path) { return files.hostPath(path); },
             .windowsPathOf = {},
             .boundsInPixels = setupFormInPixels});
  if (!opened.display && report) report(opened.whyNot + "; answering on the terminal");
  return std::move(opened.display);
}

}  // namespace setup
