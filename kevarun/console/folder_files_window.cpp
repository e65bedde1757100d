/*
 * Lists the files of an input or output folder with tick boxes and deletes the ticked ones or all
 * but a marker file. A hidden file list box does the reading through FileSystemLister, and
 * fillList copies its names into the visible list. Loading the window shows the input folder; a
 * view button sets path, pattern and current folder, which a later deletion uses. Work on files
 * runs in steps that trace their own failure, so one bad file or folder does not stop the rest.
 */
#include "kevarun/console/folder_files_window.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "kevarun/basic/strings.h"
#include "platform/forms/desktop.h"
#include "platform/forms/forms_error.h"
#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

namespace {

/// How far right of and below the main window's corner the window opens.
constexpr int kOffsetFromMain = 300;
/// The pause after each file, without events.
constexpr int kAfterFileMs = 100;

}  // namespace

// ---- The lister ----

std::vector<std::string> FileSystemLister::list(const platform::forms::FileListRequest& request) {
  if (!files_.isDirectory(request.path)) {
    throw platform::forms::FormsError(platform::forms::kPathNotFound, "Path not found");
  }
  std::vector<platform::winpath::FindEntry> found;
  // Cuts the pattern at each ";". For "*.txt;*.out" the passes start at 0 and 6, and the next
  // start, 12, is past the size of 11 and ends the loop. Empty masks, as after a trailing ";", are
  // skipped, so an empty pattern finds nothing.
  std::size_t start = 0;
  while (start <= request.pattern.size()) {
    std::size_t end = request.pattern.find(';', start);
    if (end == std::string::npos) end = request.pattern.size();
    const std::string mask = trim(request.pattern.substr(start, end - start));
    if (!mask.empty()) {
      for (platform::winpath::FindEntry& entry : files_.findFiles(request.path + "\\" + mask)) {
        if (entry.isDirectory() || (entry.isHidden() && !request.hidden) ||
            (entry.isSystem() && !request.system)) {
          continue;
        }
        found.push_back(std::move(entry));
      }
    }
    start = end + 1;
  }
  std::vector<std::string> names;
  for (const platform::winpath::FindEntry& entry : found) names.push_back(entry.name);
  // Names that differ only in letter case are ordered by a plain comparison. This makes the order
  // definite and puts identical names side by side, which unique needs: a.txt found by both
  // "*.txt" and "a*" is listed once, while A.TXT and a.txt both stay.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int order = platform::text::compareNoCase(a, b);
    return order != 0 ? order < 0 : a < b;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// ---- The window ----

FolderFilesWindow::FolderFilesWindow(platform::forms::Desktop& desktop,
                                     FolderFilesWindowParts parts)
    : Form(desktop, "GestioneFolder"), p_(std::move(parts)), lister_(p_.files) {
  // The indexed buttons are added here, before the loop below and design() look them up.
  for (int i = 0; i <= 1; ++i) add<platform::forms::CommandButton>("Command1", i);
  File1.setLister(&lister_);
  onLoad = [this] { load(); };
  for (int i = 0; i <= 1; ++i) Command1(i).onClick = [this, i] { Command1_Click(i); };
  Command2.onClick = [this] { Command2_Click(); };
  Command3.onClick = [this] { Command3_Click(); };
  Command4.onClick = [this] { Command4_Click(); };
}

void FolderFilesWindow::design() {
  setCaption("Gestione cartelle");
  move(0, 0, 6585, 5235);
  Frame1.move(120, 60, 6255, 3735);
  List1.setContainer(&Frame1);
  List1.move(120, 300, 6015, 3255);
  List1.setStyle(platform::forms::ListBox::kCheckBoxes);
  List1.font().name = "Courier New";
  List1.font().bold = true;
  // File1 does the reading and is never seen; the operator works with List1, which has the tick
  // boxes.
  File1.setVisible(false);
  const char* views[] = {"Cartella INPUT", "Cartella OUTPUT"};
  for (int i = 0; i <= 1; ++i) {
    Command1(i).setCaption(views[i]);
    // The buttons start at 120 and 3360; at a width of 3015 that leaves a gap of 225.
    Command1(i).move(120 + i * 3240, 3900, 3015, 375);
  }
  Command2.setCaption("Cancella selezionati");
  Command2.move(120, 4320, 2055, 375);
  Command3.setCaption("Cancella tutti");
  Command3.move(2280, 4320, 2055, 375);
  Command4.setCaption("Uscita");
  Command4.move(4440, 4320, 1935, 375);
}

void FolderFilesWindow::MultiLingua() {
  // One trap covers all the captions: after a failure the remaining ones keep the text they had,
  // at first that of design().
  trapErrorsWith(
      [&] {
        const ElencoMessaggi& m = p_.messages;
        setCaption(m.msg(134));
        Command1(0).setCaption(m.msg(139));
        Command1(1).setCaption(m.msg(138));
        Command2.setCaption(m.msg(137));
        Command3.setCaption(m.msg(136));
        Command4.setCaption(m.msg(60));
      },
      [&](const VbError& e) {
        p_.traceFileOnly(multiLinguaErrorLine(p_.messages, e.number(), "GestioneFolder"));
      });
}

void FolderFilesWindow::load() {
  MultiLingua();
  resumeNext([&] { p_.traceFileOnly(p_.messages.msg(308)); });
  move(p_.Main.left() + kOffsetFromMain, p_.Main.top() + kOffsetFromMain);
  // Comes after MultiLingua, so the captions are set before the first listing can fail. Selecting
  // view 0 also sets currentFolder_.
  Command1_Click(0);
}

// Each step traps its own failure, traced with the handler's name; the next
// step runs all the same.
bool FolderFilesWindow::step(const char* handler, const std::function<void()>& body) {
  return trapErrorsWith(body, [&](const VbError& e) {
    // Tracing the failure is trapped too, so an error in the message table or the trace does not
    // leave the handler.
    resumeNext([&] {
      p_.traceFileOnly(" -----> " + p_.messages.msg(263) + "GESTIONEFOLDER " + handler + " : " +
                       std::to_string(e.number()));
    });
  });
}

void FolderFilesWindow::fillList() {
  // The items are added afresh, so earlier ticks are lost. Afterwards index i means the same file
  // in List1 and File1, which deleteFiles relies on.
  List1.clear();
  for (int i = 0; i < File1.listCount(); ++i) List1.addItem(File1.list(i));
}

void FolderFilesWindow::Command1_Click(int index) {
  const std::string& folder = index == 0 ? p_.names.inputFolder : p_.names.outputFolder;
  const std::string& extension = index == 0 ? p_.settings.EstensioneIN : p_.settings.EstensioneOUT;
  const bool listed = step("Command1_Click", [&] {
    // The folder names begin with a backslash and programFolder ends without one: "C:\KR" and
    // "\KR_IN" give "C:\KR\KR_IN". A missing folder fails in this step, and listed is then false.
    File1.setPath(p_.programFolder + folder);
    File1.setPattern("*." + extension);
  });
  // A folder that cannot be listed shows no files, rather than the files
  // of the folder shown before under the new folder's name.
  step("Command1_Click", [&] {
    if (listed) {
      File1.refresh();
      fillList();
    } else {
      List1.clear();
    }
  });
  step("Command1_Click", [&] {
    // Runs even when the listing failed, so folder and caption match the button pressed. The list
    // is empty in that case, and a deletion has nothing to go through.
    currentFolder_ = folder + "\\";
    Frame1.setCaption(index == 0 ? p_.messages.msg(140) : p_.messages.msg(141));
  });
}

void FolderFilesWindow::Command2_Click() {
  deleteFiles(true, "Command2_Click");
}

void FolderFilesWindow::Command3_Click() {
  deleteFiles(false, "Command3_Click");
}

void FolderFilesWindow::deleteFiles(bool tickedOnly, const char* handler) {
  platform::forms::Desktop& screen = desktop();
  step(handler, [&] { screen.setMousePointer(platform::forms::kHourglass); });
  step(handler, [&] {
    p_.traceFileOnly((tickedOnly ? p_.messages.msg(137) : p_.messages.msg(136)) + " " +
                     currentFolder_);
  });
  // The marker tells the shop software that the register is unavailable;
  // the file system it reads through takes its name in any letter case.
  const int count = List1.listCount();
  // The count stays valid because both lists are left alone until the loop is over. Refreshing
  // inside it would shift the indexes and pair the marker check on File1 with another name in
  // List1.
  for (int i = 0; i < count; ++i) {
    bool skipped = false;
    step(handler, [&] {
      skipped = (tickedOnly && !List1.selected(i)) ||
                platform::text::equalsNoCase(File1.list(i), p_.names.markerFile);
      if (!skipped) p_.files.deleteFile(p_.programFolder + currentFolder_ + List1.list(i));
    });
    // A file that could not be deleted is not counted as skipped, so the pause follows a failed
    // attempt as well.
    if (!skipped) desktop().loop().sleep(kAfterFileMs);
  }
  // Reads the folder again instead of removing lines, so files that could not be deleted show up
  // again, without their ticks.
  step(handler, [&] {
    File1.refresh();
    fillList();
  });
  // A step of its own, so the pointer returns to normal after failures trapped in the steps
  // before.
  step(handler, [&] { screen.setMousePointer(platform::forms::kDefaultPointer); });
}

void FolderFilesWindow::Command4_Click() {
  // Trapped, so the window closes even when the trace line cannot be written.
  resumeNext([&] { p_.traceFileOnly(p_.messages.msg(307)); });
  unload();
}

}  // namespace kevarun
