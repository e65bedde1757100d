/*
 * Builds a shortcut's menu from the files in the pinned folders and carries out the chosen verb by
 * copying or deleting there. Verbs and DoIt both call offers, which works out the state anew, so
 * an index from Verbs fits DoIt only while the pinned copies and the captions stay the same.
 */
#include "setup/engines/shell/shell_items.h"

#include <stdexcept>

#include "platform/winpath/file_system.h"
#include "setup/engines/shell/pin_verbs.h"
#include "setup/system/file_helpers.h"
#include "setup/system/registry_helpers.h"

namespace setup {
namespace {

constexpr std::string_view kOpenVerb = "&Open";

/// Makes every missing folder of `path` (a file's folder ends at its last
/// "\"), outermost first.
void makeShellFolders(platform::winpath::FileSystem& files, std::string_view path) {
  // Starting at 3 skips the root of a drive path: for "C:\A\B\x.lnk" the loop makes "C:\A", then
  // "C:\A\B", and leaves the last part alone.
  for (std::size_t at = path.find('\\', 3); at != std::string_view::npos;
       at = path.find('\\', at + 1)) {
    std::string folder(path.substr(0, at));
    if (!files.fileInfo(folder)) files.createFolder(folder);
  }
}

}  // namespace

std::vector<PinnedFolderShell::Offer> PinnedFolderShell::offers(std::string_view folder,
                                                                std::string_view name) {
  std::string path = std::string(folder) + "\\" + std::string(name);
  auto info = files_.fileInfo(path);
  if (!info) throw std::runtime_error("no shell item " + path);
  std::vector<Offer> out;
  std::string quickLaunch = GetQuickLaunchFolder(registry_);
  if (quickLaunch.empty()) return out;
  // false comes first, which puts the start menu's offer ahead of the taskbar's. Without a start
  // menu caption the taskbar's offer moves up to menu index 1.
  for (bool taskbar : {false, true}) {
    std::string copy = quickLaunch +
                       std::string(taskbar ? kPinnedTaskbarFolder : kPinnedStartMenuFolder) +
                       std::string(name);
    bool pinned = files_.fileInfo(copy).has_value();
    std::vector<std::string> captions = verbs_.GetPinVerbCaptions(!pinned, taskbar);
    if (!captions.empty()) out.push_back({captions.front(), copy, !pinned});
  }
  return out;
}

std::vector<std::string> PinnedFolderShell::Verbs(std::string_view folder, std::string_view name) {
  std::vector<std::string> names = {std::string(kOpenVerb)};
  for (const Offer& o : offers(folder, name)) names.push_back(o.caption);
  return names;
}

void PinnedFolderShell::DoIt(std::string_view folder, std::string_view name, std::size_t index) {
  if (index == 0) return;  // opening a shortcut starts nothing here
  std::vector<Offer> all = offers(folder, name);
  if (index > all.size()) throw std::out_of_range("no such verb");
  // Offers start at menu index 1 because "Open" holds 0.
  const Offer& offer = all[index - 1];
  if (offer.pin) {
    // Read before any folder is made, so a vanished shortcut leaves no empty folders behind.
    std::optional<std::string> bytes =
        files_.readFile(std::string(folder) + "\\" + std::string(name));
    if (!bytes) throw std::runtime_error("the shortcut is gone");
    makeShellFolders(files_, offer.pinnedCopy);
    files_.writeFile(offer.pinnedCopy, *bytes);
  } else {
    files_.deleteFile(offer.pinnedCopy);
  }
}

}  // namespace setup
