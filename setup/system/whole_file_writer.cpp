#include "setup/system/whole_file_writer.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/winpath/file_system.h"

namespace setup {
namespace {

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
  std::optional<platform::winpath::FileInfo> info = files.fileInfo(path);
  if (info && info->isReparsePoint() && !info->isDirectory()) {
    files.writeFile(path, bytes);
    return;
  }
  const std::string fresh = freshNameBeside(files, path);
  try {
    files.writeFile(fresh, bytes);
    files.replaceFile(fresh, path);
  } catch (...) {
    try {
      if (files.exists(fresh)) files.deleteFile(fresh);
    } catch (const platform::winpath::FileError&) {
      // What cannot be removed now is only a stray file beside the old one.
    }
    throw;
  }
}

}  // namespace setup
