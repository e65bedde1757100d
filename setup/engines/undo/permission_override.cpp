/*
 * Lets a change go through on a file or registry key whose security would refuse it, by saving
 * that security, loosening it and writing it back afterwards. NativePermissionOverride decides
 * whether to act and what to remember, while the provider touches the disk and the registry and
 * answers with 0 or a Win32 code. A caller saves first, makes its change, then hands the same
 * record back to be restored. The read has to come before the take-over, since the take-over
 * replaces the very values being saved. A second, text-based route (save, openUp, restore) uses
 * the same provider without a record object.
 */
#include "setup/engines/undo/permission_override.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "setup/system/wow64.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {

namespace reg = platform::registry;
namespace fsw = platform::winpath;

namespace {

// The one read failure after which a save may still go ahead, leaving a record with no saved
// security.
constexpr std::uint32_t kOverrideAccessDenied = 5;
constexpr std::uint32_t kOverrideInvalidData = 13;  // ERROR_INVALID_DATA
// The owner and access-list bits of Win32's SECURITY_INFORMATION. Group and audit list are not
// selected, so neither the key reads nor the key writes ask for them.
constexpr reg::DWORD kOverrideOwnerAndDacl = 0x1 | 0x4;

/// The host file's owner, group and mode as "uid:gid:mode".
std::string hostSecurityTextOverride(const struct stat& st) {
  // All three numbers are written in decimal, the mode too: owner 1000, group 100 and mode 0644
  // give "1000:100:420". The mask drops the file-type bits and keeps the permission, set-ID and
  // sticky bits.
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + ":" +
         std::to_string(st.st_mode & 07777);
}

// Reverses the text form above. The outputs are assigned only after every check has passed, so a
// false return leaves them untouched.
bool parseHostSecurityOverride(const std::string& text, uid_t& uid, gid_t& gid, mode_t& mode) {
  std::size_t a = text.find(':');
  // Without a first colon, b becomes npos too, so the single test below covers both missing
  // separators.
  std::size_t b = a == std::string::npos ? a : text.find(':', a + 1);
  if (b == std::string::npos) return false;
  std::optional<std::int64_t> u = parseInteger64(text.substr(0, a));
  std::optional<std::int64_t> g = parseInteger64(text.substr(a + 1, b - a - 1));
  std::optional<std::int64_t> m = parseInteger64(text.substr(b + 1));
  // The limit 07777 is 4095 in decimal, the largest value the writer's mask can produce.
  if (!u || !g || !m || *u < 0 || *g < 0 || *m < 0 || *m > 07777) return false;
  uid = static_cast<uid_t>(*u);
  gid = static_cast<gid_t>(*g);
  mode = static_cast<mode_t>(*m);
  return true;
}

// Must be called straight after the failing system call, because a later library call may
// overwrite errno.
std::uint32_t errnoCodeOverride() {
  return fsw::win32FromErrno(errno);
}

/// Opens a key for its security; 0 or the registry's code.
std::uint32_t openKeyOverride(reg::Registry& registry, reg::HKEY root, std::string_view key,
                              reg::REGSAM access, reg::HKEY& out) {
  return static_cast<std::uint32_t>(registry.RegOpenKeyExA(root, key, 0, access, &out));
}

}  // namespace

// ---- HostSecurityProvider -----------------------------------------------------------

std::uint32_t HostSecurityProvider::readFile(std::string_view path, ObjectSecurity& out) {
  if (!files_.exists(path)) return fsw::ERROR_FILE_NOT_FOUND;
  struct stat st {};
  if (::stat(files_.hostPath(path).c_str(), &st) != 0) return errnoCodeOverride();
  out.descriptor = hostSecurityTextOverride(st);
  return 0;
}

// Clears read-only, takes ownership, then widens the mode, stopping at the first failure. Steps
// already done are not rolled back, so a failure can leave the file partly changed.
std::uint32_t HostSecurityProvider::takeOverFile(std::string_view path, bool prepareCopy) {
  try {
    // Through the file layer, so that its refusals (a test's faults) count.
    std::uint32_t attributes = files_.attributes(path);
    if (attributes == 0xFFFFFFFFu) return fsw::ERROR_FILE_NOT_FOUND;
    // Bit 1 is the read-only attribute; the other attributes are written back as they were read.
    files_.setAttributes(path, attributes & ~1u);
  } catch (const fsw::FileError& error) {
    return error.win32;
  }
  std::string host;
  try {
    // Exceptions from the file layer become return codes here, which keeps the provider's contract
    // of 0 or a Win32 code.
    host = files_.hostPathForChange(path);
  } catch (const fsw::FileError& error) {
    return error.win32;
  }
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return errnoCodeOverride();
  // A file the user already owns skips chown. Group -1 tells chown to leave the group alone.
  if (st.st_uid != ::geteuid() && ::chown(host.c_str(), ::geteuid(), static_cast<gid_t>(-1)) != 0)
    return errnoCodeOverride();
  // A copy only stops inheriting: POSIX modes inherit nothing.
  if (!prepareCopy && ::chmod(host.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
    return errnoCodeOverride();
  return 0;
}

// Restores owner, group and mode from the text form. The text is parsed before anything else, so a
// malformed descriptor is refused with the file unchanged.
std::uint32_t HostSecurityProvider::writeFile(std::string_view path,
                                              const ObjectSecurity& security) {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  if (!parseHostSecurityOverride(security.descriptor, uid, gid, mode)) return kOverrideInvalidData;
  if (!files_.exists(path)) return fsw::ERROR_FILE_NOT_FOUND;
  std::string host;
  try {
    host = files_.hostPathForChange(path);
  } catch (const fsw::FileError& error) {
    return error.win32;
  }
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return errnoCodeOverride();
  // Skipped when owner and group already match, so a process that may not change ownership can
  // still put back the mode of its own file.
  if ((st.st_uid != uid || st.st_gid != gid) && ::chown(host.c_str(), uid, gid) != 0)
    return errnoCodeOverride();
  // Comes after chown because changing the owner can clear the set-user-ID and set-group-ID bits;
  // the full saved mode then sets them again.
  if (::chmod(host.c_str(), mode) != 0) return errnoCodeOverride();
  return 0;
}

std::uint32_t HostSecurityProvider::readKey(reg::HKEY root, std::string_view key,
                                            reg::REGSAM viewFlags, ObjectSecurity& out) {
  reg::HKEY open = 0;
  if (std::uint32_t code =
          openKeyOverride(registry_, root, key, reg::READ_CONTROL | viewFlags, open))
    return code;
  reg::DWORD size = 0;
  // A null buffer asks only for the size. That call may report an error for the missing buffer
  // while still filling in size, so a nonzero size counts as success enough to go on to the real
  // read.
  reg::LONG code = registry_.RegGetKeySecurity(open, kOverrideOwnerAndDacl, nullptr, &size);
  std::vector<reg::BYTE> bytes(size);
  if (code == 0 || size > 0)
    code = registry_.RegGetKeySecurity(open, kOverrideOwnerAndDacl, bytes.data(), &size);
  // Closed before the result is checked, so the failure path does not leak the handle.
  registry_.RegCloseKey(open);
  if (code != 0) return static_cast<std::uint32_t>(code);
  // The second call updates size as well, so only the bytes it reported are kept. The descriptor
  // holds raw bytes here, not text to be parsed.
  out.descriptor.assign(bytes.begin(), bytes.begin() + size);
  return 0;
}

std::uint32_t HostSecurityProvider::takeOverKey(reg::HKEY root, std::string_view key,
                                                reg::REGSAM viewFlags) {
  // For a user named "user" this gives "O:user;D:(A;;GA;;;user)": that user as owner, and one
  // entry allowing generic all.
  ObjectSecurity mine{"O:" + userName_ + ";D:(A;;GA;;;" + userName_ + ")"};
  return writeKey(root, key, viewFlags, mine);
}

// Serves both the take-over and the restore. The key must be opened with WRITE_DAC and WRITE_OWNER
// because both the access list and the owner are replaced.
std::uint32_t HostSecurityProvider::writeKey(reg::HKEY root, std::string_view key,
                                             reg::REGSAM viewFlags,
                                             const ObjectSecurity& security) {
  reg::HKEY open = 0;
  if (std::uint32_t code =
          openKeyOverride(registry_, root, key,
                          reg::READ_CONTROL | reg::WRITE_DAC | reg::WRITE_OWNER | viewFlags, open))
    return code;
  const std::string& d = security.descriptor;
  reg::LONG code = registry_.RegSetKeySecurity(open, kOverrideOwnerAndDacl,
                                               reinterpret_cast<const reg::BYTE*>(d.data()),
                                               static_cast<reg::DWORD>(d.size()));
  registry_.RegCloseKey(open);
  return static_cast<std::uint32_t>(code);
}

// ---- NativePermissionOverride -------------------------------------------------------

bool NativePermissionOverride::overrideOn() const {
  // The variable is looked up on every call, so a script can switch the override on or off while
  // it runs. Outside the NT family it has no effect.
  return platformNt_ && platform::text::equalsNoCase(
                            variables_.GetVariable("NATIVE_OVERRIDE_PERMISSIONS"), kTrueText);
}

bool NativePermissionOverride::nonRestorable() const {
  return platform::text::equalsNoCase(
      variables_.GetVariable("NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS"), kTrueText);
}

void NativePermissionOverride::trace(const std::string& line) const {
  if (trace_) trace_(line);
}

// Returns null both when the override is off and when a step fails; only a failure sets
// lastError_. A non-null record means the take-over succeeded, though its saved part may be empty.
std::unique_ptr<SavedSecurity> NativePermissionOverride::SavePermissions(std::string_view path,
                                                                         bool prepareCopy) {
  if (!overrideOn()) return nullptr;
  auto record = std::make_unique<TSecurityStuff>();
  record->path = std::string(path);
  ObjectSecurity read;
  std::uint32_t code = provider_.readFile(path, read);
  if (code == 0) {
    record->saved = read;
  } else if (code != kOverrideAccessDenied || nonRestorable()) {
    lastError_ = code;
    return nullptr;
  }
  code = provider_.takeOverFile(path, prepareCopy);
  if (code != 0) {
    lastError_ = code;
    return nullptr;
  }
  return record;
}

std::unique_ptr<TSecurityStuff> NativePermissionOverride::SaveRegistryPermissions(
    reg::HKEY root, std::string_view key) {
  if (!overrideOn()) return nullptr;
  // The 64-bit half when the program runs under WOW64 for a 64-bit
  // platform string, else the 32-bit half on a 64-bit Windows.
  const bool view64 = wow64_.IsWow64() && wow64_.platform() != "Win32";
  reg::REGSAM flags = 0;
  // The flags stay 0 on a 32-bit Windows, which has a single registry view. They are stored in the
  // record so that the restore opens the same half that was read.
  if (is64BitWindows_) flags = view64 ? reg::KEY_WOW64_64KEY : reg::KEY_WOW64_32KEY;
  auto record = std::make_unique<TSecurityStuff>();
  record->isKey = true;
  record->root = root;
  record->key = std::string(key);
  record->viewFlags = flags;
  ObjectSecurity read;
  std::uint32_t code = provider_.readKey(root, key, flags, read);
  if (code == 0) {
    record->saved = read;
  } else if (code != kOverrideAccessDenied || nonRestorable()) {
    lastError_ = code;
    return nullptr;
  }
  code = provider_.takeOverKey(root, key, flags);
  if (code != 0) {
    lastError_ = code;
    return nullptr;
  }
  return record;
}

bool NativePermissionOverride::RestorePermissions(const SavedSecurity& saved,
                                                  std::string_view newPath) {
  if (!overrideOn()) return false;
  // A record of another SavedSecurity type cannot be used here and gives false without touching
  // lastError_.
  const auto* record = dynamic_cast<const TSecurityStuff*>(&saved);
  if (!record) return false;
  if (!record->saved) {
    trace("        < the owner and access list of " + (record->isKey ? record->key : record->path) +
          " could not be read: they are not restored >");
    lastError_ = kOverrideInvalidData;
    return false;
  }
  std::uint32_t code = 0;
  if (record->isKey) {
    code = provider_.writeKey(record->root, record->key, record->viewFlags, *record->saved);
  } else {
    code = provider_.writeFile(record->path, *record->saved);
    if (!newPath.empty()) {
      // Passing true leaves out the chmod to owner access, since the write that follows sets the
      // final mode anyway.
      provider_.takeOverFile(newPath, true);
      code = provider_.writeFile(newPath, *record->saved);
    }
  }
  lastError_ = code;
  return code == 0;
}

// Reads whether or not the override is on and leaves lastError_ alone; any read failure yields
// nothing.
std::optional<std::string> NativePermissionOverride::save(std::string_view path) {
  ObjectSecurity read;
  if (provider_.readFile(path, read) != 0) return std::nullopt;
  return read.descriptor;
}

void NativePermissionOverride::openUp(std::string_view path) {
  if (!overrideOn()) return;
  lastError_ = provider_.takeOverFile(path, false);
}

// Takes the text that save returned and passes it on unchanged; the outcome is available only
// through lastError_.
void NativePermissionOverride::restore(std::string_view path, const std::string& saved) {
  if (!overrideOn()) return;
  lastError_ = provider_.writeFile(path, ObjectSecurity{saved});
}

}  // namespace setup
