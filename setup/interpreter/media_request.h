#pragma once
// A media block to be brought into the installer cache: what the statements
// hand to the cache and the media acquisition (the offline block, or a web
// block with its download addresses and archive). The proxy settings and the
// resume choice go in and come back changed by the retry dialogs; the
// interpreter keeps them for the next block. Main thread only.

#include <string>
#include <vector>

namespace setup {

struct MediaBlockRequest {
  /// The block's folder name with a trailing "\": "OFFLINE\", or a web
  /// block's name.
  std::string block;
  /// A web block's download addresses.
  std::vector<std::string> addresses;
  /// Where the downloaded archive is kept: data folder + block + ".7zip".
  std::string archivePath;
  /// The block's web media descriptor, the archive's password.
  std::string archivePassword;
  std::string proxyServer;
  std::string proxyPort;
  std::string proxyUser;
  /// Typed by the user: held in memory only, never written or traced.
  std::string proxyPassword;
  /// Continue a broken download instead of starting anew.
  bool resume = true;
};

}  // namespace setup
