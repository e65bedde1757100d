#pragma once
// Colours as the forms runtime keeps them: a 32-bit value 0x00BBGGRR for an
// RGB colour, or 0x800000nn for "system colour nn" (the defaults of most
// controls), so that code compares and stores them exactly as the programs do.

#include <cstdint>

namespace platform::forms {

using Color = std::int32_t;

/// The runtime's RGB(): red in the low byte. Components are taken modulo 256.
constexpr Color rgb(int red, int green, int blue) {
  return static_cast<Color>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}

constexpr int redOf(Color c) {
  return c & 0xFF;
}
constexpr int greenOf(Color c) {
  return (c >> 8) & 0xFF;
}
constexpr int blueOf(Color c) {
  return (c >> 16) & 0xFF;
}

/// A system colour by its index (the high bit set), as the runtime's
/// vbButtonFace and friends.
constexpr Color systemColor(int index) {
  return static_cast<Color>(0x80000000u | (index & 0xFF));
}
constexpr bool isSystemColor(Color c) {
  return (static_cast<std::uint32_t>(c) & 0x80000000u) != 0;
}

inline constexpr Color kButtonFace = systemColor(15);       // vbButtonFace
inline constexpr Color kButtonText = systemColor(18);       // vbButtonText
inline constexpr Color kWindowBackground = systemColor(5);  // vbWindowBackground
inline constexpr Color kWindowText = systemColor(8);        // vbWindowText
inline constexpr Color kMenuText = systemColor(7);          // vbMenuText

inline constexpr Color kBlack = rgb(0, 0, 0);
inline constexpr Color kWhite = rgb(255, 255, 255);

}  // namespace platform::forms
