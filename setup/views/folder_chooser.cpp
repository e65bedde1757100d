/*
 * Shows a modal window with a tree of drives and folders and runs it until the user picks one or
 * cancels. The constructor adds the drives, each with an empty placeholder child; fill() swaps
 * that placeholder for the real subfolders when an item is first opened or searched. paths_ ties
 * items to Windows paths, so labels are for display alone. chooseFolder() makes a new window per
 * request, has openAt() preselect a folder, then waits in the event loop for answer to be set.
 */
#include "setup/views/folder_chooser.h"

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms_fltk/look.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/winpath/win_path.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Tree.H>
#include <FL/Fl_Tree_Item.H>

#include <vector>

namespace setup::views {

namespace {

constexpr int kWidth = 340;
constexpr int kHeight = 400;
constexpr int kMargin = 12;
constexpr int kTitleHeight = 36;
constexpr int kButtonWidth = 76;
constexpr int kButtonHeight = 26;
constexpr int kTextSize = 13;

/// A folder's name as the tree draws it: UTF-8, and an "@" that FLTK
/// would take for a symbol doubled.
std::string itemLabel(const std::string& name) {
  // Doubling works on UTF-8 bytes, where the byte of "@" cannot be part of a longer character:
  // "a@b" becomes "a@@b" and nothing else changes.
  std::string label;
  for (char c : platform::text::toUtf8(name)) {
    label += c;
    if (c == '@') label += '@';
  }
  return label;
}

/// The components of a folder below its drive's root ("C:\a\b" -> a, b).
std::vector<std::string> componentsBelowRoot(const std::string& folder) {
  std::vector<std::string> parts;
  std::size_t at = platform::winpath::rootLength(folder);
  while (at < folder.size()) {
    std::size_t end = folder.find('\\', at);
    if (end == std::string::npos) end = folder.size();
    // Doubled and trailing backslashes give an empty stretch, which is skipped: with a root of
    // three characters, "C:\a\\b\" gives a and b.
    if (end > at) parts.push_back(folder.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

}  // namespace

FolderChooserWindow::FolderChooserWindow(wizard::MachineFolders& folders, const std::string& title)
    : Fl_Double_Window(kWidth, kHeight, "Browse For Folder"),
      folders_(folders),
      title_(platform::forms_fltk::labelText(title)) {
  int top = kMargin;
  if (!title.empty()) {
    auto* text = new Fl_Box(kMargin, top, kWidth - 2 * kMargin, kTitleHeight);
    // FLTK keeps the pointer given to label(), not a copy, so the text has to live in the member
    // title_.
    text->label(title_.c_str());
    text->labelsize(kTextSize);
    text->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
    top += kTitleHeight + 4;
  }
  const int buttonsY = kHeight - kMargin - kButtonHeight;
  tree_ = new Fl_Tree(kMargin, top, kWidth - 2 * kMargin, buttonsY - kMargin - top);
  tree_->showroot(0);
  tree_->selectmode(FL_TREE_SELECT_SINGLE);
  tree_->item_labelsize(kTextSize);
  tree_->when(FL_WHEN_CHANGED);
  tree_->callback([](Fl_Widget*, void* self) { static_cast<FolderChooserWindow*>(self)->onTree(); },
                  this);
  ok_ = new Fl_Return_Button(kWidth - 2 * (kMargin + kButtonWidth) + kMargin / 2, buttonsY,
                             kButtonWidth, kButtonHeight, "OK");
  ok_->labelsize(kTextSize);
  ok_->callback(
      [](Fl_Widget*, void* self) {
        auto& window = *static_cast<FolderChooserWindow*>(self);
        const std::string chosen = window.selected();
        if (!chosen.empty()) window.answer = std::optional<std::string>(chosen);
      },
      this);
  ok_->deactivate();
  auto* cancel = new Fl_Button(kWidth - kMargin - kButtonWidth, buttonsY, kButtonWidth,
                               kButtonHeight, "Cancel");
  cancel->labelsize(kTextSize);
  cancel->callback(
      [](Fl_Widget*, void* self) {
        // Sets the outer optional around an empty inner one: answered, but no folder. Assigning
        // std::nullopt would leave answer unset and the wait going on.
        static_cast<FolderChooserWindow*>(self)->answer = std::optional<std::string>();
      },
      this);
  end();
  // Esc and the close box: Cancel.
  callback([](Fl_Widget* w, void*) {
    static_cast<FolderChooserWindow*>(w)->answer = std::optional<std::string>();
  });

  for (const std::string& drive : folders_.drives()) {
    Fl_Tree_Item* item =
        tree_->insert(tree_->root(), itemLabel(drive).c_str(), tree_->root()->children());
    paths_[item] = drive;
    tree_->insert(item, "", 0);  // the box to open it by, until it is read
    item->close();
  }
}

void FolderChooserWindow::fill(Fl_Tree_Item* item) {
  // Later calls return here, so a folder is read once per window and its child items, whose
  // addresses are keys in paths_, are not removed again.
  if (filled_[item]) return;
  filled_[item] = true;
  while (item->children() > 0) tree_->remove(item->child(0));
  const std::string folder = paths_[item];
  for (const std::string& name : folders_.subfolders(folder)) {
    Fl_Tree_Item* child = tree_->insert(item, itemLabel(name).c_str(), item->children());
    paths_[child] = platform::winpath::joinPath(folder, name);
    tree_->insert(child, "", 0);
    child->close();
  }
  tree_->redraw();
}

// Fills the parent first, as an unread one holds just its placeholder. Compares the stored path's
// last component, since the label is converted and has "@" doubled.
Fl_Tree_Item* FolderChooserWindow::childNamed(Fl_Tree_Item* parent, const std::string& name) {
  fill(parent);
  for (int i = 0; i < parent->children(); ++i) {
    Fl_Tree_Item* child = parent->child(i);
    auto path = paths_.find(child);
    if (path != paths_.end() &&
        platform::text::equalsNoCase(platform::winpath::fileNameOf(path->second), name))
      return child;
  }
  return nullptr;
}

// Goes down from the drive and stops at the deepest folder found: if C:\a has no b, "C:\a\b"
// selects C:\a. An unknown drive selects nothing and leaves OK disabled.
void FolderChooserWindow::openAt(const std::string& folder) {
  const std::string drive = folder.substr(0, platform::winpath::rootLength(folder));
  Fl_Tree_Item* item = nullptr;
  for (int i = 0; i < tree_->root()->children(); ++i) {
    Fl_Tree_Item* d = tree_->root()->child(i);
    if (platform::text::equalsNoCase(paths_[d], drive)) item = d;
  }
  if (!item) return;
  for (const std::string& name : componentsBelowRoot(folder)) {
    Fl_Tree_Item* child = childNamed(item, name);
    if (!child) break;
    // Opened once the child is found, so the folder finally selected stays closed. The 0
    // suppresses the callback; childNamed() has already filled the item.
    tree_->open(item, 0);
    item = child;
  }
  tree_->select_only(item, 0);
  tree_->show_item_middle(item);
  // select_only() ran without the callback, so onTree() has not enabled OK.
  ok_->activate();
}

std::string FolderChooserWindow::selected() const {
  const Fl_Tree_Item* item = tree_->first_selected_item();
  auto path = item ? paths_.find(item) : paths_.end();
  return path == paths_.end() ? std::string() : path->second;
}

void FolderChooserWindow::onTree() {
  Fl_Tree_Item* item = tree_->callback_item();
  switch (tree_->callback_reason()) {
    case FL_TREE_REASON_OPENED:
      if (item) fill(item);
      break;
    case FL_TREE_REASON_SELECTED:
    case FL_TREE_REASON_DESELECTED:
      // Asks for the selection afresh, whichever reason came, so the order of the two does not
      // matter; a selected placeholder has no path and disables OK.
      if (selected().empty())
        ok_->deactivate();
      else
        ok_->activate();
      break;
    default:
      break;
  }
}

MachineFolderPrompter::MachineFolderPrompter(platform::loop::EventLoop& loop,
                                             platform::forms::Prompter& inner,
                                             platform::winpath::FileSystem& files,
                                             std::function<void()> refresh)
    : loop_(loop), inner_(inner), folders_(files), refresh_(std::move(refresh)) {}

std::optional<std::string> MachineFolderPrompter::chooseFolder(
    const platform::forms::FolderChooserRequest& request) {
  if (refresh_) refresh_();
  FolderChooserWindow window(folders_, request.title);
  window.openAt(folders_.startFolder(request.initialFolder));
  window.position((Fl::w() - window.w()) / 2, (Fl::h() - window.h()) / 2);
  window.set_modal();
  window.show();
  if (onShown) onShown(window);
  // Inside: timers, posted calls, the other windows' events.
  loop_.waitUntil([&] { return window.answer.has_value(); });
  window.hide();
  // Takes off the outer optional, which the wait's condition requires to be set; the inner one is
  // the folder or nothing.
  return *window.answer;
}

}  // namespace setup::views
