/*
 * Carries out the registry calls over a transactional store. A public call runs inside guarded,
 * which turns store exceptions into error codes and sets the thread's last error. The handle is
 * first copied out of the handle table under its own mutex; then the work runs in one store read
 * or write, where the key is checked to be still there. Paths are split into levels and mapped by
 * view to a physical path before the tree is walked from the top.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/machine/os_facts.h"
#include "platform/registry/memory_registry_store.h"
#include "platform/registry/sqlite_registry_store.h"
#include "platform/text/casefold.h"

namespace platform::registry {
namespace {

// One per thread, so a failing call on one thread does not change what another thread reads back.
thread_local DWORD lastError = ERROR_SUCCESS;

/// The stored roots (HKEY_CLASSES_ROOT is a key below HKEY_LOCAL_MACHINE).
constexpr HKEY kStoredRoots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS,
                                 HKEY_CURRENT_CONFIG};

/// The keys every Windows machine has below the roots, made on first use of
/// a store and never deleted. The 32-bit node exists on 64-bit machines only.
const std::vector<std::vector<std::string>> kAlwaysThere = {
    {"HKEY_LOCAL_MACHINE", "SOFTWARE"},
    {"HKEY_LOCAL_MACHINE", "SOFTWARE", "Classes"},
    {"HKEY_LOCAL_MACHINE", "SOFTWARE", "WOW6432Node"},
    {"HKEY_CURRENT_USER", "Software"},
};

constexpr REGSAM kViewFlags = KEY_WOW64_32KEY | KEY_WOW64_64KEY;

/// The levels of a key path, or nothing when it is malformed.
std::optional<std::vector<std::string>> splitKeyPath(std::string_view path) {
  std::vector<std::string> levels;
  // No levels is a valid result and means the key itself, unlike the empty optional for a
  // malformed path.
  if (path.empty()) return levels;
  // Just one trailing separator is dropped: "A\" gives the level A, while "A\\" leaves "A\", whose
  // second level is empty and is refused. A lone "\" becomes an empty level and is refused too.
  if (path.back() == '\\') path.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('\\', start);
    std::string_view level = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (level.empty() || level.size() > kMaxKeyNameLength) return std::nullopt;
    levels.emplace_back(level);
    if (end == std::string_view::npos) return levels;
    start = end + 1;
  }
}

/// Generic and maximum rights become the key rights they stand for; the
/// view flags are not rights.
REGSAM normalizedAccess(REGSAM access) {
  // The generic bits are cleared first and replaced below, so GENERIC_READ | KEY_WOW64_32KEY ends
  // as plain KEY_READ. The access checks then compare specific rights only.
  REGSAM rights =
      access & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | MAXIMUM_ALLOWED | kViewFlags);
  if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) rights |= KEY_ALL_ACCESS;
  if (access & GENERIC_READ) rights |= KEY_READ;
  if (access & GENERIC_WRITE) rights |= KEY_WRITE;
  return rights;
}

/// Copies data out under the size protocol.
LONG copyData(std::string_view bytes, BYTE* buffer, DWORD* size) {
  if (!size) return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  // With a 4-byte buffer and 10 bytes of data, nothing is copied, the size becomes 10 and the
  // result is ERROR_MORE_DATA. With a null buffer the size also becomes 10, but the call succeeds.
  DWORD needed = static_cast<DWORD>(bytes.size());
  if (buffer && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (buffer && needed) std::memcpy(buffer, bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

/// Copies a name and its NUL out; the size counts the NUL going in and not
/// coming out.
LONG copyName(std::string_view name, char* buffer, DWORD* size) {
  if (!buffer || !size) return ERROR_INVALID_PARAMETER;
  // "Sub" needs a size of at least 4 and comes back as 3. When the buffer is too small the size is
  // left as it was, so the caller does not learn the length needed.
  if (name.size() + 1 > *size) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// The sizes are compared first because std::equal gets no end for b and would otherwise read past
// a shorter path.
bool samePath(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const std::string& x, const std::string& y) {
           return platform::text::equalsNoCase(x, y);
         });
}

/// Ends a call: the code is also the thread's last error.
LONG finish(LONG code) {
  lastError = static_cast<DWORD>(code);
  return code;
}

/// Runs a call: the thread's last error is set and a failing store becomes
/// ERROR_REGISTRY_IO_FAILED.
template <typename F>
LONG guarded(F&& call) {
  // The exception has already left the store's read() or write() when it is caught here, so a
  // store that rolls back has done so before the code is returned. Exceptions of other types pass
  // through and leave the last error unchanged.
  try {
    return finish(call());
  } catch (const RegistryAccessDenied&) {
    return finish(ERROR_ACCESS_DENIED);
  } catch (const RegistryStoreError&) {
    return finish(ERROR_REGISTRY_IO_FAILED);
  }
}

}  // namespace

DWORD GetLastError() {
  return lastError;
}
void SetLastError(DWORD code) {
  lastError = code;
}

// Two spellings of a name that differ in case fold to one string, which is what the memory store
// uses as the map key of a child.
std::string foldName(std::string_view name) {
  return platform::text::upper(name);
}

Registry::Registry(std::unique_ptr<RegistryStore> store, Bitness bitness)
    : store_(std::move(store)), bitness_(bitness) {
  // A 32-bit system has no WOW64, so the flag is dropped whatever the caller passed.
  if (!bitness_.is64BitOs) bitness_.wow64 = false;
  // The keys are made once; a store that has them is only read, so a
  // registry file that cannot be written still opens for reading.
  std::vector<std::vector<std::string>> wanted;
  for (HKEY root : kStoredRoots) wanted.push_back({std::string(rootName(root))});
  for (const auto& path : kAlwaysThere) {
    // The size test guards path[2]: two-level paths are taken at once, and on a 32-bit system only
    // the path whose third level is WOW6432Node is left out.
    if (bitness_.is64BitOs || path.size() < 3 || path[2] != "WOW6432Node") wanted.push_back(path);
  }
  bool complete = true;
  store_->read([&] {
    complete = std::all_of(wanted.begin(), wanted.end(),
                           [&](const auto& path) { return walk(path).has_value(); });
  });
  if (complete) return;
  // Every level is looked up again under the write lock, so keys that are there, or that appeared
  // since the read, are kept and only the missing ones are made.
  store_->write([&] {
    for (const auto& path : wanted) {
      KeyId at = kTopLevel;
      for (const std::string& level : path) {
        auto next = store_->findChild(at, level);
        at = next ? *next : store_->createChild(at, level);
      }
    }
  });
}

Registry::~Registry() = default;

bool Registry::isProtected(const std::vector<std::string>& physical) const {
  if (physical.size() <= 1) return true;  // a root
  // Only the exact paths are protected, ignoring case; a key below SOFTWARE can be deleted.
  return std::any_of(kAlwaysThere.begin(), kAlwaysThere.end(),
                     [&](const auto& path) { return samePath(physical, path); });
}

LONG Registry::entryOf(HKEY key, OpenKey& entry) {
  if (isPredefinedKey(key)) {
    // A predefined key has no table entry. It gets every right, the process's default view and id
    // 0, the mark by which liveKey knows to look it up by path.
    entry = OpenKey{key, {}, defaultView(bitness_), ~REGSAM{0}, 0};
    return ERROR_SUCCESS;
  }
  std::lock_guard lock(handlesMutex_);
  auto it = handles_.find(key);
  if (it == handles_.end()) return ERROR_INVALID_HANDLE;
  // The entry is copied so that the mutex is not held during store work. A handle closed by
  // another thread meanwhile does not disturb the call already running.
  entry = it->second;
  return ERROR_SUCCESS;
}

// Reads the store level by level, so call it inside a store read() or write(); otherwise the tree
// could change between two levels.
std::optional<KeyId> Registry::walk(const std::vector<std::string>& physical) {
  KeyId at = kTopLevel;
  for (const std::string& level : physical) {
    auto next = store_->findChild(at, level);
    if (!next) return std::nullopt;
    at = *next;
  }
  return at;
}

LONG Registry::liveKey(const OpenKey& entry, REGSAM neededAny, KeyId& id) {
  // One right out of neededAny is enough, and 0 skips the check.
  if (neededAny && !(entry.access & neededAny)) return ERROR_ACCESS_DENIED;
  if (isPredefinedKey(entry.root) && entry.levels.empty() && entry.id == 0) {
    auto found = walk(physicalPath(bitness_, entry.view, entry.root, {}));
    if (!found) return ERROR_FILE_NOT_FOUND;
    id = *found;
    return ERROR_SUCCESS;
  }
  // The check goes by id, not by path: a key deleted and then made again under a new id does not
  // bring the old handle back to life.
  if (!store_->keyExists(entry.id)) return ERROR_KEY_DELETED;
  id = entry.id;
  return ERROR_SUCCESS;
}

HKEY Registry::addHandle(OpenKey entry) {
  std::lock_guard lock(handlesMutex_);
  HKEY handle = nextHandle_;
  nextHandle_ += 4;  // Windows handles are multiples of four
  handles_.emplace(handle, std::move(entry));
  return handle;
}

LONG Registry::openOrCreate(HKEY key, std::string_view subKey, REGSAM access, bool create,
                            HKEY* result, DWORD* disposition) {
  OpenKey parent;
  if (LONG e = entryOf(key, parent)) return e;
  auto sub = splitKeyPath(subKey);
  auto view = viewOf(access, parent.view);
  if (!result || !sub || !view) return ERROR_INVALID_PARAMETER;
  // Opening a predefined key with an empty path makes no table entry. The create call does not
  // take this way out and returns a new handle even for an empty path.
  if (!create && sub->empty() && isPredefinedKey(key)) {
    *result = key;
    return ERROR_SUCCESS;
  }
  // The rights asked for are recorded on the handle, and later calls are checked against them. The
  // id stays 0 until the work below finds or makes the key.
  OpenKey child{parent.root, parent.levels, *view, normalizedAccess(access), 0};
  child.levels.insert(child.levels.end(), sub->begin(), sub->end());
  const auto physical = physicalPath(bitness_, *view, child.root, child.levels);
  bool created = false;
  bool creating = false;
  LONG code = ERROR_SUCCESS;
  // This may run twice, first reading and then creating, so it starts again from the top level
  // each time. The parent's id serves only to show that the parent still exists; the walk follows
  // the full physical path.
  auto work = [&] {
    KeyId parentId;
    if ((code = liveKey(parent, 0, parentId))) return;
    KeyId at = kTopLevel;
    for (const std::string& level : physical) {
      auto next = store_->findChild(at, level);
      if (!next) {
        if (!creating) {
          code = ERROR_FILE_NOT_FOUND;
          return;
        }
        // The right is asked for only when a level is missing, so creating a key that exists
        // succeeds without it. The check stops at the first missing level, before anything has
        // been made.
        if (!(parent.access & KEY_CREATE_SUB_KEY)) {
          code = ERROR_ACCESS_DENIED;
          return;
        }
        // For "A\B" with both missing, A is made and then B. If making B throws, the exception
        // leaves write() and the store takes A back as well.
        next = store_->createChild(at, level);
        created = true;
      }
      at = *next;
    }
    child.id = at;
  };
  // A key that is there already is opened under the shared lock: taking
  // the write lock for it would wait for, and hold up, every other writer.
  store_->read(work);
  // Another caller may have made the key between the two locks. The second run then finds it,
  // created stays false, and the disposition is REG_OPENED_EXISTING_KEY.
  if (create && code == ERROR_FILE_NOT_FOUND) {
    code = ERROR_SUCCESS;
    creating = true;
    store_->write(work);
  }
  // A handle is added only after success, so a failed call leaves no entry to close and does not
  // touch the result.
  if (code) return code;
  *result = addHandle(std::move(child));
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG Registry::RegOpenKeyExA(HKEY key, std::string_view subKey, DWORD, REGSAM access,
                             HKEY* result) {
  return guarded([&] { return openOrCreate(key, subKey, access, false, result, nullptr); });
}

LONG Registry::RegCreateKeyExA(HKEY key, std::string_view subKey, DWORD, REGSAM access,
                               HKEY* result, DWORD* disposition) {
  return guarded([&] { return openOrCreate(key, subKey, access, true, result, disposition); });
}

LONG Registry::RegCloseKey(HKEY key) {
  if (isPredefinedKey(key)) return finish(ERROR_SUCCESS);
  std::lock_guard lock(handlesMutex_);
  return finish(handles_.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

// The code that work returns is passed on but does not undo anything; only an exception makes the
// store roll back. Work must therefore find its errors before it changes the store.
LONG Registry::withKey(HKEY key, REGSAM neededAny, bool write,
                       const std::function<LONG(KeyId)>& work) {
  OpenKey entry;
  if (LONG e = entryOf(key, entry)) return e;
  // Checked before the transaction, so a denied call does not wait for the store; liveKey is then
  // given 0.
  if (neededAny && !(entry.access & neededAny)) return ERROR_ACCESS_DENIED;
  LONG code = ERROR_SUCCESS;
  auto body = [&] {
    KeyId id;
    code = liveKey(entry, 0, id);
    if (!code) code = work(id);
  };
  if (write) {
    store_->write(body);
  } else {
    store_->read(body);
  }
  return code;
}

LONG Registry::RegQueryValueExA(HKEY key, std::string_view valueName, DWORD* type, BYTE* data,
                                DWORD* dataSize) {
  return guarded([&] {
    // Comes before the handle is looked at, so this mistake gives ERROR_INVALID_PARAMETER even
    // with an unknown handle.
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    return withKey(key, KEY_QUERY_VALUE, false, [&](KeyId id) {
      auto v = store_->value(id, valueName);
      if (!v) return ERROR_FILE_NOT_FOUND;
      // Set before the copy, so the type is also delivered when the data gives ERROR_MORE_DATA.
      if (type) *type = v->type;
      return copyData(v->data, data, dataSize);
    });
  });
}

LONG Registry::RegSetValueExA(HKEY key, std::string_view valueName, DWORD type, const BYTE* data,
                              DWORD dataSize) {
  return guarded([&] {
    // Null data with size 0 is allowed and stores an empty value.
    if ((!data && dataSize) || valueName.size() > kMaxValueNameLength)
      return ERROR_INVALID_PARAMETER;
    std::string_view bytes(reinterpret_cast<const char*>(data), data ? dataSize : 0);
    return withKey(key, KEY_SET_VALUE, true, [&](KeyId id) {
      store_->setValue(id, valueName, type, bytes);
      return ERROR_SUCCESS;
    });
  });
}

LONG Registry::RegDeleteValueA(HKEY key, std::string_view valueName) {
  return guarded([&] {
    return withKey(key, KEY_SET_VALUE, true, [&](KeyId id) {
      return store_->deleteValue(id, valueName) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
  });
}

LONG Registry::deleteKey(HKEY key, std::string_view subKey, REGSAM viewFlags) {
  OpenKey parent;
  if (LONG e = entryOf(key, parent)) return e;
  auto sub = splitKeyPath(subKey);
  // Bits other than the view flags are masked off, so they cannot affect the choice of view.
  auto view = viewOf(viewFlags & kViewFlags, parent.view);
  if (!sub || !view) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> levels = parent.levels;
  levels.insert(levels.end(), sub->begin(), sub->end());
  const auto physical = physicalPath(bitness_, *view, parent.root, levels);
  // The comparison uses the physical path, so a protected key is refused whichever root or view it
  // was reached through. The second test refuses a predefined key named by an empty path.
  if (isProtected(physical) || (levels.empty() && isPredefinedKey(key))) return ERROR_ACCESS_DENIED;
  LONG code = ERROR_SUCCESS;
  store_->write([&] {
    KeyId parentId;
    if ((code = liveKey(parent, 0, parentId))) return;
    auto id = walk(physical);
    if (!id) {
      code = ERROR_FILE_NOT_FOUND;
    } else if (store_->hasChildren(*id)) {
      code = ERROR_ACCESS_DENIED;
    } else {
      store_->deleteKey(*id);
    }
  });
  return code;
}

LONG Registry::RegDeleteKeyA(HKEY key, std::string_view subKey) {
  return guarded([&] { return deleteKey(key, subKey, 0); });
}

LONG Registry::RegDeleteKeyExA(HKEY key, std::string_view subKey, REGSAM viewFlags) {
  return guarded([&] { return deleteKey(key, subKey, viewFlags); });
}

LONG Registry::RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize) {
  return guarded([&] {
    if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
    return withKey(key, KEY_ENUMERATE_SUB_KEYS, false, [&](KeyId id) {
      // Each call is its own transaction and counts afresh: after subkey 0 is deleted, the former
      // subkey 1 is found at 0. A loop that deletes while counting up would skip keys.
      auto child = store_->childAt(id, index);
      if (!child) return ERROR_NO_MORE_ITEMS;
      return copyName(*child, name, nameSize);
    });
  });
}

LONG Registry::RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* type,
                             BYTE* data, DWORD* dataSize) {
  return guarded([&] {
    if (!name || !nameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    return withKey(key, KEY_QUERY_VALUE, false, [&](KeyId id) {
      auto v = store_->valueAt(id, index);
      if (!v) return ERROR_NO_MORE_ITEMS;
      // The name goes first, so a name buffer that is too small leaves type and data untouched. If
      // the data buffer is too small, nameSize already holds the name's length, so set it back to
      // the buffer's size before trying again.
      if (LONG e = copyName(v->name, name, nameSize)) return e;
      if (type) *type = v->type;
      return copyData(v->data, data, dataSize);
    });
  });
}

LONG Registry::RegGetKeySecurity(HKEY key, DWORD, BYTE* descriptor, DWORD* size) {
  return guarded([&] {
    // The size is required even without a buffer, because asking for the size is the only use of a
    // null descriptor.
    if (!size) return ERROR_INVALID_PARAMETER;
    return withKey(key, READ_CONTROL, false,
                   [&](KeyId id) { return copyData(store_->security(id), descriptor, size); });
  });
}

LONG Registry::RegSetKeySecurity(HKEY key, DWORD, const BYTE* descriptor, DWORD size) {
  return guarded([&] {
    if (!descriptor && size) return ERROR_INVALID_PARAMETER;
    std::string_view blob(reinterpret_cast<const char*>(descriptor), descriptor ? size : 0);
    // Either right is enough. A null descriptor of size 0 stores an empty blob, which is also what
    // a key has before one is set.
    return withKey(key, WRITE_DAC | WRITE_OWNER, true, [&](KeyId id) {
      store_->setSecurity(id, blob);
      return ERROR_SUCCESS;
    });
  });
}

bool isPredefinedKey(HKEY key) {
  return !rootName(key).empty();
}

std::string_view rootName(HKEY key) {
  switch (key) {
    case HKEY_CLASSES_ROOT:
      return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER:
      return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
      return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS:
      return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG:
      return "HKEY_CURRENT_CONFIG";
    default:
      // The empty name is what isPredefinedKey tests, so a new root needs a case here to be
      // treated as predefined.
      return {};
  }
}

Bitness bitnessOf(const platform::machine::OsFacts& facts) {
  // The WOW64 fact counts only on a 64-bit system, the same rule the Registry constructor applies.
  return Bitness{facts.is64BitOs, facts.is64BitOs && facts.wow64};
}

std::string registryFilePath(std::string_view machineRoot) {
  return std::string(machineRoot) + "/registry.db";
}

std::unique_ptr<Registry> openRegistryFile(const std::string& hostPath, Bitness bitness) {
  std::error_code ignored;  // a folder that cannot be made fails at the open
  std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path(), ignored);
  return std::make_unique<Registry>(std::make_unique<SqliteRegistryStore>(hostPath), bitness);
}

std::unique_ptr<Registry> memoryRegistry(Bitness bitness) {
  // Every call makes a separate store, so two registries from here share no keys.
  return std::make_unique<Registry>(std::make_unique<MemoryRegistryStore>(), bitness);
}

}  // namespace platform::registry
