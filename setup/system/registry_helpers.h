#pragma once
// The registry helpers that the registry statements, the native engine and
// its undo share: each call opens the key itself, does one thing and closes
// it again. Every open and create adds `RegistryViewMask` to its access, so
// the 32-bit or 64-bit half of the registry is reached as the engine chose
// (wow64.h). Results are RegResult values: ok, and on failure the Win32
// code of the failing call (0 for a value of another type, or a path
// without a backslash); nothing raises.
//
// Value data as handed over: a string type is its text without the
// terminating NUL; a multi-string its items joined by NULs without the final
// one; binary a byte string; a double word a 32-bit number.
//
// Thread-safe: each call uses its own key handle and reads the mask once.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_types.h"

namespace platform::registry {
class Registry;
}

namespace setup {

using platform::registry::DWORD;
using platform::registry::HKEY;

/// `RegistryViewMask`: the view added to every open of the helpers: 0,
/// KEY_WOW64_64KEY or KEY_WOW64_32KEY. One per run, set by the view routines
/// of wow64.h, read by every thread.
class RegistryViewMask {
 public:
  DWORD get() const { return mask_.load(); }
  void set(DWORD mask) { mask_.store(mask); }

 private:
  std::atomic<DWORD> mask_{0};
};

/// The outcome of a helper call.
struct RegResult {
  bool ok = false;
  DWORD error = 0;  // 0 on success
  explicit operator bool() const { return ok; }
};

/// The outcome of a read with the value read.
template <typename T>
struct RegRead : RegResult {
  T value{};
};

/// `HexToBytes`: two hexadecimal digits per byte from the start of the text;
/// (length + 1) / 2 bytes, zero-filled; a trailing single digit is a byte
/// of its own value ("ABC" gives AB 0C); the first pair that is not
/// hexadecimal ends the conversion, leaving the remaining bytes 0.
std::string HexToBytes(std::string_view text);

class RegistryHelpers {
 public:
  /// Both must outlive the helpers.
  RegistryHelpers(platform::registry::Registry& registry, const RegistryViewMask& viewMask);

  // Core.
  /// `RegPutValue`: creates the key with its missing parents (or opens it)
  /// and writes `data` with `type`.
  RegResult RegPutValue(HKEY root, std::string_view key, std::string_view name,
                        std::string_view data, DWORD type);
  /// `RegGetValue`: the data when the value exists with `expectedType`.
  RegRead<std::string> RegGetValue(HKEY root, std::string_view key, std::string_view name,
                                   DWORD expectedType);
  /// The same for "key\value name" (split at the last backslash).
  RegRead<std::string> RegGetValueByPath(HKEY root, std::string_view path, DWORD expectedType);

  // Writers: REG_SZ and REG_EXPAND_SZ write the text and one NUL,
  // REG_MULTI_SZ the text and two NULs, REG_DWORD 4 bytes.
  RegResult RegPutString(HKEY root, std::string_view key, std::string_view name,
                         std::string_view text);
  RegResult RegPutExpandString(HKEY root, std::string_view key, std::string_view name,
                               std::string_view text);
  RegResult RegPutMultiString(HKEY root, std::string_view key, std::string_view name,
                              std::string_view items);
  RegResult RegPutDWord(HKEY root, std::string_view key, std::string_view name,
                        std::uint32_t value);
  RegResult RegPutBinary(HKEY root, std::string_view key, std::string_view name,
                         std::string_view bytes);

  // Readers. A string read drops the last byte only when it is a NUL, so a
  // value stored without one keeps its text; a value of 0 bytes reads "".
  RegRead<std::string> RegGetString(HKEY root, std::string_view key, std::string_view name);
  /// References are not expanded.
  RegRead<std::string> RegGetExpandString(HKEY root, std::string_view key, std::string_view name);
  /// The items still NUL-separated, the last one still ending with its NUL.
  RegRead<std::string> RegGetMultiString(HKEY root, std::string_view key, std::string_view name);
  RegRead<std::string> RegGetMultiStringByPath(HKEY root, std::string_view path);
  /// At most 4 bytes are taken.
  RegRead<std::uint32_t> RegGetDWord(HKEY root, std::string_view key, std::string_view name);
  RegRead<std::string> RegGetBinaryByPath(HKEY root, std::string_view path);
  /// The stored type of any value (0 when it cannot be read).
  RegRead<DWORD> RegGetValueType(HKEY root, std::string_view key, std::string_view name);

  // Tests and removal.
  /// The key opens for reading ("" is the root itself).
  bool RegKeyExists(HKEY root, std::string_view key);
  /// The key opens and has a default value.
  bool RegKeyHasDefault(HKEY root, std::string_view key);
  bool RegValueExists(HKEY root, std::string_view key, std::string_view name);
  /// Opens (never creates) the key and deletes the value.
  RegResult RegRemoveValue(HKEY root, std::string_view key, std::string_view name);
  /// Deletes one key in the view of the mask; one with subkeys is refused.
  RegResult RegRemoveKey(HKEY root, std::string_view key);
  /// Deletes the key with all its subkeys, deepest first, in the view of
  /// the mask (a subkey that cannot be deleted leaves its parents in
  /// place). A root is never deleted: "" fails with ERROR_INVALID_PARAMETER
  /// and deletes nothing.
  RegResult RegRemoveKeyTree(HKEY root, std::string_view key);

  // Listing: names joined by CR LF; a name that does not fit 1,024 bytes
  // ends the list. Fails only when the key cannot be opened (text "").
  RegRead<std::string> RegEnumNames(HKEY root, std::string_view key, bool subKeys);
  RegRead<std::string> RegListValueNames(HKEY root, std::string_view key) {
    return RegEnumNames(root, key, false);
  }
  RegRead<std::string> RegListSubKeys(HKEY root, std::string_view key) {
    return RegEnumNames(root, key, true);
  }
  /// The names of the subkeys (`subKeys`) or of the values, each whole, in
  /// the registry's order ("" is the default value). Fails only when the
  /// key cannot be opened.
  RegRead<std::vector<std::string>> RegNameList(HKEY root, std::string_view key, bool subKeys);

 private:
  RegRead<std::string> readString(HKEY root, std::string_view key, std::string_view name,
                                  DWORD type);

  platform::registry::Registry& registry_;
  const RegistryViewMask& viewMask_;
};

}  // namespace setup
