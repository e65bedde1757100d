# Writes what the program `setup` must hold and export for its windows
# module (setup_windows.h): the module's undefined symbols of the platform
# and setup code (their mangled names name the namespace "setup" or
# "platform"; the rest comes from the module's own libraries).
#
#   cmake -DNM=nm -DMODULE=libkv_setup_windows.so -DOUT=prefix -P module_imports.cmake
#
# OUT.list is the program's dynamic list (those symbols exported), OUT.ld a
# linker script that has them linked in from the libraries (EXTERN).
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} cannot list ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[^ @]+" name "${line}")
  if(name MATCHES "^_Z.*(5setup|8platform)")
    list(APPEND names ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
if(NOT names)
  message(FATAL_ERROR "${MODULE} needs nothing of the program: its listing is wrong")
endif()
set(dynamic "/* Made by module_imports.cmake: what setup exports to its windows module. */\n{\n")
set(script "/* Made by module_imports.cmake: what setup links in for its windows module. */\n")
foreach(name IN LISTS names)
  string(APPEND dynamic "  ${name};\n")
  string(APPEND script "EXTERN(${name})\n")
endforeach()
string(APPEND dynamic "};\n")
# Written only when changed, so that the program is not linked again for
# nothing.
file(CONFIGURE OUTPUT ${OUT}.list CONTENT "${dynamic}" @ONLY)
file(CONFIGURE OUTPUT ${OUT}.ld CONTENT "${script}" @ONLY)
