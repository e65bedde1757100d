#include "setup/startup/setup_display.h"

#include <cstdlib>
#include <string>

#include "setup/views/setup_views.h"

namespace setup {

namespace {

/// The renderer's display whose folder chooser offers the machine's
/// folders (Windows paths) instead of the host's.
class MachineDisplay : public platform::forms::Display {
 public:
  MachineDisplay(std::unique_ptr<platform::forms::Display> inner, platform::loop::EventLoop& loop,
                 platform::winpath::FileSystem& files)
      : inner_(std::move(inner)),
        folders_(views::machineFolderPrompter(loop, inner_->prompter(), files,
                                              [this] { inner_->refresh(); })) {}

  platform::forms::Prompter& prompter() override {
    return folders_ ? *folders_ : inner_->prompter();
  }
  void attach(platform::forms::Desktop& desktop) override { inner_->attach(desktop); }
  void detach() override { inner_->detach(); }
  void refresh() override { inner_->refresh(); }

 private:
  std::unique_ptr<platform::forms::Display> inner_;
  std::unique_ptr<platform::forms::Prompter> folders_;
};

}  // namespace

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
  if (!opened.display) {
    if (report) report(opened.whyNot + "; answering on the terminal");
    return nullptr;
  }
  return std::make_unique<MachineDisplay>(std::move(opened.display), loop, files);
}

}  // namespace setup
