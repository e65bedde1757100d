/*
 * Builds the path-based half of the file layer: folder walks, new-file lookups and the
 * conveniences of FileSystem. Nearly all of it goes through the virtual calls of a FileSystem, so
 * what a wrapper overrides takes effect here too; a walk made from patterns has just a search
 * function. A walk starts in openFolder, which fixes an absolute path, and every step down extends
 * that path by one name.
 */
#include "platform/winpath/file_system.h"

#include "platform/winpath/win_path.h"

namespace platform::winpath {
namespace {

using Finder = std::function<std::vector<FindEntry>(std::string_view pattern)>;

/// A walk by path: each listing a search of the whole path, each change a
/// call of the file system `changes` on the whole path (none: refused).
class PathOpenFolder : public OpenFolder {
 public:
  /// `folder` ends with its separator.
  PathOpenFolder(std::string folder, Finder find, FileSystem* changes)
      : folder_(std::move(folder)), find_(std::move(find)), changes_(changes) {}
  std::vector<FindEntry> findFiles(std::string_view mask) override {
    std::vector<FindEntry> found = find_(folder_ + std::string(mask));
    // A recursive walk that opened "." would enter the same folder again without end, and ".."
    // would lead it out of the tree.
    std::erase_if(found, [](const FindEntry& e) { return e.name == "." || e.name == ".."; });
    return found;
  }
  std::unique_ptr<OpenFolder> openSubfolder(const FindEntry& entry) override {
    // Links are refused along with files, since following one could leave the tree or loop back
    // into it.
    if (!entry.isDirectory() || entry.isReparsePoint()) return nullptr;
    // From "C:\KR\" the entry "Sub" gives "C:\KR\Sub\". The null or non-null changes_ is handed
    // down, so a walk that may not change anything stays so at every depth.
    return std::make_unique<PathOpenFolder>(folder_ + entry.name + "\\", find_, changes_);
  }
  void deleteEntry(const FindEntry& entry) override {
    files("delete", entry).deleteFile(folder_ + entry.name);
  }
  void setEntryAttributes(const FindEntry& entry, std::uint32_t attributes) override {
    // Tested before files(), so a link gives 5 even in a walk without changes, where other entries
    // give 50.
    if (entry.isReparsePoint())
      throw FileError(ERROR_ACCESS_DENIED, "setattr", folder_ + entry.name);
    files("setattr", entry).setAttributes(folder_ + entry.name, attributes);
  }
  void removeSubfolder(const FindEntry& entry) override {
    files("rmdir", entry).removeFolder(folder_ + entry.name);
  }
  void deleteNamedFile(std::string_view name) override {
    const std::string path = folder_ + std::string(name);
    if (!changes_) throw FileError(ERROR_NOT_SUPPORTED, "delete", path);
    // There is no listed entry to go by here, just a name, so its kind and attributes are looked
    // up first.
    const std::optional<FileInfo> info = changes_->fileInfo(path);
    if (!info) return changes_->deleteFile(path);  // its error: gone, or a forbidden name
    if (info->isDirectory() || info->isReparsePoint())
      throw FileError(ERROR_ACCESS_DENIED, "delete", path);
    // deleteFile refuses a read-only file with 5, so that bit goes first and the others stay: 0x21
    // becomes 0x20.
    if (info->isReadOnly())
      changes_->setAttributes(path, info->attributes & ~FILE_ATTRIBUTE_READONLY);
    changes_->deleteFile(path);
  }

 private:
  // The gate for changes to listed entries; `op` serves only to name the refused action in the
  // error.
  FileSystem& files(const char* op, const FindEntry& entry) {
    if (!changes_) throw FileError(ERROR_NOT_SUPPORTED, op, folder_ + entry.name);
    return *changes_;
  }

  std::string folder_;
  Finder find_;
  // Not owned; null marks a walk that can only list.
  FileSystem* changes_;
};

}  // namespace

void OpenFolder::deleteNamedFile(std::string_view name) {
  throw FileError(ERROR_NOT_SUPPORTED, "delete", std::string(name));
}

std::unique_ptr<OpenFolder> openFolderByPatterns(std::string folder, Finder find) {
  return std::make_unique<PathOpenFolder>(std::move(folder), std::move(find), nullptr);
}

std::unique_ptr<OpenFolder> openFolderByPaths(FileSystem& files, std::string folder) {
  return std::make_unique<PathOpenFolder>(
      std::move(folder), [&files](std::string_view pattern) { return files.findFiles(pattern); },
      &files);
}

std::unique_ptr<OpenFolder> FileSystem::openFolder(std::string_view path) {
  if (!isDirectory(path)) return nullptr;
  // Made absolute once, so a later change of the current folder does not move the walk. A root
  // such as "C:\" already ends with its separator and gets no second one.
  std::string folder = fullPath(path);
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  return openFolderByPaths(*this, std::move(folder));
}

// A missing path is neither file nor folder, so a false here does not mean isDirectory is true.
bool FileSystem::isFile(std::string_view path) {
  auto info = fileInfo(path);
  return info && !info->isDirectory();
}

bool FileSystem::isDirectory(std::string_view path) {
  auto info = fileInfo(path);
  return info && info->isDirectory();
}

std::uint32_t FileSystem::attributes(std::string_view path) {
  auto info = fileInfo(path);
  return info ? info->attributes : INVALID_FILE_ATTRIBUTES;
}

FileInfo FileSystem::requireInfo(std::string_view path) {
  if (auto info = fileInfo(path)) return *info;
  std::string full = fullPath(path);
  // The parent decides the code: a missing C:\KR\x.txt gives 2 when C:\KR exists, else 3. The full
  // path is used so that a bare "x.txt" has a parent to test.
  std::uint32_t code = isDirectory(parentOf(full)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  throw FileError(code, "stat", full);
}

std::uint64_t FileSystem::fileSize(std::string_view path) {
  return requireInfo(path).size;
}

FileTimePoint FileSystem::lastWriteTime(std::string_view path) {
  return requireInfo(path).lastWriteTime;
}

void FileSystem::createFolders(std::string_view path) {
  // Each level as the caller wrote it (relative stays relative), so that the
  // file system judges the path it was given, not one resolved here.
  std::string level(path);
  // "KR\Sub\\" becomes "KR\Sub"; stopping at the root's length keeps a root whole.
  while (level.size() > rootLength(level) && (level.back() == '\\' || level.back() == '/'))
    level.pop_back();
  if (isDirectory(level)) return;
  // Parents are made first. The recursion ends at an existing folder, at an empty parent, or at a
  // path that is its own parent.
  std::string parent = parentOf(level);
  if (!parent.empty() && parent != level) createFolders(parent);
  try {
    createFolder(level);
  } catch (const FileError& e) {
    // A file holding the name gives 183 too, so the code alone is not enough: only a folder
    // standing there counts as success.
    if (e.win32 != ERROR_ALREADY_EXISTS || !isDirectory(level)) throw;  // lost a race: fine
  }
}

void FileSystem::replaceWhole(std::string_view staging, std::string_view to,
                              const std::function<void()>& write, bool exactName) {
  try {
    write();
    if (exactName) {
      replaceFileExact(staging, to);
    } else {
      replaceFile(staging, to);
    }
  } catch (...) {
    try {
      // `write` may have failed before it made the staging file, so there may be nothing to
      // delete.
      if (exists(staging)) deleteFile(staging);
    } catch (const FileError&) {
      // The failure that matters is the one raised below.
    }
    // Any error from the clean-up has been handled by now, so this raises the original exception
    // with its type intact.
    throw;
  }
}

namespace {

/// A new file's name by path: looked up, and the file made, through the
/// file system's own calls.
class PathNewFile : public NewFile {
 public:
  PathNewFile(FileSystem& files, std::string path)
      : files_(files), path_(std::move(path)), taken_(files.exists(path_)) {}
  // The answer from construction time. The name may be taken since, which create reports as 80
  // because it opens with CreateNew.
  bool taken() const override { return taken_; }
  std::unique_ptr<OpenFile> create(ShareMode share) override {
    return files_.openFile(path_, OpenMode::CreateNew, share);
  }

 private:
  FileSystem& files_;
  std::string path_;
  // Keep this below path_: members initialise in declaration order, and the lookup reads path_
  // after the argument was moved into it.
  bool taken_;
};

}  // namespace

// `previous` goes unused, as a lookup by path holds no open folder that the next one could take
// over.
std::unique_ptr<NewFile> FileSystem::lookUpNewFile(std::string_view path,
                                                   std::unique_ptr<NewFile> /*previous*/) {
  return std::make_unique<PathNewFile>(*this, std::string(path));
}

}  // namespace platform::winpath
