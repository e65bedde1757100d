// The dialog runtime with real pages: the welcome and licence pages shown
// modally and driven by clicks, silent runs, placement, the tray, preload
// and its errors, and the version tests.

#include "setup/wizard/pages/dialog_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/machine/os_facts.h"
#include "setup/wizard/pages/page_rules.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Both pages are owned by the runtime and these pointers only refer to them, so a test that
// preloads "0" or "1" again, or frees the runtime, must not use the matching pointer afterwards.
class DialogRuntimeTest : public ::testing::Test {
 protected:
  DialogRuntimeTest() {
    bench.script.SetVariable("TITLE", "Acme", "test");
    bench.putSample("Welcome");
    bench.putSample("License");
    welcome = &bench.preload("0", "Welcome");
    license = &bench.preload("1", "License");
  }
  int show(const std::string& key, bool modal = true) {
    // A value no show would leave behind, so a later check for an empty name proves that
    // ShowWizardDialog cleared the string itself.
    clicked = "unset";
    return bench.runtime.ShowWizardDialog(key, clicked, modal);
  }
  std::string property(TPoolTemplate& page, const char* component, const char* name) {
    return GetComponentPropertyText(page, component, name);
  }

  WizardBench bench;
  TPoolTemplate* welcome = nullptr;
  TPoolTemplate* license = nullptr;
  std::string clicked;
};

TEST_F(DialogRuntimeTest, WelcomeThenLicenceShownModallyAndDrivenByClicks) {
  // Has to be registered before show(), which does not return until the page's ResultCode is
  // decided. The click at the end of the callback is what decides it; without one the wait would
  // end in UnansweredPrompt.
  bench.whenShown([&] {
    EXPECT_TRUE(welcome->visible());
    EXPECT_EQ("0", bench.runtime.GetCurrentDialogKey());
    EXPECT_EQ(welcome->hwnd(), bench.runtime.currentPageWindow());
    EXPECT_FALSE(welcome->find("Button1")->click()) << "Back is disabled on the first page";
    welcome->find("Button2")->click();
  });
  EXPECT_EQ(kPageNext, show("0"));
  EXPECT_EQ("", clicked);
  // The key is current only while the modal page waits. A page shown without waiting keeps it, as
  // the placement test checks.
  EXPECT_EQ("", bench.runtime.GetCurrentDialogKey());

  bench.whenShown([&] {
    EXPECT_FALSE(welcome->visible()) << "the previous page is hidden when the next one shows";
    EXPECT_TRUE(welcome->CloseAllowed);
    // A user's close is refused while the page is shown.
    EXPECT_FALSE(license->close());
    EXPECT_TRUE(license->visible());
    EXPECT_EQ("False", property(*license, "Button2", "Enabled"));
    EXPECT_EQ("False", property(*license, "RzRadioButton1", "Enabled"));
    auto& memo = dynamic_cast<PageMemo&>(*license->find("Memo1"));
    HookReadToEnd(*license, memo);
    EXPECT_FALSE(license->find("RzRadioButton1")->click()) << "not before the end was read";
    // This key press is what counts as having read the licence. Before it the radio button is
    // disabled and its click returns false; after it the memo's MaxLength is 2147483647, the
    // largest signed 32-bit value, and the button can be clicked.
    memo.userKey(35, platform::forms::kCtrlKey);
    EXPECT_EQ("2147483647", property(*license, "Memo1", "MaxLength"));
    EXPECT_EQ("True", property(*license, "RzRadioButton1", "Enabled"));
    SetComponentPropertyText(*license, "edit1", "TEXT", "Acme Shop");
    // Accepting is also what enables Button2, which was disabled when the page opened. Without
    // this step the last click would be refused and the show would never be answered.
    license->find("RzRadioButton1")->click();
    EXPECT_EQ("TRUE", bench.script.GetVariable("LICENSE_ACCEPTED"));
    EXPECT_EQ("FALSE", bench.script.GetVariable("LICENSE_DECLINED"));
    EXPECT_EQ("True", property(*license, "Button2", "Enabled"));
    EXPECT_EQ("Acme Shop", property(*license, "Label3", "Caption"));
    license->find("Button2")->click();
  });
  EXPECT_EQ(kPageNext, show("1"));
  EXPECT_TRUE(license->visible()) << "a page stays until the next one shows or the script hides it";

  // "temp" means whichever page is current, so here it finds none and the licence stays up; only
  // its own key hides it.
  bench.runtime.HideWizardDialog("temp");
  EXPECT_TRUE(license->visible()) << "no page is current after a modal show";
  bench.runtime.HideWizardDialog("1");
  EXPECT_FALSE(license->visible());
  EXPECT_EQ(0u, bench.runtime.currentPageWindow());
  EXPECT_TRUE(license->userClose()) << "granted once the script hid the page";
}

TEST_F(DialogRuntimeTest, ResultsOfTheTagActions) {
  // Back starts out disabled on this page, and a click on a disabled button does nothing, so the
  // modal wait would go unanswered.
  welcome->find("Button1")->setEnabled(true);
  bench.whenShown([&] { welcome->find("Button1")->click(); });
  EXPECT_EQ(kPageBack, show("0"));

  // The taskbar's progress pauses while the question is up.
  std::vector<std::string> taskbar;
  bench.runtime.setTaskbarPause(
      [&taskbar](bool pause) { taskbar.push_back(pause ? "pause" : "go on"); });
  // The answers are used in the order queued: No for the first click on Button3, Yes for the
  // second. Both clicks happen within a single show.
  bench.forms.prompter.expectBox(platform::forms::Answer::No, "Are you sure you want to cancel?");
  bench.forms.prompter.expectBox(platform::forms::Answer::Yes, "Are you sure you want to cancel?");
  bench.whenShown([&] {
    welcome->find("Button3")->click();
    // -1 is the undecided value, so the modal wait goes on and the second click is still possible.
    EXPECT_EQ(-1, welcome->ResultCode) << "answered No: the page stays";
    EXPECT_EQ("FALSE", bench.script.GetVariable("KOLV_IsCancelled"));
    welcome->find("Button3")->click();
  });
  EXPECT_EQ(kPageCancel, show("0"));
  EXPECT_EQ("TRUE", bench.script.GetVariable("KOLV_IsCancelled"));
  EXPECT_FALSE(welcome->find("Button3")->enabled());
  EXPECT_EQ("[Acme - Vorelant Wizard] Are you sure you want to cancel? (Yes/No)",
            bench.forms.prompter.shown().back().box.describe());
  // One pair for each question asked. The No answer must end its pause too, or the progress would
  // stay paused while the page goes on.
  EXPECT_EQ((std::vector<std::string>{"pause", "go on", "pause", "go on"}), taskbar);

  // The button's Tag selects its action. With 5 the same button that gave kPageNext gives
  // kPageCustom, and its name is handed back in `clicked`.
  platform::forms::setPropertyText(*welcome->find("Button2"), "Tag", "5");
  bench.whenShown([&] { welcome->find("Button2")->click(); });
  EXPECT_EQ(kPageCustom, show("0"));
  EXPECT_EQ("Button2", clicked);
  EXPECT_EQ("FALSE", bench.script.GetVariable("KOLV_IsCancelled")) << "every show starts uncancelled";
}

TEST_F(DialogRuntimeTest, ASilentRunShowsNothing) {
  bench.script.variables.setSilentMode(true);
  EXPECT_EQ(kPageNext, show("0"));
  // Without waiting, the result is the page's window handle, so 0 stands for no window. The modal
  // call above returned kPageNext with nobody clicking.
  EXPECT_EQ(0, show("1", false)) << "no page, no window";
  EXPECT_FALSE(welcome->visible());
  EXPECT_FALSE(license->visible());
  EXPECT_EQ("1", bench.runtime.GetCurrentDialogKey());
  EXPECT_EQ(WizardBench::kSupport, bench.machine.fs().currentDirectory());
}

TEST_F(DialogRuntimeTest, APageShowsWhereTheUserLeftThePreviousOneUnlessItsSizeDiffers) {
  int shown = show("0", false);
  EXPECT_EQ(static_cast<int>(welcome->hwnd()), shown);
  EXPECT_EQ("0", bench.runtime.GetCurrentDialogKey()) << "a page shown without waiting stays current";
  // (1920 - 497) / 2 is 711 in whole pixels.
  EXPECT_EQ((1920 - 497) / 2, welcome->left()) << "the first page is centred";
  welcome->move(100, 50);
  // The place must survive the hide: the next page is shown only afterwards and still opens at
  // 100, 50.
  bench.runtime.HideWizardDialog("0");
  show("1", false);
  EXPECT_EQ(100, license->left());
  EXPECT_EQ(50, license->top());
  license->move(30, 40);
  // The width no longer matches the 497 of before, so the place 30, 40 is dropped and the page is
  // centred at (1920 - 600) / 2 = 660.
  welcome->setWidth(600);
  show("0", false);
  EXPECT_EQ((1920 - 600) / 2, welcome->left()) << "another size: centred";
  EXPECT_FALSE(license->visible());

  // At 120 DPI the page is drawn a quarter larger, and so is its place:
  // centred on the screen, it stands at a fifth less of the screen.
  bench.runtime.setScreenDpi(120);
  welcome->setWidth(497);
  show("0", false);
  // In logical pixels the screen is 1920 * 96 / 120 = 1536 wide and 1080 * 96 / 120 = 864 high,
  // which gives left (1536 - 497) / 2 = 519 and top (864 - 360) / 2 = 252.
  EXPECT_EQ((1920 * 96 / 120 - 497) / 2, welcome->left());
  EXPECT_EQ((1080 * 96 / 120 - 360) / 2, welcome->top());
}

TEST_F(DialogRuntimeTest, APageShownWhileInTheTrayWaitsForTheRestore) {
  show("0", false);
  bench.runtime.setTrayIconVisible(true);
  welcome->sysCommand(kScMinimize);
  EXPECT_TRUE(bench.runtime.minimisedToTray());
  EXPECT_FALSE(welcome->visible());
  // The call returns at once and only marks the page as deferred; restoreFromTray later shows it
  // and makes its window current.
  show("1", false);
  EXPECT_FALSE(license->visible());
  EXPECT_EQ(license, bench.runtime.deferredPage());
  bench.runtime.restoreFromTray();
  EXPECT_TRUE(license->visible());
  EXPECT_EQ(license->hwnd(), bench.runtime.currentPageWindow());
  // A close refused while the tray icon shows restores from the tray.
  EXPECT_FALSE(license->close());
}

TEST_F(DialogRuntimeTest, PreloadingAKeyAgainReplacesThePageInItsPlace) {
  // A third key puts "1" in the middle, so the order check can tell replacing in place from
  // removing and appending.
  bench.preload("2", "Welcome");
  TPoolTemplate& replaced = bench.preload("1", "Welcome");
  EXPECT_THAT(bench.runtime.keys(), ElementsAre("0", "1", "2"));
  EXPECT_EQ("Welcome.dfm", replaced.hint());
  EXPECT_EQ(&replaced, bench.runtime.FindWizardDialog("1"));
  bench.runtime.FreeDialogRuntime();
  EXPECT_EQ(nullptr, bench.runtime.FindWizardDialog("0"));
}

TEST_F(DialogRuntimeTest, PreloadFailuresAreWizardErrors) {
  // Each file is built to fail at one step: this one has a good page but no rules file, Bad has a
  // rules file but an unreadable page, and Big has a good page with endless rules.
  bench.machine.put("drive_c/Temp/kiv1/NoRules.dfm",
                    tools::pagebuild::buildPageFile("object A: TForm\nend"));
  bench.machine.put("drive_c/Temp/kiv1/Bad.dfm", "not a page");
  bench.machine.put("drive_c/Temp/kiv1/Bad.dfm.kivf", "");
  // Files that never end, or are too large, are refused rather than read.
  std::string support = bench.machine.root() + "/drive_c/Temp/kiv1/";
  // The device yields zero bytes without end, so loading returns only if the read itself is
  // bounded. The limits differ: 16 MiB for a page, 1 MiB for its rules.
  std::filesystem::create_symlink("/dev/zero", support + "Endless.dfm");
  bench.machine.put("drive_c/Temp/kiv1/Big.dfm",
                    tools::pagebuild::buildPageFile("object A: TForm\nend"));
  std::filesystem::create_symlink("/dev/zero", support + "Big.dfm.kivf");
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {{"Missing.dfm", "Cannot open file \"C:\\Temp\\kiv1\\Missing.dfm\""},
                        {"NoRules.dfm", "Cannot open file \"C:\\Temp\\kiv1\\NoRules.dfm.kivf\""},
                        {"Bad.dfm", "Invalid stream format"},
                        {"Endless.dfm", "Endless.dfm\". It holds more than 16777216 bytes"},
                        {"Big.dfm", "Big.dfm.kivf\". It holds more than 1048576 bytes"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      bench.runtime.PreloadWizardDialog("5", std::string(WizardBench::kSupport) + c.file);
      ADD_FAILURE() << "preloaded";
    } catch (const WizardError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST_F(DialogRuntimeTest, AModalPageNobodyAnswersFailsTheTestWithItsName) {
  // No click is arranged, so the show can end only through this ceiling. The error names the page
  // by its file, not by its key "0".
  bench.forms.desktop.setModalCeilingMs(5000);
  try {
    show("0");
    FAIL() << "returned";
  } catch (const platform::forms::UnansweredPrompt& e) {
    EXPECT_THAT(e.what(), HasSubstr("Welcome.dfm"));
  }
}

TEST(WindowsVersionTests, ByMajorAndMinorVersion) {
  struct Case {
    unsigned major, minor;
    bool beforeVista, xpOrLater, sevenOrLater;
  };
  // The cases sit on the edges of the rules. 5.0 is not XP because its minor is 0, and 6.0 is not
  // Windows 7 for the same reason, while 10.0 passes despite minor 0 because its major is above 6.
  const Case cases[] = {{5, 0, true, false, false}, {5, 1, true, true, false},
                        {6, 0, false, true, false}, {6, 1, false, true, true},
                        {6, 2, false, true, true},  {10, 0, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    auto facts = platform::machine::defaultOsFacts();
    facts.majorVersion = c.major;
    facts.minorVersion = c.minor;
    // The facts hold until the end of this pass of the loop, so the three calls must stay inside
    // the scope's lifetime.
    platform::machine::ScopedOsFacts scope(facts);
    EXPECT_EQ(c.beforeVista, IsWindowsBeforeVista());
    EXPECT_EQ(c.xpOrLater, IsWindowsXPOrLater());
    EXPECT_EQ(c.sevenOrLater, IsWindows7OrLater());
  }
}

}  // namespace
}  // namespace setup::wizard
