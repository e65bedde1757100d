#pragma once
// The native action kinds that reach stores Windows keeps for itself:
// "Install Service", "Control Service", "Install ODBC Driver",
// "Create ODBC DSN" and "Create Shortcut". Each runs inside the executor's
// frame, which hands it the parsed data-line fields, the file pairs of the
// statement's block and the frame's own steps (attempt loop prompt, undo
// log, progress, nested writes, the file-installing step).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/registry_types.h"

namespace platform::registry {
class Registry;
}

namespace setup {

class RegistryServiceManager;
class ShortcutStore;
class SystemLibraries;

/// What the file-installing step made of one file.
enum class NativeFileStep { Copied, Failed, Declined, Cancelled };

/// One file pair of a statement's block: the source (data folder + first
/// line) and the pair's second line.
struct NativeFilePair {
  std::string source;
  std::string second;
};

/// The executor frame's steps, as the action kinds use them.
struct NativeActionFrame {
  /// One failure in the attempt loop (`NativeErrorPrompt`): sets `retry`;
  /// true when the run is cancelled.
  std::function<bool(const std::string& text, std::uint32_t code, bool& retry)> errorPrompt;
  /// `RecordNativeUndo` and `DropLastNativeUndo`.
  std::function<void(std::string_view action, std::string_view data)> recordUndo;
  std::function<void()> dropLastUndo;
  /// `NativeProgressStep`.
  std::function<void(std::string_view text, std::int64_t weight)> progressStep;
  /// The trace log's append.
  std::function<void(std::string_view line)> trace;
  /// One pause between two status polls: a checkpoint of an abandoned job
  /// (it throws there), then the wait on the job's clock.
  std::function<void(int ms)> pause;
  /// The nested registry write (`NativeRegistryWriteA`): kind "STRING" or
  /// "INTEGER"; false stops the action.
  std::function<bool(platform::registry::HKEY root, std::string_view key, std::string_view value,
                     std::string_view kind, std::string_view data, bool permanent)>
      registryWrite;
  /// Removes a value (`RegRemoveValue`).
  std::function<void(platform::registry::HKEY root, std::string_view key, std::string_view value)>
      registryRemoveValue;
  /// Records the undo entry of a file the action is about to write at
  /// `target` and moves an existing one aside into the cache: the kept
  /// path, "" for a new file.
  std::function<std::string(const std::string& target)> keepForWrite;
  /// Puts a kept file back where its target is missing.
  std::function<void(const std::string& kept, const std::string& target)> putBack;
  /// Whether the product's undo log already counts `item` under `inverse`
  /// (a repair raises no count the product already holds).
  std::function<bool(std::string_view inverse, std::string_view item)> countedByProduct;
  /// The file-installing step: copies `source` to `target`, recording the
  /// undo entry (giving back a file it replaces) when `withUndo`.
  std::function<NativeFileStep(const std::string& source, const std::string& target, bool withUndo)>
      installFile;
  /// The nested "Create Folder"; false stops the action.
  std::function<bool(std::string_view folder)> createFolder;
  /// Whether a folder exists (redirection as the frame has set it).
  std::function<bool(std::string_view folder)> folderExists;
  /// The registry view flags of `ApplyRegistryView` (KEY_WOW64_*).
  platform::registry::REGSAM registryView = 0;
  /// The runtime message "Unable to create shortcut".
  std::string unableToCreateShortcut = "Unable to create shortcut";
};

/// `BuildServiceDependencies`: the multi-string of a dependency text.
std::string BuildServiceDependencies(std::string_view text);

/// `SplitAttributeLines`: name=value lines ("$NEWLINE$" or CR LF apart).
void SplitAttributeLines(std::string_view text, std::vector<std::string>& names,
                         std::vector<std::string>& values);

/// "Install Service"; true when done, false when stopped.
bool NativeInstallService(const NativeActionFrame& frame, RegistryServiceManager& manager,
                          const std::vector<std::string>& fields,
                          const std::vector<NativeFilePair>& files);

/// "Control Service"; true when done, false when stopped.
bool NativeControlService(const NativeActionFrame& frame, RegistryServiceManager& manager,
                          const std::vector<std::string>& fields);

/// "Install ODBC Driver"; `registry` answers the reads of the usage count.
bool NativeInstallOdbcDriver(const NativeActionFrame& frame, platform::registry::Registry& registry,
                             const std::vector<std::string>& fields,
                             const std::vector<NativeFilePair>& files);

/// "Create ODBC DSN"; a failure is passed over without a prompt.
bool NativeCreateOdbcDsn(const NativeActionFrame& frame, platform::registry::Registry& registry,
                         const SystemLibraries& libraries, const std::vector<std::string>& fields);

/// `CreateShortcutLink`: writes the link file; false with the error text.
bool CreateShortcutLink(ShortcutStore& store, std::string_view target,
                        std::string_view workingFolder, std::string_view link,
                        std::string_view arguments, std::string_view description,
                        std::string_view iconFile, int window, int iconIndex,
                        std::string& errorText);

/// "Create Shortcut"; true when done, false when stopped.
bool NativeCreateShortcut(const NativeActionFrame& frame, ShortcutStore& store,
                          const std::vector<std::string>& fields);

}  // namespace setup
