/*
 * Rewrites paths in the system folder for a 32-bit caller and hands each call on with the
 * rewritten path. `redirect` makes the decision from the object's `wow64_` and a per-thread switch
 * read at every call, so one object can give two threads different paths. The host-path functions
 * pass the result to the base wrapper and the file operations pass it to `inner()`; `openFolder`
 * chooses between the two.
 */
#include "setup/system/fs_redirection.h"

#include "platform/text/casefold.h"
#include "setup/system/shell_folders.h"

namespace setup {
namespace {

// This is a flag, not a counter. Each switch-off hands out the state before it, so nested pairs
// must be undone in reverse order: two switch-offs yield false, then true, and redirection returns
// only when the false is handed back.
thread_local bool redirectionOff = false;

/// The subfolders of the system folder that both bitnesses share.
constexpr std::string_view kSharedSubfolders[] = {"catroot", "catroot2", "drivers\\etc", "logfiles",
                                                  "spool"};

/// `rest` after `folder` when `path` is the folder or lies below it.
std::optional<std::string_view> below(std::string_view path, std::string_view folder) {
  if (path.size() < folder.size() ||
      !platform::text::equalsNoCase(path.substr(0, folder.size()), folder))
    return std::nullopt;
  // What follows the folder must be empty or start with a backslash; otherwise
  // `C:\Windows\System32x` would pass as lying below `C:\Windows\System32`.
  std::string_view rest = path.substr(folder.size());
  if (!rest.empty() && rest.front() != '\\') return std::nullopt;
  return rest;
}

}  // namespace

bool Wow64DisableWow64FsRedirection(FsRedirectionValue& oldValue) {
  oldValue = redirectionOff;
  redirectionOff = true;
  return true;
}

bool Wow64RevertWow64FsRedirection(FsRedirectionValue oldValue) {
  redirectionOff = oldValue;
  return true;
}

bool fsRedirectionDisabled() {
  return redirectionOff;
}

RedirectingFileSystem::RedirectingFileSystem(platform::winpath::FileSystem& inner, bool wow64)
    : FileSystemWrapper(inner), wow64_(wow64) {}

std::string RedirectingFileSystem::redirect(std::string_view path) const {
  if (!wow64_ || redirectionOff) return std::string(path);
  // The full form serves for comparing. A path that is not redirected goes back as the caller
  // wrote it.
  const std::string full = fullPath(path);
  const std::string windows(kWindowsFolder);
  // The result must not go through `redirect` again, because the `System32` in it would then
  // become `SysWOW64`.
  if (auto rest = below(full, windows + "\\Sysnative"))
    return windows + "\\System32" + std::string(*rest);
  auto rest = below(full, windows + "\\System32");
  if (!rest) return std::string(path);
  for (std::string_view shared : kSharedSubfolders) {
    // Skips the leading backslash of `rest`; the `min` covers an empty `rest`.
    // `\drivers\etc\hosts` is below `drivers\etc` and stays, while `\drivers\x.sys` matches no
    // entry and goes to `SysWOW64\drivers\x.sys`.
    if (below(rest->substr(std::min<std::size_t>(1, rest->size())), shared))
      return std::string(path);
  }
  return windows + "\\SysWOW64" + std::string(*rest);
}

std::unique_ptr<platform::winpath::OpenFolder> RedirectingFileSystem::openFolder(
    std::string_view path) {
  // A walk held by descriptors reaches what its first folder holds; one
  // that may meet a redirected folder goes by paths, each redirected.
  if (wow64_ && !redirectionOff) {
    // Trailing backslashes are stripped because `below` expects one right after the folder: `C:`
    // counts as a parent of `C:\Windows\System32`, but `C:\` would not.
    std::string full = fullPath(path);
    while (!full.empty() && full.back() == '\\') full.pop_back();
    const std::string windows(kWindowsFolder);
    // Tested both ways: the folder may lie inside a redirected one, or be a parent such as
    // `C:\Windows` whose walk would come to it.
    for (const std::string& redirected : {windows + "\\System32", windows + "\\Sysnative"})
      if (below(full, redirected) || below(redirected, full))
        return FileSystemWrapper::openFolder(path);
  }
  return inner().openFolder(path);
}

void RedirectingFileSystem::setCurrentDirectory(std::string_view p) {
  inner().setCurrentDirectory(redirect(p));
}
std::string RedirectingFileSystem::hostPath(std::string_view p) const {
  return FileSystemWrapper::hostPath(redirect(p));
}
std::string RedirectingFileSystem::hostPathForChange(std::string_view p) const {
  return FileSystemWrapper::hostPathForChange(redirect(p));
}
std::string RedirectingFileSystem::hostPathForReading(std::string_view p) const {
  return FileSystemWrapper::hostPathForReading(redirect(p));
}
std::optional<std::string> RedirectingFileSystem::readFile(std::string_view p) {
  return inner().readFile(redirect(p));
}
void RedirectingFileSystem::writeFile(std::string_view p, std::string_view b) {
  inner().writeFile(redirect(p), b);
}
void RedirectingFileSystem::appendFile(std::string_view p, std::string_view b) {
  inner().appendFile(redirect(p), b);
}
std::unique_ptr<platform::winpath::OpenFile> RedirectingFileSystem::openFile(
    std::string_view p, platform::winpath::OpenMode m, platform::winpath::ShareMode s) {
  return inner().openFile(redirect(p), m, s);
}
std::unique_ptr<platform::winpath::NewFile> RedirectingFileSystem::lookUpNewFile(
    std::string_view p, std::unique_ptr<platform::winpath::NewFile> previous) {
  return inner().lookUpNewFile(redirect(p), std::move(previous));
}
std::optional<platform::winpath::FileInfo> RedirectingFileSystem::fileInfo(std::string_view p) {
  return inner().fileInfo(redirect(p));
}
std::vector<platform::winpath::FindEntry> RedirectingFileSystem::findFiles(std::string_view p) {
  return inner().findFiles(redirect(p));
}
platform::winpath::DiskSpace RedirectingFileSystem::diskSpace(std::string_view p) {
  return inner().diskSpace(redirect(p));
}
void RedirectingFileSystem::setAttributes(std::string_view p, std::uint32_t a) {
  inner().setAttributes(redirect(p), a);
}
void RedirectingFileSystem::setLastWriteTime(std::string_view p,
                                             platform::winpath::FileTimePoint t) {
  inner().setLastWriteTime(redirect(p), t);
}
void RedirectingFileSystem::createFolder(std::string_view p) {
  inner().createFolder(redirect(p));
}
void RedirectingFileSystem::removeFolder(std::string_view p) {
  inner().removeFolder(redirect(p));
}
void RedirectingFileSystem::deleteFile(std::string_view p) {
  inner().deleteFile(redirect(p));
}
// Each end is redirected by itself, so a move from `Sysnative` to `System32` leads from the real
// system folder to `SysWOW64`.
void RedirectingFileSystem::moveFile(std::string_view f, std::string_view t) {
  inner().moveFile(redirect(f), redirect(t));
}

void RedirectingFileSystem::replaceFile(std::string_view f, std::string_view t) {
  inner().replaceFile(redirect(f), redirect(t));
}
void RedirectingFileSystem::copyFile(std::string_view f, std::string_view t, bool failIfExists) {
  inner().copyFile(redirect(f), redirect(t), failIfExists);
}

}  // namespace setup
