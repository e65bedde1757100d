// A library that registers itself and refuses to be unregistered, for the
// self-registration tests.
#include <cstdint>

extern "C" std::int32_t DllRegisterServer() {
  return 0;  // S_OK
}

extern "C" std::int32_t DllUnregisterServer() {
  return static_cast<std::int32_t>(0x80004005u);  // E_FAIL
}
