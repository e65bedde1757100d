#pragma once
// What the statements ask of the native engine's undo log when the script
// points the log somewhere else (`NATIVE_LOGGING`). setup/engines implements
// it (NativeUndoLog); tests use a fake. Main thread only, between jobs.

#include <string>
#include <string_view>

namespace setup {

class NativeLogServices {
 public:
  virtual ~NativeLogServices() = default;

  /// `GetNativeLogBase`: the log base in force (a path without extension).
  virtual std::string GetNativeLogBase() = 0;
  /// `EnsureNativeLogFiles`: the four files of `base` exist; with `create`,
  /// a base of which none exists gets all four, empty, in an existing
  /// folder.
  virtual bool EnsureNativeLogFiles(std::string_view base, bool create) = 0;
  /// `FlushNativeLog`: appends the pending undo entries to the files of
  /// `base` and empties them; the folder it had to make, or "". Throws the
  /// file error when a file cannot be written (the entries stay pending).
  virtual std::string FlushNativeLog(std::string_view base) = 0;
  /// The flush after a done install: as FlushNativeLog(GetNativeLogBase()),
  /// and over an older revision of the product the older undo log is taken
  /// over into this revision's; gives back the older log's folder then (its
  /// cache folder, which goes), else "".
  virtual std::string FlushInstalledNativeLog() {
    FlushNativeLog(GetNativeLogBase());
    return {};
  }
  /// `GetProductInstallState`: 5 (INSTALLSTATE_DEFAULT) while the setup's
  /// own product is installed through the native engine, whatever the code;
  /// else the Windows Installer's state of the product (-1 unknown).
  virtual int GetProductInstallState(std::string_view productCode) = 0;
  /// `NativeLogInstalled`: the log in force is complete and belongs to the
  /// installed instance of this revision.
  virtual bool NativeLogInstalled() = 0;
  /// `LoadNativeLog` and `SaveNativeLog`: the log in force held in memory
  /// while the cache folder that keeps it is emptied, then written back
  /// (a file error is raised, the copy kept) and let go.
  virtual void LoadNativeLog() = 0;
  virtual void SaveNativeLog() = 0;
};

/// Product states of the Windows Installer.
inline constexpr int kInstallStateUnknown = -1;
inline constexpr int kInstallStateDefault = 5;  // installed

}  // namespace setup
