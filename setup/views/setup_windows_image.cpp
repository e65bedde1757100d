// The module's bytes, put into the program's read-only data by the
// assembler (SETUP_WINDOWS_MODULE names the built module). The build
// compiles this source again whenever the module changes; a compiler cache
// does not keep what ".incbin" reads.
#include "setup/views/setup_windows_image.h"

extern "C" const unsigned char kvSetupWindowsImageStart[];
extern "C" const unsigned char kvSetupWindowsImageEnd[];

asm(".section .rodata.kv_setup_windows,\"a\",@progbits\n"
    ".balign 64\n"
    ".globl kvSetupWindowsImageStart\n"
    ".hidden kvSetupWindowsImageStart\n"
    "kvSetupWindowsImageStart:\n"
    ".incbin \"" SETUP_WINDOWS_MODULE
    "\"\n"
    ".globl kvSetupWindowsImageEnd\n"
    ".hidden kvSetupWindowsImageEnd\n"
    "kvSetupWindowsImageEnd:\n"
    ".previous\n");

namespace setup::views {

SetupWindowsImage setupWindowsImage() {
  return {kvSetupWindowsImageStart,
          static_cast<std::size_t>(kvSetupWindowsImageEnd - kvSetupWindowsImageStart)};
}

}  // namespace setup::views
