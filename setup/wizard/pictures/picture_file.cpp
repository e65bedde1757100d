/*
 * Finds a picture's kind from its leading bytes and then its size. A PNG is decoded in full, so
 * damage in its pixel data counts, while a JPEG has only its header read and a bitmap only two
 * header fields.
 */
#include "setup/wizard/pictures/picture_file.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include "setup/wizard/pictures/jpeg_library.h"
#include "setup/wizard/pictures/png_library.h"
#include "setup/wizard/pictures/png_picture.h"

namespace setup::wizard {
namespace {

// The manager must stay the first member: libjpeg hands back a pointer to it, which jpegFailed
// casts to the whole struct.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg's error_exit must not return, so this jumps back to the setjmp in readJpegInfo.
void jpegFailed(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

std::optional<PictureInfo> readJpegInfo(std::string_view bytes) {
  jpeg_decompress_struct info{};
  JpegFailure failure{};
  info.err = jpegLibrary().std_error(&failure.manager);
  failure.manager.error_exit = jpegFailed;
  failure.manager.emit_message = jpegQuiet;
  // Reached a second time when a libjpeg call below fails. Info starts zeroed, so destroying it is
  // valid even if creation failed early.
  if (setjmp(failure.jump)) {
    jpegLibrary().destroy_decompress(&info);
    return std::nullopt;
  }
  jpegLibrary().CreateDecompress(&info, JPEG_LIB_VERSION, sizeof(info));
  jpegLibrary().mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<unsigned long>(bytes.size()));
  jpegLibrary().read_header(&info, TRUE);
  PictureInfo out{"jpeg", static_cast<int>(info.image_width), static_cast<int>(info.image_height)};
  jpegLibrary().destroy_decompress(&info);
  return out;
}

std::int32_t littleEndian32(std::string_view b, std::size_t at) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
      static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
      static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
      static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}

}  // namespace

std::optional<PictureInfo> ReadPictureInfo(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    pngLibrary();  // a library that cannot be loaded is not a damaged picture
    try {
      PngImage image = PngImage::decode(bytes);
      return PictureInfo{"png", image.width(), image.height()};
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3)) {
    jpegLibrary();
    return readJpegInfo(bytes);
  }
  // 26 bytes is just enough for the height, which occupies bytes 22 to 25.
  if (bytes.size() >= 26 && bytes.substr(0, 2) == "BM") {
    std::int32_t width = littleEndian32(bytes, 18);
    std::int32_t height = littleEndian32(bytes, 22);
    if (width <= 0 || height == 0) return std::nullopt;
    // A negative height marks a bitmap stored top row first, so -200 is reported as 200.
    return PictureInfo{"bmp", width, height < 0 ? -height : height};
  }
  return std::nullopt;
}

}  // namespace setup::wizard
