/*
 * Turns the colour text of a page file into a colour value. The text is first compared with a
 * table of names, ignoring ASCII case, and only then read as a number, hexadecimal after a "$" and
 * decimal otherwise. Text that is neither gives no colour rather than a default.
 */
#include "setup/wizard/pictures/page_colors.h"

#include <cstdlib>
#include <string>

#include "platform/text/casefold.h"

namespace setup::wizard {

namespace {

using platform::forms::Color;
using platform::forms::rgb;
using platform::forms::systemColor;

struct NamedPageColor {
  const char* name;
  Color color;
};

/// The class library's colour names: the plain colours, then the system
/// colours by their index.
constexpr NamedPageColor kPageColors[] = {
    {"clBlack", rgb(0, 0, 0)},
    {"clMaroon", rgb(128, 0, 0)},
    {"clGreen", rgb(0, 128, 0)},
    {"clOlive", rgb(128, 128, 0)},
    {"clNavy", rgb(0, 0, 128)},
    {"clPurple", rgb(128, 0, 128)},
    {"clTeal", rgb(0, 128, 128)},
    {"clGray", rgb(128, 128, 128)},
    {"clSilver", rgb(192, 192, 192)},
    {"clRed", rgb(255, 0, 0)},
    {"clLime", rgb(0, 255, 0)},
    {"clYellow", rgb(255, 255, 0)},
    {"clBlue", rgb(0, 0, 255)},
    {"clFuchsia", rgb(255, 0, 255)},
    {"clAqua", rgb(0, 255, 255)},
    {"clWhite", rgb(255, 255, 255)},
    {"clMoneyGreen", rgb(192, 220, 192)},
    {"clSkyBlue", rgb(166, 202, 240)},
    {"clCream", rgb(255, 251, 240)},
    {"clMedGray", rgb(160, 160, 164)},
    {"clScrollBar", systemColor(0)},
    {"clBackground", systemColor(1)},
    {"clActiveCaption", systemColor(2)},
    {"clInactiveCaption", systemColor(3)},
    {"clMenu", systemColor(4)},
    {"clWindow", systemColor(5)},
    {"clWindowFrame", systemColor(6)},
    {"clMenuText", systemColor(7)},
    {"clWindowText", systemColor(8)},
    {"clCaptionText", systemColor(9)},
    {"clActiveBorder", systemColor(10)},
    {"clInactiveBorder", systemColor(11)},
    {"clAppWorkSpace", systemColor(12)},
    {"clHighlight", systemColor(13)},
    {"clHighlightText", systemColor(14)},
    {"clBtnFace", systemColor(15)},
    {"clBtnShadow", systemColor(16)},
    {"clGrayText", systemColor(17)},
    {"clBtnText", systemColor(18)},
    {"clInactiveCaptionText", systemColor(19)},
    {"clBtnHighlight", systemColor(20)},
    {"cl3DDkShadow", systemColor(21)},
    {"cl3DLight", systemColor(22)},
    {"clInfoText", systemColor(23)},
    {"clInfoBk", systemColor(24)},
};

/// A page colour value ($00BBGGRR or its decimal): blue in the high byte.
Color pageColorOfValue(long value) {
  // A negative number stands for a system colour, with the index in its low byte: -16777201 is
  // FF00000F in 32 bits, so index 15, the same as clBtnFace.
  if (value < 0) return systemColor(static_cast<int>(value & 0xFF));
  // Red is the low byte: $00F0CAA6 gives red 166, green 202 and blue 240, the same as clSkyBlue.
  return rgb(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
             static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace

std::optional<Color> pageColorOf(std::string_view text) {
  for (const NamedPageColor& named : kPageColors) {
    if (platform::text::equalsNoCaseAscii(text, named.name)) return named.color;
  }
  if (text.empty()) return std::nullopt;
  // strtol needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string digits(text.front() == '$' ? text.substr(1) : text);
  // Without this test a lone "$" would pass as 0, since strtol would stop at once on the
  // terminator.
  if (digits.empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(digits.c_str(), &end, text.front() == '$' ? 16 : 10);
  // Anything left after the digits rejects the whole text, so "12px" is no colour.
  if (*end != '\0') return std::nullopt;
  return pageColorOfValue(value);
}

}  // namespace setup::wizard
