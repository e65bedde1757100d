#include "setup/wizard/runtime/machine_folders.h"

#include "platform/winpath/path_mapper.h"
#include "platform/winpath/win_path.h"

namespace setup::wizard {

namespace fsw = platform::winpath;

std::vector<std::string> MachineFolders::drives() {
  std::vector<std::string> found;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root = std::string(1, letter) + ":\\";
    if (files_.isDirectory(root)) found.push_back(root);
  }
  return found;
}

std::vector<std::string> MachineFolders::subfolders(std::string_view folder) {
  std::vector<std::string> names;
  std::vector<fsw::FindEntry> entries;
  try {
    entries = files_.findFiles(fsw::addBackslash(folder) + "*");
  } catch (const fsw::FileError&) {
    return names;
  }
  for (const fsw::FindEntry& e : entries) {
    if (!e.isDirectory() || e.isHidden() || e.isSystem() || e.name == "." || e.name == "..")
      continue;
    if (!fsw::reachableByName(e)) continue;  // a name no Windows path can spell
    names.push_back(e.name);
  }
  return names;
}

std::string MachineFolders::startFolder(std::string_view path) {
  const std::string fallback = "C:\\";
  if (path.empty() || fsw::isHostPath(path) || !fsw::isAbsolute(path)) return fallback;
  std::string folder;
  try {
    folder = fsw::fullPathOf(path, fallback);
  } catch (const fsw::FileError&) {
    return fallback;
  }
  if (fsw::isHostPath(folder) || !fsw::isAbsolute(folder)) return fallback;
  // Climbs one parent at a time and relies on parentOf giving an empty string above the root to
  // end.
  while (!folder.empty()) {
    if (files_.isDirectory(folder)) {
      std::string shown = fsw::removeBackslash(folder);
      // Two characters mean a bare drive; "C:" alone would name the drive's current directory on
      // Windows, so the backslash goes back on.
      return shown.size() == 2 ? shown + "\\" : shown;
    }
    folder = fsw::parentOf(folder);
  }
  return fallback;
}

}  // namespace setup::wizard
