#pragma once
// The folder chooser of the pages with a display: a window with the
// machine's drives and folders as a tree of Windows paths (MachineFolders),
// opened at the folder asked for, with OK and Cancel. Nothing can be typed,
// so nothing but a folder of the machine root comes back: no host path
// reaches a script variable.
//
// MachineFolderPrompter puts it in front of another prompter: its folder
// chooser is this window, every box and file chooser is the other's.
//
// Loop thread. The window waits in a nested loop on the program's event
// loop (timers and posted calls go on) until the user answers.

#include <FL/Fl_Double_Window.H>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/forms/prompter.h"
#include "platform/loop/event_loop.h"
#include "platform/winpath/file_system.h"
#include "setup/wizard/runtime/machine_folders.h"

class Fl_Tree;
class Fl_Tree_Item;
class Fl_Button;

namespace setup::views {

/// The chooser's window while it shows (tests reach it through
/// MachineFolderPrompter::onShown).
class FolderChooserWindow : public Fl_Double_Window {
 public:
  FolderChooserWindow(wizard::MachineFolders& folders, const std::string& title);

  /// Opens the tree down to `folder` (a full Windows path of a folder; as
  /// far as it exists) and selects it.
  void openAt(const std::string& folder);
  /// The selected folder's Windows path; "" when none is.
  std::string selected() const;

  /// Set when the user answers: the folder, or nothing for Cancel.
  std::optional<std::optional<std::string>> answer;

 private:
  /// The item's folders below it, read now (once).
  void fill(Fl_Tree_Item* item);
  /// The child item of `parent` whose folder is named `name` (ignoring case).
  Fl_Tree_Item* childNamed(Fl_Tree_Item* parent, const std::string& name);
  void onTree();

  wizard::MachineFolders& folders_;
  std::string title_;
  Fl_Tree* tree_;
  Fl_Button* ok_;
  std::map<const Fl_Tree_Item*, std::string> paths_;  // a placeholder has none
  std::map<const Fl_Tree_Item*, bool> filled_;
};

class MachineFolderPrompter : public platform::forms::Prompter {
 public:
  /// All must outlive it. `refresh` (may be empty) brings the display's
  /// windows up to their forms before the chooser shows, so that none of
  /// them comes to the front over it afterwards.
  MachineFolderPrompter(platform::loop::EventLoop& loop, platform::forms::Prompter& inner,
                        platform::winpath::FileSystem& files, std::function<void()> refresh = {});

  platform::forms::Answer messageBox(const platform::forms::MessageBoxRequest& box) override {
    return inner_.messageBox(box);
  }
  std::optional<std::string> chooseFileToOpen(
      const platform::forms::FileChooserRequest& request) override {
    return inner_.chooseFileToOpen(request);
  }
  std::optional<std::string> chooseFileToSave(
      const platform::forms::FileChooserRequest& request) override {
    return inner_.chooseFileToSave(request);
  }
  /// The window above, opened at the request's folder; a folder of the
  /// machine, or nothing when the user cancels.
  std::optional<std::string> chooseFolder(
      const platform::forms::FolderChooserRequest& request) override;

  /// Called with the window once it shows (tests answer it from here).
  std::function<void(FolderChooserWindow&)> onShown;

 private:
  platform::loop::EventLoop& loop_;
  platform::forms::Prompter& inner_;
  wizard::MachineFolders folders_;
  std::function<void()> refresh_;
};

}  // namespace setup::views
