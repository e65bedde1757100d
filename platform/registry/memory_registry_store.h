#pragma once
// The registry store in memory, for unit tests: one process, gone with the
// object.

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/registry/registry_store.h"

namespace platform::registry {

class MemoryRegistryStore : public RegistryStore {
 public:
  void read(const std::function<void()>& work) override;
  void write(const std::function<void()>& work) override;

  bool keyExists(KeyId key) override;
  std::optional<KeyId> findChild(KeyId parent, std::string_view name) override;
  KeyId createChild(KeyId parent, std::string_view name) override;
  std::optional<std::string> childAt(KeyId key, std::uint32_t index) override;
  bool hasChildren(KeyId key) override;
  void deleteKey(KeyId key) override;

  std::optional<StoredValue> value(KeyId key, std::string_view name) override;
  std::optional<StoredValue> valueAt(KeyId key, std::uint32_t index) override;
  void setValue(KeyId key, std::string_view name, DWORD type, std::string_view data) override;
  bool deleteValue(KeyId key, std::string_view name) override;

  std::string security(KeyId key) override;
  void setSecurity(KeyId key, std::string_view blob) override;

 private:
  struct Key {
    KeyId parent = kTopLevel;
    std::string name;
    std::map<std::string, KeyId> children;  // by folded name
    std::vector<StoredValue> values;        // creation order
    std::string security;
  };
  /// The children of `parent` (the top level included).
  std::map<std::string, KeyId>& childrenOf(KeyId parent);
  Key& key(KeyId id);
  std::vector<StoredValue>::iterator findValue(Key& k, std::string_view name);

  std::mutex mutex_;  // held for the whole of read() and write()
  std::map<KeyId, Key> keys_;
  std::map<std::string, KeyId> topLevel_;
  KeyId nextId_ = 1;
};

}  // namespace platform::registry
