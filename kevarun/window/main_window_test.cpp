/*
 * Checks the main window against a simulated desktop whose clock moves only when a test advances
 * it. The fixture loads the window with its design values before each test, and a recording host
 * stands in for the program around it. Some tests read those design values back. Others relabel
 * the window from a numbered message table, move the language marker, or let the error timer tick,
 * then compare the controls with what the host recorded.
 */
#include "kevarun/window/main_window.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "platform/forms/desktop.h"
#include "platform/forms/forms_test_util.h"

namespace kevarun {
namespace {

using platform::forms::rgb;
using platform::forms::WindowState;

// The plain fields are settings that a test changes before it acts, while the vectors collect what
// the window reports, in order. Comparing a whole vector therefore also catches a call too many.
struct FakeHost : MainWindowHost {
  std::string programFolder() const override { return "C:\\KR"; }
  // Matches the full path exactly, so the window has to join the folder, a backslash and the file
  // name: "C:\\KR" and "39InOpenSC.JPG" become the first entry of `pictures`.
  bool fileExists(const std::string& path) override { return pictures.count(path) != 0; }
  void traceFileOnly(const std::string& text) override { traced.push_back(text); }
  void timerLampChanged(int lamp, bool enabled) override {
    // Lamp 11 switched off is recorded as "11 off".
    lamps.push_back(std::to_string(lamp) + (enabled ? " on" : " off"));
  }
  bool FlagErrore() const override { return errorFlag; }
  void setFlagErrore(bool value) override { errorFlag = value; }
  int PrimoPiano() const override { return topmostSetting; }
  void tripleBeep() override { ++beeps; }

  std::set<std::string> pictures{"C:\\KR\\39InOpenSC.JPG", "C:\\KR\\39InOpenSC_Rom.JPG"};
  std::vector<std::string> traced;
  std::vector<std::string> lamps;
  bool errorFlag = false;
  // Starts at 1, so an error tick takes the branch that brings the window forward unless a test
  // sets 0.
  int topmostSetting = 1;
  int beeps = 0;
};

class MainWindowTest : public ::testing::Test {
 protected:
  // Loading creates the design but does not show the window; a test that needs it visible or
  // active has to call show() itself.
  MainWindowTest() { main.load(); }

  // Text n of a table where every text is "<n>", with blanks around the
  // numbers that the window must trim.
  MessageLookup table() {
    // Each call rewrites all the texts before padding four of them, so a second call in the same
    // test does not pile up blanks. Text 154 ends as "  154  ".
    for (int n = 0; n < 400; ++n) texts[n] = std::to_string(n);
    for (int n : {1, 154, 155, 158}) texts[n] = "  " + texts[n] + "  ";
    // The lookup returns references into the fixture's array, so it is valid only while the
    // fixture lives. A number of 400 or more makes `at` throw.
    return MessageLookup([this](int n) -> const std::string& { return texts.at(n); });
  }

  // Declaration order matters: the bench and the host are built before the window and destroyed
  // after it, as the window keeps using both.
  platform::forms::FormsBench bench;
  FakeHost host;
  MainWindow main{bench.desktop, host};
  std::array<std::string, 400> texts;
};

TEST_F(MainWindowTest, DesignWindowAndHeadLine) {
  EXPECT_EQ("AAA", main.caption());
  EXPECT_EQ(10290, main.width());
  EXPECT_EQ(5205, main.height());
  EXPECT_TRUE(main.keyPreview());
  EXPECT_EQ("Courier", main.font().name);
  EXPECT_EQ("ECR connesso: --- ? ---", main.Label1.caption());
  EXPECT_TRUE(main.Label1.font().bold);
  EXPECT_EQ(12, main.Label1.font().size);
  EXPECT_EQ(rgb(0, 0, 128), main.Label1.foreColor());
  EXPECT_EQ("File in esecuzione", main.Label9.caption());
  EXPECT_EQ(rgb(224, 224, 224), main.Shape6(0).fillColor());
  EXPECT_EQ("FIS ?", main.Label2.caption());
  EXPECT_EQ("*", main.Label14.caption());
  for (int i = 0; i <= 1; ++i) EXPECT_EQ("----------------------", main.Label8(i).caption());
  // Compares addresses, so the label must sit in this very frame and not merely in one with the
  // same name.
  EXPECT_EQ(&main.Frame3, main.Label8(1).container());
}

TEST_F(MainWindowTest, DesignListsAndMarks) {
  EXPECT_EQ(0, main.List1.left());
  EXPECT_EQ(480, main.List1.top());
  EXPECT_EQ("  Doppio Click per cancellare la lista  ", main.List1.hint());
  EXPECT_FALSE(main.List6.visible());
  EXPECT_EQ(rgb(255, 0, 0), main.List6.backColor());
  EXPECT_EQ("Arial", main.List6.font().name);
  EXPECT_EQ(21.75, main.List6.font().size);
  // Both lists start at the same height, which lets the anomaly list cover the trace list once it
  // is made visible.
  EXPECT_EQ(main.List1.top(), main.List6.top());
  for (auto* picture : {&main.Picture3, &main.Picture5, &main.Picture6, &main.Picture7,
                        &main.Picture8, &main.Picture9, &main.Picture10}) {
    EXPECT_FALSE(picture->visible()) << picture->name();
  }
  EXPECT_FALSE(main.Frame4.visible());
  EXPECT_EQ("  Stato Canale diretto  ", main.Picture4.hint());
  EXPECT_EQ("  Sessioni di TRAINING rimaste : ???  ", main.Picture10.hint());
  EXPECT_EQ(10, main.array<MainWindow::PictureBox>("Picture1").count());
}

TEST_F(MainWindowTest, DesignStatusLamps) {
  // The references tie each row to the window's own controls, so the table pairs a label with the
  // lamp that belongs to it.
  struct Case {
    MainWindow::Label& label;
    const char* caption;
    MainWindow::Shape& lamp;
  };
  // Lamp numbers do not follow label numbers: Label4 goes with Shape3, but Label5 with Shape2.
  // Keep the pairs when adding a row.
  const Case cases[] = {
      {main.Label3, "Coperchio", main.Shape1},      {main.Label4, "Carta ricevuta", main.Shape3},
      {main.Label5, "Carta giornale", main.Shape2}, {main.Label6, "DGFE", main.Shape4},
      {main.Label7, "Cartuccia", main.Shape5},      {main.Label12, "Carta SP", main.Shape8},
      {main.Label13, "Clam", main.Shape9}};
  EXPECT_EQ("Stato Ecr", main.Frame1.caption());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(c.caption, c.label.caption());
    EXPECT_EQ(platform::forms::Shape::kCircle, c.lamp.shape());
    EXPECT_EQ(rgb(224, 224, 224), c.lamp.fillColor());
    EXPECT_EQ(&main.Frame1, c.lamp.container());
  }
}

TEST_F(MainWindowTest, DesignLanguagesAndButtons) {
  EXPECT_TRUE(main.Command18(0).visible());
  EXPECT_TRUE(main.Command18(1).visible());
  // Places 2 to 5 exist in the control array but are hidden, leaving two languages to choose from.
  for (int i = 2; i <= 5; ++i) EXPECT_FALSE(main.Command18(i).visible());
  EXPECT_EQ(&main.Frame5, main.Shape12.container());
  // The marker starts at the Italian place. The number is written out, so changing the constant
  // alone does not change what is expected here.
  EXPECT_EQ(360, main.Shape12.top());
  EXPECT_EQ(4, main.array<MainWindow::Shape>("Shape10").count());
  EXPECT_EQ("Verifica stato ECR", main.Command1.caption());
  EXPECT_EQ("Reset anomalia carta", main.Command3.caption());
  EXPECT_EQ("Annullo Fattura Ord.", main.Command13.caption());
  EXPECT_EQ("TestStato Connessione", main.Command15.caption());
  EXPECT_EQ("CLIENT connessi", main.Frame2.caption());
  // The operation buttons lie below what the window shows.
  EXPECT_GE(main.Command1.top(), main.height());
}

TEST_F(MainWindowTest, DesignMenus) {
  struct Case {
    MainWindow::MenuItem& item;
    const char* caption;
    bool enabled;
    MainWindow::MenuItem* parent;
  };
  // A top-level menu has no container, so a null parent marks it in the table.
  MainWindow::MenuItem* none = nullptr;
  const Case cases[] = {
      {main.M1, "Configurazione", true, none},
      {main.M2, "CollegaECR", true, none},
      {main.M6, "Strumenti", false, none},
      {main.M61, "Verifica stato ECR", true, &main.M6},
      {main.M62, "Reset anomalia carta", false, &main.M6},
      {main.T1, "-", true, &main.M6},
      {main.M63, "Annullo scontrino", false, &main.M6},
      {main.M70, "Chiusura sezione", false, &main.M6},
      {main.M73, "Annulla Fattura Ordinaria", false, &main.M6},
      {main.M72, "Chiusura Fattura ordinaria", false, &main.M6},
      {main.M65, "Termina pagamento", false, &main.M6},
      {main.M64, "Chiusura scontrino", false, &main.M6},
      {main.M71, "Chiusura Scontrino non Fisc.", false, &main.M6},
      {main.M69, "Apertura cassetto", true, &main.M6},
      {main.M74, "Chiusura Appendice", false, &main.M6},
      {main.T2, "-", true, &main.M6},
      {main.M66, "Chiusura Z10", false, &main.M6},
      {main.T3, "-", true, &main.M6},
      {main.M67, "Gestione Folder IN-OUT", false, &main.M6},
      {main.M75, "Cancella old TRACE", false, &main.M6},
      {main.M68, "Riavvia il POLLING", false, &main.M6},
      {main.M7, "Rapporti", false, none},
      {main.M3, "Termina", false, none},
      {main.M5, "?", true, none},
      {main.M51, "About", true, &main.M5},
      {main.M52, "Aiuto", true, &main.M5},
      {main.M4, "Uscita", true, none},
  };
  // The trace names the control, because captions such as "-" occur in several rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.name());
    EXPECT_EQ(c.caption, c.item.caption());
    EXPECT_EQ(c.enabled, c.item.enabled());
    EXPECT_EQ(c.parent, c.item.container());
  }
}

TEST_F(MainWindowTest, TimersAreOffWithTheirDesignIntervals) {
  struct Case {
    MainWindow::Timer& timer;
    int interval;
  };
  const Case cases[] = {{main.Pausa, 500},
                        {main.PausaCmd, 500},
                        {main.RicercaFileInFolder, 500},
                        {main.FinestraErrore, 500},
                        {main.RiprendiPolling, 600},
                        {main.LanciaGetStatusGest, 300},
                        {main.RichiestaNome, 8000},
                        {main.RetrayConnessione, 20000},
                        {main.Retry_USB, 1700},
                        {main.TimerRecovery, 4000},
                        {main.TimerDiSupervisione, 60000},
                        {main.Timer1085, 60000},
                        {main.TimerInvioTCP, 50},
                        {main.InvioCMDApriTCP, 300},
                        {main.TestConnessioneTCP, 1800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timer.name());
    EXPECT_FALSE(c.timer.enabled());
    EXPECT_EQ(c.interval, c.timer.interval());
  }
  host.errorFlag = true;
  // Two minutes is twice the longest interval and 240 times that of FinestraErrore, so a timer
  // left on would have ticked. Its tick would have cleared the flag.
  bench.advance(120000);
  EXPECT_TRUE(host.errorFlag);  // FinestraErrore never ticked
}

TEST_F(MainWindowTest, MultiLinguaRelabelsFromTheTable) {
  main.MultiLingua(table(), 0);
  // Since text n reads "n", the expected caption is also the message number the control takes: M1
  // uses 151 and M4 uses 60.
  EXPECT_EQ("151", main.M1.caption());
  EXPECT_EQ("60", main.M4.caption());
  EXPECT_EQ("154", main.M61.caption());
  EXPECT_EQ("155", main.M62.caption());
  EXPECT_EQ("158", main.M63.caption());
  EXPECT_EQ("91", main.M64.caption());
  EXPECT_EQ("94", main.M74.caption());
  // Text 1 is padded in the table, so "  1  " is first trimmed to "1" and then gets " ? "
  // appended.
  EXPECT_EQ("1 ? ", main.Label1.caption());
  EXPECT_EQ("150", main.Label9.caption());
  EXPECT_EQ("142", main.Frame1.caption());
  EXPECT_EQ("143", main.Label13.caption());
  EXPECT_EQ("257", main.List1.hint());
  EXPECT_EQ("256", main.Picture4.hint());
  EXPECT_EQ("255", main.Picture10.hint());
  // Buttons, the client frame, M5 and M51 keep their design texts.
  EXPECT_EQ("Verifica stato ECR", main.Command1.caption());
  EXPECT_EQ("CLIENT connessi", main.Frame2.caption());
  EXPECT_EQ("?", main.M5.caption());
  EXPECT_EQ("About", main.M51.caption());
  // An empty trace shows that the relabelling ran to its end, picture included.
  EXPECT_TRUE(host.traced.empty());
}

TEST_F(MainWindowTest, MultiLinguaChoosesThePictureOfTheLanguage) {
  const std::pair<int, const char*> cases[] = {{5, "C:\\KR\\39InOpenSC_Rom.JPG"},
                                               {0, "C:\\KR\\39InOpenSC.JPG"},
                                               {3, "C:\\KR\\39InOpenSC.JPG"}};
  for (const auto& [language, picture] : cases) {
    // The same window is relabelled three times. Romanian comes first, so the next pass has to
    // replace a picture already loaded.
    main.MultiLingua(table(), language);
    EXPECT_EQ(picture, main.Picture8.picture()) << language;
  }
}

TEST_F(MainWindowTest, MultiLinguaTracesAMissingPictureAfterTheCaptions) {
  // With no picture on record, the load fails with error 53.
  host.pictures.clear();
  main.MultiLingua(table(), 0);
  // This hint is already relabelled, which shows that the texts are set before the picture is
  // tried and survive its failure.
  EXPECT_EQ("255", main.Picture10.hint());
  EXPECT_EQ("", main.Picture8.picture());
  // The line is built from text 233, which reads "233", then the error number 53, then the fixed
  // ending.
  EXPECT_EQ(std::vector<std::string>{"233 53 in MultiLingua (Main)."}, host.traced);
}

TEST_F(MainWindowTest, LanguageMarkerFollowsTheLanguageCode) {
  // Romanian goes first because the marker already stands at 360 by design; a move to Italian
  // would show nothing.
  main.placeLanguageMarker(5);
  EXPECT_EQ(1080, main.Shape12.top());
  // Code 3 has no place of its own, so the marker keeps the 1080 from the step before.
  main.placeLanguageMarker(3);
  EXPECT_EQ(1080, main.Shape12.top());
  main.placeLanguageMarker(0);
  EXPECT_EQ(360, main.Shape12.top());
}

TEST_F(MainWindowTest, FinestraErroreBringsTheWindowForwardOnce) {
  // The window must be shown before the tick can make it active.
  main.show();
  main.setWindowState(WindowState::Minimized);
  host.errorFlag = true;
  main.FinestraErrore.setEnabled(true);
  // The interval is 500 ms, so nothing may happen at 499 and the tick comes with the next
  // millisecond.
  bench.advance(499);
  EXPECT_EQ(0, host.beeps);
  bench.advance(1);
  EXPECT_EQ(1, host.beeps);
  EXPECT_FALSE(host.errorFlag);
  EXPECT_FALSE(main.FinestraErrore.enabled());
  EXPECT_EQ(WindowState::Normal, main.windowState());
  EXPECT_TRUE(main.isActive());
  // Only the switch-off made by the tick is reported; enabling the timer directly, as done above,
  // adds no entry.
  EXPECT_EQ(std::vector<std::string>{"11 off"}, host.lamps);
  // Ten more intervals pass without a second beep, because the tick switched its own timer off.
  bench.advance(5000);
  EXPECT_EQ(1, host.beeps);
}

TEST_F(MainWindowTest, FinestraErroreWithoutPrimoPianoOnlyClearsTheFlag) {
  main.setWindowState(WindowState::Minimized);
  host.topmostSetting = 0;
  host.errorFlag = true;
  // Called directly, without the clock. The flag is cleared even though the window stays minimized
  // and silent.
  main.FinestraErrore_Timer();
  EXPECT_EQ(0, host.beeps);
  EXPECT_EQ(WindowState::Minimized, main.windowState());
  EXPECT_FALSE(host.errorFlag);
}

TEST_F(MainWindowTest, FinestraErroreSkipsAFailingStep) {
  // Hidden: the focus cannot be given, yet the beep and the flag follow.
  host.errorFlag = true;
  main.FinestraErrore_Timer();
  EXPECT_EQ(1, host.beeps);
  EXPECT_FALSE(host.errorFlag);
}

TEST_F(MainWindowTest, IMPOSTAPRIMOPIANO) {
  EXPECT_EQ(1, IMPOSTAPRIMOPIANO(main, true));
  EXPECT_TRUE(main.topmost());
  // Here 0 is the ordinary result of switching off, so topmost() has to tell whether it worked.
  EXPECT_EQ(0, IMPOSTAPRIMOPIANO(main, false));
  EXPECT_FALSE(main.topmost());
  // No window has this handle, so with True the 0 does mean failure.
  EXPECT_EQ(0, IMPOSTAPRIMOPIANO(bench.desktop, 0x7777, true));
}

}  // namespace
}  // namespace kevarun
