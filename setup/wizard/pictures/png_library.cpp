#include "setup/wizard/pictures/png_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace setup::wizard {
namespace {

constexpr const char* kPngLibraryFile = "libpng16.so.16";

template <class Call>
void resolvePng(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(::dlsym(library, name));
  if (!call)
    throw std::runtime_error(std::string("the PNG library ") + kPngLibraryFile + " lacks " + name);
}

PngLibrary loadPng() {
  void* library = ::dlopen(kPngLibraryFile, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = ::dlerror();
    throw std::runtime_error(std::string("the PNG library ") + kPngLibraryFile +
                             " cannot be loaded: " + (error ? error : "not found"));
  }
  PngLibrary calls{};
  resolvePng(library, "png_create_read_struct", calls.create_read_struct);
  resolvePng(library, "png_create_write_struct", calls.create_write_struct);
  resolvePng(library, "png_create_info_struct", calls.create_info_struct);
  resolvePng(library, "png_destroy_read_struct", calls.destroy_read_struct);
  resolvePng(library, "png_destroy_write_struct", calls.destroy_write_struct);
  resolvePng(library, "png_error", calls.error);
  resolvePng(library, "png_get_bit_depth", calls.get_bit_depth);
  resolvePng(library, "png_get_color_type", calls.get_color_type);
  resolvePng(library, "png_get_error_ptr", calls.get_error_ptr);
  resolvePng(library, "png_get_image_height", calls.get_image_height);
  resolvePng(library, "png_get_image_width", calls.get_image_width);
  resolvePng(library, "png_get_io_ptr", calls.get_io_ptr);
  resolvePng(library, "png_get_rowbytes", calls.get_rowbytes);
  resolvePng(library, "png_get_valid", calls.get_valid);
  resolvePng(library, "png_get_PLTE", calls.get_PLTE);
  resolvePng(library, "png_get_tRNS", calls.get_tRNS);
  resolvePng(library, "png_set_longjmp_fn", calls.set_longjmp_fn);
  resolvePng(library, "png_longjmp", calls.longjmp);
  resolvePng(library, "png_read_end", calls.read_end);
  resolvePng(library, "png_read_image", calls.read_image);
  resolvePng(library, "png_read_info", calls.read_info);
  resolvePng(library, "png_read_update_info", calls.read_update_info);
  resolvePng(library, "png_set_bgr", calls.set_bgr);
  resolvePng(library, "png_set_packing", calls.set_packing);
  resolvePng(library, "png_set_strip_16", calls.set_strip_16);
  resolvePng(library, "png_set_expand_gray_1_2_4_to_8", calls.set_expand_gray_1_2_4_to_8);
  resolvePng(library, "png_set_read_fn", calls.set_read_fn);
  resolvePng(library, "png_set_user_limits", calls.set_user_limits);
  resolvePng(library, "png_set_write_fn", calls.set_write_fn);
  resolvePng(library, "png_set_IHDR", calls.set_IHDR);
  resolvePng(library, "png_set_PLTE", calls.set_PLTE);
  resolvePng(library, "png_set_tRNS", calls.set_tRNS);
  resolvePng(library, "png_sig_cmp", calls.sig_cmp);
  resolvePng(library, "png_write_end", calls.write_end);
  resolvePng(library, "png_write_image", calls.write_image);
  resolvePng(library, "png_write_info", calls.write_info);
  return calls;
}

}  // namespace

const PngLibrary& pngLibrary() {
  static std::atomic<const PngLibrary*> ready{nullptr};
  if (const PngLibrary* calls = ready.load(std::memory_order_acquire)) return *calls;
  // A failed load is tried again by the next use.
  static std::mutex loadMutex;
  static PngLibrary loaded{};  // written once, under loadMutex, before `ready`
  std::lock_guard lock(loadMutex);
  if (!ready.load(std::memory_order_relaxed)) {
    loaded = loadPng();
    ready.store(&loaded, std::memory_order_release);
  }
  return loaded;
}

}  // namespace setup::wizard
