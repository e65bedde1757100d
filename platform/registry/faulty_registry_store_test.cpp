#include "platform/registry/faulty_registry_store.h"

#include <gtest/gtest.h>

#include "platform/registry/memory_registry_store.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_util.h"

namespace platform::registry {
namespace {

// Writes 1..3 of a run: a key made with its new parent, then a value set.
TEST(FaultyRegistryStoreTest, TheChosenWriteIsDeniedOnceAndChangesNothing) {
  for (std::uint64_t failAt = 1; failAt <= 3; ++failAt) {
    SCOPED_TRACE(failAt);
    platform::winpath::WriteFaultCounter counter(failAt);
    Registry r(
        std::make_unique<FaultyRegistryStore>(std::make_unique<MemoryRegistryStore>(), counter),
        {});
    counter.arm();  // the roots made above do not count
    RegistryVerbs v(r);
    HKEY key = 0;
    LONG made =
        r.RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tavoren\\Sub", 0, KEY_ALL_ACCESS, &key);
    if (failAt <= 2) {
      EXPECT_EQ(ERROR_ACCESS_DENIED, made);
      // The whole create is undone: not even the parent stays.
      EXPECT_EQ(ERROR_FILE_NOT_FOUND, v.openError(HKEY_CURRENT_USER, "Software\\Tavoren"));
      key = v.create(HKEY_CURRENT_USER, "Software\\Tavoren\\Sub");
    } else {
      ASSERT_EQ(ERROR_SUCCESS, made);
    }
    const std::string data = "1";
    LONG set =
        r.RegSetValueExA(key, "Count", REG_SZ, reinterpret_cast<const BYTE*>(data.data()), 1);
    EXPECT_EQ(failAt == 3 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS, set);
    EXPECT_EQ(failAt == 3 ? "<error 2>" : "1",
              v.get(HKEY_CURRENT_USER, "Software\\Tavoren\\Sub", "Count"));
    r.RegCloseKey(key);
    const char* failed[] = {"registry key made: Tavoren", "registry key made: Sub",
                            "registry value set: Count"};
    EXPECT_EQ(failed[failAt - 1], counter.failedWrite());
  }
}

}  // namespace
}  // namespace platform::registry
