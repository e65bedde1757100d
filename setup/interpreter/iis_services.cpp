/*
 * Builds IIS binding and object texts; an empty address or host header keeps its colon, so port
 * "80" alone gives ":80:".
 */
#include "setup/interpreter/iis_services.h"

namespace setup {

std::optional<std::string> iisBinding(std::string_view ip, std::string_view port,
                                      std::string_view hostHeader) {
  if (port.empty()) return std::nullopt;
  return std::string(ip) + ":" + std::string(port) + ":" + std::string(hostHeader);
}

std::string iisFolderObject(std::string_view folderPath) {
  return folderPath.empty() ? std::string("Root") : "Root/" + std::string(folderPath);
}

}  // namespace setup
