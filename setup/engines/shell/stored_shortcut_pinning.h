#pragma once
// Shortcut properties and pinning over the machine's shortcut store: the
// shell properties and the run-as-administrator flag are written into the
// link file; pinning finds the pin or unpin verb among the shell's verbs of
// the shortcut (PinVerbs) and invokes it. The list of shortcuts this run
// pinned to the start menu lives here (one object per run).
//
// A setter that fails (no link file of the store, a file that cannot be
// written) leaves the shortcut as it is and writes one trace line; it
// never asks anything, since it may run inside a job of a silent run.
//
// Threads: the Windows Installer job and the main thread call it, one at a
// time (the job protocol keeps them apart); the pinned list is not locked.

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/machine/os_facts.h"
#include "setup/engines/shell/shortcut_pinning.h"
#include "setup/engines/shell/shortcut_store.h"

namespace setup {

class FileHelpers;
class PinVerbs;
class RegistryHelpers;
class ShellItems;

class StoredShortcutPinning : public ShortcutPinning {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  struct Parts {
    ShortcutStore& store;
    FileHelpers& fileHelpers;
    RegistryHelpers& registry;  // the Quick Launch folder
    PinVerbs& verbs;
    ShellItems& shell;
    platform::machine::OsFacts facts;
    TraceSink trace;
  };
  /// The references must outlive the object.
  explicit StoredShortcutPinning(Parts parts) : parts_(std::move(parts)) {}

  void SetShortcutAppUserModelId(const std::string& shortcut, const std::string& identity) override;
  void SetShortcutExcludeFromNewInstall(const std::string& shortcut) override;
  void SetShortcutPreventPinning(const std::string& shortcut) override;
  void SetShortcutNoPinOnInstall(const std::string& shortcut) override;
  void SetShortcutRunAsAdmin(const std::string& shortcut) override;
  /// `SetShortcutStartPinOption`: 0 with `byDefault`, else 2 when
  /// `userPinned`, else 1.
  void SetShortcutStartPinOption(const std::string& shortcut, bool userPinned, bool byDefault);
  void PinShortcut(const std::string& shortcut, const std::string& fallback, bool taskbar,
                   bool startMenu, bool startPinOption, bool pin,
                   const PinProgressCallback& progress, std::string& result) override;

  /// The lower-cased shortcuts this run pinned to the start menu.
  const std::set<std::string>& pinnedList() const { return pinned_; }

 private:
  /// Changes the link file with `change` when the file exists; a failure
  /// is traced as `call`'s.
  void changeLink(std::string_view call, const std::string& shortcut,
                  const std::function<void(ShellLink&)>& change);
  void pinWork(const std::string& shortcut, const std::string& fallback, bool taskbar,
               bool startMenu, bool startPinOption, bool pin, const PinProgressCallback& progress,
               std::string& result);
  void renamePinnedCopies(const std::string& from, const std::string& to, bool taskbar,
                          bool startMenu);
  bool versionAtLeast(std::uint32_t major, std::uint32_t minor) const;

  Parts parts_;
  std::set<std::string> pinned_;
};

}  // namespace setup
