#pragma once
// The identity of the installed instance a run belongs to: taken from the
// payload when the run starts, then set by `Bootstrap` (from `instance.dat`
// beside the program and from the installer cache). The interpreter and the
// engines read it; main thread only.

#include <cstdint>
#include <string>

namespace setup {

struct InstanceIdentity {
  std::string productCode;   // payload item 5, or instance.dat
  std::string revisionCode;  // payload item 18, or instance.dat
  std::string title;         // the title in force (payload item 6, or instance.dat)
  /// The default target folder (`TARGETDIR` before the script changes it).
  std::string defaultTargetFolder;
  /// The data folder the script sees (`DATADIR`).
  std::string dataFolder;
  /// The published data folder: the copy of the data folder that the
  /// interpreter and the native engine read.
  std::string publishedDataFolder;
  /// Where the media acquisition finds the offline block when the sources
  /// are kept in the installer cache (media mode 2).
  std::string mediaSourceFolder;
  /// Where the cache data lay before the cache last moved; "" until set.
  std::string previousCacheLocation;
  /// `SecondCacheGuid`: the revision of the installed product a patch run
  /// found; "" when none.
  std::string secondCacheGuid;
  /// Bytes of the components installed before this run (maintenance runs).
  std::uint64_t installedSize = 0;
  /// "Transform Instance" made this run a new instance of the product: the
  /// package's components get new identifiers, once (`componentsRenewed`).
  bool newInstance = false;
  bool componentsRenewed = false;
};

}  // namespace setup
