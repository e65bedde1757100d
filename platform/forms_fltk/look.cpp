#include "platform/forms_fltk/look.h"

#include <FL/Fl.H>

#include <cmath>
#include <cstdint>

#include "platform/text/casefold.h"
#include "platform/text/codepage.h"

namespace platform::forms_fltk {

namespace {

/// The classic Windows system colours, by index.
constexpr Rgb kSystemColors[] = {
    {200, 200, 200},  //  0 scroll bar
    {0, 0, 0},        //  1 desktop
    {0, 84, 227},     //  2 active caption
    {122, 150, 223},  //  3 inactive caption
    {240, 240, 240},  //  4 menu
    {255, 255, 255},  //  5 window background
    {100, 100, 100},  //  6 window frame
    {0, 0, 0},        //  7 menu text
    {0, 0, 0},        //  8 window text
    {255, 255, 255},  //  9 caption text
    {180, 180, 180},  // 10 active border
    {244, 247, 252},  // 11 inactive border
    {171, 171, 171},  // 12 application workspace
    {51, 153, 255},   // 13 highlight
    {255, 255, 255},  // 14 highlight text
    {240, 240, 240},  // 15 button face
    {160, 160, 160},  // 16 button shadow
    {109, 109, 109},  // 17 grey text
    {0, 0, 0},        // 18 button text
    {0, 0, 0},        // 19 inactive caption text
    {255, 255, 255},  // 20 button highlight
    {105, 105, 105},  // 21 3D dark shadow
    {227, 227, 227},  // 22 3D light
    {0, 0, 0},        // 23 tool-tip text
    {255, 255, 225},  // 24 tool-tip background
};
constexpr int kButtonFaceIndex = 15;

bool startsWithNoCase(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && text::equalsNoCaseAscii(text.substr(0, head.size()), head);
}

}  // namespace

int pixels(int twips) {
  return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

Rgb rgbOf(forms::Color color) {
  if (forms::isSystemColor(color)) {
    const int index = color & 0xFF;
    constexpr int count = static_cast<int>(sizeof kSystemColors / sizeof kSystemColors[0]);
    return kSystemColors[index < count ? index : kButtonFaceIndex];
  }
  return {forms::redOf(color), forms::greenOf(color), forms::blueOf(color)};
}

Fl_Color flColor(forms::Color color) {
  const Rgb c = rgbOf(color);
  return fl_rgb_color(static_cast<uchar>(c.red), static_cast<uchar>(c.green),
                      static_cast<uchar>(c.blue));
}

Face faceOf(const forms::Font& font) {
  Fl_Font family = FL_HELVETICA;
  if (startsWithNoCase(font.name, "Courier") || startsWithNoCase(font.name, "Fixedsys") ||
      startsWithNoCase(font.name, "Lucida Console")) {
    family = FL_COURIER;
  } else if (startsWithNoCase(font.name, "Times")) {
    family = FL_TIMES;
  }
  // FLTK numbers the styles of a family as plain, bold, italic, bold italic.
  const Fl_Font style = (font.bold ? FL_BOLD : 0) | (font.italic ? FL_ITALIC : 0);
  const int size = static_cast<int>(std::lround(font.size * 96.0 / 72.0));
  return {family + style, size > 0 ? size : 1};
}

void useFixedFaces() {
  struct Binding {
    Fl_Font font;
    const char* name;  // FLTK's Xft names: a style letter, then the family
  };
  static const Binding bindings[] = {
      {FL_HELVETICA, " DejaVu Sans"},
      {FL_HELVETICA_BOLD, "BDejaVu Sans"},
      {FL_HELVETICA_ITALIC, "IDejaVu Sans"},
      {FL_HELVETICA_BOLD_ITALIC, "PDejaVu Sans"},
      {FL_COURIER, " DejaVu Sans Mono"},
      {FL_COURIER_BOLD, "BDejaVu Sans Mono"},
      {FL_COURIER_ITALIC, "IDejaVu Sans Mono"},
      {FL_COURIER_BOLD_ITALIC, "PDejaVu Sans Mono"},
      {FL_TIMES, " DejaVu Serif"},
      {FL_TIMES_BOLD, "BDejaVu Serif"},
      {FL_TIMES_ITALIC, "IDejaVu Serif"},
      {FL_TIMES_BOLD_ITALIC, "PDejaVu Serif"},
  };
  for (const Binding& b : bindings) Fl::set_font(b.font, b.name);
}

std::string utf8(std::string_view codePageText) {
  return text::shownUtf8(codePageText);
}

std::string labelText(std::string_view codePageText) {
  std::string out;
  const std::string text = utf8(codePageText);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A caption's CR LF (or bare CR) breaks the line, as on Windows.
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    out += c;
    if (c == '@') out += '@';
  }
  return out;
}

std::string boxText(std::string_view codePageText) {
  std::string lines;
  lines.reserve(codePageText.size());
  for (std::size_t i = 0; i < codePageText.size(); ++i) {
    const char c = codePageText[i];
    if (c != '\r') {
      lines += c;
      continue;
    }
    lines += '\n';
    if (i + 1 < codePageText.size() && codePageText[i + 1] == '\n') ++i;
  }
  return labelText(lines);
}

}  // namespace platform::forms_fltk
