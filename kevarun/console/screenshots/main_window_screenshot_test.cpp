// The main window of a running instance as the operator sees it: after the
// start-up, connected to the register, and with a printer anomaly, each
// compared with its reference picture; the operator's menu choices and
// button clicks, sent through the toolkit's own events, reach the window's
// handlers. The instance runs in virtual time against the in-process
// register, so the pictures (times in the trace list included) are the same
// at every run.

#include <FL/Fl_Menu_Bar.H>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>

#include "kevarun/console/screenshots/window_screens.h"

namespace kevarun::testing {
namespace {

using platform::forms_fltk::testing::clickOn;
using platform::forms_fltk::testing::expectLooksLike;
using platform::forms_fltk::testing::pickMenu;

class MainWindowScreens : public WindowScreens {
 protected:
  /// Starts instance 1 waiting for the operator, its window on screen.
  void startWaiting() {
    settings({{"AutoStart", "0"}});
    ASSERT_FALSE(start("1"));
    forms.advance(1000);  // past the start-up pause
    display->refresh();
  }
  platform::forms_fltk::FormView& main() { return *display->viewOf(bridge().Main); }
  Fl_Menu_Bar& menus() { return main().menuBar().widget(); }
  /// Runs the instance until `done`, then paints.
  void runTo(const std::function<bool()>& done) {
    ASSERT_TRUE(runUntil(done, 60000));
    display->refresh();
  }
};

TEST_F(MainWindowScreens, StartUpConnectionAndPrinterAnomaly) {
  startWaiting();
  expectLooksLike(main().window(), kWindowPictures / "main_after_startup.png");

  // The operator connects with the menu.
  ASSERT_TRUE(pickMenu(menus(), {"CollegaECR"}));
  runTo([&] { return bridge().state.StatoECR.Collegamento; });
  forms.advance(1000);
  display->refresh();
  expectLooksLike(main().window(), kWindowPictures / "main_connected.png");

  // The paper runs out; the operator asks for the register's status.
  reg.state().printer.receiptPaper = ecrsim::kLevelEnd;
  ASSERT_TRUE(pickMenu(menus(), {"Strumenti", "Verifica stato ECR"}));
  runTo([&] { return bridge().Main.List6.visible(); });
  forms.advance(1000);
  display->refresh();
  expectLooksLike(main().window(), kWindowPictures / "main_printer_anomaly.png");
}

TEST_F(MainWindowScreens, AButtonClickedAtTheWindowReachesItsHandler) {
  startWaiting();
  // The Romanian button: the choice is saved and the captions change.
  clickOn(main().viewOf(bridge().Main.Command18(1))->widget());
  runTo([&] { return bridge().settings.parameters.LinguaSel == 5; });
  forms.advance(1000);
  display->refresh();
  EXPECT_EQ(bridge().Main.Shape12.top(), MainWindow::kMarkerTopRomanian);
  EXPECT_NE(bridge().Main.M2.caption(), "CollegaECR");
  bool found = false;
  for (int i = 0; i < menus().size(); ++i) {
    const char* text = menus().menu()[i].text;
    found = found || (text && bridge().Main.M2.caption() == text);
  }
  EXPECT_TRUE(found) << "the menu bar shows the new caption";
}

}  // namespace
}  // namespace kevarun::testing
