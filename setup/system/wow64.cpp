/*
 * Decides whether registry and system-folder accesses go to the 32-bit or the 64-bit side, from
 * the OS facts and the script's platform. The view methods set the shared mask, while the
 * redirection methods pass through acts() before they change the calling thread's state. The free
 * functions at the end inspect an executable's headers and delete a key in the 64-bit view without
 * using that state.
 */
#include "setup/system/wow64.h"

#include <cstring>

#include "platform/registry/registry.h"
#include "platform/winpath/file_system.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/shell_folders.h"

namespace setup {
namespace {

using namespace platform::registry;

constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kPeHeaderOffsetAt = 60;
/// The PE signature, the file header and the 32-bit optional header.
constexpr std::size_t kPeHeadersSize = 248;

// The first byte is the lowest: 64 86 gives 0x64 | 0x86 << 8 = 0x8664. The caller makes sure that
// at + width lies within `bytes`.
std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

}  // namespace

Wow64::Wow64(platform::machine::OsFacts facts, RegistryViewMask& viewMask)
    : facts_(std::move(facts)), viewMask_(viewMask), platform_(kPlatformWin32) {}

std::string Wow64::platform() const {
  std::lock_guard lock(platformMutex_);
  return platform_;
}

void Wow64::setPlatform(std::string platform) {
  std::lock_guard lock(platformMutex_);
  platform_ = std::move(platform);
}

bool Wow64::IsWow64() const {
  return facts_.is64BitOs && facts_.wow64;
}

void Wow64::ApplyRegistryView() {
  if (!IsWow64()) {
    viewMask_.set(0);
  } else {
    viewMask_.set(platform() == kPlatformWin32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
  }
}

void Wow64::Use32BitRegistryView() {
  viewMask_.set(IsWow64() ? KEY_WOW64_32KEY : 0);
}

bool Wow64::acts() const {
  return IsWow64() && platform() != kPlatformWin32;
}

// An unforced call under an existing mark returns before the system call, so the value saved by
// the outermost one is not overwritten.
void Wow64::DisableFsRedirection(bool forced) {
  if (!acts() || (!forced && mark_.load())) return;
  FsRedirectionValue old = false;
  if (!Wow64DisableWow64FsRedirection(old)) return;
  slot_.store(old);
  if (!forced) mark_.store(true);
}

void Wow64::RevertFsRedirection(bool forced) {
  // The platform is tested again here, so a switch-off made for "x64" is not undone by a call made
  // after the platform became "Win32".
  if (!acts() || (!forced && !mark_.load())) return;
  if (!Wow64RevertWow64FsRedirection(slot_.load())) return;
  if (!forced) mark_.store(false);
}

std::string Wow64::GetSystemWow64Folder() const {
  return facts_.is64BitOs ? std::string(kWindowsFolder) + "\\SysWOW64" : std::string();
}

std::string Wow64::GetNativeArchitectureText() const {
  // The native system information arrived with Windows XP; before it the
  // answer is "X86".
  bool beforeXp = facts_.majorVersion < 5 || (facts_.majorVersion == 5 && facts_.minorVersion == 0);
  return !beforeXp && facts_.is64BitOs ? "AMD64" : "X86";
}

bool IsImage64Bit(platform::winpath::FileSystem& files, std::string_view path) {
  try {
    auto file = files.openFile(path, platform::winpath::OpenMode::Read);
    std::string dos = file->read(kDosHeaderSize);
    if (dos.size() < kDosHeaderSize || dos[0] != 'M' || dos[1] != 'Z') return false;
    std::uint32_t offset = littleEndian(dos, kPeHeaderOffsetAt, 4);
    if (offset == 0) return false;
    file->seek(offset);
    std::string pe = file->read(kPeHeadersSize);
    // The explicit length 4 keeps the two zero bytes; a plain literal would end after "PE" and
    // never match.
    if (pe.size() < kPeHeadersSize || pe.compare(0, 4, std::string_view("PE\0\0", 4)) != 0)
      return false;
    return littleEndian(pe, 4, 2) != kMachineI386;
  } catch (const platform::winpath::FileError&) {
    return false;  // "Invalid executable"
  }
}

bool DeleteRegistryKey64(Registry& registry, HKEY root, std::string_view path) {
  std::size_t cut = path.rfind('\\');
  if (cut == std::string_view::npos) return false;
  HKEY parent = 0;
  if (registry.RegOpenKeyExA(root, path.substr(0, cut), 0, KEY_WRITE | KEY_WOW64_64KEY, &parent))
    return false;
  // "SOFTWARE\Kiv\Leaf" opens "SOFTWARE\Kiv" and deletes "Leaf". The 64-bit flag is given both to
  // the open and to the delete.
  LONG e = registry.RegDeleteKeyExA(parent, path.substr(cut + 1), KEY_WOW64_64KEY);
  registry.RegCloseKey(parent);
  return e == ERROR_SUCCESS;
}

int LastCharPosition(char c, std::string_view text) {
  // Counting from 1 leaves 0 free for "not found": a backslash at index 15 gives 16.
  std::size_t at = text.rfind(c);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace setup
