// A second process for the registry tests: writes into a registry file
// while the test (or another copy of this program) uses it too.
//
//   registry_test_writer FILE TAG COUNT
//
// For i in 0..COUNT-1 it creates HKLM\SOFTWARE\Shared\Tree\TAG_i (with its
// missing parents, in the 64-bit view) and sets the REG_DWORD value TAG_i = i
// under HKLM\SOFTWARE\Shared. Exit code 0 when every call succeeded, 1 with a
// message on the first failure, 2 for a bad command line.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/registry/registry.h"

using namespace platform::registry;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: registry_test_writer FILE TAG COUNT\n");
    return 2;
  }
  const std::string tag = argv[2];
  const int count = std::atoi(argv[3]);
  try {
    auto registry = openRegistryFile(argv[1], Bitness{});
    for (int i = 0; i < count; ++i) {
      const std::string name = tag + "_" + std::to_string(i);
      HKEY key = 0;
      LONG e = registry->RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared\\Tree\\" + name, 0,
                                         KEY_WRITE | KEY_WOW64_64KEY, &key);
      if (!e) e = registry->RegCloseKey(key);
      if (!e)
        e = registry->RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", 0,
                                      KEY_WRITE | KEY_WOW64_64KEY, &key);
      if (!e) {
        DWORD value = static_cast<DWORD>(i);
        e = registry->RegSetValueExA(key, name, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
        registry->RegCloseKey(key);
      }
      if (e) {
        std::fprintf(stderr, "%s: error %d\n", name.c_str(), static_cast<int>(e));
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
