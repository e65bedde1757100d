#pragma once
// Three questions about the machine that scripts and pages ask: the screen's
// horizontal dots per inch, and whether setup runs inside a Virtual PC or a
// VMware virtual machine. The machine tests read the machine's DMI data (the
// firmware's own name for the machine, which every hypervisor fills in)
// instead of running privileged instructions; a test points them at a
// folder of its own.

#include <optional>
#include <string>
#include <string_view>

#include "platform/machine/os_facts.h"

namespace setup {

/// The host folder of the machine's DMI data.
inline constexpr std::string_view kDmiFolder = "/sys/class/dmi/id";
/// The dots per inch of a screen at normal size.
inline constexpr int kNormalScreenDpi = 96;

class SystemProbes {
 public:
  /// `dmiFolder` holds the files sys_vendor, product_name, board_vendor,
  /// board_name and bios_vendor (a missing one reads empty); `screenDpi` is the screen's,
  /// nothing when there is no screen (by default the OS facts' ScreenDpi).
  explicit SystemProbes(std::string dmiFolder = std::string(kDmiFolder),
                        std::optional<int> screenDpi = platform::machine::osFacts().screenDpi);

  /// The screen's horizontal dots per inch; -1 without a screen.
  int GetScreenDpi() const;
  /// Microsoft's virtual machine (Virtual PC and its successor Hyper-V
  /// describe themselves alike): maker "Microsoft Corporation", product
  /// "Virtual Machine".
  bool RunningUnderVirtualPC() const;
  /// A VMware virtual machine: the maker, board or firmware maker names
  /// VMware, or the product name starts with it.
  bool RunningUnderVMware() const;
  /// The base board (the system's board query: its manufacturer and
  /// product joined by a blank); "" when the machine names no board.
  std::string GetBaseBoardText() const;

 private:
  /// The first line of a DMI file, blanks trimmed; "" when it cannot be read.
  std::string dmi(std::string_view name) const;

  std::string dmiFolder_;
  std::optional<int> screenDpi_;
};

}  // namespace setup
