/*
 * Looks up the libpng calls setup makes by name at run time and hands them out as one shared table
 * of function pointers. Both the decoder and the encoder go through this table, and the error
 * callback they install uses it too. A new libpng call needs a field in the struct and a matching
 * line in the loader.
 */
#include "setup/wizard/pictures/png_library.h"

#include <string>

#include "platform/dynlib/load_once.h"
#include "platform/dynlib/shared_library.h"

namespace setup::wizard {
namespace {

// The soname must fit the png.h compiled against: the create calls pass that header's version
// string, and libpng returns null when the versions do not agree.
constexpr const char* kPngLibraryFile = "libpng16.so.16";

PngLibrary loadPng() {
  const platform::dynlib::SharedLibrary library(std::string("the PNG library ") + kPngLibraryFile,
                                                kPngLibraryFile);
  // Starts with null pointers, so a field added to the struct without a resolve line would stay
  // null and crash at its first call.
  PngLibrary calls{};
  // The compiler cannot check a name against its field, so a string paired with the wrong member
  // would build and call the wrong function.
  library.resolve("png_create_read_struct", calls.create_read_struct);
  library.resolve("png_create_write_struct", calls.create_write_struct);
  library.resolve("png_create_info_struct", calls.create_info_struct);
  library.resolve("png_destroy_read_struct", calls.destroy_read_struct);
  library.resolve("png_destroy_write_struct", calls.destroy_write_struct);
  library.resolve("png_error", calls.error);
  library.resolve("png_get_bit_depth", calls.get_bit_depth);
  library.resolve("png_get_color_type", calls.get_color_type);
  library.resolve("png_get_error_ptr", calls.get_error_ptr);
  library.resolve("png_get_image_height", calls.get_image_height);
  library.resolve("png_get_image_width", calls.get_image_width);
  library.resolve("png_get_io_ptr", calls.get_io_ptr);
  library.resolve("png_get_rowbytes", calls.get_rowbytes);
  library.resolve("png_get_valid", calls.get_valid);
  library.resolve("png_get_PLTE", calls.get_PLTE);
  library.resolve("png_get_tRNS", calls.get_tRNS);
  // Returns the jump buffer inside the read or write struct, which is what callers pass to setjmp.
  // The error callback then reaches it through png_longjmp.
  library.resolve("png_set_longjmp_fn", calls.set_longjmp_fn);
  library.resolve("png_longjmp", calls.longjmp);
  library.resolve("png_read_end", calls.read_end);
  library.resolve("png_read_image", calls.read_image);
  library.resolve("png_read_info", calls.read_info);
  library.resolve("png_read_update_info", calls.read_update_info);
  library.resolve("png_set_bgr", calls.set_bgr);
  library.resolve("png_set_packing", calls.set_packing);
  library.resolve("png_set_strip_16", calls.set_strip_16);
  library.resolve("png_set_expand_gray_1_2_4_to_8", calls.set_expand_gray_1_2_4_to_8);
  library.resolve("png_set_read_fn", calls.set_read_fn);
  library.resolve("png_set_user_limits", calls.set_user_limits);
  library.resolve("png_set_write_fn", calls.set_write_fn);
  library.resolve("png_set_IHDR", calls.set_IHDR);
  library.resolve("png_set_PLTE", calls.set_PLTE);
  library.resolve("png_set_tRNS", calls.set_tRNS);
  library.resolve("png_sig_cmp", calls.sig_cmp);
  library.resolve("png_write_end", calls.write_end);
  library.resolve("png_write_image", calls.write_image);
  library.resolve("png_write_info", calls.write_info);
  return calls;
}

}  // namespace

const PngLibrary& pngLibrary() {
  // A failed load is tried again by the next use.
  static platform::dynlib::LoadOnce<PngLibrary> once;
  return once.get(loadPng);
}

}  // namespace setup::wizard
