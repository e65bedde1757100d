// The operator's windows and the service keys in the whole instance, with
// the register simulator behind the real driver, in virtual time.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kevarun/console/bridge_test_bench.h"
#include "kevarun/settings/access_codes.h"
#include "platform/profile/private_profile.h"
#include "platform/text/lines.h"

namespace kevarun::testing {
namespace {

using platform::forms::kAltKey;
using platform::forms::kCtrlKey;

// Letter keys are given by their uppercase ASCII code, and 68 is D.
constexpr int kKeyD = 68;

class ConsoleWindowsTest : public BridgeBench {
 protected:
  /// Clicks `menu` and lets `user` act in the modal window it opens; the
  /// user closes it.
  void inWindow(platform::forms::MenuItem& menu, const std::function<void()>& user) {
    // The user's steps are queued before the click because click() returns only once the modal
    // window is closed; the window's own loop runs them meanwhile. A `user` that left the window
    // open would keep the test from going on.
    forms.loop.post(user);
    EXPECT_TRUE(menu.click());
  }
  Lines listOf(const platform::forms::ListBox& list) const {
    Lines lines;
    for (int i = 0; i < list.listCount(); ++i) lines.push_back(list.list(i));
    return lines;
  }
};

TEST_F(ConsoleWindowsTest, ReportWindowExtractsAReportFromTheRegister) {
  startConnected();
  Bridge& b = bridge();
  ReportWindow& w = b.RapportiGest;
  inWindow(b.Main.M7, [&] {
    EXPECT_TRUE(w.Check2.click());  // Z1
    EXPECT_TRUE(w.Command1.click());
    EXPECT_EQ((Lines{msg(227) + "1", msg(228) + "OK", " ", msg(250), " "}), listOf(w.List1));
    EXPECT_TRUE(b.Main.RicercaFileInFolder.enabled());
    EXPECT_TRUE(w.Command2.click());
  });
  EXPECT_EQ((Lines{"RAPPORTO GESTIONALE 1", "VENDITE REPARTI", "REPARTO 1          10,00",
                   "TOTALE             10,00"}),
            platform::text::splitLines(read("KR_OUT/Rapporto_1.txt")));
  EXPECT_EQ(0u, reg.state().reports.count("1")) << "deleted from the register";
  EXPECT_EQ(0, b.reportWindow.ModoFinestraRapporti);
  EXPECT_TRUE(b.Main.topmost());
}

TEST_F(ConsoleWindowsTest, SettingsMenuSavesIntoTheInstanceSettings) {
  settings({{"FreqTimer", "700"}});
  ASSERT_FALSE(start("1"));
  Bridge& b = bridge();
  SettingsWindow& w = b.Configurazione;
  inWindow(b.Main.M1, [&] {
    EXPECT_EQ("127", w.Text15(0).text());
    EXPECT_EQ("10.0.0.7", w.Label19(1).caption());
    EXPECT_EQ("C:\\KR\\KR_IN", w.Text2.text());
    // Only these two fields are changed. Command2 must save them and unload the window, which is
    // checked while still inside the posted call.
    w.Text4.setText("cmd");
    w.Text1.setText("900");
    EXPECT_TRUE(w.Command2.click());
    EXPECT_FALSE(w.loaded());
  });
  // The same edit is checked twice: in the live settings, where the text 900 has become a number,
  // and in the file.
  EXPECT_EQ("cmd", b.settings.parameters.EstensioneIN);
  EXPECT_EQ(900, b.settings.parameters.FreqTimer);
  // The line end in the searched text pins the whole value: a longer extension that merely starts
  // with cmd would not match.
  EXPECT_NE(std::string::npos, read("ConfigKR.ini").find("EstensioneIN=cmd\r\n"));
  EXPECT_FALSE(b.settings.FlagConfigurazioneAperta);
}

TEST_F(ConsoleWindowsTest, DiagnosticViewOpensWithTheDefaultCodeAndPaintsTheLamps) {
  ASSERT_FALSE(start("1"));
  Bridge& b = bridge();
  // Read after start-up, so the checks see the codes as stored by then: each group's entry begins
  // with the $y$ hash prefix, and the plain code typed below appears nowhere.
  const std::string ini = read("ConfigKR.ini");
  for (int group = 1; group <= kAccessGroups; ++group) {
    EXPECT_NE(std::string::npos, ini.find(accessCodeKey(group) + "=$y$")) << group;
  }
  EXPECT_EQ(std::string::npos, ini.find("QKQKQK"));

  // Posted before the key press because pressKey runs the code window to its end: FlagDebugInfo is
  // already checked right after it.
  forms.loop.post([&] {
    b.debugKeys.Pwd.Text1.setText("QKQKQK");  // no register yet: the catch-all group
    b.debugKeys.Pwd.Command1.click();
  });
  b.Main.pressKey(kKeyD, kCtrlKey | kAltKey);
  ASSERT_TRUE(b.FlagDebugInfo);
  EXPECT_TRUE(b.Debug_Info.visible());

  EXPECT_TRUE(b.Main.M2.click());  // connect
  ASSERT_TRUE(runUntil([&] { return b.state.StatoECR.Collegamento; }));
  EXPECT_EQ(DiagnosticWindow::kGreen,
            b.Debug_Info.Shape1(MainWindow::kLampRicercaFileInFolder).fillColor());
  EXPECT_EQ(DiagnosticWindow::kRed, b.Debug_Info.Shape1(MainWindow::kLampRichiestaNome).fillColor())
      << "the reply timer stopped after the last exchange";

  // The manual command line of the diagnostic strip.
  ASSERT_TRUE(runUntil([&] { return b.Main.M3.enabled() && !b.exchange.busy(); }));
  ASSERT_TRUE(b.Main.Command11.isShown());
  const std::string manual = " S:$1033  (Man.)";
  b.Main.Text2.setText("1033");
  EXPECT_TRUE(b.Main.Command11.click());
  ASSERT_TRUE(runUntil([&] { return traced(manual); }));

  EXPECT_TRUE(b.Debug_Info.U1.click());
  EXPECT_FALSE(b.FlagDebugInfo);
  EXPECT_TRUE(b.Main.Command11.click());
  forms.advance(10000);
  // The count covers the whole trace: the first click wrote the line once, and a send after U1
  // would make it 2.
  EXPECT_EQ(1, tracedCount(manual)) << "nothing sent once the view is off";
}

}  // namespace
}  // namespace kevarun::testing
