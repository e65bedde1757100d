#pragma once
// The component state file: what a later maintenance run of the product
// needs of this one. 8-bit text, one item a line, each line ended by CR LF;
// a line that is exactly "$" ends a list:
//   1-6  component names, states (one per name), deleted, hidden, locked,
//        sizes (name line, size line, ...), each list ended by "$"
//   7-10 TARGETDIR, ALLUSERS, STARTMENU, the short form of the data folder
//        (empty in a feature-selection file)
//   11   the kept variables: name line, value line (line breaks as
//        "$NEWLINE$")
//   12-14 "KOLV64WOW" and the platform string, "OVERRIDECACHE" and its value,
//        "NATIVE_ENGINE" and its value
//
// A file is never rewritten in place: the new content goes to a file beside
// it (the name with ".dat" appended) that is then moved over it in one step,
// so a crash leaves the old file or the new one, whole. A kept variable whose
// name marks it secret (secret_values.h) is not written: its value would be
// stored in the clear.
//
// Main thread only.

#include <functional>
#include <string>
#include <string_view>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class SystemQueries;
class Wow64;
struct InstanceIdentity;
struct ScriptEngineGlobals;

class ComponentStateFile {
 public:
  /// `FindSetupDataFile` of the installer cache: the state file of a
  /// complete cached setup in a folder, or "".
  using FindSetupData = std::function<std::string(std::string_view folder)>;

  /// Everything must outlive the object. The data folder is the identity's.
  ComponentStateFile(ScriptEngineGlobals& globals, const InstanceIdentity& identity,
                     platform::winpath::FileSystem& files, Wow64& wow64, SystemQueries& queries,
                     FindSetupData findSetupData);

  /// `SaveComponentState`. `full`: writes the whole file (its folder must
  /// exist). Otherwise rewrites the tail of an existing file after its
  /// tenth item (items 1 to 10 kept byte for byte; a file with fewer than
  /// six "$" lines keeps all its lines and gets no tail); nothing when there
  /// is no file. `selections`: item 10 left empty. Throws
  /// platform::winpath::FileError; the file in place is then unchanged.
  void SaveComponentState(std::string_view path, bool selections, bool full);

  /// `LoadComponentState`. A missing file: nothing in `merge` mode, else the
  /// state file of a complete cached setup in the path's folder, when there
  /// is one. Normal mode appends the six lists to the component table's
  /// (reading a file twice doubles them); `merge` and `skipSizes` drop the
  /// sizes; `merge` gives each component of the table that the file names
  /// the file's state and replaces the deleted, hidden and locked lists.
  /// Then TARGETDIR, ALLUSERS, STARTMENU, the kept variables and the
  /// platform pairs. A file cut short ends the reading there. Throws
  /// platform::winpath::FileError when the file cannot be read.
  void LoadComponentState(std::string_view path, bool merge, bool skipSizes);

 private:
  std::string headText(bool selections) const;
  std::string tailText() const;
  /// Writes `text` beside `path` and moves it over `path`.
  void replaceWith(std::string_view path, const std::string& text);

  ScriptEngineGlobals& globals_;
  const InstanceIdentity& identity_;
  platform::winpath::FileSystem& files_;
  Wow64& wow64_;
  SystemQueries& queries_;
  FindSetupData findSetupData_;
};

}  // namespace setup
