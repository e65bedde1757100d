// A build without a window toolkit carries no windows module.
#include "setup/views/setup_windows_image.h"

namespace setup::views {

SetupWindowsImage setupWindowsImage() {
  return {};
}

}  // namespace setup::views
