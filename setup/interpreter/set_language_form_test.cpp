/*
 * Tests the language dialog against a forms bench instead of a real desktop. The fixture can
 * replace the reported Windows version and can run a user's actions inside the modal loop. The
 * cases cover the icon choice, the centred position, the source of the texts and the results of
 * the Enter and Escape keys.
 */
#include "setup/interpreter/set_language_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/forms/forms_test_util.h"
#include "platform/machine/os_facts.h"
#include "setup/interpreter/form_units.h"

namespace setup {
namespace {

constexpr int kEnter = 13;
constexpr int kEscape = 27;

class SetLanguageTest : public ::testing::Test {
 protected:
  void useWindows(std::uint32_t major, std::uint32_t minor) {
    platform::machine::OsFacts facts;
    facts.majorVersion = major;
    facts.minorVersion = minor;
    facts_.emplace(facts);
  }
  // Shows the dialog modally; `user` runs inside the modal loop.
  int showWith(std::function<void()> user) {
    // Posted before showModal, which returns only once the dialog has a result; the loop then runs
    // the action while the dialog is up.
    bench.loop.post(std::move(user));
    return dialog.showModal();
  }

  // The members are destroyed in reverse order, so the dialog goes before the messages and the
  // bench it refers to.
  std::optional<platform::machine::ScopedOsFacts> facts_;
  platform::forms::FormsBench bench;
  RuntimeMessages messages;
  TSetLanguage dialog{bench.desktop, messages};
};

TEST_F(SetLanguageTest, IconOfTheSystemGeneration) {
  struct Case {
    std::uint32_t major, minor;
    bool newIcon;
  };
  // 4.10 guards against looking at the minor version alone: 10 is at least 1, yet the system is
  // older than 5.1.
  const Case cases[] = {{5, 0, false}, {5, 1, true}, {6, 0, true}, {4, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    facts_.reset();
    useWindows(c.major, c.minor);
    // The icon is chosen during the load, so the version is set first, and the unload at the end
    // lets the next case load again.
    dialog.load();
    EXPECT_EQ(c.newIcon, dialog.Image1.visible());
    EXPECT_EQ(!c.newIcon, dialog.Image2.visible());
    dialog.unload();
  }
}

TEST_F(SetLanguageTest, TheWindowOpensInTheMiddleOfTheScreen) {
  dialog.load();
  const platform::machine::OsFacts facts = platform::machine::osFacts();
  EXPECT_EQ(px((facts.screenWidth - 241) / 2), dialog.left());
  EXPECT_EQ(px((facts.screenHeight - 127) / 2), dialog.top());
}

TEST_F(SetLanguageTest, TextsComeFromTheRuntimeMessages) {
  std::string file;
  // Line n reads "de n", so a caption shows which message number it was taken from.
  for (int n = 1; n <= kRuntimeMessageCount; ++n) file += "de " + std::to_string(n) + "\r\n";
  messages.loadLanguageText(file, "German");
  dialog.load();
  EXPECT_EQ("de 89", dialog.caption());
  EXPECT_EQ("de 90", dialog.Label1.caption());
  EXPECT_EQ("de 38", dialog.BitBtn1.caption());
  EXPECT_EQ("de 39", dialog.BitBtn2.caption());
}

TEST_F(SetLanguageTest, EnterTakesTheLanguageAndEscapeCancels) {
  for (const char* name : {"English", "German", "Italian"}) dialog.LangCombo.addItem(name);
  // Starts on German so that the later Italian can only come from the selection made inside the
  // loop.
  dialog.LangCombo.setListIndex(1);
  EXPECT_EQ(TSetLanguage::kResultOk, showWith([&] {
              EXPECT_EQ("Select Setup Language", dialog.caption());
              EXPECT_EQ("&OK", dialog.BitBtn1.caption());
              dialog.LangCombo.selectItem(2);
              dialog.pressKey(kEnter);
            }));
  EXPECT_EQ("Italian", dialog.LangCombo.text());
  EXPECT_EQ(TSetLanguage::kResultCancel, showWith([&] { dialog.pressKey(kEscape); }));
}

}  // namespace
}  // namespace setup
