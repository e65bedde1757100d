// The translations between the model and FLTK that need no display: units,
// colours, fonts, text, keys and chooser filters.

#include "platform/forms_fltk/look.h"

#include <gtest/gtest.h>

#include "platform/forms_fltk/fltk_prompter.h"
#include "platform/forms_fltk/key_codes.h"

namespace platform::forms_fltk {
namespace {

TEST(Look, TwipsRoundToTheNearestPixel) {
  struct Case {
    int twips;
    int pixels;
  };
  // 8 twips are 0.53 of a pixel and round up, 7 are 0.47 and round down; the negative case shows
  // that the sign is kept.
  const Case cases[] = {{0, 0}, {7, 0}, {8, 1}, {15, 1}, {10290, 686}, {5205, 347}, {-15, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.twips);
    EXPECT_EQ(pixels(c.twips), c.pixels);
  }
}

TEST(Look, ColoursKeepRgbAndTranslateSystemColours) {
  struct Case {
    forms::Color color;
    Rgb rgb;
  };
  // System colours go through the table. Index 200 lies past its last entry, 24, so it must fall
  // back to the button face.
  const Case cases[] = {
      {forms::rgb(224, 224, 224), {224, 224, 224}},
      {forms::rgb(0, 255, 0), {0, 255, 0}},
      {forms::rgb(0, 0, 128), {0, 0, 128}},  // red is the low byte
      {forms::kButtonFace, {240, 240, 240}},
      {forms::kWindowBackground, {255, 255, 255}},
      {forms::kButtonText, {0, 0, 0}},
      {forms::systemColor(200), {240, 240, 240}},  // unknown: the button face
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(rgbOf(c.color), c.rgb);
  }
}

TEST(Look, FontsMapToTheThreeFamiliesAtNinetySixDotsPerInch) {
  struct Case {
    const char* name;
    double size;
    bool bold;
    Face face;
  };
  // Sizes are points times 96 / 72: 8.25 gives 11, 21.75 gives 29, and 10 gives 13.33, rounded to
  // 13. A size of 0 is raised to 1. Family names match by their beginning, in either case, so
  // "courier new" is Courier.
  const Case cases[] = {
      {"MS Sans Serif", 8.25, false, {FL_HELVETICA, 11}},
      {"Courier", 9.75, false, {FL_COURIER, 13}},
      {"courier new", 12, true, {FL_COURIER_BOLD, 16}},
      {"Arial", 21.75, true, {FL_HELVETICA_BOLD, 29}},
      {"Times New Roman", 10, false, {FL_TIMES, 13}},
      {"Wingdings", 0, false, {FL_HELVETICA, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forms::Font font;
    font.name = c.name;
    font.size = c.size;
    font.bold = c.bold;
    EXPECT_EQ(faceOf(font), c.face);
  }
}

TEST(Look, LabelsAreUtf8WithTheSymbolSignDoubled) {
  EXPECT_EQ(labelText("Perch\xE8"), "Perch\xC3\xA8");  // Windows-1252 e grave
  EXPECT_EQ(labelText("@ECR 100@"), "@@ECR 100@@");
  EXPECT_EQ(labelText("&Esci"), "&Esci");
  // CR LF counts as one break and a lone CR as one too, while an LF is kept as it is.
  EXPECT_EQ(labelText("one\r\ntwo\rthree\nfour"), "one\ntwo\nthree\nfour");
  EXPECT_EQ(utf8("\x80 5"), "\xE2\x82\xAC 5");  // the euro sign
  // After "ora" come an LF and a CR LF, two breaks that leave an empty line between them.
  EXPECT_EQ(boxText("Uscire\r\ndal programma\rora\n\r\n@?"), "Uscire\ndal programma\nora\n\n@@?");
}

TEST(Keys, FltkKeysBecomeTheRuntimesKeyCodes) {
  struct Case {
    int flKey;
    int keyCode;
  };
  // Keypad 3 is 99 and not the 51 of the main row. FL_Print has no row in the table and so gives
  // 0.
  const Case cases[] = {
      {'a', 'A'},        {'t', 'T'},       {'7', '7'},         {' ', 32},
      {FL_Enter, 13},    {FL_Escape, 27},  {FL_BackSpace, 8},  {FL_Tab, 9},
      {FL_F + 1, 112},   {FL_F + 12, 123}, {FL_Left, 37},      {FL_Down, 40},
      {FL_KP + '3', 99}, {FL_Delete, 46},  {FL_Control_L, 17}, {FL_Print, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flKey);
    EXPECT_EQ(keyCodeOf(c.flKey), c.keyCode);
  }
  EXPECT_EQ(shiftOf(FL_CTRL | FL_ALT), forms::kCtrlKey | forms::kAltKey);
  EXPECT_EQ(shiftOf(FL_SHIFT | FL_NUM_LOCK), forms::kShiftKey);
}

TEST(Choosers, FiltersTakeFltksForm) {
  struct Case {
    const char* filter;
    const char* fltk;
  };
  // An empty filter accepts everything. In the expected strings a pattern is added in brackets
  // when the description shows none, pairs are joined by a tab, and several patterns become one
  // braced list.
  const Case cases[] = {
      {"", "*"},
      {"Text (*.txt)|*.txt", "Text (*.txt)"},
      {"Text|*.txt|All files (*.*)|*.*", "Text (*.txt)\tAll files (*)"},
      {"Traces|*.txt; *.log", "Traces ({*.txt,*.log})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(chooserFilter(c.filter), c.fltk);
  }
}

}  // namespace
}  // namespace platform::forms_fltk
