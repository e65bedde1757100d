#pragma once
// Finding and closing top-level windows of other programs ("Terminate
// Program"). The host has no windows of other Windows programs: its list is
// empty; tests use a fake list.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

/// One top-level window as a walk of the desktop's children shows it.
struct TopWindow {
  std::uint32_t handle = 0;
  std::string className;
  std::string title;
};

inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr std::uint32_t kWmCancelMode = 0x001F;

/// The stand-in of the desktop's top-level windows.
class TopWindowList {
 public:
  virtual ~TopWindowList() = default;
  /// The top-level windows from the first child of the desktop on.
  virtual std::vector<TopWindow> topLevelWindows() = 0;
  /// Posts an empty-argument message to a window.
  virtual void postMessage(std::uint32_t window, std::uint32_t message) = 0;
};

/// The host: no other program's windows.
class NoTopWindows : public TopWindowList {
 public:
  std::vector<TopWindow> topLevelWindows() override { return {}; }
  void postMessage(std::uint32_t, std::uint32_t) override {}
};

/// `FindTopWindow`: true when a window's class name (its first 259 bytes)
/// contains `classPart` and its title contains `titlePart` (an empty part
/// matches anything; case counts); false at once when both are empty. With
/// `close` the first match is sent WM_CANCELMODE, then WM_CLOSE.
bool FindTopWindow(TopWindowList& windows, std::string_view classPart, std::string_view titlePart,
                   bool close);

}  // namespace setup
