#pragma once
// The JPEG library (libjpeg), loaded when a run first reads a JPEG picture:
// a run without pages never does. Only the calls setup makes are looked
// up.

// jpeglib.h takes FILE and size_t as declared.
#include <cstdio>

#include <jpeglib.h>

namespace setup::wizard {

/// The library's calls, resolved at its first use (named without their
/// "jpeg_" prefix).
struct JpegLibrary {
  decltype(&::jpeg_std_error) std_error;
  decltype(&::jpeg_CreateDecompress) CreateDecompress;
  decltype(&::jpeg_destroy_decompress) destroy_decompress;
  decltype(&::jpeg_mem_src) mem_src;
  decltype(&::jpeg_read_header) read_header;
};

/// The library, loaded by the first call, from any thread; it stays loaded.
/// Throws std::runtime_error naming the library when it cannot be loaded or
/// lacks a call (a later call tries again).
const JpegLibrary& jpegLibrary();

}  // namespace setup::wizard
