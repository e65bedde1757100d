// The assembly-cache tool setup carries, as the build made it, inside
// setup's image.

#include <cstddef>
#include <string_view>

#include "setup/engines/native/assembly_cache.h"

asm(".section .rodata\n"
    ".balign 16\n"
    ".global kvGacToolStart\n"
    ".hidden kvGacToolStart\n"
    "kvGacToolStart:\n"
    ".incbin \"" KV_GAC_TOOL
    "\"\n"
    ".global kvGacToolEnd\n"
    ".hidden kvGacToolEnd\n"
    "kvGacToolEnd:\n"
    ".previous\n");

extern "C" const char kvGacToolStart[];
extern "C" const char kvGacToolEnd[];

std::string_view setup::gacToolResource() {
  return {kvGacToolStart, static_cast<std::size_t>(kvGacToolEnd - kvGacToolStart)};
}
