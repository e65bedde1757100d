/*
 * Builds a setup program out of a program image and a payload file, and answers three machine
 * queries with plain values. The build writes a complete side file and makes it executable before
 * it touches the payload file; two renames then swap them, so an earlier failure costs only the
 * side file. The queries share no state with the build, and a value that cannot be found comes
 * back as empty text or 0.
 */
#include "setup/script/light_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/codepage.h"
#include "setup/script/image_size.h"
#include "setup/variables/value_text.h"

extern char** environ;

namespace setup {

namespace {

namespace wp = platform::winpath;

constexpr std::string_view kTemporarySuffix = ".to";
constexpr std::string_view kReplacedSuffix = ".nox";

void removeQuietly(wp::FileSystem& fs, const std::string& path) {
  try {
    if (fs.exists(path)) fs.deleteFile(path);
  } catch (const wp::FileError&) {
  }
}

/// The new program must run: owner, group and others may execute it.
bool makeExecutable(wp::FileSystem& fs, const std::string& path) {
  try {
    std::string host = fs.hostPathForChange(path);
    // The mask drops the file type bits that st_mode also carries, and the permissions already set
    // stay: 0644 becomes 0755.
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return false;
    return ::chmod(host.c_str(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) == 0;
  } catch (const wp::FileError&) {
    return false;
  }
}

}  // namespace

bool BuildLightSetup(wp::FileSystem& fs, std::string_view programPath,
                     std::string_view payloadFile) {
  const std::string target(payloadFile);
  const std::string temporary = target + std::string(kTemporarySuffix);
  const std::string replaced = target + std::string(kReplacedSuffix);
  try {
    std::optional<std::string> program = fs.readFile(programPath);
    std::optional<std::string> payload = fs.readFile(target);
    if (!program || !payload) return false;
    std::uint64_t imageEnd = GetStubSize(*program);
    // An image that ends past the file's last byte is cut short; without this test resize would
    // pad it with null bytes.
    if (imageEnd > program->size()) return false;
    program->resize(static_cast<std::size_t>(imageEnd));
    fs.writeFile(temporary, *program + *payload);
  } catch (const wp::FileError&) {
    removeQuietly(fs, temporary);
    return false;
  } catch (const ImageSizeError&) {
    // The size is taken before anything is written, so there is no temporary file to remove.
    return false;
  }
  if (!makeExecutable(fs, temporary)) {
    removeQuietly(fs, temporary);
    return false;
  }
  try {
    fs.moveFile(target, replaced);
  } catch (const wp::FileError&) {
    removeQuietly(fs, temporary);
    return false;
  }
  try {
    fs.moveFile(temporary, target);
  } catch (const wp::FileError&) {
    try {
      fs.moveFile(replaced, target);
    } catch (const wp::FileError&) {
      // F stays as F + ".nox"; the temporary file still goes.
    }
    removeQuietly(fs, temporary);
    return false;
  }
  return true;
}

std::string joinEnvironmentEntries(const std::vector<std::string>& entries) {
  return joinWithNewlineTokens(entries);
}

std::string GetEnvironmentBlockText() {
  std::vector<std::string> entries;
  // environ itself can be null, for instance after clearenv, so it is tested as well as the entry.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.push_back(platform::text::fromUtf8(*entry));
  }
  return joinEnvironmentEntries(entries);
}

std::string GetInternetExplorerVersion(const MachineStringReader& readMachineString) {
  if (!readMachineString) return {};
  return readMachineString("SOFTWARE\\Microsoft\\Internet Explorer", "Version").value_or("");
}

std::int64_t bytesToRoundedMegabytes(std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = 1048576;
  std::uint64_t whole = bytes / kMegabyte;
  std::uint64_t rest = bytes % kMegabyte;
  // Integers keep the halves exact: 1.5 MB has an odd whole part and goes up to 2, 2.5 MB stays at
  // 2.
  if (rest * 2 > kMegabyte || (rest * 2 == kMegabyte && whole % 2 == 1)) ++whole;
  return static_cast<std::int64_t>(whole);
}

std::int64_t GetPhysicalMemoryMB() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf reports failure as -1, which would turn into a huge number in the unsigned product.
  if (pages <= 0 || pageSize <= 0) return 0;
  return bytesToRoundedMegabytes(static_cast<std::uint64_t>(pages) *
                                 static_cast<std::uint64_t>(pageSize));
}

}  // namespace setup
