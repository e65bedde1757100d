#pragma once
// The bytes of setup's windows module (setup_windows.h) that the program
// carries in its image: the module as the build made it, or nothing in a
// build without a window toolkit.

#include <cstddef>

namespace setup::views {

struct SetupWindowsImage {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
};

SetupWindowsImage setupWindowsImage();

}  // namespace setup::views
