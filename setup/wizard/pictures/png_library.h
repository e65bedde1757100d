#pragma once
// The PNG library (libpng), loaded when a run first reads or writes a PNG
// picture: a run without pages never does. Only the calls setup makes are
// looked up.

#include <png.h>

namespace setup::wizard {

/// The library's calls, resolved at its first use (named without their
/// "png_" prefix).
struct PngLibrary {
  decltype(&::png_create_read_struct) create_read_struct;
  decltype(&::png_create_write_struct) create_write_struct;
  decltype(&::png_create_info_struct) create_info_struct;
  decltype(&::png_destroy_read_struct) destroy_read_struct;
  decltype(&::png_destroy_write_struct) destroy_write_struct;
  decltype(&::png_error) error;
  decltype(&::png_get_bit_depth) get_bit_depth;
  decltype(&::png_get_color_type) get_color_type;
  decltype(&::png_get_error_ptr) get_error_ptr;
  decltype(&::png_get_image_height) get_image_height;
  decltype(&::png_get_image_width) get_image_width;
  decltype(&::png_get_io_ptr) get_io_ptr;
  decltype(&::png_get_rowbytes) get_rowbytes;
  decltype(&::png_get_valid) get_valid;
  decltype(&::png_get_PLTE) get_PLTE;
  decltype(&::png_get_tRNS) get_tRNS;
  decltype(&::png_set_longjmp_fn) set_longjmp_fn;
  decltype(&::png_longjmp) longjmp;
  decltype(&::png_read_end) read_end;
  decltype(&::png_read_image) read_image;
  decltype(&::png_read_info) read_info;
  decltype(&::png_read_update_info) read_update_info;
  decltype(&::png_set_bgr) set_bgr;
  decltype(&::png_set_packing) set_packing;
  decltype(&::png_set_strip_16) set_strip_16;
  decltype(&::png_set_expand_gray_1_2_4_to_8) set_expand_gray_1_2_4_to_8;
  decltype(&::png_set_read_fn) set_read_fn;
  decltype(&::png_set_user_limits) set_user_limits;
  decltype(&::png_set_write_fn) set_write_fn;
  decltype(&::png_set_IHDR) set_IHDR;
  decltype(&::png_set_PLTE) set_PLTE;
  decltype(&::png_set_tRNS) set_tRNS;
  decltype(&::png_sig_cmp) sig_cmp;
  decltype(&::png_write_end) write_end;
  decltype(&::png_write_image) write_image;
  decltype(&::png_write_info) write_info;
};

/// The library, loaded by the first call, from any thread; it stays loaded.
/// Throws std::runtime_error naming the library when it cannot be loaded or
/// lacks a call (a later call tries again).
const PngLibrary& pngLibrary();

}  // namespace setup::wizard
