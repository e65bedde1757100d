#pragma once
// Helpers of the end-to-end tests that start built `setup` programs: a setup
// folder as it ships (the program with its script, kiv.lib beside it, the
// setup archive <name>.res) and the trace log read back.

#include <filesystem>
#include <string>
#include <vector>

#include "setup/kivlib/test_archives.h"

namespace setup_e2e {

/// The product and revision codes the test setups are built with.
inline constexpr const char* kProductCode = "{5D1C3E0A-7B2F-4C6D-9E8A-1F2B3C4D5E6F}";
inline constexpr const char* kRevisionCode = "{A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9}";

/// A script description with the test codes added after its statements,
/// unless it gives its own (the builder refuses a description without).
inline std::string withCodes(std::string description) {
  if (description.find("product-code ") == std::string::npos)
    description += std::string("\nproduct-code ") + kProductCode + "\n";
  if (description.find("revision-code ") == std::string::npos)
    description += std::string("\nrevision-code ") + kRevisionCode + "\n";
  return description;
}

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
