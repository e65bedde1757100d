#pragma once
// setup's forms were laid out in pixels; the forms model keeps twips.

namespace setup {

inline constexpr int kTwipsPerPixel = 15;

/// Pixels as twips.
constexpr int px(int pixels) {
  return pixels * kTwipsPerPixel;
}

}  // namespace setup
