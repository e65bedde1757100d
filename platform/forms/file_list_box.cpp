/*
 * Fills a list control with the names a lister returns for the current folder, pattern and
 * attribute flags. refresh(), setPath() and setPattern() share one route: read() asks the lister,
 * then fill() replaces the items. The setters read before they store anything, so a lister that
 * throws leaves the box as it was.
 */
#include "platform/forms/file_list_box.h"

#include "platform/forms/desktop.h"
#include "platform/forms/form.h"

namespace platform::forms {

FileListBox::FileListBox(Form& form, std::string name, int index)
    : ListControl(form, std::move(name), index) {}

void FileListBox::resetToDefaults() {
  ListControl::resetToDefaults();
  defaults();
}

// lister_ is not put back here, so a lister set once survives unloads.
void FileListBox::defaults() {
  path_.clear();
  pattern_ = "*.*";
  hidden_ = false;
  system_ = false;
}

std::vector<std::string> FileListBox::read(const std::string& path, const std::string& pattern) {
  FileLister* lister = lister_ ? lister_ : form().desktop().fileLister();
  if (!lister || path.empty()) return {};
  FileListRequest request;
  request.path = path;
  request.pattern = pattern;
  request.hidden = hidden_;
  request.system = system_;
  return lister->list(request);
}

void FileListBox::fill(const std::vector<std::string>& names) {
  clearItems();
  for (const std::string& name : names) insertItem(name, -1);
}

void FileListBox::refresh() {
  fill(read(path_, pattern_));
}

void FileListBox::setPath(std::string path) {
  std::vector<std::string> names = read(path, pattern_);
  bool changed = path != path_;
  path_ = std::move(path);
  fill(names);
  // Fired last, so the handler finds the new path and items in place.
  if (changed) fire(onPathChange);
}

void FileListBox::setPattern(std::string pattern) {
  std::vector<std::string> names = read(path_, pattern);
  bool changed = pattern != pattern_;
  pattern_ = std::move(pattern);
  fill(names);
  if (changed) fire(onPatternChange);
}

}  // namespace platform::forms
