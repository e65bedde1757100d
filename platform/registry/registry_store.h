#pragma once
// Where the registry keeps its keys: a tree of keys, each with subkeys,
// typed values and a security blob. The Win32 calls (registry.h) sit on top;
// this layer knows nothing of handles, roots, views or access rights.
// Implementations: MemoryRegistryStore (tests) and SqliteRegistryStore (the
// machine's registry file).
//
// Names are code-page bytes. Two names are the same when their upper-case
// forms by the system code page are equal; the spelling of the first one
// stays. Subkeys are listed by that upper-case form (byte order), values in
// the order they were first set; setting a value again keeps its place.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/registry/registry_types.h"

namespace platform::registry {

/// A key's identity in the store. Never reused, so a handle to a deleted key
/// never reaches a later key of the same name.
using KeyId = std::int64_t;

/// The parent of the top-level keys (the roots).
inline constexpr KeyId kTopLevel = 0;

struct StoredValue {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;  // the bytes as set, with their exact size
};

/// The store could not be read or written (a damaged file, a full disk).
struct RegistryStoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The store refused a write for want of rights: the Win32 calls answer
/// ERROR_ACCESS_DENIED instead of ERROR_REGISTRY_IO_FAILED.
struct RegistryAccessDenied : RegistryStoreError {
  using RegistryStoreError::RegistryStoreError;
};

/// Every call may throw RegistryStoreError. Calls outside read()/write()
/// are not allowed: the store's lock is held by those two.
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  /// Runs `work` with the store to itself: no other thread or process
  /// changes it meanwhile. write() makes all of the changes or none (an
  /// exception from `work` undoes them). Thread-safe; not reentrant.
  virtual void read(const std::function<void()>& work) = 0;
  virtual void write(const std::function<void()>& work) = 0;

  // Inside read() or write().
  virtual bool keyExists(KeyId key) = 0;
  virtual std::optional<KeyId> findChild(KeyId parent, std::string_view name) = 0;
  /// REQUIRES: write(); no child of that name yet.
  virtual KeyId createChild(KeyId parent, std::string_view name) = 0;
  /// The name of subkey number `index` in listing order, or nothing past the end.
  virtual std::optional<std::string> childAt(KeyId key, std::uint32_t index) = 0;
  virtual bool hasChildren(KeyId key) = 0;
  /// Removes the key with its values and security. REQUIRES: write(), no children.
  virtual void deleteKey(KeyId key) = 0;

  virtual std::optional<StoredValue> value(KeyId key, std::string_view name) = 0;
  /// Value number `index` in creation order, or nothing past the end.
  virtual std::optional<StoredValue> valueAt(KeyId key, std::uint32_t index) = 0;
  /// REQUIRES: write().
  virtual void setValue(KeyId key, std::string_view name, DWORD type, std::string_view data) = 0;
  /// False when there was no such value. REQUIRES: write().
  virtual bool deleteValue(KeyId key, std::string_view name) = 0;

  /// The key's security descriptor, opaque bytes ("" until set).
  virtual std::string security(KeyId key) = 0;
  /// REQUIRES: write().
  virtual void setSecurity(KeyId key, std::string_view blob) = 0;
};

/// The comparison form of a name: upper case by the system code page.
std::string foldName(std::string_view name);

}  // namespace platform::registry
