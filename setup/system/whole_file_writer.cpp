#include "setup/system/whole_file_writer.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/winpath/file_system.h"

namespace setup {
namespace {

namespace wp = platform::winpath;

/// A name beside `path` that names nothing yet.
std::string freshNameBeside(platform::winpath::FileSystem& files, std::string_view path) {
  static std::atomic<unsigned> counter{0};
  for (;;) {
    std::string name = std::string(path) + "." + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1)) + ".new";
    if (!files.exists(name)) return name;
  }
}

}  // namespace

void writeWholeFile(platform::winpath::FileSystem& files, std::string_view path,
                    std::string_view bytes) {
  std::optional<wp::FileInfo> info = files.fileInfo(path);
  if (info && info->isReparsePoint() && !info->isDirectory()) {
    files.writeFile(path, bytes);
    return;
  }
  if (info && (info->isDirectory() || info->isReadOnly()))
    throw wp::FileError(wp::ERROR_ACCESS_DENIED, "replace", std::string(path));
  const std::string fresh = freshNameBeside(files, path);
  files.replaceWhole(
      fresh, path,
      [&] {
        // A copy first, so the new file keeps the old one's attributes and access bits.
        if (info) files.copyFile(path, fresh, true);
        files.writeFile(fresh, bytes);
      },
      false);
}

}  // namespace setup
