#pragma once
// A forwarding registry store for a program's test build: it counts the keys
// made and the values set, and the counter's chosen one fails with access
// denied, as a key whose security forbids the write would.

#include <memory>

#include "platform/registry/registry_store.h"
#include "platform/winpath/write_fault_counter.h"

namespace platform::registry {

class FaultyRegistryStore : public RegistryStore {
 public:
  /// `counter` must outlive the store.
  FaultyRegistryStore(std::unique_ptr<RegistryStore> inner,
                      platform::winpath::WriteFaultCounter& counter);

  void read(const std::function<void()>& work) override { inner_->read(work); }
  void write(const std::function<void()>& work) override { inner_->write(work); }
  bool keyExists(KeyId key) override { return inner_->keyExists(key); }
  std::optional<KeyId> findChild(KeyId parent, std::string_view name) override {
    return inner_->findChild(parent, name);
  }
  KeyId createChild(KeyId parent, std::string_view name) override;
  std::optional<std::string> childAt(KeyId key, std::uint32_t index) override {
    return inner_->childAt(key, index);
  }
  bool hasChildren(KeyId key) override { return inner_->hasChildren(key); }
  void deleteKey(KeyId key) override { inner_->deleteKey(key); }
  std::optional<StoredValue> value(KeyId key, std::string_view name) override {
    return inner_->value(key, name);
  }
  std::optional<StoredValue> valueAt(KeyId key, std::uint32_t index) override {
    return inner_->valueAt(key, index);
  }
  void setValue(KeyId key, std::string_view name, DWORD type, std::string_view data) override;
  bool deleteValue(KeyId key, std::string_view name) override {
    return inner_->deleteValue(key, name);
  }
  std::string security(KeyId key) override { return inner_->security(key); }
  void setSecurity(KeyId key, std::string_view blob) override { inner_->setSecurity(key, blob); }

 private:
  std::unique_ptr<RegistryStore> inner_;
  platform::winpath::WriteFaultCounter& counter_;
};

}  // namespace platform::registry
