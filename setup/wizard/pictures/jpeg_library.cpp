/*
 * Looks up the few libjpeg calls setup makes by name at run time and hands them out as one shared
 * table of function pointers.
 */
#include "setup/wizard/pictures/jpeg_library.h"

#include <string>

#include "platform/dynlib/load_once.h"
#include "platform/dynlib/shared_library.h"

namespace setup::wizard {
namespace {

// The soname must fit the jpeglib.h compiled against, because readJpegInfo passes that header's
// version and struct size and libjpeg refuses a mismatch.
constexpr const char* kJpegLibraryFile = "libjpeg.so.62";

JpegLibrary loadJpeg() {
  const platform::dynlib::SharedLibrary library(std::string("the JPEG library ") + kJpegLibraryFile,
                                                kJpegLibraryFile);
  JpegLibrary calls{};
  library.resolve("jpeg_std_error", calls.std_error);
  library.resolve("jpeg_CreateDecompress", calls.CreateDecompress);
  library.resolve("jpeg_destroy_decompress", calls.destroy_decompress);
  library.resolve("jpeg_mem_src", calls.mem_src);
  library.resolve("jpeg_read_header", calls.read_header);
  return calls;
}

}  // namespace

const JpegLibrary& jpegLibrary() {
  // A failed load is tried again by the next use.
  static platform::dynlib::LoadOnce<JpegLibrary> once;
  return once.get(loadJpeg);
}

}  // namespace setup::wizard
