#pragma once
// The movie frame of setup's pages (`TFlashFrame`): the frame size written
// in a Shockwave movie's header.

#include <optional>
#include <string>
#include <string_view>

#include "platform/winpath/file_system.h"

namespace setup::wizard {

struct SwfFrameSize {
  int width = 0;   // pixels
  int height = 0;  // pixels
};

/// The frame size of a movie's header bytes: the RECT record at byte 8 (a
/// 5-bit field width, then Xmin, Xmax, Ymin, Ymax, most significant bit
/// first), Xmax and Ymax in twips, 20 to the pixel. A compressed movie
/// ("CWS": zlib after the first 8 bytes) is inflated as far as the record
/// needs. Nothing when the header cannot be read.
std::optional<SwfFrameSize> SwfFrameSizeOf(std::string_view bytes);

/// `ReadSwfFrameSize`: the same for a movie file (Windows path).
std::optional<SwfFrameSize> ReadSwfFrameSize(platform::winpath::FileSystem& files,
                                             const std::string& path);

}  // namespace setup::wizard
