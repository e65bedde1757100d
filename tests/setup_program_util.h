#pragma once
// Helpers of the end-to-end tests that start built `setup` programs: a setup
// folder as it ships (the program with its script, kiv.lib beside it, the
// setup archive <name>.res) and the trace log read back.

#include <filesystem>
#include <string>
#include <vector>

#include "setup/kivlib/test_archives.h"

namespace setup_e2e {

/// Copies the built archive library beside `program`.
inline void putLibraryBeside(const std::filesystem::path& program) {
  std::filesystem::copy_file(KIV_LIB_PATH, program.parent_path() / "kiv.lib",
                             std::filesystem::copy_options::overwrite_existing);
}

/// Writes the setup archive of `program` (<name>.res beside it).
inline void putArchiveBeside(const std::filesystem::path& program,
                             const std::vector<kiv::testing::ArchiveItem>& items = {}) {
  std::filesystem::path archive = program;
  archive.replace_extension(".res");
  kiv::testing::write7z(archive.string(), items);
}

/// A trace log written as UTF-16 code units (the NT form), as UTF-8 text
/// with one "\n" per line.
inline std::string readTraceLog(const std::filesystem::path& log) {
  std::string bytes = kiv::testing::readHostFile(log.string());
  std::string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    unsigned unit = static_cast<unsigned char>(bytes[i]) |
                    (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    if (unit == '\r') continue;
    if (unit < 0x80) {
      text += static_cast<char>(unit);
    } else if (unit < 0x800) {
      text += static_cast<char>(0xC0 | (unit >> 6));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (unit >> 12));
      text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return text;
}

}  // namespace setup_e2e
