// An IIS helper library that breaks the contract in the ways setup must
// survive: texts without a NUL, out-numbers left unwritten, flags in a byte
// other than the lowest, exports missing (CreateIISSite, DeleteIISSite and
// the rest are not there).

#include <cstring>

#include "setup/engines/iis/iis_helper_exports.h"

using setup::iis_helper::Int;
using setup::iis_helper::Text;

#define FAULTY_EXPORT extern "C" __attribute__((visibility("default")))

/// Fills the whole buffer: no NUL anywhere.
FAULTY_EXPORT Int GetIISSiteList(char* buffer, Int size) {
  std::memset(buffer, 'x', static_cast<std::size_t>(size));
  return 1;
}

/// The longest text the buffer holds.
FAULTY_EXPORT Int GetIISAnonUser(char* buffer, Int size) {
  std::memset(buffer, 'a', static_cast<std::size_t>(size) - 1);
  buffer[size - 1] = '\0';
  return 1;
}

FAULTY_EXPORT Int GetIISSiteState(Int, Int*) {
  return 1;
}

FAULTY_EXPORT Int GetIISUniqueAccountID(Int*) {
  return 1;
}

FAULTY_EXPORT Int GetIISSiteIndex(Text, Int*) {
  return 1;
}

/// A text, and success only in the second byte.
FAULTY_EXPORT Int GetIISProperty(Int, Text, Text, char* buffer, Int) {
  std::strcpy(buffer, "value");
  return 0x100;
}

FAULTY_EXPORT Int GetIISPropertyEx(Int site, Text folder, Text property, char* buffer, Int size) {
  GetIISSiteList(buffer, size);
  return 1;
}

/// Success in the lowest byte among others.
FAULTY_EXPORT Int SetIISProperty(Int, Text, Text, Text) {
  return 0x301;
}
