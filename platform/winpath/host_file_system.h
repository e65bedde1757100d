#pragma once
// The file layer over the host's file system: each Windows path is mapped at
// the call (path_mapper.h) below the machine root.
//
// Attributes: READONLY is the owner write bit of a file (set: all write bits
// cleared; cleared: the owner write bit set). DIRECTORY is the file type.
// HIDDEN, SYSTEM, ARCHIVE and TEMPORARY (and READONLY of a folder, which on
// Windows does not stop writes) live in the extended attribute
// "user.kevarun.attributes" of the file itself, so they follow it through
// moves and copies and go with it when it is deleted. Without that attribute
// a file is ARCHIVE and a folder has no further bits; a file with no bit at
// all reads NORMAL. Writing a file sets ARCHIVE again. A leading dot means
// nothing. On a host file system without user extended attributes, setting
// HIDDEN, SYSTEM or a folder's READONLY fails with ERROR_NOT_SUPPORTED (50);
// other bits are then kept at their defaults.
//
// Links and mount points: a symbolic link or the root of a mount carries
// REPARSE_POINT, as a Windows link or mounted folder does; its other data is
// the target's (a link whose target is gone shows as itself, a file).
// removeFolder on a link to a folder and deleteFile on a link to a file
// (even a read-only one) remove the link and leave the target alone, so a
// walk that skips reparse points never reaches outside the tree it empties.
// Other calls (setAttributes, writes) reach the target, as on Windows.
//
// Times: last write and last access are the host's; creation is the host's
// birth time where the file system keeps one, else the earlier of the change
// and write times.
//
// Guards (a program asks for them; kevarun asks none): confined, Windows
// paths never change anything off the machine; regularFilesOnly, a FIFO or
// device is never opened as a file (see Guards).

#include <functional>
#include <mutex>
#include <string>

#include "platform/winpath/file_system.h"
#include "platform/winpath/path_mapper.h"

namespace platform::winpath {

/// Safe to use from several threads; the current folder is shared state
/// guarded by a mutex.
class HostFileSystem : public FileSystem {
 public:
  struct Guards {
    /// Windows paths stay on the machine. They resolve with
    /// confinedFullPathOf (win_path.h), and a change (a write, a file or
    /// folder made, deleted or removed, a move's source or target, a copy's
    /// target, attributes, times, hostPathForChange) is refused with
    /// ERROR_ACCESS_DENIED when its path, unless given as a host path,
    /// resolves off the machine: a relative path against a host current
    /// folder, or a path through a link that leads off the machine
    /// (path_mapper.h). A link that the change takes itself (a delete, a
    /// move) may lead anywhere.
    bool confined = false;
    /// Only regular files are opened to be read or written (and copied); a
    /// FIFO, device or socket is refused with ERROR_ACCESS_DENIED at once,
    /// never waited on.
    bool regularFilesOnly = false;
    /// Told of each change refused by `confined`, on the refusing thread,
    /// before the error is thrown.
    std::function<void(const FileError&)> refused;
  };

  /// Maps below the host folder `root`; an empty root follows
  /// platform::machine::machineRoot() at each call.
  explicit HostFileSystem(std::string root = {});
  HostFileSystem(std::string root, Guards guards);

  /// Until set, the current folder is platform::machine::programFolder().
  std::string currentDirectory() const override;
  void setCurrentDirectory(std::string_view path) override;
  std::string fullPath(std::string_view path) const override;
  std::string hostPath(std::string_view path) const override;
  std::string hostPathForChange(std::string_view path) const override;
  std::string hostPathForReading(std::string_view path) const override;

  std::optional<std::string> readFile(std::string_view path) override;
  void writeFile(std::string_view path, std::string_view bytes) override;
  void appendFile(std::string_view path, std::string_view bytes) override;
  std::unique_ptr<OpenFile> openFile(std::string_view path, OpenMode mode,
                                     ShareMode share = ShareMode::Shared) override;

  std::optional<FileInfo> fileInfo(std::string_view path) override;
  std::vector<FindEntry> findFiles(std::string_view pattern) override;
  /// A descriptor walk (OpenFolder): each folder opened from its parent,
  /// never through a link, whatever the depth.
  std::unique_ptr<OpenFolder> openFolder(std::string_view path) override;
  std::unique_ptr<NewFile> lookUpNewFile(std::string_view path,
                                         std::unique_ptr<NewFile> previous) override;
  DiskSpace diskSpace(std::string_view path) override;

  void setAttributes(std::string_view path, std::uint32_t attributes) override;
  void setLastWriteTime(std::string_view path, FileTimePoint time) override;
  void createFolder(std::string_view path) override;
  void removeFolder(std::string_view path) override;
  void deleteFile(std::string_view path) override;
  void moveFile(std::string_view from, std::string_view to) override;
  void replaceFile(std::string_view from, std::string_view to) override;
  void replaceFileExact(std::string_view from, std::string_view to) override;
  void copyFile(std::string_view from, std::string_view to, bool failIfExists) override;
  void copyFileExact(std::string_view from, std::string_view to, bool failIfExists) override;
  void moveEntry(std::string_view folder, std::string_view hostName, std::string_view to) override;

 private:
  /// The host path a change of `path` reaches (Guards::confined); `op`
  /// names the change in a refusal. With `followLast` the change reaches
  /// through a link at the last component; with `exactName` that component
  /// is taken as written. `seen` (may be null): what the lookup saw there
  /// (PathMapper::toHostForChange); not known for a path not confined.
  std::string hostForChange(std::string_view path, const char* op, bool followLast,
                            bool exactName = false, PathMapper::Seen* seen = nullptr) const;
  /// The folder of a confined Windows path held open by its change's
  /// lookup (PathMapper::holdFolderForChange); nothing where the call must
  /// go by path (not confined, a host path, a forbidden name, links).
  std::optional<PathMapper::HeldFolder> holdFolderOf(std::string_view path, bool forNewFile) const;
  /// A change refused by Guards::confined: told, then thrown.
  [[noreturn]] void refuse(const char* op, std::string_view path) const;
  /// moveFile from the host path `src`; `from` names it in errors.
  void moveHost(const std::string& src, std::string_view from, std::string_view to);
  /// replaceFile onto the host path `dst`.
  /// `dstSeen`: what the lookup of `dst` saw there.
  void replaceOnHost(std::string_view from, std::string_view to, const std::string& dst,
                     const PathMapper::Seen& dstSeen);
  /// copyFile to the host path `dst`.
  void copyToHost(std::string_view from, std::string_view to, const std::string& dst,
                  bool failIfExists);

  PathMapper mapper_;
  Guards guards_;
  mutable std::mutex currentMutex_;
  std::string current_;  // guarded by currentMutex_; empty: the program folder
};

/// The process's file system over the machine root in force.
HostFileSystem& hostFileSystem();

}  // namespace platform::winpath
