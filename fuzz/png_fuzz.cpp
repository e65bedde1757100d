// libFuzzer target (clang only): the PNG pictures of setup's pages and
// glass-look controls, over arbitrary bytes: decoded (or refused with
// PngError), drawn with an effect, and written and read back whole.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_util.h"
#include "setup/wizard/pictures/png_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using setup::wizard::PngImage;
  try {
    PngImage picture = PngImage::decode(fuzz::bytesOf(data, size));
    int options = size > 0 ? data[size - 1] : 0;
    PngImage drawn = setup::wizard::DrawnPngImage(picture, options);
    if (!picture.empty()) {
      PngImage again = PngImage::decode(picture.encode());
      fuzz::check(again.width() == picture.width() && again.height() == picture.height());
    }
  } catch (const setup::wizard::PngError&) {
  }
  return 0;
}
