#pragma once
// Whether the setup runs from a medium the user can take away while it runs
// (an optical disc, a USB stick): what `MediaEjected` asks of the drive of
// the setup's folder, which on Windows is "not a fixed drive".

#include <string>

namespace setup {

/// Whether the host path lies on a block device the kernel marks removable
/// (optical drives, most USB sticks and card readers; a partition counts as
/// its disk). False for fixed disks, for file systems without a block
/// device of their own (tmpfs, network shares, overlays) and when it cannot
/// be told. Any thread.
bool isOnRemovableMedium(const std::string& hostPath);

}  // namespace setup
