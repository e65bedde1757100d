#pragma once
// The file layer both programs reach files through, with Windows semantics
// and Windows paths (system code page; relative paths resolve against the
// current folder). Only the calls the programs make. Implementations:
// HostFileSystem (host_file_system.h) and the wrappers FileSystemWrapper
// (below) and FaultyFileSystem (faulty_file_system.h).
//
// Errors: a call that fails throws FileError with the Win32 code (see
// win_error.h), unless its comment says otherwise. Codes that recur:
//   2 ERROR_FILE_NOT_FOUND, 3 ERROR_PATH_NOT_FOUND (the folder is missing),
//   5 ERROR_ACCESS_DENIED (read-only file, folder where a file is wanted),
//   32 ERROR_SHARING_VIOLATION (another holder's sharing lock, see OpenFile),
//   80 ERROR_FILE_EXISTS / 183 ERROR_ALREADY_EXISTS, 112 ERROR_DISK_FULL,
//   123 ERROR_INVALID_NAME (a name with characters Windows forbids).
//
// Sharing: each open handle may hold a sharing lock (ShareMode). Reading is
// refused (32) while another holder has the file exclusively; writing,
// deleting and moving are refused (32) while another holder has any lock.
// The locks are flock locks, so they also work between processes and
// between two handles of one process.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winpath/file_info.h"
#include "platform/winpath/win_error.h"

namespace platform::winpath {

enum class OpenMode {
  Read,       // existing file only (2 / 3 when missing)
  Write,      // created when missing, emptied when present
  Append,     // created when missing; every write goes to the end
  ReadWrite,  // created when missing, content kept
  CreateNew,  // a new empty file for reading and writing; 80 when the name exists
};

enum class ShareMode {
  Shared,     // no lock: others may read and write
  DenyWrite,  // others may read, not write, delete or move
  Exclusive,  // others may not even read
};

/// An open file. Unbuffered: each write reaches the kernel. Use from one
/// thread at a time; the lock (if any) is released when the object dies.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  /// Up to `count` bytes from the position; fewer at the end, "" past it.
  /// 5 on a handle opened for Write or Append.
  virtual std::string read(std::size_t count) = 0;
  /// Writes at the position (Append: at the end). 5 on a Read handle,
  /// 112 when the disk is full.
  virtual void write(std::string_view bytes) = 0;
  virtual std::uint64_t position() const = 0;
  virtual void seek(std::uint64_t position) = 0;
  virtual std::uint64_t size() const = 0;
  /// The last step of a copy into this file, through the open handles: the
  /// last-write time and the host permission bits of the open file
  /// `source`, then `attributes` as FileSystem::setAttributes sets them.
  /// False, nothing changed, where the handles cannot (the caller then sets
  /// them by path). Throws FileError as setAttributes and setLastWriteTime.
  virtual bool finishCopyFrom(const OpenFile& /*source*/, std::uint32_t /*attributes*/) {
    return false;
  }
};

/// A folder held open for a walk through its tree (FileSystem::openFolder).
/// The host's is a descriptor: its entries are read, its subfolders opened
/// and its entries deleted from the open folder itself, so a step costs the
/// same at any depth and no host path length limits the walk. Use from one
/// thread at a time; a subfolder must not outlive the folder that opened
/// it, and the folder is not used while a subfolder of it is alive.
///
/// The changes below take an entry that findFiles or findNames gave and
/// change that entry only: never through a link, and never a name that
/// another file or folder took since the listing (2, as for one that is
/// gone; the walk by paths cannot tell that). Each is refused as the
/// FileSystem call it is named after refuses its path (the machine root's
/// confinement included).
class OpenFolder {
 public:
  virtual ~OpenFolder() = default;
  /// As FileSystem::findFiles of "folder\mask", without "." and "..". The
  /// folder is read once; later calls match that reading. Throws 5 when the
  /// folder cannot be read.
  virtual std::vector<FindEntry> findFiles(std::string_view mask) = 0;
  /// As findFiles, for a walk that changes the entries: they may come in
  /// the folder's own order (the host's: deleting in it costs far less than
  /// in the order of names), and a file's attributes, size and times may be
  /// left unread (NORMAL, 0, and a volume of 0); its names, fileIndex and
  /// kind (a folder, a link) are there. This default is findFiles.
  virtual std::vector<FindEntry> findNames(std::string_view mask) { return findFiles(mask); }
  /// The folder `entry` (one findFiles gave) names, opened from this one.
  /// A link or mount point is never entered, nor a name that was replaced
  /// by one since the listing: nothing then, as when it is gone or no
  /// folder. Throws 5 when it cannot be opened.
  virtual std::unique_ptr<OpenFolder> openSubfolder(const FindEntry& entry) = 0;
  /// As FileSystem::deleteFile of the entry: a link (not to a folder) goes
  /// as itself; 5 for a folder or a read-only file, 32 when another holder
  /// locks the file, 2 when it is gone.
  virtual void deleteEntry(const FindEntry& entry) = 0;
  /// As FileSystem::setAttributes of the entry, file or folder; 5 for a
  /// link or mount point, whose attributes are what it leads to.
  virtual void setEntryAttributes(const FindEntry& entry, std::uint32_t attributes) = 0;
  /// As FileSystem::removeFolder of the entry: an empty subfolder, or a
  /// link to a folder (the link goes, what it leads to stays); 145 when
  /// not empty, 267 for a file, 5 for a read-only folder, 2 when gone.
  virtual void removeSubfolder(const FindEntry& entry) = 0;
  /// Deletes the file `name` (code page) names here, as an uninstall takes
  /// back a file it made: whatever its attributes; 2 when it is gone, 5 for
  /// a folder or a link (the caller settles those by path), 32 when another
  /// holder locks it, 123 for a name with forbidden characters. The host's
  /// takes the name as spelt on disk (one in another letter case is not
  /// looked for: 2); a walk by paths, as its file system finds it. This
  /// default changes nothing (50).
  virtual void deleteNamedFile(std::string_view name);
};

/// A walk by path for what can only search ("folder\mask" patterns):
/// `folder` (ending with its separator) whose listings are
/// `find(folder + mask)` and whose subfolders are folder + name + "\\".
/// It lists nothing for a folder that does not exist. It changes nothing:
/// its changes throw 50 (ERROR_NOT_SUPPORTED).
std::unique_ptr<OpenFolder> openFolderByPatterns(
    std::string folder, std::function<std::vector<FindEntry>(std::string_view pattern)> find);

class FileSystem;
/// A walk by path over `files` (which must outlive it): its listings are
/// files.findFiles(folder + mask), its changes the calls of `files` on
/// folder + name, so a wrapper's faults and redirections hold for them.
std::unique_ptr<OpenFolder> openFolderByPaths(FileSystem& files, std::string folder);

/// Sizes of the volume holding a path, in bytes.
struct DiskSpace {
  std::uint64_t availableToCaller = 0;
  std::uint64_t total = 0;
  std::uint64_t free = 0;
};

/// A name looked up for a file about to be made there
/// (FileSystem::lookUpNewFile). The host's holds the folder it looked in,
/// so the file is made in that very folder without a second lookup. Use
/// from one thread at a time.
class NewFile {
 public:
  virtual ~NewFile() = default;
  /// Something stood at the name (in any letter case) when it was looked up.
  virtual bool taken() const = 0;
  /// The file made (openFile with OpenMode::CreateNew and `share`): 80 when
  /// the name is taken by now, else openFile's errors.
  virtual std::unique_ptr<OpenFile> create(ShareMode share) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Paths.
  /// The folder relative paths resolve against (absolute Windows or host path).
  virtual std::string currentDirectory() const = 0;
  /// 3 when `path` is not an existing folder.
  virtual void setCurrentDirectory(std::string_view path) = 0;
  /// The absolute, normalised form of `path` (GetFullPathName); no disk access.
  virtual std::string fullPath(std::string_view path) const = 0;
  /// The host path (UTF-8) the path maps to now; for diagnostics and for
  /// host tools that need a real path. Throws only ERROR_INVALID_NAME.
  virtual std::string hostPath(std::string_view path) const = 0;
  /// As hostPath, for a host tool about to change what the path names (an
  /// archive unpacked into it, a download, a lock file, its security):
  /// refused (5) where the file system refuses its own changes.
  virtual std::string hostPathForChange(std::string_view path) const = 0;
  /// As hostPath, for a host tool about to read the file (an archive, a
  /// package): refused (5) where the file system would refuse to read it.
  virtual std::string hostPathForReading(std::string_view path) const = 0;

  // Contents.
  /// The whole file, or nothing when it (or its folder) does not exist.
  /// Throws 5 for a folder, 32 when held exclusively.
  virtual std::optional<std::string> readFile(std::string_view path) = 0;
  /// Creates or replaces the file's content. 3 when the folder is missing,
  /// 5 for a read-only file or a folder, 32 when another holder locks it.
  virtual void writeFile(std::string_view path, std::string_view bytes) = 0;
  /// Appends, creating the file when missing; errors as writeFile.
  virtual void appendFile(std::string_view path, std::string_view bytes) = 0;
  /// Opens a handle. Read: 2 / 3 when missing. Write, Append, ReadWrite: as
  /// writeFile. 32 when the wanted access or lock conflicts with another's.
  virtual std::unique_ptr<OpenFile> openFile(std::string_view path, OpenMode mode,
                                             ShareMode share = ShareMode::Shared) = 0;

  // Queries. None of these throws.
  /// Attributes, size and times, or nothing when the path does not exist.
  virtual std::optional<FileInfo> fileInfo(std::string_view path) = 0;
  /// The matches of a pattern "folder\mask" (mask with Windows wildcards,
  /// wildcard.h), ordered by name ignoring case (then by bytes). The
  /// entries "." and ".." come first when the mask matches them and the
  /// folder is not a root, as FindFirstFile gives them. Empty when the folder
  /// is missing, the mask is empty or nothing matches. Throws 123 for a
  /// folder part with forbidden characters, 5 when the folder can't be read.
  virtual std::vector<FindEntry> findFiles(std::string_view pattern) = 0;
  /// Throws 3 when the path does not exist.
  virtual DiskSpace diskSpace(std::string_view path) = 0;
  /// The folder `path` held open for a walk (OpenFolder); nothing when it is
  /// not an existing folder. Reading through a link is allowed here, as for
  /// findFiles; only the walk below never enters one. Throws 123 for a path
  /// with forbidden characters, 5 when the folder cannot be opened. This
  /// default walks by path (openFolderByPaths: through a wrapper's own
  /// calls, so its faults and redirections hold).
  virtual std::unique_ptr<OpenFolder> openFolder(std::string_view path);

  // Changes.
  /// The name `path` looked up for a file to be made there (NewFile); a
  /// name with forbidden characters is refused (123) when the file is made.
  /// `previous` (may be null) is the NewFile of the file made before: the
  /// host's takes over the folder it holds when `path` lies in that same
  /// folder, instead of looking the folder up again. This default looks
  /// with exists and makes the file with openFile, through a wrapper's own
  /// calls.
  virtual std::unique_ptr<NewFile> lookUpNewFile(std::string_view path,
                                                 std::unique_ptr<NewFile> previous);
  /// Sets READONLY, HIDDEN, SYSTEM, ARCHIVE and TEMPORARY as given (NORMAL
  /// and DIRECTORY are ignored). 2 / 3 when missing.
  virtual void setAttributes(std::string_view path, std::uint32_t attributes) = 0;
  virtual void setLastWriteTime(std::string_view path, FileTimePoint time) = 0;
  /// One folder. 183 when the name exists, 3 when the parent is missing.
  virtual void createFolder(std::string_view path) = 0;
  /// An empty folder. 2 / 3 when missing, 267 for a file, 145 when not empty.
  virtual void removeFolder(std::string_view path) = 0;
  /// 2 / 3 when missing, 5 for a read-only file or a folder, 32 when locked.
  virtual void deleteFile(std::string_view path) = 0;
  /// Moves or renames a file or folder (MoveFile): 183 when the target
  /// exists (a change of case only is allowed), 2 / 3 when the source is
  /// missing, 32 when the source is locked.
  virtual void moveFile(std::string_view from, std::string_view to) = 0;
  /// Moves a file over another in one step (MoveFileEx with
  /// MOVEFILE_REPLACE_EXISTING): a reader sees the old file or the new one,
  /// never none. 2 / 3 when the source is missing, 5 for a folder on either
  /// side or a read-only target, 32 when either is locked; the target is
  /// then as it was.
  virtual void replaceFile(std::string_view from, std::string_view to) = 0;
  /// As replaceFile, but the target's file name is taken as written, as
  /// copyFileExact takes it: a file whose name differs from it only in
  /// letter case is left alone, and the source takes this spelling beside it
  /// (where the host tells the two apart); a file of this very spelling is
  /// replaced. Also 3 when the target's folder is missing, 123 for a target
  /// name with characters Windows forbids.
  virtual void replaceFileExact(std::string_view from, std::string_view to) = 0;
  /// Copies a file with its attributes and last-write time (CopyFile). With
  /// failIfExists an existing target gives 80; otherwise a read-only target
  /// gives 5. 2 / 3 when the source is missing.
  virtual void copyFile(std::string_view from, std::string_view to, bool failIfExists) = 0;
  /// As copyFile, but the target's file name is taken as written: a file
  /// whose name differs from it only in letter case is left alone, and one
  /// of this spelling is made beside it (where the host tells the two apart).
  virtual void copyFileExact(std::string_view from, std::string_view to, bool failIfExists) = 0;
  /// As moveFile, for an entry that a listing of `folder` gave: it is
  /// reached by its host name (FindEntry::hostName), so that an entry whose
  /// name the code page cannot spell, or that Windows forbids, can still be
  /// moved to a name that can be used.
  virtual void moveEntry(std::string_view folder, std::string_view hostName,
                         std::string_view to) = 0;

  // Conveniences over the calls above.
  bool exists(std::string_view path) { return fileInfo(path).has_value(); }
  bool isFile(std::string_view path);
  bool isDirectory(std::string_view path);
  /// GetFileAttributes: INVALID_FILE_ATTRIBUTES when missing.
  std::uint32_t attributes(std::string_view path);
  /// Throws 2 / 3 when missing.
  std::uint64_t fileSize(std::string_view path);
  FileTimePoint lastWriteTime(std::string_view path);
  /// The folder and every missing parent; an existing folder is fine. Throws
  /// what createFolder throws for a level that cannot be made (183 when a
  /// file is in the way).
  void createFolders(std::string_view path);
  /// Makes the file `to` appear whole in one step: `write` makes the whole
  /// new file under `staging` (beside `to`, or elsewhere on its volume),
  /// which then replaces `to` (replaceFileExact with `exactName`, else
  /// replaceFile). A reader of `to` finds the old file or the whole new one,
  /// never a part. When `write` or the move fails, the staging file is
  /// removed (as far as it can be) and the failure raised; `to` is then as
  /// it was. A process killed on the way may leave the staging file.
  void replaceWhole(std::string_view staging, std::string_view to,
                    const std::function<void()>& write, bool exactName);
  /// openFile(path, mode, Exclusive): the "only I have this file" lock.
  std::unique_ptr<OpenFile> openExclusive(std::string_view path,
                                          OpenMode mode = OpenMode::ReadWrite) {
    return openFile(path, mode, ShareMode::Exclusive);
  }

 private:
  FileInfo requireInfo(std::string_view path);
};

/// Forwards every call to another file system; derive to change a few.
/// openFolder is not forwarded: its default walks through this wrapper's
/// findFiles, so a wrapper that changes findFiles changes the walk too.
/// Nor is lookUpNewFile, for the same reason.
/// `inner` must outlive the wrapper.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& inner) : inner_(inner) {}
  FileSystem& inner() { return inner_; }

  std::string currentDirectory() const override { return inner_.currentDirectory(); }
  void setCurrentDirectory(std::string_view p) override { inner_.setCurrentDirectory(p); }
  std::string fullPath(std::string_view p) const override { return inner_.fullPath(p); }
  std::string hostPath(std::string_view p) const override { return inner_.hostPath(p); }
  std::string hostPathForChange(std::string_view p) const override {
    return inner_.hostPathForChange(p);
  }
  std::string hostPathForReading(std::string_view p) const override {
    return inner_.hostPathForReading(p);
  }
  std::optional<std::string> readFile(std::string_view p) override { return inner_.readFile(p); }
  void writeFile(std::string_view p, std::string_view b) override { inner_.writeFile(p, b); }
  void appendFile(std::string_view p, std::string_view b) override { inner_.appendFile(p, b); }
  std::unique_ptr<OpenFile> openFile(std::string_view p, OpenMode m,
                                     ShareMode s = ShareMode::Shared) override {
    return inner_.openFile(p, m, s);
  }
  std::optional<FileInfo> fileInfo(std::string_view p) override { return inner_.fileInfo(p); }
  std::vector<FindEntry> findFiles(std::string_view p) override { return inner_.findFiles(p); }
  DiskSpace diskSpace(std::string_view p) override { return inner_.diskSpace(p); }
  void setAttributes(std::string_view p, std::uint32_t a) override { inner_.setAttributes(p, a); }
  void setLastWriteTime(std::string_view p, FileTimePoint t) override {
    inner_.setLastWriteTime(p, t);
  }
  void createFolder(std::string_view p) override { inner_.createFolder(p); }
  void removeFolder(std::string_view p) override { inner_.removeFolder(p); }
  void deleteFile(std::string_view p) override { inner_.deleteFile(p); }
  void moveFile(std::string_view f, std::string_view t) override { inner_.moveFile(f, t); }
  void replaceFile(std::string_view f, std::string_view t) override { inner_.replaceFile(f, t); }
  void replaceFileExact(std::string_view f, std::string_view t) override {
    inner_.replaceFileExact(f, t);
  }
  void copyFile(std::string_view f, std::string_view t, bool failIfExists) override {
    inner_.copyFile(f, t, failIfExists);
  }
  void copyFileExact(std::string_view f, std::string_view t, bool failIfExists) override {
    inner_.copyFileExact(f, t, failIfExists);
  }
  void moveEntry(std::string_view folder, std::string_view hostName, std::string_view t) override {
    inner_.moveEntry(folder, hostName, t);
  }

 private:
  FileSystem& inner_;
};

}  // namespace platform::winpath
