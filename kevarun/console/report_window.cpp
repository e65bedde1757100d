/*
 * Lets the operator tick management reports and reads them from the register one after another,
 * showing the lines in a list. A run checks that something is ticked and that the register is
 * free, stops the folder poll, runs the macro for each ticked report and starts the poll again.
 * The extraction object writes its lines through a callback into this window. While reports are
 * read, the buttons are disabled and closing is refused.
 */
#include "kevarun/console/report_window.h"

#include <utility>

#include "kevarun/basic/error_trap.h"
#include "kevarun/settings/message_table.h"
#include "kevarun/window/main_window.h"
#include "platform/forms/desktop.h"

namespace kevarun {

namespace {

using platform::forms::CheckBox;

/// How far below the main window's top edge the window opens.
constexpr int kBelowMain = 400;
/// The tests of a free register before "Esegui" gives up, and their spacing.
constexpr int kFreeTries = 11;
constexpr int kFreeTryMs = 50;

}  // namespace

ReportWindow::ReportWindow(platform::forms::Desktop& desktop, ReportWindowParts parts)
    : Form(desktop, "RapportiGest"), p_(std::move(parts)) {
  onLoad = [this] { load(); };
  Command1.onClick = [this] { Command1_Click(); };
  Command2.onClick = [this] { Command2_Click(); };
  List1.onDblClick = [this] { List1.clear(); };
  // The close box is "Uscita", and nothing while the reports are read.
  onQueryUnload = [this](int& cancel, platform::forms::UnloadMode mode) {
    // Reading goes on inside Command1_Click, so unloading now would take the window away under it.
    if (extracting_) {
      cancel = 1;
    } else if (mode == platform::forms::UnloadMode::FormControlMenu) {
      cancel = 1;
      // The close is cancelled and replaced by a posted "Uscita", which also restarts the poll and
      // resets the window mode. The window may have gone by the time the task runs, hence the test
      // of loaded().
      this->desktop().loop().post([this] {
        if (loaded()) Command2_Click();
      });
    }
  };
  p_.extraction.addItem = [this](const std::string& line) { List1.addItem(line); };
}

ReportWindow::~ReportWindow() {
  // The callback captures `this`, and the extraction object must not call it once the window is
  // destroyed.
  p_.extraction.addItem = nullptr;
}

void ReportWindow::design() {
  setCaption("Estrazione rapporti gestionali da memoria ECR a file(s)");
  move(0, 0, 6855, 5520);
  Label1.setCaption("Selezionare i rapporti da estrarre");
  Label1.move(120, 120, 6495, 255);
  const std::pair<CheckBox*, const char*> boxes[] = {
      {&Check1, "Z10"}, {&Check2, "Z1"}, {&Check3, "Z20"}, {&Check5, "Z5"}, {&Check6, "Z4"}};
  // The boxes stand 1320 apart: 120, 1440, 2760, 4080 and 5400.
  int left = 120;
  for (const auto& [box, caption] : boxes) {
    box->setCaption(caption);
    box->move(left, 480, 1095, 255);
    left += 1320;
  }
  Check4.setCaption("I rapporti estratti vengono cancellati dalla memoria ECR");
  Check4.move(120, 900, 6495, 255);
  Check4.setValue(CheckBox::kChecked);
  Check4.setEnabled(false);
  List1.move(120, 1320, 6495, 3015);
  Command1.setCaption("Esegui");
  Command1.move(120, 4560, 3135, 495);
  Command2.setCaption("Uscita");
  Command2.move(3480, 4560, 3135, 495);
}

void ReportWindow::MultiLingua() {
  const ElencoMessaggi& m = p_.link.messages;
  // The first text that fails ends the block: those after it keep their earlier values, and one
  // trace line is written.
  trapErrorsWith(
      [&] {
        setCaption(m.msg(193));
        Label1.setCaption(m.msg(195));
        Command2.setCaption(m.msg(60));
        Command1.setCaption(m.msg(194));
        Check1.setHint(m.msg(261));
        Check2.setHint(m.msg(260));
        Check3.setHint(m.msg(259));
        Check5.setHint(m.msg(258));
      },
      [&](const VbError& e) {
        p_.link.trace.fileLine(multiLinguaErrorLine(m, e.number(), "RapportiGest"));
      });
}

void ReportWindow::load() {
  setTop(p_.link.Main.top() + kBelowMain);
  MultiLingua();
}

void ReportWindow::Command1_Click() {
  LinkTrace& trace = p_.link.trace;
  const ElencoMessaggi& m = p_.link.messages;
  platform::forms::Desktop& screen = desktop();
  const bool done = trapErrors(trace.fileOnlySink(), ErrorTail::handler("COMMAND1_Click"), [&] {
    List1.setForeColor(platform::forms::kBlack);
    trace.trace(kSeparatorLine);
    trace.trace(m.msg(343));
    screen.setMousePointer(platform::forms::kHourglass);
    p_.extraction.ModoFinestraRapporti = 1;
    List1.clear();

    // Each box is paired with the identifier handed to the macro. The order here is the order of
    // extraction. Check4 is left out because it is an option, not a report.
    const std::pair<CheckBox*, const char*> reports[] = {
        {&Check1, "10"}, {&Check2, "1"}, {&Check3, "20"}, {&Check5, "5"}, {&Check6, "4"}};
    bool anyTicked = false;
    for (const auto& [box, id] : reports) anyTicked |= box->isChecked();
    if (!anyTicked) {
      screen.setMousePointer(platform::forms::kDefaultPointer);
      List1.addItem(m.msg(247));
      trace.trace(" " + m.msg(247));
      trace.trace(kSeparatorLine);
      return;
    }

    buttons(false);
    // Tested before the poll is stopped, so a refusal leaves the poll as it was.
    if (!registerFree()) {
      screen.setMousePointer(platform::forms::kDefaultPointer);
      List1.setForeColor(platform::forms::rgb(255, 0, 0));
      for (const std::string& line :
           {std::string(" "), std::string(" "), m.msg(248), m.msg(249), std::string(" ")}) {
        List1.addItem(line);
      }
      trace.trace(m.msg(248));
      trace.trace(kSeparatorLine);
      p_.extraction.ModoFinestraRapporti = 0;
      buttons(true);
      return;
    }
    stopPoll();

    // Both flags are set only around the macros; the second one is what makes the close box
    // refuse.
    p_.FlagEstrazioneRapporti = true;
    extracting_ = true;
    p_.extraction.Check4 = Check4.isChecked();
    for (const auto& [box, id] : reports) {
      if (box->isChecked()) p_.Macro_001(id);
    }
    p_.FlagEstrazioneRapporti = false;
    extracting_ = false;
    screen.setMousePointer(platform::forms::kDefaultPointer);
    buttons(true);
    List1.addItem(m.msg(250));
    List1.addItem(" ");
    // Selects the closing message, not the blank line after it: with 7 lines in the list the index
    // is 5, counted from zero.
    List1.setListIndex(List1.listCount() - 2);

    startPoll();
    trace.trace(kSeparatorLine);
  });
  if (!done) {
    // A failure may have left the hourglass showing and the buttons disabled. Each is put back in
    // its own step, so that one failing does not prevent the other.
    resumeNext([&] { screen.setMousePointer(platform::forms::kDefaultPointer); });
    resumeNext([&] { buttons(true); });
    p_.FlagEstrazioneRapporti = false;
    extracting_ = false;
  }
}

void ReportWindow::Command2_Click() {
  startPoll();
  p_.extraction.ModoFinestraRapporti = 0;
  unload();
}

// "Termina" is enabled while the register is connected; a waiting exchange
// (the window opened from a menu during one) keeps it busy. The tests do not
// let events run, as the register cannot be freed meanwhile anyway.
bool ReportWindow::registerFree() {
  // Each failed test is followed by a pause, the last one included, so a refusal comes after 11 ×
  // 50 = 550 ms.
  for (int attempt = 0; attempt < kFreeTries; ++attempt) {
    if (p_.link.Main.M3.enabled() && !p_.exchange.busy()) return true;
    desktop().loop().sleep(kFreeTryMs);
  }
  return false;
}

void ReportWindow::startPoll() {
  // Without a connected register the poll stays off, even when the window is left through
  // "Uscita".
  if (!p_.link.state.StatoECR.Collegamento) return;
  p_.link.Main.RicercaFileInFolder.setEnabled(true);
  p_.link.console.timerLampChanged(MainWindow::kLampRicercaFileInFolder, true);
}

void ReportWindow::stopPoll() {
  p_.link.Main.RicercaFileInFolder.setEnabled(false);
  p_.link.console.timerLampChanged(MainWindow::kLampRicercaFileInFolder, false);
}

void ReportWindow::buttons(bool enabled) {
  Command1.setEnabled(enabled);
  Command2.setEnabled(enabled);
}

}  // namespace kevarun
