// The operator's menus and the main window's handlers, clicked as the
// operator clicks them, with the manual operations against the register
// simulator in virtual time.

#include "kevarun/console/operations_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kevarun/console/about_window.h"
#include "kevarun/console/console_test_bench.h"
#include "platform/loop/event_loop.h"

namespace kevarun::testing {
namespace {

using Strings = std::vector<std::string>;
using platform::forms::MenuItem;

/// Host calls as texts, with the virtual time of each.
class FakeMenuHost : public MenuHost {
 public:
  // The settings are kept by reference, so the noted LinguaSel is the value at the moment of the
  // save. This shows whether the handler changed the record first.
  FakeMenuHost(const ParametriConfigurazione& settings, platform::loop::EventLoop& loop)
      : settings_(settings), loop_(loop) {}

  void SCRIVIFILECONFIGURAZIONE() override {
    note("write LinguaSel=" + std::to_string(settings_.LinguaSel));
  }
  void LetturaDbInLingua(int language) override { note("load " + std::to_string(language)); }
  void MultiLingua() override { note("captions"); }
  void Shell(const std::string& commandLine) override {
    // The call is noted before the throw, so a failed call still appears in `calls`.
    note("shell " + commandLine);
    if (shellFails) throw VbError(kErrFileNotFound);
  }
  void Kill(const std::string& pattern) override {
    note("kill " + pattern);
    if (nothingToKill) throw VbError(kErrFileNotFound);
  }

  Strings calls;
  bool shellFails = false;
  bool nothingToKill = false;

 private:
  void note(const std::string& what) {
    // A note reads like "captions @300", which lets one comparison check the call, its order and
    // its time.
    calls.push_back(what + " @" + std::to_string(loop_.clock().nowMs()));
  }
  const ParametriConfigurazione& settings_;
  platform::loop::EventLoop& loop_;
};

class OperationsMenuTest : public ConsoleBench {
 protected:
  OperationsMenuTest() {
    trace.switches.FlagTraceFile = true;
    connected();
    main.M6.setEnabled(true);
    for (const char* name : {"M61", "M62", "M63", "M64", "M65", "M66", "M67", "M68", "M69", "M70",
                             "M71", "M72", "M73", "M74", "M75", "M7"}) {
      item(name).setEnabled(true);
    }
  }

  MenuItem& item(const std::string& name) { return main.get<MenuItem>(name); }
  /// Clicks the menu as the operator does (enabled first: the status
  /// display sets the menus by fiscal state); the codes the register
  /// received.
  Strings click(const std::string& name) {
    main.M6.setEnabled(true);
    item(name).setEnabled(true);
    // The count is taken before the click, so only codes received from here on are returned.
    const std::size_t from = reg.receivedCodes().size();
    EXPECT_TRUE(item(name).click()) << name;
    return codesSince(from);
  }
  /// The operation's code and the status request (the status decoding may
  /// beep the register after them).
  static Strings firstTwo(const Strings& codes) {
    // The minimum keeps the range valid when fewer than two codes arrived.
    return {codes.begin(), codes.begin() + std::min<std::size_t>(2, codes.size())};
  }
  void blockPolling() {
    // Two of the conditions for the restart are set and the timer is switched off, so a timer
    // found enabled afterwards was armed by the click.
    state.FlagBloccoPolling = true;
    settings.Regola_05 = 1;
    main.RiprendiPolling.setEnabled(false);
  }

  // The order of these members matters: `menu` is built last from the others, and is destroyed
  // first, while the window whose handlers it clears still exists.
  FakeMenuHost host{settings, loop()};
  AboutWindow about{forms.desktop, messages, kevarunVersion(), [](const std::string&) {}};
  // The fourth window, Configurazione, is not given and stays null by its default.
  MenuWindows windows{&about, nullptr, nullptr};
  OperationsMenu menu{context,  exchange,           ops, status, CodiceLingua, host, windows,
                      "C:\\KR", *instanceNames("1")};
};

// ---- Operation entries ----

TEST_F(OperationsMenuTest, EachEntryRunsItsOperationThenAsksTheStatusAndArmsTheRestart) {
  struct Case {
    const char* menu;
    Strings codes;
  };
  // Each list ends with the status request 1033. M61 has it once, being that request itself; M63
  // sends 1324 and 1323 before it. The drawer entry M69 is absent because it asks for no status.
  const Case cases[] = {
      {"M61", {"1033"}},
      {"M62", {"1099", "1033"}},
      {"M63", {"1324", "1323", "1033"}},
      {"M64", {"1323", "1033"}},
      {"M65", {"1329", "1323", "1033"}},
      {"M66", {"1334", "1033"}},
      {"M70", {"1349", "1033"}},
      {"M71", {"1321", "1033"}},
      {"M72", {"1353", "1033"}},
      {"M73", {"1324", "1323", "1033"}},
      {"M74", {"1338", "1033"}},
  };
  // The operations are forced to answer "0", so that no entry stops on a failed operation before
  // its status request.
  for (const char* code :
       {"1099", "1324", "1323", "1329", "1334", "1349", "1321", "1353", "1338"}) {
    reg.forceResult(code, "0");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    // The round before has armed the timer and lit the lamp, so both are reset here; otherwise the
    // checks below could pass on old state.
    blockPolling();
    console.lamps.clear();
    EXPECT_EQ(c.codes, click(c.menu));
    EXPECT_TRUE(traceHas("-F|m330" + std::string(c.menu) + ")."));
    EXPECT_TRUE(main.RiprendiPolling.enabled());
    // A count of exactly one shows that a click reports the restart lamp once, not repeatedly.
    EXPECT_EQ(1, std::count(console.lamps.begin(), console.lamps.end(), "7 on"));
    EXPECT_TRUE(trace.switches.FlagTraceLista) << "the status request switches the list on";
  }
}

TEST_F(OperationsMenuTest, DrawerEntryOpensTheDrawerAndNothingMore) {
  // Polling is blocked and rule 05 is on, so the timer would be armed if this entry reached the
  // restart test.
  blockPolling();
  EXPECT_EQ((Strings{"100", "912"}), click("M69"));
  EXPECT_FALSE(main.RiprendiPolling.enabled());
}

TEST_F(OperationsMenuTest, FailedOperationStopsOnlyTheEntriesThatCheckTheFlag) {
  blockPolling();
  // The first command of the void fails, so neither 1323 nor the status request 1033 is sent.
  reg.forceResult("1324", "998", 1);
  EXPECT_EQ(Strings{"1324"}, click("M63"));
  EXPECT_TRUE(ops.FlagOperazioneKO());
  EXPECT_FALSE(main.RiprendiPolling.enabled());
  EXPECT_FALSE(traceHas("-F|m330M63)."));

  // The paper reset leaves the flag alone: status and restart follow (the
  // print answered 997 shows no resume lines until its paper is back).
  status.Risposta997 = true;
  // The flag is still set from the failed void. M62 goes on all the same, because its entry does
  // not read the flag.
  reg.forceResult("1099", "1", 1);
  EXPECT_EQ((Strings{"1099", "1033"}), firstTwo(click("M62")));
  EXPECT_TRUE(main.RiprendiPolling.enabled());

  // The appendix counts only 997 and 998 as a failed operation.
  blockPolling();
  // M74 does read the flag, so reaching 1033 also shows that its operation has cleared the value
  // left by the void.
  reg.forceResult("1338", "1", 1);
  EXPECT_EQ((Strings{"1338", "1033"}), firstTwo(click("M74")));
  EXPECT_TRUE(traceHas("-F|m330M74)."));
}

TEST_F(OperationsMenuTest, RestartIsArmedOnlyWhenNothingStandsAgainstIt) {
  struct Case {
    const char* name;
    bool blocked;
    bool paperEnd;
    bool notOperative;
    int regola05;
    bool armed;
  };
  // The first row meets every condition, and each later row changes just one of them, so a wrong
  // result points to that condition.
  const Case cases[] = {
      {"blocked", true, false, false, 1, true},
      {"not blocked", false, false, false, 1, false},
      {"rule 05 off", true, false, false, 0, false},
      {"printer anomaly", true, true, false, 1, false},
      {"key not in COM", true, false, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Trace lines and the timer would carry over from the row before, so they are reset for each
    // case.
    trace.lines.clear();
    main.RiprendiPolling.setEnabled(false);
    main.M67.setEnabled(true);
    main.M75.setEnabled(true);
    state.FlagBloccoPolling = c.blocked;
    settings.Regola_05 = static_cast<std::int16_t>(c.regola05);
    state.FlagChiaveNonInCom = c.notOperative;
    // The paper end is set in the simulator, not in the flag, so the anomaly has to arrive through
    // the status answer.
    reg.state().printer.receiptPaper = c.paperEnd ? ecrsim::kLevelEnd : ecrsim::kLevelOk;

    ops.Command1_Click();  // the window as the operator sees it before the click
    click("M61");

    EXPECT_EQ(c.armed, main.RiprendiPolling.enabled());
    EXPECT_EQ(c.armed, traceHas("-F|m330M61)."));
    // The lock of M67 and M75 does not depend on the block or on rule 05: in the "rule 05 off" row
    // both menus are locked although no restart is armed.
    const bool foldersLocked = !c.paperEnd && !c.notOperative;
    EXPECT_EQ(!foldersLocked, main.M67.enabled());
    EXPECT_EQ(!foldersLocked, main.M75.enabled());
  }
}

TEST_F(OperationsMenuTest, EntryClickedDuringAnotherExchangeRunsAfterItsWait) {
  reg.setFiscalState(42);
  // The answer takes 3000 ms and the operator clicks at 1000 ms, so the click falls inside the
  // wait.
  reg.delay("1033", 3000, 1);
  platform::loop::Timer operatorClick(loop(), {}, 1000, true);
  operatorClick.setHandler([&] {
    // The timer switches itself off, so that the menu is clicked only once.
    operatorClick.setEnabled(false);
    EXPECT_TRUE(main.M63.click());
  });

  ASSERT_TRUE(send("$1033", "1033", 10000));
  // The wait is over but the click has sent nothing yet; its codes appear only after the loop has
  // run again.
  EXPECT_EQ(Strings{"1033"}, codesSince());
  advance(1);
  EXPECT_EQ((Strings{"1033", "1324", "1323", "1033"}), codesSince());
}

// ---- Polling, traces, windows, help ----

TEST_F(OperationsMenuTest, RestartByHandResumesThePollingAtOnce) {
  state.FlagBloccoPolling = true;
  // With rule 05 off the automatic restart would be refused, so this shows that the restart by
  // hand does not ask the rule.
  settings.Regola_05 = 0;
  main.Picture3.setVisible(true);
  main.M67.setEnabled(false);
  main.M75.setEnabled(false);

  EXPECT_TRUE(main.M68.click());

  EXPECT_FALSE(main.Picture3.visible());
  EXPECT_EQ(palette::kLightGreen, main.Shape6(0).backColor());
  EXPECT_EQ("m29", main.Label9.caption());
  EXPECT_EQ(platform::forms::kBlack, main.Label9.foreColor());
  EXPECT_FALSE(main.M68.enabled());
  EXPECT_TRUE(main.M67.enabled());
  EXPECT_TRUE(main.M75.enabled());
  EXPECT_FALSE(state.FlagBloccoPolling);
  EXPECT_TRUE(main.RicercaFileInFolder.enabled());
  EXPECT_EQ(Strings{"0 on"}, console.lamps);
  // Only the last two lines are compared, the separator and the restart message, whatever was
  // traced before them.
  const Strings tail(trace.lines.end() - 2, trace.lines.end());
  EXPECT_EQ((Strings{"-F|" + kSeparatorLine, "-F|m330menu')."}), tail);
}

TEST_F(OperationsMenuTest, OldTracesAreDeletedFromTheInstanceTempFolder) {
  // The second round makes Kill throw. The same pause and the same pointer are expected, since the
  // failure must not cut the handler short.
  for (bool nothing : {false, true}) {
    host.calls.clear();
    host.nothingToKill = nothing;
    const std::int64_t start = now();
    EXPECT_TRUE(main.M75.click());
    EXPECT_EQ(Strings{"kill C:\\KR\\Temp\\oldTrace\\*.txt @" + std::to_string(start)}, host.calls);
    EXPECT_EQ(100, now() - start);
    EXPECT_EQ(platform::forms::kDefaultPointer, main.mousePointer());
  }
  EXPECT_TRUE(traceHas("-F|m306trace in \\Temp"));
}

TEST_F(OperationsMenuTest, AboutOpensWithTheMainWindowLiftedFromTheTopmostLayer) {
  main.setTopmost(true);
  // It starts as true, so the check below also fails if the posted task never runs.
  bool topmostMeanwhile = true;
  // The task is posted before the click, because the click does not return until the modal window
  // closes. It runs inside the modal loop, reads the topmost state and closes the window.
  loop().post([&] {
    topmostMeanwhile = main.topmost();
    about.cmdOK.click();
  });

  EXPECT_TRUE(main.M51.click());

  EXPECT_FALSE(topmostMeanwhile);
  EXPECT_FALSE(about.loaded());
  EXPECT_TRUE(main.topmost()) << "topmost again, whatever PrimoPiano says";
}

TEST_F(OperationsMenuTest, WindowThatDoesNotOpenLeavesTheMainWindowTopmost) {
  main.setTopmost(true);
  EXPECT_TRUE(main.M67.click());  // no folder window given
  EXPECT_TRUE(main.topmost());

  platform::forms::Form reports(forms.desktop, "RapportiGest");
  reports.show();
  // The menu keeps its own copy of the struct, so this change does not reach `menu`. A second menu
  // is built from it, and its binding replaces the handlers on the same controls.
  windows.RapportiGest = &reports;
  OperationsMenu withReports{context,  exchange,           ops, status, CodiceLingua, host, windows,
                             "C:\\KR", *instanceNames("1")};
  EXPECT_TRUE(main.M7.click());  // shown already: it cannot be shown modally
  EXPECT_TRUE(main.topmost());
}

TEST_F(OperationsMenuTest, HelpOpensTheFileOfTheLanguage) {
  CodiceLingua = 5;
  // Shell throws in both rounds, yet both clicks return normally and both command lines are noted.
  host.shellFails = true;
  EXPECT_TRUE(main.M52.click());
  CodiceLingua = 0;
  EXPECT_TRUE(main.M52.click());
  EXPECT_EQ(
      (Strings{"shell HH.exe C:\\KR\\help_KR_rom.chm @0", "shell HH.exe C:\\KR\\help_KR.chm @0"}),
      host.calls);
}

// ---- Language buttons, lists and lamps ----

TEST_F(OperationsMenuTest, LanguageButtonSavesTheChoiceThenReloadsTheTexts) {
  main.Frame5.setEnabled(true);
  EXPECT_TRUE(main.Command18(1).click());
  // The save comes at 0 and the reload at 300, after the blocking pause, with the table loaded
  // before the captions.
  EXPECT_EQ((Strings{"write LinguaSel=5 @0", "load 5 @300", "captions @300"}), host.calls);
  EXPECT_EQ(5, CodiceLingua);
  EXPECT_EQ(MainWindow::kMarkerTopRomanian, main.Shape12.top());
  EXPECT_TRUE(traceHas("-F| ----  ROM ----"));
  EXPECT_EQ(platform::forms::kDefaultPointer, main.mousePointer());

  host.calls.clear();
  // With the file flag off the same kind of line is traced with "--|" in place of "-F|".
  trace.switches.FlagTraceFile = false;
  main.Command18(0).click();
  // The clock runs on from the first button: the save is at 300 and the reload 300 ms later, at
  // 600.
  EXPECT_EQ((Strings{"write LinguaSel=0 @300", "load 0 @600", "captions @600"}), host.calls);
  EXPECT_EQ(0, settings.LinguaSel);
  EXPECT_EQ(MainWindow::kMarkerTopItalian, main.Shape12.top());
  EXPECT_TRUE(traceHas("--| ----  ITA ----"));

  host.calls.clear();
  // The handler is called directly with an index that has no language. No host call is made and
  // the language stays at 0.
  menu.Command18_Click(3);
  EXPECT_EQ(Strings{}, host.calls);
  EXPECT_EQ(0, CodiceLingua);
}

TEST_F(OperationsMenuTest, DoubleClickClearsTheTraceAndClientLists) {
  for (platform::forms::ListBox* list : {&main.List1, &main.List4, &main.List5}) {
    list->addItem("line");
    EXPECT_TRUE(list->doubleClick());
    EXPECT_EQ(0, list->listCount()) << list->name();
  }
}

TEST_F(OperationsMenuTest, RegisterLampMinimisesOnlyWhileTheLinkIsUp) {
  // Two colours other than green are tried, so the window must react to green itself and not to
  // any change of colour.
  for (platform::forms::Color grey : {platform::forms::rgb(224, 224, 224), palette::kLightRed}) {
    main.Picture2.setBackColor(grey);
    EXPECT_TRUE(main.Picture2.click());
    EXPECT_EQ(platform::forms::WindowState::Normal, main.windowState());
  }
  main.Picture2.setBackColor(palette::kLightGreen);
  EXPECT_TRUE(main.Picture2.click());
  EXPECT_EQ(platform::forms::WindowState::Minimized, main.windowState());
}

}  // namespace
}  // namespace kevarun::testing
