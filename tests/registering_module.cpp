// A library that registers itself as a library of an install does, for the
// end-to-end tests of "Register Library": its DllRegisterServer leaves the
// file "<its own path>.registered" beside it.
#include <dlfcn.h>

#include <cstdint>
#include <fstream>
#include <string>

extern "C" std::int32_t DllRegisterServer() {
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&DllRegisterServer), &self) == 0 || !self.dli_fname)
    return static_cast<std::int32_t>(0x80004005u);  // E_FAIL
  std::ofstream(std::string(self.dli_fname) + ".registered") << "registered";
  return 0;  // S_OK
}
