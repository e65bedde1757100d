#pragma once
// The permission override: with NATIVE_OVERRIDE_PERMISSIONS "TRUE" (any
// case) the engine saves an object's owner and access list, makes the
// running user its owner with full access, makes its change, and puts the
// saved owner and access list back (also onto a new copy of a file).
//
// On this machine a file's owner and access list are its POSIX owner, group
// and mode; a registry key's are the stand-in's per-key security
// descriptor. A provider reads, takes over and writes them; tests use a
// fake one.
//
// A record whose owner and access list could not be read (the override went
// ahead after an access-denied read) is never restored: there is nothing to
// put back, and an empty list would lock everyone out. Traced.
//
// Threads: the thread that makes the change (the native job or the main
// thread); one at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry_types.h"
#include "setup/engines/undo/locked_files.h"
#include "setup/interpreter/permission_override.h"

namespace platform::registry {
class Registry;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class ScriptVariables;
class Wow64;

/// The owner and access list of one object, as its provider keeps them.
struct ObjectSecurity {
  std::string descriptor;
};

/// Reads, takes over and writes the security of files and registry keys.
/// Each gives 0 or the Win32 error code.
class SecurityProvider {
 public:
  virtual ~SecurityProvider() = default;
  virtual std::uint32_t readFile(std::string_view path, ObjectSecurity& out) = 0;
  /// The running user becomes the owner; with `prepareCopy` the object only
  /// stops inheriting, else the user gets full access.
  virtual std::uint32_t takeOverFile(std::string_view path, bool prepareCopy) = 0;
  virtual std::uint32_t writeFile(std::string_view path, const ObjectSecurity& security) = 0;
  /// Keys by root and path, opened with `viewFlags` (KEY_WOW64_*).
  virtual std::uint32_t readKey(platform::registry::HKEY root, std::string_view key,
                                platform::registry::REGSAM viewFlags, ObjectSecurity& out) = 0;
  virtual std::uint32_t takeOverKey(platform::registry::HKEY root, std::string_view key,
                                    platform::registry::REGSAM viewFlags) = 0;
  virtual std::uint32_t writeKey(platform::registry::HKEY root, std::string_view key,
                                 platform::registry::REGSAM viewFlags,
                                 const ObjectSecurity& security) = 0;
};

/// Files: owner, group and mode of the host file ("uid:gid:mode"); the
/// take-over clears the read-only attribute through the file layer (so its
/// refusals count), makes the running user the owner (when the host lets
/// it) and gives the owner read, write and execute. Keys: the stand-in's
/// descriptor bytes; the take-over writes one that names the running user
/// as owner with full access.
class HostSecurityProvider : public SecurityProvider {
 public:
  /// All must outlive the provider.
  HostSecurityProvider(platform::winpath::FileSystem& files, platform::registry::Registry& registry,
                       std::string userName)
      : files_(files), registry_(registry), userName_(std::move(userName)) {}
  std::uint32_t readFile(std::string_view path, ObjectSecurity& out) override;
  std::uint32_t takeOverFile(std::string_view path, bool prepareCopy) override;
  std::uint32_t writeFile(std::string_view path, const ObjectSecurity& security) override;
  std::uint32_t readKey(platform::registry::HKEY root, std::string_view key,
                        platform::registry::REGSAM viewFlags, ObjectSecurity& out) override;
  std::uint32_t takeOverKey(platform::registry::HKEY root, std::string_view key,
                            platform::registry::REGSAM viewFlags) override;
  std::uint32_t writeKey(platform::registry::HKEY root, std::string_view key,
                         platform::registry::REGSAM viewFlags,
                         const ObjectSecurity& security) override;

 private:
  platform::winpath::FileSystem& files_;
  platform::registry::Registry& registry_;
  std::string userName_;
};

/// `TSecurityStuff`: a saved owner and access list of a file or a key.
class TSecurityStuff : public SavedSecurity {
 public:
  bool isKey = false;
  std::string path;  // files
  platform::registry::HKEY root = 0;
  std::string key;
  platform::registry::REGSAM viewFlags = 0;
  /// Nothing when the read was refused and the override went ahead.
  std::optional<ObjectSecurity> saved;
};

/// The production override, as the statements, the locked-file handling
/// and the native actions use it.
class NativePermissionOverride : public PermissionOverride, public FileSecurity {
 public:
  using TraceSink = std::function<void(std::string_view)>;
  /// All must outlive the override; `is64BitWindows` is `Is64BitWindows`
  /// (from the OS facts), `platformNt` the NT family.
  NativePermissionOverride(SecurityProvider& provider, const ScriptVariables& variables,
                           const Wow64& wow64, bool platformNt, bool is64BitWindows,
                           TraceSink trace)
      : provider_(provider),
        variables_(variables),
        wow64_(wow64),
        platformNt_(platformNt),
        is64BitWindows_(is64BitWindows),
        trace_(std::move(trace)) {}

  /// `SavePermissions`
  std::unique_ptr<SavedSecurity> SavePermissions(std::string_view path, bool prepareCopy) override;
  /// `SaveRegistryPermissions`
  std::unique_ptr<TSecurityStuff> SaveRegistryPermissions(platform::registry::HKEY root,
                                                          std::string_view key);
  /// `RestorePermissions` with keep FALSE: the record is done with.
  bool RestorePermissions(const SavedSecurity& saved, std::string_view newPath) override;
  /// The last error of the routines above (0 for none).
  std::uint32_t lastError() const { return lastError_; }

  // FileSecurity, for the locked-file handling and the copies of the
  // native actions: the record as text.
  std::optional<std::string> save(std::string_view path) override;
  void openUp(std::string_view path) override;
  void restore(std::string_view path, const std::string& saved) override;
  bool overrides() const override { return overrideOn(); }

 private:
  bool overrideOn() const;
  bool nonRestorable() const;
  void trace(const std::string& line) const;

  SecurityProvider& provider_;
  const ScriptVariables& variables_;
  const Wow64& wow64_;
  bool platformNt_;
  bool is64BitWindows_;
  TraceSink trace_;
  std::uint32_t lastError_ = 0;
};

}  // namespace setup
