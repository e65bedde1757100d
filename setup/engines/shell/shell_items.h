#pragma once
// The shell's folder items as "Shell.Application" shows them to setup: the
// context-menu verbs of a file and their invocation. PinnedFolderShell is
// the machine's shell: a shortcut offers the pin or unpin verb of the
// taskbar and of the start menu (in the first language the machine
// carries), and pinning puts a copy of the shortcut into the user's pinned
// folders below Quick Launch ("User Pinned\TaskBar", "User Pinned\StartMenu"),
// where unpinning removes it. Thread-safe as the file system is.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class PinVerbs;
class RegistryHelpers;

class ShellItems {
 public:
  virtual ~ShellItems() = default;
  /// The names of the verbs of the item `name` in `folder` (no final "\"),
  /// in menu order. Throws when the folder or the item cannot be had.
  virtual std::vector<std::string> Verbs(std::string_view folder, std::string_view name) = 0;
  /// Invokes verb `index` (0-based) of that item. Throws when it fails.
  virtual void DoIt(std::string_view folder, std::string_view name, std::size_t index) = 0;
};

/// The pinned-items folders below Quick Launch.
inline constexpr std::string_view kPinnedTaskbarFolder = "User Pinned\\TaskBar\\";
inline constexpr std::string_view kPinnedStartMenuFolder = "User Pinned\\StartMenu\\";

class PinnedFolderShell : public ShellItems {
 public:
  /// Everything must outlive the shell.
  PinnedFolderShell(platform::winpath::FileSystem& files, RegistryHelpers& registry,
                    PinVerbs& verbs)
      : files_(files), registry_(registry), verbs_(verbs) {}

  /// "Open", then the start menu's and the taskbar's pin or unpin verb
  /// (whichever applies; left out when the machine has no caption for it).
  std::vector<std::string> Verbs(std::string_view folder, std::string_view name) override;
  void DoIt(std::string_view folder, std::string_view name, std::size_t index) override;

 private:
  struct Offer {
    std::string caption;
    std::string pinnedCopy;  // the copy in the pinned folder
    bool pin = false;
  };
  std::vector<Offer> offers(std::string_view folder, std::string_view name);

  platform::winpath::FileSystem& files_;
  RegistryHelpers& registry_;
  PinVerbs& verbs_;
};

}  // namespace setup
