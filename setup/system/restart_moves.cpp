/*
 * Keeps the registry list of file moves that wait for a restart. Both public functions fetch the
 * raw bytes through storedQueue, drop the one NUL that ends the list and work on the strings
 * before it; queuing then writes the whole value back with one more pair. Both ask for the 64-bit
 * view of the key, so a 32-bit caller reaches the same value as a 64-bit one.
 */
#include "setup/system/restart_moves.h"

#include "platform/registry/registry.h"

namespace setup {
namespace {

using namespace platform::registry;

constexpr std::string_view kNtPrefix = "\\??\\";

/// The stored multi-string, "" when there is none.
std::string storedQueue(Registry& registry, HKEY key) {
  DWORD type = 0;
  DWORD size = 0;
  // This first query has no buffer and learns only type and size; the second fills a buffer of
  // that size, and the resize drops what it did not write.
  if (registry.RegQueryValueExA(key, kPendingRenamesValue, &type, nullptr, &size) != 0 ||
      type != REG_MULTI_SZ)
    return {};
  std::string data(size, '\0');
  if (registry.RegQueryValueExA(key, kPendingRenamesValue, &type,
                                reinterpret_cast<BYTE*>(data.data()), &size) != 0)
    return {};
  data.resize(size);
  return data;
}

}  // namespace

bool queueMoveAtRestart(Registry& registry, std::string_view from, std::string_view to) {
  HKEY key = 0;
  if (registry.RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0,
                               KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, &key) != 0)
    return false;
  // Each string ends with a NUL, the list with one more: the pair goes
  // before that last NUL.
  std::string data = storedQueue(registry, key);
  // A stored `a\0b\0\0` becomes `a\0b\0` here and `a\0b\0c\0d\0\0` once the new pair is added.
  if (!data.empty() && data.back() == '\0') data.pop_back();
  data += std::string(kNtPrefix) + std::string(from) + '\0';
  // An empty target adds no text, but its NUL below still does, which keeps the strings in pairs.
  if (!to.empty()) data += std::string(kNtPrefix) + std::string(to);
  data += '\0';
  data += '\0';
  LONG e = registry.RegSetValueExA(key, kPendingRenamesValue, REG_MULTI_SZ,
                                   reinterpret_cast<const BYTE*>(data.data()),
                                   static_cast<DWORD>(data.size()));
  registry.RegCloseKey(key);
  // Set after the close, so that closing the key cannot replace the code the caller reads.
  if (e) SetLastError(static_cast<DWORD>(e));
  return e == 0;
}

std::vector<std::string> pendingRestartMoves(Registry& registry) {
  HKEY key = 0;
  if (registry.RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_READ | KEY_WOW64_64KEY,
                             &key) != 0)
    return {};
  std::string data = storedQueue(registry, key);
  registry.RegCloseKey(key);
  if (!data.empty() && data.back() == '\0') data.pop_back();  // the list's end
  std::vector<std::string> strings;
  std::size_t start = 0;
  // Empty strings are kept, not taken as the end: a deletion, `a\0\0` by now, yields `a` and "".
  while (start < data.size()) {
    std::size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    strings.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return strings;
}

}  // namespace setup
