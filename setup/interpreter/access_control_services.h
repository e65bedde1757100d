#pragma once
// What "Set Access Control" asks of the machine's security: a security
// object per file or folder, share, registry key, service or printer, whose
// discretionary access list is edited in memory and written back to the
// object, and the accounts whose entries it changes; and what "Delete
// Registry" asks of the permission override of a key. Accounts are their
// security identifiers as text ("S-1-1-0"). Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry/registry_types.h"

namespace setup {

/// The kinds of object "Set Access Control" changes.
enum class SecuredObjectKind { File, Share, RegistryKey, Service, Printer };

/// Well-known accounts.
inline constexpr std::string_view kEveryoneSid = "S-1-1-0";
inline constexpr std::string_view kAuthenticatedUsersSid = "S-1-5-11";

/// Inheritance of an entry: by files (OBJECT_INHERIT_ACE), by folders
/// (CONTAINER_INHERIT_ACE), only by them (INHERIT_ONLY_ACE).
inline constexpr std::uint8_t kObjectInherit = 0x01;
inline constexpr std::uint8_t kContainerInherit = 0x02;
inline constexpr std::uint8_t kInheritOnly = 0x08;

/// One object's access list as it was when the object was made, changed in
/// memory; nothing reaches the object before writeBack.
class SecurityObject {
 public:
  virtual ~SecurityObject() = default;
  /// Removes every entry of the account.
  virtual void removeEntries(std::string_view sid) = 0;
  /// Adds an access-allowed entry (making the list when there is none).
  virtual void addAllowed(std::string_view sid, std::uint32_t mask, std::uint8_t inheritance) = 0;
  /// Gives the object an empty list (nobody has access) when it has none.
  virtual void makeEmptyListIfNone() = 0;
  /// Takes the list away: everybody has access.
  virtual void removeList() = 0;
  /// Stores the list on the object: 0, or the system's error code (the
  /// object does not exist, the list cannot be stored).
  virtual std::uint32_t writeBack() = 0;
};

/// A key's owner and access list as the permission override saved them
/// (`TSecurityStuff`), kept until they are put back or let go.
class SavedKeySecurity {
 public:
  virtual ~SavedKeySecurity() = default;
};

class AccessControlServices {
 public:
  virtual ~AccessControlServices() = default;

  /// The security object of a file or folder path, a share name, a service
  /// name or a printer name. Never null: an object that does not exist
  /// fails at writeBack.
  virtual std::unique_ptr<SecurityObject> securityObject(SecuredObjectKind kind,
                                                         std::string_view name) = 0;
  /// The security object of a key the caller opened (READ_CONTROL and
  /// WRITE_DAC); the key must stay open while the object lives.
  virtual std::unique_ptr<SecurityObject> keySecurityObject(platform::registry::HKEY key) = 0;
  /// The account of the process token: the user who runs the setup.
  virtual std::string processUserSid() = 0;
  /// The account of that name on this computer, or "" when there is none.
  virtual std::string accountSid(std::string_view name) = 0;

  // The permission override of a key that a statement changes: with
  // `NATIVE_OVERRIDE_PERMISSIONS` true the key's owner and list are saved
  // and the user running setup takes it over, until they are put back.
  /// `SaveRegistryPermissions`: the saved security, or null when nothing
  /// was taken over (the override is off, the key cannot be read).
  virtual std::unique_ptr<SavedKeySecurity> SaveRegistryPermissions(platform::registry::HKEY root,
                                                                    std::string_view key) = 0;
  /// `RestorePermissions`: puts the saved owner and list back onto the key;
  /// true when they were set back.
  virtual bool RestorePermissions(std::unique_ptr<SavedKeySecurity> saved) = 0;
};

}  // namespace setup
