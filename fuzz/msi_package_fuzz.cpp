// libFuzzer target (clang only): the reader of a Windows Installer package
// (the product's codes, name, version and file table). An input whose
// first byte is even is the package file itself; any other patches a small
// valid package made at the start (pairs of a 16-bit offset and a byte), so
// that the damage reaches the tables. A file that is no package reads as
// nothing.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_util.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/installer/msi_package_edits.h"
#include "setup/engines/installer/msi_test_package_test_util.h"

namespace {

/// The folder of the package files, removed when the run ends.
const std::string& folder() {
  static platform::winpath::TempMachine machine;
  return machine.root();
}

const std::string& validPackage() {
  static const std::string bytes = [] {
    std::string made = folder() + "/made.msi";
    setup::test::makeMsiTestPackage(made, setup::test::MsiTestPackage{});
    std::ifstream in(made, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

}  // namespace

// libmsi keeps or loses some memory of its own on a damaged package, as the
// tests' suppressions say (scripts/lsan-libraries.supp): not a finding. Its
// allocations go through GLib, so a leak's stack is unwound whole (the fast
// unwinder stops in GLib and misses libmsi).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libmsi.so\n";
}
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes;
  if (size > 0 && (data[0] & 1) == 0) {
    bytes = std::string(fuzz::bytesOf(data + 1, size - 1));
  } else {
    bytes = validPackage();
    for (std::size_t i = 1; i + 2 < size; i += 3) {
      std::size_t at = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % bytes.size();
      bytes[at] = static_cast<char>(data[i + 2]);
    }
  }
  const std::string path = folder() + "/package.msi";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  setup::readMsiPackageFacts(path);
  return 0;
}
