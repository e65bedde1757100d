/*
 * Checks the glass-look buttons, glass component and glow label against a sample form, and the two
 * pure helpers against tables. Most tests build a fresh `AeroBench`, which loads the "Aero" page,
 * then change properties by text or call the control's own methods and read back what a drawing
 * would do. Nothing is painted: `draw` and `drawText` return the decisions as data. A
 * `ScopedOsFacts` stands in for a machine without themes or composition and holds until the end of
 * its block, so checks that need glass come before it.
 */
#include "setup/wizard/pages/glass_controls.h"

#include <gtest/gtest.h>

#include "platform/machine/os_facts.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

using platform::forms::propertyText;
using platform::forms::setPropertyText;

// The accessors dereference what `findAs` returns without a check, so the sample must keep these
// component names with these classes.
struct AeroBench : WizardBench {
  TPoolTemplate* page = nullptr;
  AeroBench() {
    putSample("Aero");
    page = &preload("0", "Aero");
  }
  AeroButton& button(const char* name) { return *page->findAs<AeroButton>(name); }
  GlowLabel& label() { return *page->findAs<GlowLabel>("GlowLabel1"); }
};

TEST(GlassControls, StripAccelerators) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // Pairs are taken from the left: in "a&&&b" the first two marks give one "&" and the third, left
  // single, is dropped, so "a&b" remains. A lone mark at the end goes too.
  const Case cases[] = {{"&Next >", "Next >"},
                        {"&Help && Support", "Help & Support"},
                        {"a&&&b", "a&b"},
                        {"&&&&", "&&"},
                        {"end&", "end"},
                        {"no marks", "no marks"},
                        {"", ""},
                        {"&", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.shown, StripAccelerators(c.text));
  }
}

TEST(GlassControls, ButtonStateChoice) {
  using S = AeroButtonState;
  struct Case {
    bool enabled, selected, hot, activeLook, focused;
    S state;
  };
  // Each row clears the flag that won the row before while weaker flags stay set, so a changed
  // order of precedence shows up. Active look and focus are then tried one at a time, as either
  // alone must give Defaulted.
  const Case cases[] = {
      {false, true, true, true, true, S::Disabled},
      {true, true, true, true, true, S::Pressed},
      {true, false, true, true, true, S::Hot},
      {true, false, false, true, false, S::Defaulted},
      {true, false, false, false, true, S::Defaulted},
      {true, false, false, false, false, S::Normal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(aeroButtonStateName(c.state));
    EXPECT_EQ(c.state,
              ChooseAeroButtonState(c.enabled, c.selected, c.hot, c.activeLook, c.focused));
  }
}

TEST(GlassControls, ButtonOnTheGlassMarginDrawsOnGlassAndBuffersNothing) {
  AeroBench b;
  AeroButton& onGlass = b.button("AeroButton1");
  AeroButton& below = b.button("AeroButton2");
  EXPECT_TRUE(onGlass.draw(false, false, true).onGlass);
  EXPECT_EQ("False", propertyText(onGlass, "DoubleBuffered"));
  EXPECT_FALSE(below.draw(false, false, true).onGlass);
  EXPECT_EQ("True", propertyText(below, "DoubleBuffered"));
  EXPECT_EQ("Help & Support", onGlass.draw(false, false, true).caption);
  EXPECT_EQ("&Help && Support", onGlass.draw(false, false, false).caption);

  // Moved below the margin it draws as a normal themed button.
  onGlass.setTop(100);
  // Called by hand because a move is not among the callers the header names (`Loaded` and
  // `SetParent`). `draw` works out the glass anew, but the stored DoubleBuffered value has to be
  // brought up to date.
  onGlass.UpdateGlassBuffering();
  EXPECT_FALSE(onGlass.draw(false, false, true).onGlass);
  EXPECT_EQ("True", propertyText(onGlass, "DoubleBuffered"));

  // Without composition no button is on glass.
  platform::machine::OsFacts noComposition;
  noComposition.desktopComposition = false;
  platform::machine::ScopedOsFacts facts(noComposition);
  // Back inside the 50-pixel top margin, so the position would allow glass again and the result
  // hangs on composition alone.
  onGlass.setTop(10);
  EXPECT_FALSE(onGlass.draw(false, false, true).onGlass);
}

TEST(GlassControls, ButtonHotAndActiveLook) {
  AeroBench b;
  // The form's default button starts with the active look.
  EXPECT_EQ(AeroButtonState::Defaulted, b.button("AeroButton2").draw(false, false, true).state);
  AeroButton& button = b.button("AeroButton1");
  EXPECT_EQ(AeroButtonState::Normal, button.draw(false, false, true).state);
  button.mouseEnter();
  button.mouseEnter();
  // The second enter changes nothing, so it costs no redraw.
  EXPECT_EQ(1, button.repaints);
  EXPECT_EQ(AeroButtonState::Hot, button.draw(false, false, true).state);
  EXPECT_EQ(AeroButtonState::Pressed, button.draw(true, true, true).state);
  button.mouseLeave();
  button.SetButtonStyle(true);
  button.SetButtonStyle(true);
  // One redraw for the enter, one for the leave and one for the first style change make 3;
  // repeating the same style adds none.
  EXPECT_EQ(3, button.repaints);
  button.dialogKey(13);
  button.dialogKey(18);
  // Character 13 is ignored; only 18 raises the count from 3 to 4.
  EXPECT_EQ(4, button.repaints);
  EXPECT_EQ(std::make_pair(button.width(), button.height()), button.measureItem());
  EXPECT_EQ(AeroButtonState::Defaulted, button.draw(false, false, true).state);
  button.setEnabled(false);
  EXPECT_EQ(AeroButtonState::Disabled, button.draw(false, true, true).state);

  platform::machine::OsFacts noThemes;
  noThemes.visualThemes = false;
  platform::machine::ScopedOsFacts facts(noThemes);
  button.mouseEnter();
  EXPECT_FALSE(button.hot);
}

TEST(GlassControls, VistaGlassSpreadsToTheFormButNotToGlassButtons) {
  AeroBench b;
  // The page file's GlassTop did not touch the frame while it was read; the
  // form's own frame holds 50.
  EXPECT_EQ("True", propertyText(*b.page, "GlassFrame.Enabled"));
  Control& glass = *b.page->find("VistaGlass1");
  EXPECT_EQ("50", propertyText(glass, "GlassTop"));
  // With the page file read, a margin written to the component goes through to the form's frame.
  setPropertyText(glass, "GlassTop", "70");
  EXPECT_EQ("70", propertyText(*b.page, "GlassFrame.Top"));

  // Works out the button's buffering again under the new margin of 70, before the spread below. It
  // still lies beneath the glass, so it must read True at the end.
  b.button("AeroButton2").UpdateGlassBuffering();
  // Switching off spreads as well: the edit box loses its double buffering along with the form's
  // frame.
  setPropertyText(glass, "GlassEnabled", "False");
  EXPECT_EQ("False", propertyText(*b.page, "GlassFrame.Enabled"));
  EXPECT_EQ("False", propertyText(*b.page->find("Edit1"), "DoubleBuffered"));
  setPropertyText(glass, "GlassEnabled", "True");
  EXPECT_EQ("True", propertyText(*b.page->find("Edit1"), "DoubleBuffered"));
  EXPECT_EQ("True", propertyText(*b.page->find("Button1"), "DoubleBuffered"));
  // Left to its own rule: below the glass it stays buffered, on it not.
  EXPECT_EQ("True", propertyText(b.button("AeroButton2"), "DoubleBuffered"));
  EXPECT_EQ("False", propertyText(b.button("AeroButton1"), "DoubleBuffered"));
}

TEST(GlassControls, FormWithTagOneKeepsNoGlass) {
  AeroBench b;
  // The frame is turned off first, since the sample has it on; otherwise the last check could not
  // tell whether the component left it alone.
  setPropertyText(*b.page, "GlassFrame.Enabled", "False");
  b.page->setTag("1");
  Control& glass = *b.page->find("VistaGlass1");
  setPropertyText(glass, "GlassEnabled", "True");
  EXPECT_EQ("True", propertyText(glass, "GlassEnabled"));
  EXPECT_EQ("False", propertyText(*b.page, "GlassFrame.Enabled"));
}

TEST(GlassControls, GlowGrowsTheLabelBySixOnEachSideAndShrinksBack) {
  AeroBench b;
  GlowLabel& label = b.label();
  // Read with its glow on: the page file's bounds are the grown ones.
  EXPECT_EQ(10, label.left());
  EXPECT_EQ(200, label.width());
  EXPECT_EQ(10, label.grownFor());
  // The margin for size 10 is 6, so the left edge goes from 10 to 16 and the width from 200 to 200
  // - 12 = 188.
  setPropertyText(label, "Glow", "False");
  EXPECT_EQ(16, label.left());
  EXPECT_EQ(12, label.top());
  EXPECT_EQ(188, label.width());
  EXPECT_EQ(13, label.height());
  setPropertyText(label, "Glow", "True");
  EXPECT_EQ(10, label.left());
  EXPECT_EQ(6, label.top());
  EXPECT_EQ(200, label.width());
  EXPECT_EQ(25, label.height());
  // The old margin is taken off before the new one is put on: the plain left edge 16 less 3 is 13,
  // and the plain width 188 plus 6 is 194.
  setPropertyText(label, "GlowSize", "3");  // margin 3
  EXPECT_EQ(13, label.left());
  EXPECT_EQ(194, label.width());
  // `grownFor` gives the glow size, not the margin; for size 3 the two happen to be equal.
  EXPECT_EQ(0, label.grownFor() - 3);
}

TEST(GlassControls, GlowMarginAndTextOffset) {
  // Size 10 gives 5 + 1, and size 9 gives 4.5 rounded up to 5, plus 1. Size 0 still yields 1, so
  // the margin cannot tell whether a glow is active; `GlowActive` does that.
  EXPECT_EQ(6, GlowMargin(10));
  EXPECT_EQ(6, GlowMargin(9));
  EXPECT_EQ(2, GlowMargin(1));
  EXPECT_EQ(1, GlowMargin(0));

  AeroBench b;
  GlowLabel& label = b.label();
  struct Case {
    const char* alignment;
    const char* layout;
    int dx, dy;
  };
  // The text moves inward from the edge it is aligned to, by the margin of 6, which leaves the
  // glow room inside the grown bounds. Centred text has room on both sides and stays put.
  const Case cases[] = {{"taLeftJustify", "tlTop", 6, 6},
                        {"taRightJustify", "tlBottom", -6, -6},
                        {"taCenter", "tlCenter", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.alignment) + " " + c.layout);
    setPropertyText(label, "Alignment", c.alignment);
    setPropertyText(label, "Layout", c.layout);
    GlowLabel::TextDrawing d = label.drawText();
    EXPECT_EQ(c.dx, d.dx);
    EXPECT_EQ(c.dy, d.dy);
    EXPECT_TRUE(d.themed);
    EXPECT_EQ(0x2801, d.options);
    EXPECT_EQ(10, d.glowSize);
  }
  setPropertyText(label, "Glow", "False");
  GlowLabel::TextDrawing plain = label.drawText();
  EXPECT_EQ(0, plain.dx);
  // Without the glow the options lose just the bit 0x800; the label is still on glass and still
  // drawn themed.
  EXPECT_EQ(0x2001, plain.options);
  label.setTop(200);
  EXPECT_FALSE(label.drawText().themed);
}

}  // namespace
}  // namespace setup::wizard
