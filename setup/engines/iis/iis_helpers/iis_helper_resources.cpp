// The resources "DLL" and "DLLEX": the bytes of the two IIS 7 helper
// libraries, as the build made them, inside setup's image.

#include <cstddef>
#include <string_view>

#include "setup/engines/iis/iis_helper_libraries.h"

// Each end label stands directly behind its .incbin and before the next .balign, so padding never
// counts towards a library's size. .previous returns to the section that was active before.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global kvIisHelperStart\n"
    ".hidden kvIisHelperStart\n"
    "kvIisHelperStart:\n"
    ".incbin \"" KV_IIS_HELPER_LIBRARY "\"\n"
    ".global kvIisHelperEnd\n"
    ".hidden kvIisHelperEnd\n"
    "kvIisHelperEnd:\n"
    ".balign 16\n"
    ".global kvIisHelperExStart\n"
    ".hidden kvIisHelperExStart\n"
    "kvIisHelperExStart:\n"
    ".incbin \"" KV_IIS_HELPER_EX_LIBRARY "\"\n"
    ".global kvIisHelperExEnd\n"
    ".hidden kvIisHelperExEnd\n"
    "kvIisHelperExEnd:\n"
    ".previous\n");

// C linkage keeps the names equal to the assembler labels; declared as arrays, they stand for the
// addresses themselves.
extern "C" const char kvIisHelperStart[];
extern "C" const char kvIisHelperEnd[];
extern "C" const char kvIisHelperExStart[];
extern "C" const char kvIisHelperExEnd[];

// The view points into the program's image, so nothing is copied or freed.
std::string_view setup::iisHelperResource() {
  return {kvIisHelperStart, static_cast<std::size_t>(kvIisHelperEnd - kvIisHelperStart)};
}

std::string_view setup::iisHelperExResource() {
  return {kvIisHelperExStart, static_cast<std::size_t>(kvIisHelperExEnd - kvIisHelperExStart)};
}
