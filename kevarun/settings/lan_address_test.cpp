/*
 * Tests splitting and checking of the address on a small form that carries the same control array
 * as the settings window. The fixture owns the bench, the form and the trace sink. Its helpers
 * fill the boxes, read them back and translate colours into a red or normal state.
 */
#include "kevarun/settings/lan_address.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/forms/form.h"
#include "platform/forms/forms_test_util.h"

namespace kevarun {
namespace {

using platform::forms::rgb;
using platform::forms::TextBox;

constexpr platform::forms::Color kWhite = rgb(255, 255, 255);
constexpr platform::forms::Color kBlack = rgb(0, 0, 0);
constexpr platform::forms::Color kRed = rgb(255, 0, 0);

// The LAN frame of the settings window: four boxes of three characters.
struct LanForm : platform::forms::Form {
  // The box count is a parameter so that a test can build a form with one box too few.
  explicit LanForm(platform::forms::Desktop& desktop, int boxes = 4)
      : Form(desktop, "Configurazione") {
    for (int i = 0; i < boxes; ++i) add<TextBox>("Text15", i);
    setDesign([boxes](Form& f) {
      for (int i = 0; i < boxes; ++i) f.get<TextBox>("Text15", i).setMaxLength(3);
    });
  }
  AddressBoxes Text15() const { return array<TextBox>("Text15"); }
};

class LanAddressTest : public ::testing::Test {
 protected:
  LanAddressTest() { form.load(); }

  std::vector<std::string> split(const char* lanAdd) {
    // Boxes the split does not reach keep their text, so each split needs a freshly loaded form;
    // otherwise "10.0" could show groups of an earlier address in boxes 2 and 3.
    form.unload();
    form.load();
    DIVIDILANADD(lanAdd, form.Text15(), sink);
    std::vector<std::string> texts;
    for (int i = 0; i < 4; ++i) texts.push_back(form.Text15()(i).text());
    return texts;
  }
  void boxes(std::array<const char*, 4> texts) {
    for (int i = 0; i < 4; ++i) form.Text15()(i).setText(texts[i]);
  }
  bool isRed(int i) {
    return form.Text15()(i).backColor() == kRed && form.Text15()(i).foreColor() == kWhite;
  }
  bool isNormal(int i) {
    return form.Text15()(i).backColor() == kWhite && form.Text15()(i).foreColor() == kBlack;
  }

  // Must stay ahead of form, whose initialiser takes the desktop from it; members are initialised
  // in the order of declaration.
  platform::forms::FormsBench bench;
  LanForm form{bench.desktop};
  std::vector<std::string> traced;
  TraceSink sink = [this](const std::string& line) { traced.push_back(line); };
};

TEST_F(LanAddressTest, SplitIntoTheBoxes) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"192", "168", "0", "1"}), split("192.168.0.1"));
  EXPECT_EQ((V{"1", "", "3", "4"}), split("1..3.4"));
  EXPECT_EQ((V{"1", "2", "3", "4"}), split("1.2.3.4.5"));
  // "1921" is cut to "192", while the dot after the full group still ends it, so the other groups
  // do not shift.
  EXPECT_EQ((V{"192", "168", "0", "1"}), split("1921.168.0.1"));
  EXPECT_EQ((V{"10", "0", "", ""}), split("10.0"));
  EXPECT_EQ((V{"kas", "", "", ""}), split("kassa01"));
  // The blanks survive the split; only the check trims.
  EXPECT_EQ((V{" 10", "0 ", "", ""}), split(" 10.0 "));
  EXPECT_TRUE(traced.empty());
}

TEST_F(LanAddressTest, CheckPassesGroupsOfDigitsWithoutRange) {
  boxes({"192", "168", "0", "1"});
  EXPECT_FALSE(CHECKLANADD(form.Text15(), sink));
  // 300, 256 and 999 pass because only the characters are tested, not the value.
  boxes({"300", "256", "999", "007"});
  EXPECT_FALSE(CHECKLANADD(form.Text15(), sink));
  boxes({" 10", "0", "0", "1"});
  EXPECT_FALSE(CHECKLANADD(form.Text15(), sink));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(isNormal(i));
}

TEST_F(LanAddressTest, CheckMarksOnlyTheFirstBadBox) {
  for (const char* bad : {"1 2", "1a", "-1", "", "   "}) {
    SCOPED_TRACE(bad);
    boxes({"10", bad, "0", "1"});
    form.Text15()(3).setBackColor(kRed);  // left from an earlier check
    // Box 0 is visited and valid, so its red must be reset, whereas box 3 lies behind the bad box
    // and keeps its red.
    form.Text15()(0).setBackColor(kRed);
    EXPECT_TRUE(CHECKLANADD(form.Text15(), sink));
    EXPECT_TRUE(isNormal(0));
    EXPECT_TRUE(isRed(1));
    EXPECT_EQ(kRed, form.Text15()(3).backColor());  // not visited
  }
  // Two bad boxes: the check stops at "x" in box 1 and does not get to "y".
  boxes({"10", "x", "0", "y"});
  EXPECT_TRUE(CHECKLANADD(form.Text15(), sink));
  EXPECT_TRUE(isRed(1));
  EXPECT_TRUE(traced.empty());
}

TEST_F(LanAddressTest, AMissingBoxIsTraced) {
  LanForm three(bench.desktop, 3);
  three.load();
  for (int i = 0; i < 3; ++i) three.Text15()(i).setText("1");
  // Boxes 0 to 2 pass, then fetching box 3 raises the error. No box was marked as failed by then,
  // so the result is false.
  EXPECT_FALSE(CHECKLANADD(three.Text15(), sink));
  DIVIDILANADD("1.2.3.4", three.Text15(), sink);
  EXPECT_EQ("3", three.Text15()(2).text());
  // The runtime's number for a missing element is 340; which number the
  // trap reports for a forms error is the error layer's business.
  ASSERT_EQ(2u, traced.size());
  // A search limited to position 0 tests for a prefix, which leaves the error number open.
  EXPECT_EQ(0u, traced[0].rfind(" -----> Errore in CHECKLANADD :  ", 0)) << traced[0];
  EXPECT_EQ(0u, traced[1].rfind(" -----> Errore in DIVIDILANADD :  ", 0)) << traced[1];
}

}  // namespace
}  // namespace kevarun
