#pragma once
// The native engine's executor: carries out one queued or immediate action
// on the job's thread (`ExecuteNativeAction`). Each kind brackets its work
// with the WOW64 switches, records the inverse of every change in the undo
// log before it makes it, and runs every operation that can fail through
// the attempt loop, whose error prompt decides between retry, ignore and
// cancel (NATIVE_ERROR).
//
// Files are copied in chunks to a temporary name in the target's folder and
// renamed into place, so a copy that fails or is cancelled half-way never
// leaves a partial file where the installed one belongs. The copy keeps the
// source's last-write time and its execute bits.
//
// Built here: "Install Files", "Copy/Move Local Files", "Create Folder",
// "Delete Files", "Write Registry", "Set Environment", "Edit INI File" and
// "Create File Type"; the service, ODBC, assembly and shortcut kinds run
// over their stores (native_service_actions.h, assembly_cache.h) when the
// parts give them, else they go to `others`.
//
// Threads: the job's thread only, while the main thread waits for the job.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/native/native_spooler.h"

namespace platform::registry {
class Registry;
}
namespace platform::winpath {
class FileSystem;
class NewFile;
}

namespace setup {

class AssemblyCacheStore;
class DirectoryLister;
class DotNetFrameworkFolders;
class RegistryServiceManager;
class RegistryViewMask;
class ShortcutStore;
class SystemLibraries;
class NativePermissionOverride;
class LockedFiles;
class NativeUndoLog;
class RegistryHelpers;
class ScriptVariables;
class SelfRegistrar;
class TextList;
class Wow64;

/// How a file is registered at once: a program by its own server
/// registration, anything else by the system's registration tool.
class NativeFileRegistration {
 public:
  virtual ~NativeFileRegistration() = default;
  /// `RegisterExeServer` (target, register).
  virtual bool registerProgram(const std::string& target) = 0;
  /// The tool (the 32-bit or 64-bit "regsvr32.exe") run hidden on
  /// "\"target\" /s" in the target's folder, waited for.
  virtual bool runRegistrationTool(const std::string& tool, const std::string& target) = 0;
};

/// The host's registration: a program through the registrar's program
/// kind, a library through its own entry point (the tool's job).
class RegistrarFileRegistration : public NativeFileRegistration {
 public:
  explicit RegistrarFileRegistration(SelfRegistrar& registrar) : registrar_(registrar) {}
  bool registerProgram(const std::string& target) override;
  bool runRegistrationTool(const std::string& tool, const std::string& target) override;

 private:
  SelfRegistrar& registrar_;
};

/// The environment change is announced to every top window
/// (WM_SETTINGCHANGE "Environment"); kept for tests and the trace.
class EnvironmentBroadcast {
 public:
  virtual ~EnvironmentBroadcast() = default;
  virtual void environmentChanged() = 0;
};

/// The broadcast as this machine keeps it: no window listens, so the
/// announcement is one trace line.
class TracingEnvironmentBroadcast : public EnvironmentBroadcast {
 public:
  explicit TracingEnvironmentBroadcast(std::function<void(std::string_view)> trace)
      : trace_(std::move(trace)) {}
  void environmentChanged() override {
    if (trace_) trace_("          < WM_SETTINGCHANGE Environment >");
  }

 private:
  std::function<void(std::string_view)> trace_;
};

struct NativeActionParts {
  /// The program's files (through the WOW64 redirection).
  platform::winpath::FileSystem& files;
  DirectoryLister& lister;
  Wow64& wow64;
  RegistryHelpers& registry;
  NativeUndoLog& undo;
  LockedFiles& locked;
  NativeFileRegistration& registration;
  EnvironmentBroadcast& broadcast;
  ScriptVariables& variables;
  /// The native file header list (payload item 27).
  const TextList& fileHeaders;
  /// The engine's data folder (`DATADIR`), read when an action starts.
  std::function<std::string()> dataFolder;
  /// The system folder with its trailing backslash.
  std::function<std::string()> systemFolder;
  /// The kinds not built here.
  NativeActionExecutor& others;
  /// The permission override (may be null: security left as it is).
  NativePermissionOverride* security = nullptr;
  /// The trace log's append (may be empty).
  std::function<void(std::string_view)> trace;
  bool platformNt = true;
  /// Bytes per copy chunk (one progress report and checkpoint each).
  std::size_t chunkSize = 4u << 20;

  /// The stores of the service, ODBC, assembly and shortcut kinds; a kind
  /// whose store is missing goes to `others`.
  struct Stores {
    RegistryServiceManager* services = nullptr;
    platform::registry::Registry* registry = nullptr;  // ODBC drivers and sources
    const RegistryViewMask* viewMask = nullptr;
    const SystemLibraries* libraries = nullptr;
    ShortcutStore* shortcuts = nullptr;
    AssemblyCacheStore* assemblies = nullptr;
    DotNetFrameworkFolders* dotNetFolders = nullptr;
    /// The product code (an assembly's install reference).
    std::function<std::string()> productCode;
    /// The runtime message "Unable to create shortcut".
    std::function<std::string()> unableToCreateShortcut;
  } stores{};
};

class NativeActions : public NativeActionExecutor {
 public:
  explicit NativeActions(NativeActionParts parts) : p_(std::move(parts)) {}
  bool ExecuteNativeAction(TNativeThread& thread, const std::string& kind,
                           std::int32_t statementIndex, const std::string& dataLine,
                           bool nested) override;
  /// "Install Files": the sizes of its block's files in the data folder.
  std::int64_t queuedFileWeight(const std::string& kind, const std::string& dataLine) override;

  /// `NativeRegistryWriteA`: a nested "Write Registry" of one text value
  /// (root digit 0 to 3; "" names the key's default value).
  bool NativeRegistryWriteA(TNativeThread& thread, std::int32_t statementIndex,
                            std::uint32_t rootDigit, const std::string& key,
                            const std::string& name, const std::string& value, bool permanent);

  /// `CopyFileWithProgress` in chunks over a temporary name beside
  /// `destination`: 0 when done, else the Win32 code (1235 when the
  /// progress routine cancelled). The progress routine gets 0 before the
  /// first byte, then the bytes copied after each chunk.
  /// With `keepOld`, an existing destination is moved there (the cache)
  /// once the new file is whole, and put back when the copy then fails.
  /// `newFile`: nothing stood at `destination` when it was looked up, and
  /// its undo entry deletes whatever is found there (a copy cut short by a
  /// kill included), so the file is made under its own name, and removed
  /// again when the copy fails.
  std::uint32_t copyWithProgress(const std::string& source, const std::string& destination,
                                 TNativeThread* thread, const std::string& keepOld = {},
                                 platform::winpath::NewFile* newFile = nullptr);

 private:
  struct Call;
  enum class Attempt { Done, Failed };

  /// The attempt loop: `operation` gives 0 or the error code; `present`
  /// (may be empty) turns a failure into success. Throws the stop.
  Attempt attempt(Call& call, const std::function<std::uint32_t()>& operation,
                  const std::function<bool()>& present, const std::string& detail, bool recorded);
  void step(Call& call, std::string_view text, std::int64_t weight);
  void record(Call& call, std::string_view action, std::string_view data);
  void trace(const std::string& line) const;
  bool nestedAction(Call& call, const std::string& kind, const std::string& dataLine);
  /// A nested "Write Registry" of one value of `valueKind` ("STRING", "INTEGER").
  bool nestedRegistryWrite(TNativeThread& thread, std::int32_t statementIndex,
                           std::uint32_t rootDigit, const std::string& key, const std::string& name,
                           const std::string& value, const std::string& valueKind, bool permanent);
  /// The file pairs of the statement block whose header is `header`.
  std::vector<std::pair<std::string, std::string>> blockPairs(const std::string& header) const;
  /// Whether this executor carries out `kind` (its store is there).
  bool handlesStoreKind(std::string_view kind) const;
  /// Runs one of the service, ODBC, assembly and shortcut kinds over its store.
  bool storeKind(Call& call);

  // File kinds.
  void installFiles(Call& call);
  void copyMoveLocalFiles(Call& call);
  void createFolder(Call& call);
  void deleteFiles(Call& call);
  /// Overwrite prompt, release of the target and staging: the destination,
  /// or nothing when the file is not to be written. `present`: something
  /// stands at `target`; where nothing does, `call.newFile` gets the name
  /// looked up for the copy to make.
  std::optional<std::string> prepareTarget(Call& call, const std::string& source,
                                           const std::string& target, bool& staged,
                                           std::optional<std::string>& security, bool& present);
  bool ensureFolder(Call& call, const std::string& folder);
  /// `path` with the name of the file there as the folder spells it.
  std::string spelledAsOnDisk(const std::string& path);
  /// `newFile`: as for copyWithProgress.
  Attempt copyOne(Call& call, const std::string& source, const std::string& destination,
                  std::optional<std::string>& security, bool recorded,
                  const std::string& keepOld = {}, platform::winpath::NewFile* newFile = nullptr);
  /// Records the undo entry of a file about to be written at `target` from
  /// `source` (`movedFrom`: moved from there): "Create File" for a new one,
  /// else one that gives back the old file, kept at the path given back
  /// (for the copy to move it there; "" when nothing is to be kept then).
  /// `present` false: prepareTarget found nothing at `target` just now, and
  /// it is not looked at again.
  std::string recordFileWrite(Call& call, const std::string& target, const std::string& source,
                              const std::string& movedFrom, bool staged, bool present);
  /// Moves `target` to `kept`; true when it moved, false when a copy was
  /// made instead (the target then still stands).
  bool keepAside(const std::string& target, const std::string& kept);
  /// Puts a kept file back where its target is missing (best effort).
  void putBack(const std::string& kept, const std::string& target);
  void registerFile(Call& call, const std::string& target, bool staged, bool permanentOrShared);
  void shareFile(Call& call, const std::string& target, bool preExisting, bool selfRegister,
                 bool permanent);

  // Registry, environment, INI and file-type kinds.
  void writeRegistry(Call& call);
  void setEnvironment(Call& call);
  void editIniFile(Call& call);
  void createFileType(Call& call);

  NativeActionParts p_;
};

/// "Edit INI File" operation 4: `current` without the list item `item`
/// (items split at ",", compared trimmed and ignoring case; the rest joined
/// by ", "); nothing when no item is `item`.
std::optional<std::string> removeIniListItem(std::string_view current, std::string_view item);

/// The text of a system error code as the error box shows it.
std::string nativeSystemErrorText(std::uint32_t code);

}  // namespace setup
