#pragma once
// Profile files reached through Windows-form paths ("C:\KR\ConfigKR.ini"),
// mapped onto the host by platform/winpath, as the programs name them.

#include "platform/profile/profile_files.h"
#include "platform/winpath/file_system.h"

namespace platform::profile {

class WinPathProfileFiles : public ProfileFiles {
 public:
  /// The file system must outlive this object.
  explicit WinPathProfileFiles(winpath::FileSystem& files) : files_(files) {}

  /// Nothing when the file is missing or cannot be read (access denied, in
  /// use): a profile read then gives its defaults.
  std::optional<std::string> read(std::string_view path) override;
  /// True for anything that is not plainly missing, so that a file which
  /// could not be read is never replaced by a write.
  bool exists(std::string_view path) override;
  bool write(std::string_view path, std::string_view bytes) override;

 private:
  winpath::FileSystem& files_;
};

}  // namespace platform::profile
