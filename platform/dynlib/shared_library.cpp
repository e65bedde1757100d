/*
 * Opens the library in the constructor's initialiser and looks symbols up through the kept handle,
 * turning a null result from the loader into an exception that starts with the stored description.
 */
#include "platform/dynlib/shared_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <utility>

namespace platform::dynlib {

SharedLibrary::SharedLibrary(std::string what, const char* file)
    : what_(std::move(what)), handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) {
    const char* error = ::dlerror();
    throw std::runtime_error(what_ + " cannot be loaded: " + (error ? error : "not found"));
  }
}

void* SharedLibrary::address(const char* symbol) const {
  void* found = ::dlsym(handle_, symbol);
  if (!found) throw std::runtime_error(what_ + " lacks " + symbol);
  return found;
}

}  // namespace platform::dynlib
