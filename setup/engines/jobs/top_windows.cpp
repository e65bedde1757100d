/*
 * Looks for the first top-level window whose class name and title contain the given parts and, on
 * request, asks it to close.
 */
#include "setup/engines/jobs/top_windows.h"

namespace setup {

namespace {

/// The 260-byte buffer the class name and title are read into.
constexpr std::size_t kNameBuffer = 260;

bool contains(std::string_view whole, std::string_view part) {
  // Only the first 259 bytes are searched, so a part that runs past them is not found.
  return part.empty() || whole.substr(0, kNameBuffer - 1).find(part) != std::string_view::npos;
}

}  // namespace

bool FindTopWindow(TopWindowList& windows, std::string_view classPart, std::string_view titlePart,
                   bool close) {
  // Two empty parts would match the very first window.
  if (classPart.empty() && titlePart.empty()) return false;
  for (const TopWindow& window : windows.topLevelWindows()) {
    if (!contains(window.className, classPart) || !contains(window.title, titlePart)) continue;
    if (close) {
      windows.postMessage(window.handle, kWmCancelMode);
      windows.postMessage(window.handle, kWmClose);
    }
    return true;
  }
  return false;
}

}  // namespace setup
