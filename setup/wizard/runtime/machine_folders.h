#pragma once
// What the folder chooser of the pages offers: the machine's drives and,
// below each, its folders, every one as a Windows path of the machine root
// (never a host path), so that whatever the user picks lands below the root.
// Hidden and system folders are left out, as the system's folder browser
// leaves them out. Loop thread (it reads the file layer at each call).

#include <string>
#include <string_view>
#include <vector>

#include "platform/winpath/file_system.h"

namespace setup::wizard {

class MachineFolders {
 public:
  /// `files` must outlive this.
  explicit MachineFolders(platform::winpath::FileSystem& files) : files_(files) {}

  /// "C:\", "D:\", ... for each drive of the machine, in letter order.
  std::vector<std::string> drives();
  /// The names of the folders in `folder` (a Windows path), ordered by
  /// name ignoring case; none when it cannot be read.
  std::vector<std::string> subfolders(std::string_view folder);
  /// Where a chooser opens for `path`: the path itself when it is a folder
  /// of the machine, else its nearest existing parent (a drive's root at
  /// least), as a full Windows path without a trailing backslash (but
  /// "C:\"); "C:\" for a path that is no Windows path of the machine (a
  /// host path, nothing).
  std::string startFolder(std::string_view path);

 private:
  platform::winpath::FileSystem& files_;
};

}  // namespace setup::wizard
