#pragma once
// How the model's values look in FLTK: twips to pixels, the runtime's
// colours (system colours included) to FLTK colours, its fonts to the faces
// this library draws with, and code-page text to the UTF-8 that FLTK draws.
// Pure functions, except useFixedFaces().

#include <FL/Enumerations.H>

#include <string>
#include <string_view>

#include "platform/forms/colors.h"
#include "platform/forms/control.h"

namespace platform::forms_fltk {

/// A form's layout unit: 15 twips to a pixel (96 dots per inch).
inline constexpr int kTwipsPerPixel = 15;

/// Twips to pixels, rounded to the nearest pixel.
int pixels(int twips);

/// The RGB of a colour; a system colour (0x800000nn) by the classic
/// Windows table, an unknown system colour as the button face.
struct Rgb {
  int red;
  int green;
  int blue;
  bool operator==(const Rgb&) const = default;
};
Rgb rgbOf(forms::Color color);
Fl_Color flColor(forms::Color color);

/// The face and pixel size of a font. Sans faces ("MS Sans Serif",
/// "Arial", anything unknown) draw as Helvetica, "Courier..." and the
/// fixed faces as Courier, "Times..." as Times; points are taken at 96 dots
/// per inch.
struct Face {
  Fl_Font font;
  int size;
  bool operator==(const Face&) const = default;
};
Face faceOf(const forms::Font& font);

/// Binds FLTK's Helvetica, Courier and Times faces to the DejaVu families,
/// so that windows look alike on every machine that has them (the
/// screenshot tests compare pixels). Once per process, after the display
/// is open.
void useFixedFaces();

/// Shown text (in the display code page) as FLTK draws it: UTF-8. Paths
/// are converted in the system code page instead (text::toUtf8).
std::string utf8(std::string_view codePageText);
/// Text for a widget's label: UTF-8 with "@" doubled, since a label
/// starting or ending with "@" would draw a symbol, and a CR LF or bare CR
/// as the LF that breaks FLTK's lines (a CR would be drawn as "^M"). "&" keeps its meaning
/// (the next character is underlined, "&&" is one "&"), as on the runtime's
/// captions.
std::string labelText(std::string_view codePageText);
/// A message box's text as its label: labelText() with each line ended by
/// LF alone, as FLTK breaks lines (the programs end them with CR LF, and a
/// CR would be drawn as "^M").
std::string boxText(std::string_view codePageText);

}  // namespace platform::forms_fltk
