/*
 * Records only what has been taken away, in upper case, so a new object finds every name it is
 * asked for.
 */
#include "setup/engines/system/system_libraries.h"

#include "platform/text/casefold.h"

namespace setup {
namespace {

// Folds both names, so that "netapi32.dll" and "NetApi32.DLL" give the same key for an entry.
std::string entryKey(std::string_view library, std::string_view entry) {
  return platform::text::upper(library) + " " + platform::text::upper(entry);
}

}  // namespace

void SystemLibraries::removeLibrary(std::string_view library) {
  missingLibraries_.insert(platform::text::upper(library));
}

void SystemLibraries::removeEntry(std::string_view library, std::string_view entry) {
  missingEntries_.insert(entryKey(library, entry));
}

bool SystemLibraries::hasLibrary(std::string_view library) const {
  return !missingLibraries_.contains(platform::text::upper(library));
}

// Removing a library hides all its entries, though none of them is listed as missing.
bool SystemLibraries::hasEntry(std::string_view library, std::string_view entry) const {
  return hasLibrary(library) && !missingEntries_.contains(entryKey(library, entry));
}

}  // namespace setup
