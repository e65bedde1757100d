#pragma once
// The file list box: a list of the file names in one folder that match a
// pattern, read through a FileLister so that the forms model itself touches
// no file system (the program hands in one over its Windows paths).

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/list_controls.h"

namespace platform::forms {

/// What a file list box asks for. Attribute flags as the control's
/// properties: normal and archive files are listed; hidden and system files
/// only when asked; folders never.
struct FileListRequest {
  std::string path;     // Windows path of the folder
  std::string pattern;  // "*.*", "*.txt", "a*.txt;b*.txt"
  bool hidden = false;
  bool system = false;
};

class FileLister {
 public:
  virtual ~FileLister() = default;
  /// The names (no folder) in display order: sorted by name ignoring case.
  /// A folder that does not exist raises FormsError 76.
  virtual std::vector<std::string> list(const FileListRequest& request) = 0;
};

class FileListBox : public ListControl {
 public:
  FileListBox(Form& form, std::string name, int index);
  const char* typeName() const override { return "FileListBox"; }

  /// The lister to read folders with; none set: the desktop's.
  void setLister(FileLister* lister) { lister_ = lister; }

  const std::string& path() const { return path_; }
  /// Sets the folder and reads it again (PathChange when it differs).
  /// FormsError 76 from the lister leaves path and list unchanged.
  void setPath(std::string path);
  const std::string& pattern() const { return pattern_; }
  /// Sets the pattern and reads again (PatternChange when it differs).
  void setPattern(std::string pattern);
  bool hidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool system() const { return system_; }
  void setSystem(bool system) { system_ = system; }
  /// Reads the folder again (Refresh); no item stays selected. Without a
  /// lister, or before a path is set, the list is empty.
  void refresh();
  /// The selected file's name ("" when none).
  std::string fileName() const { return list(listIndex()); }

  std::function<void()> onPathChange;
  std::function<void()> onPatternChange;

 protected:
  void resetToDefaults() override;

 private:
  void defaults();
  std::vector<std::string> read(const std::string& path, const std::string& pattern);
  void fill(const std::vector<std::string>& names);

  FileLister* lister_ = nullptr;
  std::string path_;
  std::string pattern_ = "*.*";
  bool hidden_ = false;
  bool system_ = false;
};

}  // namespace platform::forms
