#pragma once
// Files in use: the native engine and the undo replay get a file that is in
// the way out of it (delete it, or move it aside and have the aside copy
// deleted at the next restart), stage a new file for the next restart when
// the old one cannot go now, and have a file registered at the next start.
// Whatever is left for the restart sets the run's `RebootPending` flag, which
// makes "Apply Changes" report "REBOOT".
//
// The restart-time moves are the system's queue, PendingFileRenameOperations
// in the registry stand-in (restart_moves.h); on Windows 9x the [Rename]
// section of the Windows folder's wininit.ini.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine/os_facts.h"
#include "setup/interpreter/system_helper_services.h"

namespace platform::registry {
class Registry;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class InstallerCache;
class RegistryHelpers;
class ScriptVariables;

/// The file's access rights as the permission override keeps and opens
/// them up (null: they are left alone).
class FileSecurity {
 public:
  virtual ~FileSecurity() = default;
  /// False while openUp and restore change nothing (the override is off):
  /// the rights need not be read then.
  virtual bool overrides() const { return true; }
  /// The file's rights, or nothing when they cannot be read.
  virtual std::optional<std::string> save(std::string_view path) = 0;
  /// Gives everyone full access.
  virtual void openUp(std::string_view path) = 0;
  virtual void restore(std::string_view path, const std::string& saved) = 0;
};

class LockedFiles {
 public:
  /// Everything must outlive this object; `security` may be null.
  LockedFiles(platform::winpath::FileSystem& files, platform::registry::Registry& registry,
              RegistryHelpers& registryHelpers, ScriptVariables& variables, InstallerCache& cache,
              platform::machine::OsFacts facts, FileSecurity* security = nullptr);

  /// `RebootPending`: something was left for the next restart. Any thread.
  bool RebootPending() const { return rebootPending_.load(); }
  void setRebootPending() { rebootPending_.store(true); }

  /// `ReleaseBusyFile`: gets `path` out of the way. False when the file was
  /// missing, was deleted, or was moved aside to "<file>.<N>" (the first free
  /// N from 0; `movedAside` is then set and the aside copy is deleted at the
  /// next restart); true when it stays in the way. A file counts as in use
  /// when it cannot be opened with no sharing; one that is not in use loses
  /// its attributes (read-only too) and is deleted. `savedSecurity` gets the
  /// file's rights (opened up when NATIVE_OVERRIDE_PERMISSIONS is "TRUE");
  /// they are put back when the file stays.
  bool ReleaseBusyFile(std::string_view path, bool renameAllowed, bool& movedAside,
                       std::optional<std::string>& savedSecurity);

  /// Whether `path` is in use (it cannot be opened with no sharing), for a
  /// change that is about to replace it: nothing is deleted, as the file
  /// stays until its replacement is written whole. `savedSecurity` gets the
  /// file's rights as ReleaseBusyFile says (put back when it is in use).
  bool TargetInUse(std::string_view path, std::optional<std::string>& savedSecurity);

  /// `GetMoveFolder`: <cache root for ALLUSERS><REVISIONCODE>\, made with its
  /// parents when missing.
  std::string GetMoveFolder();
  /// `NewMoveMarkerFile`: creates the empty staging file "move.<N>" (the
  /// first free N from 0) in the move folder and gives its path. Throws
  /// platform::winpath::FileError when it cannot be created.
  std::string NewMoveMarkerFile();

  /// `ReplaceFileAtReboot`: queues the move of `source` over `destination`
  /// ("" deletes `source`) for the next restart; the result is whether the
  /// queue took it.
  bool ReplaceFileAtReboot(std::string_view source, std::string_view destination);

  /// The new content of a file that stays in the way, for the next restart:
  /// a staging file is taken (NewMoveMarkerFile), `writeContent` puts the new
  /// content there (by default a copy of `source`), and the staging file is
  /// queued over `target`; then RebootPending is set. When the queue refuses
  /// the move, the staging file is removed and the result is false (nothing
  /// is left for the restart). A file error of the staging file or of the
  /// content is raised, also with the staging file removed.
  bool StageForRestart(
      std::string_view target, std::string_view source,
      const std::function<void(const std::string& stagingPath)>& writeContent = {});

  /// `AddRunOnceRegistration`: adds a RunOnce value (HKLM when ALLUSERS is
  /// true, else HKCU; current registry view) that registers `file` at the
  /// next start: "\"file\" /regserver" for a program (".exe"), else
  /// "<tool> \"file\" /s". The value name is the first 8 digits of a new
  /// GUID. Errors are swallowed.
  void AddRunOnceRegistration(std::string_view tool, std::string_view file);

 private:
  platform::winpath::FileSystem& files_;
  platform::registry::Registry& registry_;
  RegistryHelpers& registryHelpers_;
  ScriptVariables& variables_;
  InstallerCache& cache_;
  platform::machine::OsFacts facts_;
  FileSecurity* security_;
  std::atomic<bool> rebootPending_{false};
};

}  // namespace setup
