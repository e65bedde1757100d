#pragma once
// WOW64 file-system redirection as the system keeps it: per thread. While
// it is on (the default) a 32-bit program under WOW64 that names the system
// folder (C:\Windows\System32) reaches the 32-bit one (C:\Windows\SysWOW64),
// except the few subfolders both share (catroot, catroot2, drivers\etc,
// logfiles, spool), and reaches the real one as C:\Windows\Sysnative. A
// thread switches it off and back with the two calls below.

#include <string>
#include <string_view>

#include "platform/winpath/file_system.h"

namespace setup {

/// What the switch-off hands back to switch redirection on again: whether it
/// was off before.
using FsRedirectionValue = bool;

/// `Wow64DisableWow64FsRedirection`: switches redirection off for the calling
/// thread; `oldValue` receives the state before.
bool Wow64DisableWow64FsRedirection(FsRedirectionValue& oldValue);
/// `Wow64RevertWow64FsRedirection`: puts back the state `oldValue` holds.
bool Wow64RevertWow64FsRedirection(FsRedirectionValue oldValue);
/// Whether redirection is off on the calling thread.
bool fsRedirectionDisabled();

/// A file system as the 32-bit program sees it: every path is redirected as
/// above when `wow64` and redirection is on for the calling thread.
/// `inner` must outlive it; thread-safe as `inner` is.
class RedirectingFileSystem : public platform::winpath::FileSystemWrapper {
 public:
  RedirectingFileSystem(platform::winpath::FileSystem& inner, bool wow64);

  /// The path the calling thread reaches for `path`.
  std::string redirect(std::string_view path) const;

  void setCurrentDirectory(std::string_view p) override;
  std::string hostPath(std::string_view p) const override;
  std::string hostPathForChange(std::string_view p) const override;
  std::string hostPathForReading(std::string_view p) const override;
  std::optional<std::string> readFile(std::string_view p) override;
  void writeFile(std::string_view p, std::string_view b) override;
  void appendFile(std::string_view p, std::string_view b) override;
  std::unique_ptr<platform::winpath::OpenFile> openFile(
      std::string_view p, platform::winpath::OpenMode m,
      platform::winpath::ShareMode s = platform::winpath::ShareMode::Shared) override;
  std::unique_ptr<platform::winpath::NewFile> lookUpNewFile(
      std::string_view p, std::unique_ptr<platform::winpath::NewFile> previous) override;
  std::unique_ptr<platform::winpath::OpenFolder> openFolder(std::string_view p) override;
  std::optional<platform::winpath::FileInfo> fileInfo(std::string_view p) override;
  std::vector<platform::winpath::FindEntry> findFiles(std::string_view p) override;
  platform::winpath::DiskSpace diskSpace(std::string_view p) override;
  void setAttributes(std::string_view p, std::uint32_t a) override;
  void setLastWriteTime(std::string_view p, platform::winpath::FileTimePoint t) override;
  void createFolder(std::string_view p) override;
  void removeFolder(std::string_view p) override;
  void deleteFile(std::string_view p) override;
  void moveFile(std::string_view f, std::string_view t) override;
  void copyFile(std::string_view f, std::string_view t, bool failIfExists) override;
  void replaceFile(std::string_view f, std::string_view t) override;

 private:
  bool wow64_;
};

}  // namespace setup
