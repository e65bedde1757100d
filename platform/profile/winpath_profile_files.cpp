/*
 * Passes reads, writes and existence checks to a winpath file system and turns its FileError into
 * plain results; other exceptions reach the caller.
 */
#include "platform/profile/winpath_profile_files.h"

#include "platform/winpath/win_error.h"

namespace platform::profile {

std::optional<std::string> WinPathProfileFiles::read(std::string_view path) {
  try {
    return files_.readFile(path);
  } catch (const winpath::FileError&) {
    // The reason for the failure is lost here; a writer has to ask exists.
    return std::nullopt;
  }
}

bool WinPathProfileFiles::exists(std::string_view path) {
  try {
    return files_.exists(path);
  } catch (const winpath::FileError&) {
    return true;  // something is there that we may not touch
  }
}

bool WinPathProfileFiles::write(std::string_view path, std::string_view bytes) {
  try {
    files_.writeFile(path, bytes);
    return true;
  } catch (const winpath::FileError&) {
    return false;
  }
}

}  // namespace platform::profile
