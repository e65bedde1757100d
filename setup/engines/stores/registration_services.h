#pragma once
// The engines behind the file-content and registration statements, as the
// statements' interfaces ask for them: the folder listing of the
// find-all-files engine, restore points through the System Restore client,
// games through the Game Explorer library. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/jobs/find_all_files.h"
#include "setup/engines/stores/game_explorer.h"
#include "setup/engines/stores/system_restore.h"
#include "setup/interpreter/game_explorer_services.h"
#include "setup/interpreter/restore_points.h"

namespace setup {

class SystemRestorePoints : public RestorePoints {
 public:
  /// `restore` must outlive the object.
  explicit SystemRestorePoints(SystemRestore& restore) : restore_(restore) {}
  std::uint32_t BeginRestorePoint(std::string_view description, std::uint32_t type) override {
    return restore_.BeginRestorePoint(description, type);
  }
  bool EndRestorePoint(std::uint32_t sequence, bool cancelled) override {
    return restore_.EndRestorePoint(sequence, cancelled);
  }
  std::uint32_t RemoveRestorePoint(std::uint32_t sequence) override {
    return restore_.RemoveRestorePoint(sequence);
  }
  std::string RestoreStatusKeyword() override { return restore_.RestoreStatusKeyword(); }

 private:
  SystemRestore& restore_;
};

class GameExplorerRegistration : public GameExplorerServices {
 public:
  /// `games` must outlive the object.
  explicit GameExplorerRegistration(GameExplorer& games) : games_(games) {}
  bool PrepareGameUXHelper(std::string_view folder) override {
    return games_.PrepareGameUXHelper(folder);
  }
  std::int32_t InstallGameUX(std::string_view definition, std::string_view installFolder,
                             std::uint32_t scope) override {
    return games_.InstallGameUX(definition, installFolder, scope);
  }
  std::int32_t UninstallGameUX(std::string_view definition) override {
    return games_.UninstallGameUX(definition);
  }

 private:
  GameExplorer& games_;
};

static_assert(kNoRestorePoint == kRestoreFailed);
static_assert(kGameScopeCurrentUser == kGameUxCurrentUser && kGameScopeAllUsers == kGameUxAllUsers);

}  // namespace setup
