/*
 * Decides whether the run gets a drawn display, and wraps the one it opens. openSetupDisplay
 * checks the switches, then DISPLAY, then loads the windows module and opens its display; an empty
 * result leaves the run on the terminal. The wrapper forwards to the renderer's display, except
 * that its own folder prompter, when there is one, takes the place of the inner prompter.
 */
#include "setup/startup/setup_display.h"

#include <cstdlib>
#include <string>

namespace setup {

namespace {

/// The renderer's display whose folder chooser offers the machine's
/// folders (Windows paths) instead of the host's.
class MachineDisplay : public platform::forms::Display {
 public:
  MachineDisplay(std::unique_ptr<platform::forms::Display> inner,
                 const views::SetupWindows& windows, platform::loop::EventLoop& loop,
                 platform::winpath::FileSystem& files)
      : inner_(std::move(inner)),
        folders_(windows.machineFolderPrompter(loop, inner_->prompter(), files,
                                               [this] { inner_->refresh(); })) {}

  platform::forms::Prompter& prompter() override {
    return folders_ ? *folders_ : inner_->prompter();
  }
  void attach(platform::forms::Desktop& desktop) override { inner_->attach(desktop); }
  void detach() override { inner_->detach(); }
  void refresh() override { inner_->refresh(); }

 private:
  // Must stay declared before folders_, which is built from this display's prompter and so has to
  // be destroyed first.
  std::unique_ptr<platform::forms::Display> inner_;
  std::unique_ptr<platform::forms::Prompter> folders_;
};

}  // namespace

SetupDisplay openSetupDisplay(platform::loop::EventLoop& loop, platform::winpath::FileSystem& files,
                              const SetupCommandLine& line,
                              const std::function<void(std::string_view)>& report) {
  if (line.silent || line.terminal) return {};
  const char* wanted = std::getenv("DISPLAY");
  // An empty DISPLAY counts as unset, and neither case is reported.
  if (!wanted || !*wanted) return {};
  std::string whyNot;
  const views::SetupWindows* windows = views::loadSetupWindows(whyNot);
  platform::forms::DisplayOpening opened;
  if (windows) {
    windows->registerSetupViews();
    opened = windows->openDisplay(
        loop, {.hostPathOf = [&files](const std::string& path) { return files.hostPath(path); },
               .windowsPathOf = {}});
    whyNot = opened.whyNot;
  }
  // Covers both failures: without the module, opened keeps its null display and whyNot stays as
  // the loader left it.
  if (!opened.display) {
    if (report) report(whyNot + "; answering on the terminal");
    return {};
  }
  return {std::make_unique<MachineDisplay>(std::move(opened.display), *windows, loop, files),
          windows};
}

}  // namespace setup
