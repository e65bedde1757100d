/*
 * Probes whether a file is held by trying to open it with no sharing, then either clears the old
 * file away at once or leaves the exchange to the restart. For the latter, StageForRestart writes
 * the new content to a marker in the move folder and queues that marker over the target. Marker
 * and aside names are not kept in memory: they come from what exists on disk, and the variables
 * are read afresh at each call. The one state that changes here is the pending flag, which
 * StageForRestart sets after the queue has accepted the move.
 */
#include "setup/engines/undo/locked_files.h"

#include "platform/profile/private_profile.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/registry/registry_types.h"
#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/system/installer_cache.h"
#include "setup/engines/system/system_helpers.h"
#include "setup/system/file_helpers.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/restart_moves.h"
#include "setup/system/shell_folders.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {

using platform::winpath::FileError;
using platform::winpath::OpenMode;
using platform::winpath::ShareMode;

LockedFiles::LockedFiles(platform::winpath::FileSystem& files,
                         platform::registry::Registry& registry, RegistryHelpers& registryHelpers,
                         ScriptVariables& variables, InstallerCache& cache,
                         platform::machine::OsFacts facts, FileSecurity* security)
    : files_(files),
      registry_(registry),
      registryHelpers_(registryHelpers),
      variables_(variables),
      cache_(cache),
      facts_(std::move(facts)),
      security_(security) {}

bool LockedFiles::ReleaseBusyFile(std::string_view path, bool renameAllowed, bool& movedAside,
                                  std::optional<std::string>& savedSecurity) {
  movedAside = false;
  if (!files_.isFile(path)) return false;
  if (security_) {
    savedSecurity = security_->save(path);
    if (platform::text::equalsNoCase(variables_.GetVariable("NATIVE_OVERRIDE_PERMISSIONS"),
                                     kTrueText))
      security_->openUp(path);
  }
  // In use: someone else holds it with a sharing lock. Reading is enough to
  // find out, so a read-only file that nobody uses is not taken for one in
  // use.
  bool locked = false;
  // The returned handle is dropped at once, so this exclusive open does not block the delete that
  // follows.
  try {
    files_.openFile(path, OpenMode::Read, ShareMode::Exclusive);
  } catch (const FileError&) {
    locked = true;
  }
  if (!locked) {
    try {
      // Clearing the attributes first lets a read-only file be deleted.
      files_.setAttributes(path, 0);
      files_.deleteFile(path);
    } catch (const FileError&) {
    }
    // The file's presence decides, not an exception: if it is still there it counts as held and
    // goes on to the rename below.
    if (files_.exists(path)) {
      locked = true;
      if (security_ && savedSecurity) security_->restore(path, *savedSecurity);
    }
  }
  if (locked && renameAllowed) {
    std::string aside;
    // With run.exe.0 already on disk, run.exe gets the aside name run.exe.1.
    for (unsigned n = 0;; ++n) {
      aside = std::string(path) + "." + std::to_string(n);
      if (!files_.exists(aside)) break;
    }
    // A running program's image can refuse the open above and still allow a rename. When the
    // rename fails too, movedAside is still false and the file stays in the way.
    try {
      files_.moveFile(path, aside);
    } catch (const FileError&) {
      return true;
    }
    movedAside = true;
    DeleteFileAtReboot(aside, facts_, registry_, files_);
    return false;
  }
  return locked;
}

bool LockedFiles::TargetInUse(std::string_view path, std::optional<std::string>& savedSecurity) {
  if (!files_.isFile(path)) return false;
  if (security_) {
    savedSecurity = security_->save(path);
    if (platform::text::equalsNoCase(variables_.GetVariable("NATIVE_OVERRIDE_PERMISSIONS"),
                                     kTrueText))
      security_->openUp(path);
  }
  try {
    files_.openFile(path, OpenMode::Read, ShareMode::Exclusive);
    // Rights opened up above stay open for the replacement that follows; savedSecurity is what the
    // caller has to put them back with.
    return false;
  } catch (const FileError&) {
    if (security_ && savedSecurity) security_->restore(path, *savedSecurity);
    return true;
  }
}

std::string LockedFiles::GetMoveFolder() {
  bool allUsers = TextToBool(variables_.GetVariable("ALLUSERS"));
  // The cache root is joined without a separator, so it has to end in a backslash itself.
  std::string folder =
      cache_.GetInstallerCacheRoot(allUsers) + variables_.GetVariable("REVISIONCODE") + "\\";
  try {
    files_.createFolders(folder);
  } catch (const FileError&) {
    // As the folder helpers do: a level that cannot be made is not reported;
    // the staging file that needs it will be.
  }
  return folder;
}

std::string LockedFiles::NewMoveMarkerFile() {
  std::string folder = GetMoveFolder();
  for (unsigned n = 0;; ++n) {
    std::string marker = folder + "move." + std::to_string(n);
    if (files_.exists(marker)) continue;
    // The empty file reserves its number, so the next call moves on to the next one. An error here
    // ends the loop and reaches the caller, which is also how a folder that could not be made
    // shows up.
    files_.writeFile(marker, "");
    return marker;
  }
}

bool LockedFiles::ReplaceFileAtReboot(std::string_view source, std::string_view destination) {
  if (facts_.platformNt) return queueMoveAtRestart(registry_, source, destination);
  // There are no 8.3 names here: the short form of a path is the path.
  platform::profile::WinPathProfileFiles profiles(files_);
  // An entry reads destination=source, and NUL as the destination deletes the source.
  std::string key = destination.empty() ? std::string("NUL") : std::string(destination);
  return platform::profile::writePrivateProfileString(
      profiles, "Rename", key, source, std::string(kWindowsFolder) + "\\wininit.ini");
}

bool LockedFiles::StageForRestart(
    std::string_view target, std::string_view source,
    const std::function<void(const std::string& stagingPath)>& writeContent) {
  std::string staging = NewMoveMarkerFile();
  auto removeStaging = [&] {
    try {
      files_.deleteFile(staging);
    } catch (const FileError&) {
    }
  };
  // The content is written in full before the move is queued, so the queue does not name a
  // half-written file. The marker already exists, so the copy has to overwrite it, which the false
  // allows.
  try {
    if (writeContent)
      writeContent(staging);
    else
      files_.copyFile(source, staging, false);
  } catch (...) {
    // writeContent may throw any type, hence the catch-all; removeStaging swallows its own file
    // errors so that the first error is the one rethrown.
    removeStaging();
    throw;
  }
  if (!ReplaceFileAtReboot(staging, target)) {
    removeStaging();
    return false;
  }
  setRebootPending();
  return true;
}

void LockedFiles::AddRunOnceRegistration(std::string_view tool, std::string_view file) {
  try {
    platform::registry::HKEY root = TextToBool(variables_.GetVariable("ALLUSERS"))
                                        ? platform::registry::HKEY_LOCAL_MACHINE
                                        : platform::registry::HKEY_CURRENT_USER;
    // Position 1 skips the character in front of the GUID's first eight digits.
    std::string name = NewGuidText().substr(1, 8);
    std::string quoted = "\"" + std::string(file) + "\"";
    std::string command = platform::text::equalsNoCase(ExtractExtNoDot(file), "exe")
                              ? quoted + " /regserver"
                              : std::string(tool) + " " + quoted + " /s";
    registryHelpers_.RegPutString(root, kRunOnceKey, name, command);
  } catch (...) {
  }
}

}  // namespace setup
