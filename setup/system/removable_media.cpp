#include "setup/system/removable_media.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

namespace setup {

bool isOnRemovableMedium(const std::string& hostPath) {
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) != 0 || major(info.st_dev) == 0) return false;
  std::error_code error;
  std::filesystem::path device =
      std::filesystem::canonical("/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                                     std::to_string(minor(info.st_dev)),
                                 error);
  if (error) return false;
  // A partition has no flag of its own: its disk, one level up, has it.
  for (const std::filesystem::path& folder : {device, device.parent_path()}) {
    std::ifstream flag(folder / "removable");
    char value = 0;
    if (flag >> value) return value == '1';
  }
  return false;
}

}  // namespace setup
