#pragma once
// What a picture file holds, for the pictures of setup's pages: PNG (read
// with libpng), JPEG (read with libjpeg) and Windows bitmaps. Only the kind
// and size are read; the page keeps the file's bytes as its picture.

#include <optional>
#include <string>
#include <string_view>

namespace setup::wizard {

struct PictureInfo {
  std::string format;  // "png", "jpeg", "bmp"
  int width = 0;
  int height = 0;
};

/// The kind and size of a picture; nothing when the bytes are none of the
/// kinds above or are damaged. Throws std::runtime_error naming the PNG or
/// JPEG library when the one a picture needs cannot be loaded.
std::optional<PictureInfo> ReadPictureInfo(std::string_view bytes);

}  // namespace setup::wizard
