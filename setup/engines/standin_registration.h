#pragma once
// Interim answers until the find-all-files engine, the System Restore
// client and the Game Explorer library are built: a machine without them,
// each answer traced. "Delete Files Recursive" lists (and so deletes)
// nothing; a restore point is never opened ("UNINSTALLED"); a game is never
// registered.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/interpreter/folder_listing.h"
#include "setup/interpreter/game_explorer_services.h"
#include "setup/interpreter/restore_points.h"

namespace setup {

class MachineWithoutRegistration : public FolderListing,
                                   public RestorePoints,
                                   public GameExplorerServices {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  explicit MachineWithoutRegistration(TraceSink trace) : trace_(std::move(trace)) {}

  std::vector<std::string> ListFilesOrFolders(std::string_view maskPath, bool, bool) override;
  std::uint32_t BeginRestorePoint(std::string_view description, std::uint32_t type) override;
  bool EndRestorePoint(std::uint32_t, bool) override { return false; }
  std::uint32_t RemoveRestorePoint(std::uint32_t) override { return kNoRestorePoint; }
  std::string RestoreStatusKeyword() override { return "UNINSTALLED"; }
  bool PrepareGameUXHelper(std::string_view) override { return false; }
  std::int32_t InstallGameUX(std::string_view definition, std::string_view, std::uint32_t) override;
  std::int32_t UninstallGameUX(std::string_view definition) override;

 private:
  void note(const std::string& text);
  TraceSink trace_;
};

}  // namespace setup
