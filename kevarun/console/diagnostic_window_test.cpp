/*
 * Drives the diagnostic window on a bench with a simulated clock, a scripted driver and recorded
 * lamp calls. The fixture shows the window with its view flag on, and the tests then paint lamps,
 * advance time or click buttons and compare what the controls, the driver and the main window
 * show. Elapsed times are checked exactly, because time moves only through the bench.
 */
#include "kevarun/console/diagnostic_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kevarun/link/link_test_fixture.h"

namespace kevarun::testing {
namespace {

class DiagnosticWindowTest : public LinkBench {
 protected:
  DiagnosticWindowTest() {
    // The window paints what the program's lamp calls ask for.
    main.setTopmost(true);
    // The flag is set before the window shows, so paintLamp works from the first line of each
    // test. The main window was made topmost first, so that stepping back can be seen.
    flagDebugInfo = true;
    window.show();
  }
  std::vector<std::string> listLines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < window.List1.listCount(); ++i) lines.push_back(window.List1.list(i));
    return lines;
  }

  // Declared before the window, which keeps references to them: they are built earlier and
  // destroyed later.
  StatusState status;
  CommandsState commands;
  bool flagDebugInfo = false;
  DiagnosticWindow window{forms.desktop, {context, exchange, status, commands, flagDebugInfo}};
};

TEST_F(DiagnosticWindowTest, LampsArePaintedOnlyWhileTheViewIsOn) {
  EXPECT_FALSE(main.topmost()) << "the main window steps back while the window opens";
  EXPECT_EQ(platform::forms::kBlack, window.Shape1(0).fillColor());
  window.paintLamp(MainWindow::kLampRicercaFileInFolder, true);
  window.paintLamp(MainWindow::kLampFinestraErrore, false);
  EXPECT_EQ(DiagnosticWindow::kGreen, window.Shape1(0).fillColor());
  EXPECT_EQ(DiagnosticWindow::kRed, window.Shape1(11).fillColor());
  // Rows run from 0 to 11, so 12 is the first number out of range.
  window.paintLamp(12, true);  // no such lamp: nothing

  flagDebugInfo = false;
  window.paintLamp(MainWindow::kLampRicercaFileInFolder, false);
  EXPECT_EQ(DiagnosticWindow::kGreen, window.Shape1(0).fillColor()) << "keeps its last colour";
}

TEST_F(DiagnosticWindowTest, IntervalLabelsFollowTheTimers) {
  EXPECT_EQ("---", window.Label4(0).caption());
  EXPECT_EQ("RicercaFileInfolder", window.Label3(0).caption());
  EXPECT_EQ("FinestraErrore", window.Label3(11).caption());
  main.RicercaFileInFolder.setInterval(1000);
  // One millisecond short of the 300 ms period the label still has its design text; the next
  // millisecond brings the first tick.
  advance(299);
  EXPECT_EQ("---", window.Label4(0).caption());
  advance(1);
  EXPECT_EQ("1000", window.Label4(0).caption());
  EXPECT_EQ("8000", window.Label4(1).caption()) << "RichiestaNome";
  EXPECT_EQ("60000", window.Label4(9).caption()) << "TimerDiSupervisione";
  main.RicercaFileInFolder.setInterval(700);
  // A changed interval shows at the next tick, one full period later.
  advance(300);
  EXPECT_EQ("700", window.Label4(0).caption());
}

TEST_F(DiagnosticWindowTest, RefreshListsTheFlags) {
  state.StatoECR.Collegamento = true;
  state.FlagBloccoPolling = true;
  status.Risposta997 = true;
  commands.FlagErroreCmd = true;
  window.Command1.click();
  EXPECT_EQ((std::vector<std::string>{
                "StatoECR.Collegamento   = True", " ", std::string(35, '-'), " ",
                "FlagStatusOperazione    = False", "FlagBloccoPolling       = True",
                "Risposta999             = False", "Risposta997             = True",
                "FlagErrore              = False", "FlagErroreCmd           = True"}),
            listLines());
  // Four heading lines and six flags make ten, so the selected last line has index 9.
  EXPECT_EQ(9, window.List1.listIndex());
}

TEST_F(DiagnosticWindowTest, TraceSwitchIsOneExchange) {
  // Set before the click, because the trace flags are read when the frame is sent.
  trace.switches.FlagTraceFile = true;
  answer("(TRACE_ON", frameOf({"TRACE_ON", "0"}), 40);
  const std::int64_t start = now();
  window.Command2.click();
  EXPECT_EQ(40, now() - start) << "the reply ends the wait";
  EXPECT_EQ((std::vector<std::string>{"(TRACE_ON"}), driver.sent);
  EXPECT_TRUE(std::find(trace.lines.begin(), trace.lines.end(), "-F| S:(TRACE_ON") !=
              trace.lines.end());
  EXPECT_FALSE(main.RichiestaNome.enabled());

  // No register: the wait ends at the reply timer's interval.
  main.RichiestaNome.setInterval(5000);
  console.lamps.clear();
  window.Command3.click();
  EXPECT_EQ(")TRACE_OFF", driver.sent.back());
  // The start time was not taken again: 40 ms for the first exchange plus the 5000 ms wait make
  // 5040.
  EXPECT_EQ(5040, now() - start);
  ASSERT_FALSE(console.lamps.empty());
  EXPECT_EQ("1 on", console.lamps.front());
  EXPECT_EQ("1 off", console.lamps.back());

  // With the send failing, traceSwitch itself has to stop the reply timer and report lamp 1 as
  // off.
  driver.failSend = true;
  console.lamps.clear();
  window.Command2.click();
  EXPECT_FALSE(main.RichiestaNome.enabled()) << "a failed send stops the reply timer";
  EXPECT_EQ("1 off", console.lamps.back());
}

TEST_F(DiagnosticWindowTest, ExitTurnsTheViewOffAndPutsTheMainWindowOnTop) {
  window.U1.click();
  EXPECT_FALSE(window.loaded());
  EXPECT_FALSE(flagDebugInfo);
  EXPECT_TRUE(main.topmost()) << "whatever PrimoPiano says";
  const std::string before = window.Label4(0).caption();
  // A running timer would tick three times in 1000 ms, and its first tick would replace the "---"
  // still in the label.
  advance(1000);
  EXPECT_EQ(before, window.Label4(0).caption()) << "its timer stopped";
}

}  // namespace
}  // namespace kevarun::testing
