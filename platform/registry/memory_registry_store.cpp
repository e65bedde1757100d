/*
 * Keeps the registry tree in maps: one from id to key, and one per key from folded child name to
 * id, with a separate map for the top level. Callers run their work inside read() or write(),
 * which hold the mutex; the other methods take no lock themselves. The mutex is not recursive, so
 * work must not start another read() or write().
 */
#include "platform/registry/memory_registry_store.h"

#include <algorithm>
#include <iterator>

#include "platform/text/casefold.h"

namespace platform::registry {

void MemoryRegistryStore::read(const std::function<void()>& work) {
  std::lock_guard lock(mutex_);
  work();
}

void MemoryRegistryStore::write(const std::function<void()>& work) {
  std::lock_guard lock(mutex_);
  // All or nothing: work on a copy, keep it only when the work succeeds.
  auto keys = keys_;
  // The id counter is saved with the maps, so ids handed out by failed work are given out again.
  auto topLevel = topLevel_;
  KeyId nextId = nextId_;
  try {
    work();
  } catch (...) {
    keys_ = std::move(keys);
    topLevel_ = std::move(topLevel);
    nextId_ = nextId;
    throw;
  }
}

std::map<std::string, KeyId>& MemoryRegistryStore::childrenOf(KeyId parent) {
  return parent == kTopLevel ? topLevel_ : key(parent).children;
}

MemoryRegistryStore::Key& MemoryRegistryStore::key(KeyId id) {
  auto it = keys_.find(id);
  // An id that is not in the map throws, so inside write() a stale id also undoes the work done so
  // far.
  if (it == keys_.end()) throw RegistryStoreError("no key " + std::to_string(id));
  return it->second;
}

std::vector<StoredValue>::iterator MemoryRegistryStore::findValue(Key& k, std::string_view name) {
  return std::find_if(k.values.begin(), k.values.end(), [&](const StoredValue& v) {
    return platform::text::equalsNoCase(v.name, name);
  });
}

bool MemoryRegistryStore::keyExists(KeyId key) {
  return keys_.count(key) != 0;
}

std::optional<KeyId> MemoryRegistryStore::findChild(KeyId parent, std::string_view name) {
  auto& children = childrenOf(parent);
  auto it = children.find(foldName(name));
  if (it == children.end()) return std::nullopt;
  return it->second;
}

KeyId MemoryRegistryStore::createChild(KeyId parent, std::string_view name) {
  auto& children = childrenOf(parent);
  // Ids only grow, so a deleted key's id does not come back for a later key.
  KeyId id = nextId_++;
  Key k;
  k.parent = parent;
  k.name = std::string(name);
  // Adding to a std::map leaves references valid, so children still points into the parent here.
  keys_.emplace(id, std::move(k));
  // An existing folded name would keep its old id, so callers look with findChild first.
  children.emplace(foldName(name), id);
  return id;
}

std::optional<std::string> MemoryRegistryStore::childAt(KeyId id, std::uint32_t index) {
  auto& children = key(id).children;
  if (index >= children.size()) return std::nullopt;
  return key(std::next(children.begin(), index)->second).name;
}

bool MemoryRegistryStore::hasChildren(KeyId id) {
  return !key(id).children.empty();
}

void MemoryRegistryStore::deleteKey(KeyId id) {
  Key& k = key(id);
  // The parent's entry goes first, while k.name can still be read. Subkeys are not removed, so
  // callers check hasChildren before.
  childrenOf(k.parent).erase(foldName(k.name));
  keys_.erase(id);
}

std::optional<StoredValue> MemoryRegistryStore::value(KeyId id, std::string_view name) {
  Key& k = key(id);
  auto it = findValue(k, name);
  if (it == k.values.end()) return std::nullopt;
  return *it;
}

std::optional<StoredValue> MemoryRegistryStore::valueAt(KeyId id, std::uint32_t index) {
  Key& k = key(id);
  if (index >= k.values.size()) return std::nullopt;
  return k.values[index];
}

void MemoryRegistryStore::setValue(KeyId id, std::string_view name, DWORD type,
                                   std::string_view data) {
  Key& k = key(id);
  auto it = findValue(k, name);
  if (it == k.values.end()) {
    k.values.push_back(StoredValue{std::string(name), type, std::string(data)});
  } else {
    // Overwriting keeps the value's place in the order and the spelling of its first name.
    it->type = type;
    it->data = std::string(data);
  }
}

bool MemoryRegistryStore::deleteValue(KeyId id, std::string_view name) {
  Key& k = key(id);
  auto it = findValue(k, name);
  if (it == k.values.end()) return false;
  k.values.erase(it);
  return true;
}

std::string MemoryRegistryStore::security(KeyId id) {
  return key(id).security;
}

void MemoryRegistryStore::setSecurity(KeyId id, std::string_view blob) {
  key(id).security = std::string(blob);
}

}  // namespace platform::registry
