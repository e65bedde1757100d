/*
 * Drives the report window through its own boxes and buttons and checks what it leaves in the
 * list, the trace, the poll timer and the shared extraction state. Each test hands a callback to
 * `open`, which posts it and then shows the window modally, so the callback runs inside the
 * window's own loop. The macro is a stub that notes each id and can run a test's hook in the
 * middle of an extraction.
 */
#include "kevarun/console/report_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kevarun/link/link_test_fixture.h"

namespace kevarun::testing {
namespace {

using Lines = std::vector<std::string>;

class ReportWindowTest : public LinkBench {
 protected:
  // Starts connected with the poll running; tests that need another state change it before `open`.
  // The main window's top of 1200 gives the report window's expected 1600, 1200 + 400.
  ReportWindowTest() {
    main.M3.setEnabled(true);
    state.StatoECR.Collegamento = true;
    main.RicercaFileInFolder.setInterval(1000);
    main.RicercaFileInFolder.setEnabled(true);
    main.move(0, 1200);
  }

  /// Opens the window and lets `user` act once it shows; "Uscita" closes
  /// it when the user left it open.
  void open(const std::function<void()>& user) {
    // Posted before `showModal`, which does not return until the window closes; a callback posted
    // after it would come too late.
    loop().post([&, user] {
      user();
      if (window.loaded()) window.Command2.click();
    });
    window.showModal();
  }
  Lines listLines() const {
    Lines lines;
    for (int i = 0; i < window.List1.listCount(); ++i) lines.push_back(window.List1.list(i));
    return lines;
  }

  // Declared ahead of `window`, which keeps references to this and the flag, so both are still
  // alive when its destructor runs.
  ReportWindowLink extraction;
  bool FlagEstrazioneRapporti = false;
  Lines macros;
  /// What a macro call sees and does besides being noted.
  std::function<void(const std::string&)> duringMacro;
  ReportWindow window{forms.desktop,
                      {.link = context,
                       .exchange = exchange,
                       .extraction = extraction,
                       .FlagEstrazioneRapporti = FlagEstrazioneRapporti,
                       .Macro_001 = [this](const std::string& id) -> std::int16_t {
                         macros.push_back(id);
                         if (extraction.addItem) extraction.addItem("macro " + id);
                         if (duringMacro) duringMacro(id);
                         return 0;
                       }}};
};

TEST_F(ReportWindowTest, TickedReportsRunInTheirOrderWithThePollStopped) {
  open([&] {
    EXPECT_EQ(1600, window.top()) << "400 twips below the main window";
    EXPECT_EQ("m193", window.caption());
    EXPECT_TRUE(window.Check4.isChecked());
    EXPECT_FALSE(window.Check4.enabled());
    // Z4 is ticked before Z10, so the expected 10, 4 cannot come from the click order.
    window.Check6.click();  // Z4
    window.Check1.click();  // Z10
    duringMacro = [&](const std::string&) {
      EXPECT_FALSE(main.RicercaFileInFolder.enabled());
      EXPECT_TRUE(FlagEstrazioneRapporti);
      EXPECT_EQ(1, extraction.ModoFinestraRapporti);
      EXPECT_FALSE(window.Command1.enabled());
      EXPECT_FALSE(window.Command2.enabled());
    };
    console.lamps.clear();
    window.Command1.click();
    EXPECT_EQ((Lines{"10", "4"}), macros);
    EXPECT_EQ((Lines{"macro 10", "macro 4", "m250", " "}), listLines());
    // Row 2, counted from 0, is `m250`; the selection stays off the blank row after it.
    EXPECT_EQ(2, window.List1.listIndex());
    EXPECT_TRUE(main.RicercaFileInFolder.enabled());
    EXPECT_EQ((Lines{"0 off", "0 on"}), console.lamps);
    EXPECT_FALSE(FlagEstrazioneRapporti);
    EXPECT_EQ(1, extraction.ModoFinestraRapporti) << "until Uscita";
    EXPECT_TRUE(window.Command2.enabled());
  });
  EXPECT_EQ(0, extraction.ModoFinestraRapporti);
  const std::string dashes = kSeparatorLine;
  EXPECT_EQ((Lines{"--| " + dashes.substr(1), "--|m343", "--| " + dashes.substr(1)}), trace.lines);
}

TEST_F(ReportWindowTest, NothingTickedRunsNothing) {
  main.RicercaFileInFolder.setEnabled(false);
  open([&] {
    window.Command1.click();
    EXPECT_EQ((Lines{"m247"}), listLines());
    EXPECT_EQ(1, extraction.ModoFinestraRapporti);
    EXPECT_FALSE(main.RicercaFileInFolder.enabled()) << "the poll is not touched";
    window.Command2.click();
  });
  EXPECT_TRUE(macros.empty());
}

TEST_F(ReportWindowTest, RegisterNotFreeGivesUpAfterElevenTries) {
  struct Case {
    const char* name;
    std::function<void()> busy;
  };
  std::unique_ptr<Exchange::Hold> hold;
  const Case cases[] = {
      {"disconnected", [&] { main.M3.setEnabled(false); }},
      {"an exchange waits", [&] { hold = std::make_unique<Exchange::Hold>(exchange); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves `M3` disabled; without this the second would give up for that reason
    // instead of the held exchange.
    main.M3.setEnabled(true);
    c.busy();
    open([&] {
      window.Check2.click();
      const std::int64_t start = now();
      window.Command1.click();
      // 11 tries of 50 ms make 550, so a pause follows the last failed try too; pauses only
      // between tries would make 500.
      EXPECT_EQ(550, now() - start);
      EXPECT_EQ((Lines{" ", " ", "m248", "m249", " "}), listLines());
      EXPECT_EQ(platform::forms::rgb(255, 0, 0), window.List1.foreColor());
      EXPECT_EQ(0, extraction.ModoFinestraRapporti);
      EXPECT_TRUE(window.Command1.enabled());
      EXPECT_TRUE(main.RicercaFileInFolder.enabled()) << "the poll is not stopped";
      hold.reset();
    });
    EXPECT_TRUE(macros.empty());
  }
}

TEST_F(ReportWindowTest, ExitStartsThePollOnlyWithARegister) {
  for (bool connected : {true, false}) {
    SCOPED_TRACE(connected ? "connected" : "disconnected");
    // Only `Collegamento` differs between the passes; `M3` stays enabled in both, so it cannot be
    // what decides.
    state.StatoECR.Collegamento = connected;
    main.RicercaFileInFolder.setEnabled(false);
    open([&] {});
    EXPECT_EQ(connected, main.RicercaFileInFolder.enabled());
  }
}

TEST_F(ReportWindowTest, CloseBoxWaitsForTheExtractionAndActsAsExit) {
  main.RicercaFileInFolder.setEnabled(false);
  open([&] {
    window.Check3.click();
    duringMacro = [&](const std::string&) { EXPECT_FALSE(window.close()); };
    window.Command1.click();
    EXPECT_TRUE(window.loaded());
    EXPECT_FALSE(window.close()) << "cancelled, then run as Uscita";
    // Lets the loop run the exit that the cancelled close left behind; the window is then gone, so
    // `open` skips its own click.
    advance(1);
    EXPECT_FALSE(window.loaded());
  });
  EXPECT_EQ(0, extraction.ModoFinestraRapporti);
  EXPECT_TRUE(main.RicercaFileInFolder.enabled());
}

TEST_F(ReportWindowTest, ErrorGivesTheButtonsBack) {
  open([&] {
    window.Check1.click();
    duringMacro = [](const std::string&) { throw VbError(kErrInvalidArgument); };
    window.Command1.click();
    EXPECT_TRUE(window.Command1.enabled());
    EXPECT_TRUE(window.Command2.enabled());
    EXPECT_FALSE(FlagEstrazioneRapporti);
  });
  // Read after the window has closed, so it also requires that the exit traces nothing after the
  // error.
  EXPECT_EQ("-F| -----> Errore in COMMAND1_Click :  5", trace.lines.back());
}

}  // namespace
}  // namespace kevarun::testing
