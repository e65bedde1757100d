// The resource "GAMEUX": the bytes of the Game Explorer install library, as
// the build made it, inside setup's image.

#include <cstddef>
#include <string_view>

#include "setup/engines/stores/game_explorer.h"

asm(".section .rodata\n"
    ".balign 16\n"
    ".global kvGameuxLibraryStart\n"
    ".hidden kvGameuxLibraryStart\n"
    "kvGameuxLibraryStart:\n"
    ".incbin \"" KV_GAMEUX_LIBRARY "\"\n"
    ".global kvGameuxLibraryEnd\n"
    ".hidden kvGameuxLibraryEnd\n"
    "kvGameuxLibraryEnd:\n"
    ".previous\n");

extern "C" const char kvGameuxLibraryStart[];
extern "C" const char kvGameuxLibraryEnd[];

std::string_view setup::gameuxResource() {
  return {kvGameuxLibraryStart, static_cast<std::size_t>(kvGameuxLibraryEnd - kvGameuxLibraryStart)};
}
