/*
 * Wraps the registry calls into single-step helpers that open a key, act on it and close it again.
 * The typed writers add their terminators and all end in RegPutValue; the typed readers end in
 * RegGetValue, which checks the stored type, and the string ones then strip one NUL. OpenedKey
 * owns the handle during a call, and the view mask is added to the access of every open and
 * create. RegRemoveKeyTree combines RegNameList and RegRemoveKey to work from the leaves up.
 */
#include "setup/system/registry_helpers.h"

#include <cstring>

#include "platform/registry/registry.h"

namespace setup {
namespace {

using namespace platform::registry;

/// The name buffer of the listings, as the original sizes it.
constexpr DWORD kNameBuffer = 1024;
/// Reads of a value whose size keeps changing before the read gives up.
constexpr int kReadAttempts = 8;

const BYTE* bytesOf(std::string_view s) {
  return reinterpret_cast<const BYTE*>(s.data());
}

// The digit's value from 0 to 15 in either letter case, or -1 for any other character, which
// HexToBytes takes as the end of the conversion.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

RegResult failed(LONG error) {
  return RegResult{false, static_cast<DWORD>(error)};
}

/// An open key, closed with the object.
class OpenedKey {
 public:
  OpenedKey(Registry& registry) : registry_(registry) {}
  ~OpenedKey() {
    // A handle of 0 means that nothing was opened, so there is nothing to close.
    if (key_) registry_.RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;

  // Call open or create once per object: a second call would overwrite the handle, and the first
  // would never be closed.
  LONG open(HKEY root, std::string_view path, REGSAM access) {
    return registry_.RegOpenKeyExA(root, path, 0, access, &key_);
  }
  LONG create(HKEY root, std::string_view path, REGSAM access) {
    return registry_.RegCreateKeyExA(root, path, REG_OPTION_NON_VOLATILE, access, &key_);
  }
  HKEY get() const { return key_; }

 private:
  Registry& registry_;
  HKEY key_ = 0;
};

/// Splits "key\value name" at the last backslash; nothing without one.
std::optional<std::pair<std::string_view, std::string_view>> splitValuePath(std::string_view path) {
  // "Software\Vendor\Version" gives "Software\Vendor" and "Version". A path ending in a backslash
  // gives an empty name, which is the key's default value.
  std::size_t cut = path.rfind('\\');
  if (cut == std::string_view::npos) return std::nullopt;
  return std::pair{path.substr(0, cut), path.substr(cut + 1)};
}

/// A string value's text: its last byte goes only when it is a NUL.
std::string withoutTerminator(std::string data) {
  // At most one NUL goes, so a multi-string stored as "a\0b\0\0" keeps the NUL of its last item.
  if (!data.empty() && data.back() == '\0') data.pop_back();
  return data;
}

}  // namespace

std::string HexToBytes(std::string_view text) {
  // Rounds up: three digits need two bytes. The zero fill is what remains after an early stop.
  std::string bytes((text.size() + 1) / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int high = hexDigit(text[2 * i]);
    // This must come before the low digit is read, which would lie past the end of the text. For
    // "ABC" it holds at i = 1, where 2 * 1 + 1 is 3.
    if (2 * i + 1 == text.size()) {  // a trailing single digit
      if (high < 0) break;
      bytes[i] = static_cast<char>(high);
      break;
    }
    int low = hexDigit(text[2 * i + 1]);
    // "0AZZ10" stops at "ZZ" and gives 0A 00 00: the valid "10" behind it is not converted.
    if (high < 0 || low < 0) break;
    bytes[i] = static_cast<char>(high * 16 + low);
  }
  return bytes;
}

RegistryHelpers::RegistryHelpers(Registry& registry, const RegistryViewMask& viewMask)
    : registry_(registry), viewMask_(viewMask) {}

RegResult RegistryHelpers::RegPutValue(HKEY root, std::string_view key, std::string_view name,
                                       std::string_view data, DWORD type) {
  OpenedKey k(registry_);
  if (LONG e = k.create(root, key, KEY_WRITE | viewMask_.get())) return failed(e);
  // The size is that of the whole view, so a terminator has to be part of the data already.
  if (LONG e = registry_.RegSetValueExA(k.get(), name, type, bytesOf(data),
                                        static_cast<DWORD>(data.size())))
    return failed(e);
  return RegResult{true, 0};
}

RegRead<std::string> RegistryHelpers::RegGetValue(HKEY root, std::string_view key,
                                                  std::string_view name, DWORD expectedType) {
  RegRead<std::string> r;
  OpenedKey k(registry_);
  if (LONG e = k.open(root, key, KEY_READ | viewMask_.get())) {
    r.error = static_cast<DWORD>(e);
    return r;
  }
  DWORD type = 0;
  DWORD size = 0;
  // Without a buffer the query only reports type and size. A missing value fails here, and its
  // error skips the loop below.
  LONG e = registry_.RegQueryValueExA(k.get(), name, &type, nullptr, &size);
  std::string data;
  // A value that grows between the size query and the read (another process
  // writing it) is read again with the new size, a few times at most.
  for (int attempt = 0; attempt < kReadAttempts && (e == ERROR_SUCCESS || e == ERROR_MORE_DATA);
       ++attempt) {
    // After ERROR_MORE_DATA, size holds the length the value needs now. If it grew from 5 to 9
    // bytes, the first read is refused and the next one has a buffer of 9.
    data.resize(size);
    e = registry_.RegQueryValueExA(k.get(), name, &type, reinterpret_cast<BYTE*>(data.data()),
                                   &size);
    if (e == ERROR_SUCCESS) break;
  }
  // Also reached when the attempts run out, with ERROR_MORE_DATA as the error.
  if (e) {
    r.error = static_cast<DWORD>(e);
    return r;
  }
  if (type != expectedType) return r;  // another type: a failure with no error
  // The value may have shrunk since its size was asked, so the buffer is cut to what the last read
  // delivered.
  data.resize(size);
  r.ok = true;
  r.value = std::move(data);
  return r;
}

RegRead<std::string> RegistryHelpers::RegGetValueByPath(HKEY root, std::string_view path,
                                                        DWORD expectedType) {
  auto parts = splitValuePath(path);
  // The default result is a failure with error 0, which tells a malformed path from a failed
  // registry call.
  if (!parts) return {};
  return RegGetValue(root, parts->first, parts->second, expectedType);
}

RegResult RegistryHelpers::RegPutString(HKEY root, std::string_view key, std::string_view name,
                                        std::string_view text) {
  // The NUL is appended to the string itself so that it counts in the size: "text" is stored as 5
  // bytes.
  return RegPutValue(root, key, name, std::string(text) + '\0', REG_SZ);
}

RegResult RegistryHelpers::RegPutExpandString(HKEY root, std::string_view key,
                                              std::string_view name, std::string_view text) {
  return RegPutValue(root, key, name, std::string(text) + '\0', REG_EXPAND_SZ);
}

RegResult RegistryHelpers::RegPutMultiString(HKEY root, std::string_view key, std::string_view name,
                                             std::string_view items) {
  // The items come already separated by NULs. The first NUL added ends the last item, the second
  // ends the list.
  return RegPutValue(root, key, name, std::string(items) + '\0' + '\0', REG_MULTI_SZ);
}

RegResult RegistryHelpers::RegPutDWord(HKEY root, std::string_view key, std::string_view name,
                                       std::uint32_t value) {
  char bytes[4];
  // Copies the number in the machine's own byte order; on a little-endian one 0x01020304 is stored
  // as 04 03 02 01.
  std::memcpy(bytes, &value, 4);
  return RegPutValue(root, key, name, std::string_view(bytes, 4), REG_DWORD);
}

RegResult RegistryHelpers::RegPutBinary(HKEY root, std::string_view key, std::string_view name,
                                        std::string_view bytes) {
  return RegPutValue(root, key, name, bytes, REG_BINARY);
}

RegRead<std::string> RegistryHelpers::readString(HKEY root, std::string_view key,
                                                 std::string_view name, DWORD type) {
  auto r = RegGetValue(root, key, name, type);
  // A failed read is passed on unchanged, with its error and an empty value.
  if (r) r.value = withoutTerminator(std::move(r.value));
  return r;
}

RegRead<std::string> RegistryHelpers::RegGetString(HKEY root, std::string_view key,
                                                   std::string_view name) {
  return readString(root, key, name, REG_SZ);
}

RegRead<std::string> RegistryHelpers::RegGetExpandString(HKEY root, std::string_view key,
                                                         std::string_view name) {
  return readString(root, key, name, REG_EXPAND_SZ);
}

RegRead<std::string> RegistryHelpers::RegGetMultiString(HKEY root, std::string_view key,
                                                        std::string_view name) {
  return readString(root, key, name, REG_MULTI_SZ);
}

RegRead<std::string> RegistryHelpers::RegGetMultiStringByPath(HKEY root, std::string_view path) {
  auto r = RegGetValueByPath(root, path, REG_MULTI_SZ);
  if (r) r.value = withoutTerminator(std::move(r.value));
  return r;
}

RegRead<std::uint32_t> RegistryHelpers::RegGetDWord(HKEY root, std::string_view key,
                                                    std::string_view name) {
  auto data = RegGetValue(root, key, name, REG_DWORD);
  RegRead<std::uint32_t> r;
  // Copies only ok and error from the string read; the number has another type and stays 0 unless
  // the next line fills it.
  static_cast<RegResult&>(r) = data;
  // Data shorter than 4 bytes leaves the remaining bytes of the number 0, and longer data is cut
  // after the fourth.
  if (data) std::memcpy(&r.value, data.value.data(), std::min<std::size_t>(4, data.value.size()));
  return r;
}

RegRead<std::string> RegistryHelpers::RegGetBinaryByPath(HKEY root, std::string_view path) {
  return RegGetValueByPath(root, path, REG_BINARY);
}

RegRead<DWORD> RegistryHelpers::RegGetValueType(HKEY root, std::string_view key,
                                                std::string_view name) {
  RegRead<DWORD> r;
  OpenedKey k(registry_);
  LONG e = k.open(root, key, KEY_READ | viewMask_.get());
  if (!e) e = registry_.RegQueryValueExA(k.get(), name, &r.value, nullptr, nullptr);
  if (e) {
    // Resets whatever the query may have left there, so a failure reports type 0.
    r.value = 0;
    r.error = static_cast<DWORD>(e);
    return r;
  }
  r.ok = true;
  return r;
}

bool RegistryHelpers::RegKeyExists(HKEY root, std::string_view key) {
  OpenedKey k(registry_);
  // Any failure to open counts as absent, a refused access included.
  return k.open(root, key, KEY_READ | viewMask_.get()) == ERROR_SUCCESS;
}

bool RegistryHelpers::RegKeyHasDefault(HKEY root, std::string_view key) {
  return RegValueExists(root, key, "");
}

bool RegistryHelpers::RegValueExists(HKEY root, std::string_view key, std::string_view name) {
  OpenedKey k(registry_);
  // The value is asked for only after the key has opened. No type or data is requested, so a value
  // of any kind counts.
  return k.open(root, key, KEY_READ | viewMask_.get()) == ERROR_SUCCESS &&
         registry_.RegQueryValueExA(k.get(), name, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

RegResult RegistryHelpers::RegRemoveValue(HKEY root, std::string_view key, std::string_view name) {
  OpenedKey k(registry_);
  if (LONG e = k.open(root, key, KEY_WRITE | viewMask_.get())) return failed(e);
  if (LONG e = registry_.RegDeleteValueA(k.get(), name)) return failed(e);
  return RegResult{true, 0};
}

RegResult RegistryHelpers::RegRemoveKey(HKEY root, std::string_view key) {
  // The mask goes in as the access argument, which is how this call picks the registry half; no
  // handle is opened first.
  if (LONG e = registry_.RegDeleteKeyExA(root, key, viewMask_.get())) return failed(e);
  return RegResult{true, 0};
}

RegResult RegistryHelpers::RegRemoveKeyTree(HKEY root, std::string_view key) {
  // Keeps the child paths below from getting a double backslash. A lone "\" becomes empty and is
  // refused like the root.
  if (key.ends_with('\\')) key.remove_suffix(1);
  if (key.empty()) return failed(ERROR_INVALID_PARAMETER);
  // All names are collected, and the handle closed, before anything is deleted: deleting during an
  // enumeration would shift the indexes and skip keys.
  RegRead<std::vector<std::string>> subKeys = RegNameList(root, key, true);
  if (!subKeys) return failed(static_cast<LONG>(subKeys.error));
  // The results of the subkeys are not checked here. One that stays behind makes the final
  // RegRemoveKey fail, because its key still has subkeys.
  for (const std::string& subKey : subKeys.value)
    RegRemoveKeyTree(root, std::string(key) + "\\" + subKey);
  return RegRemoveKey(root, key);
}

RegRead<std::vector<std::string>> RegistryHelpers::RegNameList(HKEY root, std::string_view key,
                                                               bool subKeys) {
  RegRead<std::vector<std::string>> r;
  OpenedKey k(registry_);
  if (LONG e = k.open(root, key, KEY_READ | viewMask_.get())) {
    r.error = static_cast<DWORD>(e);
    return r;
  }
  // Room for the longest allowed name and its NUL, so that no name is too long for the list.
  std::string name(subKeys ? kMaxKeyNameLength + 1 : kMaxValueNameLength + 1, '\0');
  for (DWORD index = 0;; ++index) {
    // The size goes in as the buffer's capacity and comes back as the name's length without the
    // NUL, so it must be set again for each name.
    DWORD size = static_cast<DWORD>(name.size());
    LONG e = subKeys ? registry_.RegEnumKeyExA(k.get(), index, name.data(), &size)
                     : registry_.RegEnumValueA(k.get(), index, name.data(), &size, nullptr, nullptr,
                                               nullptr);
    // The normal end is the error for no more items, but any other error also ends the list with
    // the names so far and still counts as success.
    if (e) break;
    r.value.emplace_back(name.data(), size);
  }
  r.ok = true;
  return r;
}

RegRead<std::string> RegistryHelpers::RegEnumNames(HKEY root, std::string_view key, bool subKeys) {
  RegRead<std::string> r;
  OpenedKey k(registry_);
  if (LONG e = k.open(root, key, KEY_READ | viewMask_.get())) {
    r.error = static_cast<DWORD>(e);
    return r;
  }
  char name[kNameBuffer];
  for (DWORD index = 0;; ++index) {
    DWORD size = kNameBuffer;
    LONG e = subKeys
                 ? registry_.RegEnumKeyExA(k.get(), index, name, &size)
                 : registry_.RegEnumValueA(k.get(), index, name, &size, nullptr, nullptr, nullptr);
    if (e) break;
    // Decided by the index and not by the text so far, because the default value's name is empty:
    // "" followed by "a" gives "\r\na".
    if (index > 0) r.value += "\r\n";
    r.value.append(name, size);
  }
  r.ok = true;
  return r;
}

}  // namespace setup
