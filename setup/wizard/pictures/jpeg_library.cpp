#include "setup/wizard/pictures/jpeg_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace setup::wizard {
namespace {

constexpr const char* kJpegLibraryFile = "libjpeg.so.62";

template <class Call>
void resolveJpeg(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(::dlsym(library, name));
  if (!call)
    throw std::runtime_error(std::string("the JPEG library ") + kJpegLibraryFile + " lacks " +
                             name);
}

JpegLibrary loadJpeg() {
  void* library = ::dlopen(kJpegLibraryFile, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = ::dlerror();
    throw std::runtime_error(std::string("the JPEG library ") + kJpegLibraryFile +
                             " cannot be loaded: " + (error ? error : "not found"));
  }
  JpegLibrary calls{};
  resolveJpeg(library, "jpeg_std_error", calls.std_error);
  resolveJpeg(library, "jpeg_CreateDecompress", calls.CreateDecompress);
  resolveJpeg(library, "jpeg_destroy_decompress", calls.destroy_decompress);
  resolveJpeg(library, "jpeg_mem_src", calls.mem_src);
  resolveJpeg(library, "jpeg_read_header", calls.read_header);
  return calls;
}

}  // namespace

const JpegLibrary& jpegLibrary() {
  static std::atomic<const JpegLibrary*> ready{nullptr};
  if (const JpegLibrary* calls = ready.load(std::memory_order_acquire)) return *calls;
  // A failed load is tried again by the next use.
  static std::mutex loadMutex;
  static JpegLibrary loaded{};  // written once, under loadMutex, before `ready`
  std::lock_guard lock(loadMutex);
  if (!ready.load(std::memory_order_relaxed)) {
    loaded = loadJpeg();
    ready.store(&loaded, std::memory_order_release);
  }
  return loaded;
}

}  // namespace setup::wizard
