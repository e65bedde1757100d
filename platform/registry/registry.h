#pragma once
// The registry stand-in: the Win32 registry calls of the programs over a
// RegistryStore. Shapes, results and buffer rules are Win32's:
// - Each call returns ERROR_SUCCESS or an error code and also leaves that
//   code as the calling thread's last error (GetLastError below).
// - Names are code-page bytes, compared ignoring case, kept as first
//   written. A key path is levels joined by "\" (one trailing "\" allowed);
//   an empty level, a leading "\" or a level longer than 255 bytes gives
//   ERROR_INVALID_PARAMETER. The empty value name is the key's default value.
// - Buffers follow the size protocol: a null buffer with a size pointer asks
//   for the size; a buffer too small gives ERROR_MORE_DATA (234) and, for
//   data, the size needed.
// - Values are kept as raw typed bytes with their exact size: nothing is
//   added, checked or converted.
// - Subkeys are listed by name ignoring case, values in creation order.
// - Views: registry_view.h. A handle keeps the view it was opened in; a call
//   on it without a view flag uses that view.
// - A key that has subkeys is not deleted (ERROR_ACCESS_DENIED); neither is
//   a root or a key the registry always has (SOFTWARE, its Classes and the
//   32-bit node). A handle whose key was deleted gives ERROR_KEY_DELETED.
// - A store that fails (damaged file, full disk) gives
//   ERROR_REGISTRY_IO_FAILED and changes nothing.
// Thread-safe: handles may be used from any thread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_store.h"
#include "platform/registry/registry_types.h"
#include "platform/registry/registry_view.h"

namespace platform::machine {
struct OsFacts;
}

namespace platform::registry {

/// The calling thread's last error: the result of its last registry call.
DWORD GetLastError();
void SetLastError(DWORD code);

class Registry {
 public:
  /// Makes sure the store holds the roots and the keys a Windows machine
  /// always has. Throws RegistryStoreError when the store fails.
  Registry(std::unique_ptr<RegistryStore> store, Bitness bitness);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  Bitness bitness() const { return bitness_; }

  /// Opens an existing key. `subKey` "" opens `key` again (a predefined key
  /// gives itself back). ERROR_FILE_NOT_FOUND when a level is missing.
  LONG RegOpenKeyExA(HKEY key, std::string_view subKey, DWORD options, REGSAM access, HKEY* result);
  /// Opens the key, creating it and every missing level first (that needs
  /// KEY_CREATE_SUB_KEY on `key`). `disposition` (may be null) receives
  /// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
  LONG RegCreateKeyExA(HKEY key, std::string_view subKey, DWORD options, REGSAM access,
                       HKEY* result, DWORD* disposition = nullptr);
  /// A predefined key is not closed (ERROR_SUCCESS); an unknown handle gives
  /// ERROR_INVALID_HANDLE.
  LONG RegCloseKey(HKEY key);

  /// Needs KEY_QUERY_VALUE. `type`, `data` may be null; `dataSize` is
  /// needed with `data`.
  LONG RegQueryValueExA(HKEY key, std::string_view valueName, DWORD* type, BYTE* data,
                        DWORD* dataSize);
  /// Needs KEY_SET_VALUE. Stores `dataSize` bytes of `data` as they are.
  LONG RegSetValueExA(HKEY key, std::string_view valueName, DWORD type, const BYTE* data,
                      DWORD dataSize);
  /// Needs KEY_SET_VALUE.
  LONG RegDeleteValueA(HKEY key, std::string_view valueName);

  /// Deletes `subKey` of `key` (with `subKey` "", the key itself) in the
  /// handle's view.
  LONG RegDeleteKeyA(HKEY key, std::string_view subKey);
  /// The same in the view that `viewFlags` (KEY_WOW64_32KEY or
  /// KEY_WOW64_64KEY) names, else the handle's.
  LONG RegDeleteKeyExA(HKEY key, std::string_view subKey, REGSAM viewFlags);

  /// Needs KEY_ENUMERATE_SUB_KEYS. `nameSize`: in, the buffer's size with
  /// room for the NUL; out, the name's length. ERROR_NO_MORE_ITEMS past the
  /// last subkey.
  LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize);
  /// Needs KEY_QUERY_VALUE. Name as RegEnumKeyExA; type and data as
  /// RegQueryValueExA (each may be null).
  LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* type, BYTE* data,
                     DWORD* dataSize);

  /// The key's security descriptor: opaque bytes kept per key ("" until
  /// set), whatever `securityInformation` says. Reading needs READ_CONTROL,
  /// writing WRITE_DAC or WRITE_OWNER.
  LONG RegGetKeySecurity(HKEY key, DWORD securityInformation, BYTE* descriptor, DWORD* size);
  LONG RegSetKeySecurity(HKEY key, DWORD securityInformation, const BYTE* descriptor, DWORD size);

 private:
  struct OpenKey {
    HKEY root = 0;
    std::vector<std::string> levels;  // below the root, as the caller named them
    View view = View::Bits32;
    REGSAM access = 0;
    KeyId id = 0;
  };
  LONG openOrCreate(HKEY key, std::string_view subKey, REGSAM access, bool create, HKEY* result,
                    DWORD* disposition);
  LONG deleteKey(HKEY key, std::string_view subKey, REGSAM viewFlags);
  /// The open key behind a handle (predefined keys included), or an error.
  LONG entryOf(HKEY key, OpenKey& entry);
  /// The handle's key inside a store transaction: ERROR_ACCESS_DENIED
  /// without any right of `neededAny`, ERROR_KEY_DELETED when it is gone.
  LONG liveKey(const OpenKey& entry, REGSAM neededAny, KeyId& id);
  /// Runs `work` on the handle's key inside a store transaction, after the
  /// access check.
  LONG withKey(HKEY key, REGSAM neededAny, bool write, const std::function<LONG(KeyId)>& work);
  std::optional<KeyId> walk(const std::vector<std::string>& physical);
  HKEY addHandle(OpenKey entry);
  bool isProtected(const std::vector<std::string>& physical) const;

  std::unique_ptr<RegistryStore> store_;
  Bitness bitness_;
  std::mutex handlesMutex_;
  std::map<HKEY, OpenKey> handles_;  // guarded by handlesMutex_
  HKEY nextHandle_ = 0x100;          // guarded by handlesMutex_
};

/// The bitness the OS facts describe.
Bitness bitnessOf(const platform::machine::OsFacts& facts);

/// The registry file of a machine root: "<root>/registry.db".
std::string registryFilePath(std::string_view machineRoot);

/// The machine's registry in its file (the folder is made when missing).
/// Throws RegistryStoreError when the file cannot be opened or is not a
/// registry file.
std::unique_ptr<Registry> openRegistryFile(const std::string& hostPath, Bitness bitness);
/// A registry in memory, for tests.
std::unique_ptr<Registry> memoryRegistry(Bitness bitness = {});

}  // namespace platform::registry
