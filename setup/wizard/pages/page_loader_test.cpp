// Loading a page file onto a page host: classes by name, name collisions,
// events bound by method name, and what is skipped (and traced) instead of
// failing.

#include "setup/wizard/pages/page_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "platform/machine/test_rounds_test_util.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

using ::testing::HasSubstr;
using platform::forms::propertyText;

// Pages given as text are stored under the one name "Page" and then preloaded, so a test sees both
// the resulting controls and the lines the loader traced.
class PageLoaderTest : public ::testing::Test {
 protected:
  TPoolTemplate& load(const std::string& text) {
    bench.putPage("Page", text, "");
    return bench.preload("0", "Page");
  }
  // Joins the lines into one string, so a test can search them all at once or compare with "" to
  // show that nothing was traced.
  std::string traces() const {
    std::string all;
    for (const std::string& line : bench.traces) all += line + "\n";
    return all;
  }

  WizardBench bench;
};

TEST_F(PageLoaderTest, TheSamplePagesLoadOntoTheHost) {
  bench.putSample("Welcome");
  TPoolTemplate& page = bench.preload("0", "Welcome");
  EXPECT_EQ("Welcome.dfm", page.hint());
  EXPECT_EQ("Welcome to $TITLE$", page.caption()) << "root properties apply to the host";
  EXPECT_EQ(497, page.width());
  EXPECT_EQ("bsDialog", propertyText(page, "BorderStyle"));
  auto* label = page.findAs<PageLabel>("Label1");
  ASSERT_NE(nullptr, label);
  EXPECT_EQ(page.find("Panel1"), label->container()) << "nested components sit in their parent";
  EXPECT_EQ("[fsBold]", propertyText(*label, "Font.Style"));
  EXPECT_EQ("The wizard will install $TITLE$ on your computer.\r\nClick Next to continue.",
            page.find("Label2")->caption());
  EXPECT_EQ("1", propertyText(*page.find("Button2"), "Tag"));
  EXPECT_NE(nullptr, page.find("Designer")) << "the host's own components stay";
  EXPECT_EQ("", traces()) << "nothing skipped";
}

TEST_F(PageLoaderTest, NamesTakenOnTheHostGetTheClassNameAndTheFirstFreeNumber) {
  // The host already has a Designer, so both buttons of that name are renamed: the first takes
  // Button2, the second goes on from there to Button3. The unnamed label counts from 1 and becomes
  // Label1, while Label2 is free and keeps its name.
  TPoolTemplate& page = load(R"(
object P: TForm
  object Designer: TButton
    Caption = 'first'
  end
  object Designer: TButton
    Caption = 'second'
  end
  object : TLabel
    Caption = 'unnamed'
  end
  object Label2: TLabel
  end
end)");
  EXPECT_EQ("first", page.find("Button2")->caption());
  EXPECT_EQ("second", page.find("Button3")->caption());
  EXPECT_EQ("unnamed", page.find("Label1")->caption());
  // The type shows that this is still the host's own component and not one of the two buttons.
  EXPECT_EQ("TRFDesigner", std::string(page.find("Designer")->typeName()));
  EXPECT_NE(nullptr, page.find("Label2"));
  EXPECT_THAT(traces(), HasSubstr("the name Designer is taken on the page; the TButton is loaded as Button2"));
}

TEST_F(PageLoaderTest, WhatThePageCannotHoldIsSkippedAndTraced) {
  // Each faulty line leaves the loader by a different exit: unknown property, unregistered class,
  // text the property refuses, a value type that cannot fit, an unknown method. Left = 12 stands
  // after three refused values to show that the loop over the properties goes on.
  TPoolTemplate& page = load(R"(
object P: TForm
  Caption = 'kept'
  Colour = clRed
  object Gadget1: TGadget
    object Inside: TButton
    end
  end
  object Button1: TButton
    Width = 'wide'
    Enabled = 7
    Caption = <item end>
    Left = 12
    OnClick = NoSuchMethod
    OnPaint = Button1Click
  end
  inherited Edit9: TEdit
    Text = 'new'
  end
  object Tree1: TTreeView
    Items.NodeData = {0102}
  end
end)");
  EXPECT_EQ("kept", page.caption());
  EXPECT_EQ(nullptr, page.find("Gadget1"));
  EXPECT_EQ(nullptr, page.find("Inside")) << "a skipped component takes its children along";
  ASSERT_NE(nullptr, page.find("Button1"));
  EXPECT_EQ(12, page.find("Button1")->left()) << "properties after a refused one still load";
  EXPECT_EQ("new", propertyText(*page.find("Edit9"), "Text"));
  // The hex digits 0102 in braces are two bytes, and the property gives them back unchanged.
  EXPECT_EQ(std::string("\x01\x02"), propertyText(*page.find("Tree1"), "Items.NodeData"));
  std::string log = traces();
  // OnPaint is not an event of the button, so it falls through to the property lookup and is
  // reported as a missing property, not as a missing event.
  for (const char* expected :
       {"Colour: no such property", "class TGadget: class not registered",
        "Button1.Width: 'wide' is not a valid integer", "Button1.Enabled",
        "Button1.Caption: a value of type Collection does not fit",
        "Button1.OnClick: no published method NoSuchMethod", "Button1.OnPaint: no such property",
        "Edit9 of class TEdit: inherited, but the page has no such component",
        "Tree1.Items.NodeData: tree-view node data kept as written"}) {
    EXPECT_THAT(log, HasSubstr(expected));
  }
}

TEST_F(PageLoaderTest, EventsBindToThePublishedMethodsByName) {
  // The file writes button1click in lower case and the binding is still expected, so method names
  // match regardless of case. The two controls carry different tags, and each must lead to a
  // different result code.
  TPoolTemplate& page = load(R"(
object P: TForm
  object Next: TButton
    Tag = 1
    OnClick = button1click
  end
  object Shape1: TShape
    Tag = 5
    OnMouseUp = Shape1MouseUp
  end
end)");
  page.show();
  page.find("Next")->click();
  EXPECT_EQ(kPageNext, page.ResultCode);
  dynamic_cast<PageShape&>(*page.find("Shape1")).mouseUp();
  EXPECT_EQ(kPageCustom, page.ResultCode);
  EXPECT_EQ("Shape1", page.ClickedName);
  // A fixed count: publishing or removing a method means changing this number too.
  EXPECT_EQ(45u, publishedMethodNames().size());
}

TEST_F(PageLoaderTest, RandomDamageOfASamplePageLoadsOrFailsWithAnErrorNeverACrash) {
  std::string file = tools::pagebuild::buildPageFile(sampleText("License.txt"));
  // The seed is fixed, so each run damages the same bytes with the same values and a failure can
  // be repeated.
  std::mt19937 random(2525);
  int loaded = 0;
  const int rounds = platform::machine::testRounds(200, 40);
  for (int round = 0; round < rounds; ++round) {
    // Each round starts from the intact file, so the damage does not add up. At most three bytes
    // differ, fewer if a position is drawn twice or a byte gets its old value again.
    std::string damaged = file;
    for (int e = 0; e < 3; ++e) damaged[random() % damaged.size()] = static_cast<char>(random());
    bench.machine.put("drive_c/Temp/kiv1/Page.dfm", damaged);
    bench.machine.put("drive_c/Temp/kiv1/Page.dfm.kivf", "");
    try {
      bench.runtime.PreloadWizardDialog("0", std::string(WizardBench::kSupport) + "Page.dfm");
      ++loaded;
    } catch (const WizardError& e) {
      // A refused page must raise exactly this message; an exception of another type would fail
      // the test.
      EXPECT_STREQ("Invalid stream format", e.what());
    }
  }
  // Without this the test would also pass if every damaged page were refused.
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace setup::wizard
