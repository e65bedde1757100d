#pragma once
// `GestioneFolder`: the command files waiting in the instance's input folder
// and the answers and reports left in its output folder, listed with a tick
// box each; the operator deletes the ticked ones or all of them. The
// unavailable marker of the output folder is never deleted here (whatever
// the letter case of its name: the Windows file system the shop software
// runs against does not tell such names apart). Shown modally from the
// menu "Gestione Folder IN-OUT", which is enabled only while the register
// is not connected.
//
// Loop thread only.

#include <functional>
#include <string>
#include <vector>

#include "kevarun/basic/error_trap.h"
#include "kevarun/settings/instance_names.h"
#include "kevarun/settings/message_table.h"
#include "kevarun/settings/settings_record.h"
#include "platform/forms/controls.h"
#include "platform/forms/file_list_box.h"
#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"

namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

/// The file list boxes' view of a folder through the file layer: ordinary
/// files only (hidden and system ones when asked), by name ignoring case.
/// A pattern may name several masks separated by ";". A folder that does
/// not exist raises FormsError 76.
class FileSystemLister final : public platform::forms::FileLister {
 public:
  /// The file system must outlive the lister.
  explicit FileSystemLister(platform::winpath::FileSystem& files) : files_(files) {}
  std::vector<std::string> list(const platform::forms::FileListRequest& request) override;

 private:
  platform::winpath::FileSystem& files_;
};

/// What the window works with. Everything must outlive the window.
struct FolderFilesWindowParts {
  platform::winpath::FileSystem& files;
  const ParametriConfigurazione& settings;
  const ElencoMessaggi& messages;
  /// Windows form, without a trailing backslash ("C:\KR").
  std::string programFolder;
  NomiIstanza names;
  /// `SCRIVITRACE(False, True, text, 0)`.
  TraceSink traceFileOnly;
  /// The window places itself by the main window's top-left corner.
  const platform::forms::Form& Main;
};

/// `GestioneFolder`.
class FolderFilesWindow : public platform::forms::Form {
 public:
  FolderFilesWindow(platform::forms::Desktop& desktop, FolderFilesWindowParts parts);

  /// `MultiLingua`: caption 134, `Command1(0)` 139, `Command1(1)` 138,
  /// `Command2` 137, `Command3` 136, `Command4` 60. A failure is traced as
  /// message 233, the error number, " in MultiLingua (GestioneFolder).".
  void MultiLingua();
  /// Shows the input folder (0) or the output folder (1).
  void Command1_Click(int index);
  /// Deletes the ticked files.
  void Command2_Click();
  /// Deletes every listed file.
  void Command3_Click();
  /// Closes the window.
  void Command4_Click();

  /// The folder now listed, relative to the program folder ("\KR_IN\").
  const std::string& currentFolder() const { return currentFolder_; }

  platform::forms::Frame& Frame1 = add<platform::forms::Frame>("Frame1");    // names the folder
  platform::forms::ListBox& List1 = add<platform::forms::ListBox>("List1");  // the files, ticked
  platform::forms::FileListBox& File1 = add<platform::forms::FileListBox>("File1");  // listing
  /// View buttons: 0 the input folder, 1 the output folder.
  platform::forms::CommandButton& Command1(int index) const {
    return get<platform::forms::CommandButton>("Command1", index);
  }
  platform::forms::CommandButton& Command2 =
      add<platform::forms::CommandButton>("Command2");  // delete ticked
  platform::forms::CommandButton& Command3 =
      add<platform::forms::CommandButton>("Command3");  // delete all
  platform::forms::CommandButton& Command4 =
      add<platform::forms::CommandButton>("Command4");  // "Uscita"

 protected:
  void design() override;

 private:
  void load();
  /// Runs one step; a failure is traced. Whether it completed.
  bool step(const char* handler, const std::function<void()>& body);
  void deleteFiles(bool tickedOnly, const char* handler);
  void fillList();

  FolderFilesWindowParts p_;
  FileSystemLister lister_;
  std::string currentFolder_;
};

}  // namespace kevarun
