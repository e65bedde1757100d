// The operator's other windows as they are drawn: the settings window with
// each of its pages, the report extraction, the folder files, the access
// code prompt and the diagnostic window, each compared with its reference
// picture. Each modal window is looked at from inside its own loop, as the
// operator sees it, and closed with its own button. Virtual time against the
// in-process register, so the pictures are the same at every run.

#include <gtest/gtest.h>

#include <functional>

#include "kevarun/console/screenshots/window_screens.h"

namespace kevarun::testing {
namespace {

using platform::forms_fltk::testing::expectLooksLike;

class OperatorWindowScreens : public WindowScreens {
 protected:
  void SetUp() override {
    WindowScreens::SetUp();
    if (!display) return;
    settings({{"AutoStart", "0"}});
    ASSERT_FALSE(start("1"));
    forms.advance(1000);  // past the start-up pause
  }

  /// Paints and compares `window` with the reference `name`.png.
  void look(platform::forms::Form& window, const char* name) {
    display->refresh();
    SCOPED_TRACE(name);
    ASSERT_NE(display->viewOf(window), nullptr);
    expectLooksLike(display->viewOf(window)->window(), kWindowPictures / (std::string(name) + ".png"));
  }
  /// Runs `inside` once the modal window that `open` shows is up.
  void whileOpen(const std::function<void()>& open, const std::function<void()>& inside) {
    forms.loop.post(inside);
    open();
  }
};

TEST_F(OperatorWindowScreens, TheSettingsWindowAndEachOfItsPages) {
  SettingsWindow& w = bridge().Configurazione;
  whileOpen([&] { bridge().Main.M1.click(); },
            [&] {
              look(w, "settings_main");
              const struct {
                platform::forms::CommandButton& open;
                platform::forms::CommandButton& close;
                const char* picture;
              } pages[] = {{w.Command11, w.Command10, "settings_enablings"},
                           {w.Command5, w.Command6, "settings_recovery"},
                           {w.Command3, w.Command4, "settings_file_rules"},
                           {w.Command16, w.Command18, "settings_direct_channel"},
                           {w.Command15, w.Command19, "settings_external_folder"}};
              for (const auto& page : pages) {
                ASSERT_TRUE(page.open.click());
                look(w, page.picture);
                ASSERT_TRUE(page.close.click());
              }
              w.Command1.click();
            });
  EXPECT_FALSE(w.loaded());
}

TEST_F(OperatorWindowScreens, TheReportAndFolderWindows) {
  // Reports are taken from a connected register.
  ASSERT_TRUE(bridge().Main.M2.click());
  ASSERT_TRUE(runUntil([&] { return bridge().state.StatoECR.Collegamento; }, 60000));
  machine.put("drive_c/KR/KR_IN/VENDITA.txt", "1301;PANE;120;1;1\r\n");
  ReportWindow& reports = bridge().RapportiGest;
  whileOpen([&] { bridge().Main.M7.click(); },
            [&] {
              reports.Check1.setValue(1);
              look(reports, "report_extraction");
              reports.Command2.click();
            });
  FolderFilesWindow& folders = bridge().GestioneFolder;
  whileOpen([&] { bridge().Main.M67.click(); },
            [&] {
              look(folders, "folder_files");
              folders.Command4.click();
            });
}

TEST_F(OperatorWindowScreens, TheAccessCodePromptAndTheDiagnosticWindow) {
  PasswordWindow& prompt = bridge().debugKeys.Pwd;
  whileOpen([&] { bridge().Main.pressKey('D', 6); },
            [&] {
              prompt.typeText("QKQ");
              look(prompt, "access_code");
              prompt.typeText("KQK");
              prompt.Command1.click();
            });
  ASSERT_TRUE(bridge().Debug_Info.visible());
  bridge().Debug_Info.Command1.click();
  look(bridge().Debug_Info, "diagnostic");
}

}  // namespace
}  // namespace kevarun::testing
