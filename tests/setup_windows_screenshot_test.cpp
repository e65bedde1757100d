// setup's own windows as the window renderer draws them, compared with
// their reference pictures (label "screenshots": scripts/test runs them
// under xvfb-run; without an X server they skip): the language window in
// the middle of the screen, the splash and the start-up window, and the
// welcome and licence pages the project carries (the licence read to its
// end and accepted), each shown as the built setup shows it (the display
// made with setup's options and text metrics, the pages shown modally by
// the dialog runtime).
// KV_UPDATE_SCREENSHOTS=1 writes the references (see fltk_test_util.h).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/forms_fltk/fltk_test_util.h"
#include "platform/machine/os_facts.h"
#include "setup/interpreter/set_language_form.h"
#include "setup/startup/startup_windows.h"
#include "setup/variables/runtime_messages.h"
#include "setup/views/setup_views.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace {

namespace fs = std::filesystem;
namespace fltk = platform::forms_fltk;
using setup::wizard::WizardBench;

fs::path reference(const std::string& name) {
  return fs::path(SETUP_WINDOWS_TESTDATA) / (name + ".png");
}

/// A 24-bit BMP file of `width` x `height`: a blue band over a grey field.
std::string bitmap(int width, int height) {
  const int row = (width * 3 + 3) / 4 * 4;
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * height);
  std::string bytes(size, '\0');
  auto put = [&](std::size_t at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, size - 54, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t at = 54 + static_cast<std::size_t>(y * row + x * 3);
      const bool band = y > height / 3 && y < 2 * height / 3;  // rows run bottom up
      bytes[at] = static_cast<char>(band ? 200 : 180);         // blue
      bytes[at + 1] = static_cast<char>(band ? 90 : 180);      // green
      bytes[at + 2] = static_cast<char>(band ? 20 : 180);      // red
    }
  }
  return bytes;
}

class SetupWindowsScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    setup::views::registerSetupViews();
    display_ = fltk::testing::openForTest(
        bench_.forms.loop, whyNot,
        {.hostPathOf =
             [this](const std::string& path) { return bench_.machine.fs().hostPath(path); },
         .windowsPathOf = {}});
    if (!display_) GTEST_SKIP() << whyNot;
    display_->attach(bench_.forms.desktop);
    bench_.runtime.setTextMetrics(setup::views::drawnTextMetrics());
  }
  void TearDown() override {
    if (display_) display_->detach();
  }

  /// Brings the windows up to the model and compares the form's window.
  void expectLooksLike(platform::forms::Form& form, const std::string& name) {
    display_->refresh();
    fltk::FormView* view = display_->viewOf(form);
    ASSERT_NE(view, nullptr) << name;
    fltk::testing::expectLooksLike(view->window(), reference(name));
  }

  WizardBench bench_;
  setup::RuntimeMessages messages_;
  std::unique_ptr<fltk::FltkDisplay> display_;
};

TEST_F(SetupWindowsScreenshotTest, LanguageWindow) {
  setup::TSetLanguage window(bench_.forms.desktop, messages_);
  window.load();
  for (const char* language : {"English", "German", "Italian"}) window.LangCombo.addItem(language);
  window.LangCombo.setListIndex(2);
  window.show();
  expectLooksLike(window, "language_window");
  // In the middle of the screen of the OS facts (the model's pixels).
  const platform::machine::OsFacts facts = platform::machine::osFacts();
  const fltk::FormView* view = display_->viewOf(window);
  EXPECT_EQ((facts.screenWidth - view->window().w()) / 2, view->window().x());
  EXPECT_EQ((facts.screenHeight - view->window().h()) / 2, view->window().y());
}

TEST_F(SetupWindowsScreenshotTest, SplashAndStartupWindowWithItsLogoAndProgress) {
  bench_.machine.put("drive_c/Setup/setup.bmp", bitmap(240, 120));
  setup::TSetupSplash splash(bench_.forms.desktop);
  splash.load();
  splash.loadPicture(bench_.machine.fs(), "C:\\Setup\\setup.bmp");
  splash.show();
  setup::TSetupInit init(bench_.forms.desktop, bench_.machine.fs(), messages_,
                         WizardBench::kSupport);
  init.load();
  init.ProgressBar.setRange(0, 6);
  init.ProgressBar.setValue(3);
  init.showWindow();
  expectLooksLike(splash, "splash_window");
  expectLooksLike(init, "startup_window");
}

TEST_F(SetupWindowsScreenshotTest, WelcomeAndLicencePagesShownModally) {
  bench_.script.SetVariable("TITLE", "Acme", "test");
  bench_.putSample("Welcome");
  bench_.putSample("License");
  // Clauses longer than the memo is wide: each is drawn in two rows.
  std::string licence = "LICENSE AGREEMENT\r\n\r\n";
  for (int clause = 1; clause <= 12; ++clause)
    licence += "Clause " + std::to_string(clause) +
               ". The shop may use the program on the computers it owns, and on no other.\r\n";
  bench_.machine.put("drive_c/Temp/kiv1/license.txt", licence + "END OF LICENSE");
  setup::wizard::TPoolTemplate& welcome = bench_.preload("0", "Welcome");
  setup::wizard::TPoolTemplate& license = bench_.preload("1", "License");
  // Prepared as the script's "Display Dialog" prepares them.
  bench_.runtime.PrepareWizardDialog("0");
  bench_.runtime.PrepareWizardDialog("1");
  std::string clicked;
  bench_.whenShown([&] {
    expectLooksLike(welcome, "welcome_page");
    welcome.find("Button2")->click();
  });
  EXPECT_EQ(setup::kPageNext, bench_.runtime.ShowWizardDialog("0", clicked, true));
  bench_.whenShown([&] {
    // Read to its end with the keys, and accepted.
    license.pressKey(platform::forms::kKeyEnd, platform::forms::kCtrlKey);
    license.find("RzRadioButton1")->click();
    EXPECT_TRUE(license.find("Button2")->enabled());
    expectLooksLike(license, "licence_page");
    license.find("Button1")->click();  // Back
  });
  EXPECT_EQ(setup::kPageBack, bench_.runtime.ShowWizardDialog("1", clicked, true));
}

}  // namespace
