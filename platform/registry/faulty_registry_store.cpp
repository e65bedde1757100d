/*
 * Counts every key creation and value write before forwarding it to the wrapped store, and turns
 * the one the counter picks into an access-denied exception.
 */
#include "platform/registry/faulty_registry_store.h"

#include <string>

namespace platform::registry {

FaultyRegistryStore::FaultyRegistryStore(std::unique_ptr<RegistryStore> inner,
                                         platform::winpath::WriteFaultCounter& counter)
    : inner_(std::move(inner)), counter_(counter) {}

KeyId FaultyRegistryStore::createChild(KeyId parent, std::string_view name) {
  // Counting comes before forwarding, so a denied write does not reach the inner store; the
  // exception then leaves through the caller's write(), where MemoryRegistryStore restores its
  // copy.
  if (counter_.countWrite()) {
    counter_.noteFailedWrite("registry key made: " + std::string(name));
    throw RegistryAccessDenied("key made: access denied");
  }
  return inner_->createChild(parent, name);
}

void FaultyRegistryStore::setValue(KeyId key, std::string_view name, DWORD type,
                                   std::string_view data) {
  if (counter_.countWrite()) {
    counter_.noteFailedWrite("registry value set: " +
                             std::string(name.empty() ? "(default)" : name));
    throw RegistryAccessDenied("value set: access denied");
  }
  inner_->setValue(key, name, type, data);
}

}  // namespace platform::registry
