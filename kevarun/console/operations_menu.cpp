/*
 * Connects the main window's menus, language buttons, lists and register lamp to their handlers
 * for as long as the object lives. An operation entry waits for an idle exchange, runs one manual
 * operation, asks the register for its status and ends in a test that may arm the restart timer.
 * The remaining handlers act directly on the window, the host or a modal form. The polling block,
 * the settings and the language number are held by reference, so a change made here reaches
 * whoever else uses them.
 */
#include "kevarun/console/operations_menu.h"

#include <exception>
#include <utility>

#include "kevarun/basic/vb_error.h"
#include "platform/forms/prompter.h"

namespace kevarun {

namespace {

/// How long the language file is left to settle after the settings write.
constexpr int kLanguagePauseMs = 300;
/// The pause after deleting the old traces.
constexpr int kDeletePauseMs = 100;

/// One step of a menu handler whose failure leaves the rest to run. A
/// modal window nobody answers (tests) and the program end pass through.
template <class Step>
void step(Step&& body) {
  // The rethrow must stand before the general handler, which would otherwise swallow an
  // UnansweredPrompt deriving from std::exception. Anything that does not derive from
  // std::exception is not caught here at all.
  try {
    body();
  } catch (const platform::forms::UnansweredPrompt&) {
    throw;
  } catch (const std::exception&) {
  }
}

}  // namespace

OperationsMenu::OperationsMenu(LinkContext& context, Exchange& exchange,
                               ManualOperations& operations, const StatusState& status,
                               std::int16_t& CodiceLingua, MenuHost& host, MenuWindows windows,
                               std::string programFolder, NomiIstanza names)
    : c_(context),
      exchange_(exchange),
      ops_(operations),
      status_(status),
      CodiceLingua_(CodiceLingua),
      host_(host),
      windows_(windows),
      programFolder_(std::move(programFolder)),
      names_(std::move(names)) {
  bind();
}

OperationsMenu::~OperationsMenu() {
  MainWindow& m = c_.Main;
  // The handlers hold `this` while the controls belong to the main window, which lives longer; one
  // left in place would call into a destroyed object. A control newly bound in bind() must be
  // released here too.
  for (platform::forms::Control* control : std::initializer_list<platform::forms::Control*>{
           &m.M61, &m.M62, &m.M63, &m.M64, &m.M65, &m.M66, &m.M69, &m.M70, &m.M71, &m.M72,
           &m.M73, &m.M74, &m.M68, &m.M75, &m.M1,  &m.M51, &m.M67, &m.M7,  &m.M52, &m.Picture2}) {
    control->onClick = nullptr;
  }
  for (int i = 0; i <= 5; ++i) m.Command18(i).onClick = nullptr;
  m.List1.onDblClick = nullptr;
  m.List4.onDblClick = nullptr;
  m.List5.onDblClick = nullptr;
}

void OperationsMenu::bind() {
  MainWindow& m = c_.Main;
  // The operation entries start exchanges: a click during another
  // exchange's wait runs once that wait is over.
  const auto operation = [this](platform::forms::MenuItem& menu, void (OperationsMenu::*click)()) {
    // Both captures are by value, because the closure is called long after this call of bind() has
    // returned.
    menu.onClick = exchange_.whenIdle(&menu, [this, click] { (this->*click)(); });
  };
  operation(m.M61, &OperationsMenu::M61_Click);
  operation(m.M62, &OperationsMenu::M62_Click);
  operation(m.M63, &OperationsMenu::M63_Click);
  operation(m.M64, &OperationsMenu::M64_Click);
  operation(m.M65, &OperationsMenu::M65_Click);
  operation(m.M66, &OperationsMenu::M66_Click);
  operation(m.M69, &OperationsMenu::M69_Click);
  operation(m.M70, &OperationsMenu::M70_Click);
  operation(m.M71, &OperationsMenu::M71_Click);
  operation(m.M72, &OperationsMenu::M72_Click);
  operation(m.M73, &OperationsMenu::M73_Click);
  operation(m.M74, &OperationsMenu::M74_Click);

  m.M68.onClick = [this] { M68_Click(); };
  m.M75.onClick = [this] { M75_Click(); };
  m.M1.onClick = [this] { M1_Click(); };
  m.M51.onClick = [this] { M51_Click(); };
  m.M67.onClick = [this] { M67_Click(); };
  m.M7.onClick = [this] { M7_Click(); };
  m.M52.onClick = [this] { M52_Click(); };
  // Each button captures its own index. Indexes 2 to 5 are bound as well, though Command18_Click
  // does nothing lasting for them.
  for (int i = 0; i <= 5; ++i) m.Command18(i).onClick = [this, i] { Command18_Click(i); };
  m.List1.onDblClick = [this] { List1_DblClick(); };
  m.List4.onDblClick = [this] { List4_DblClick(); };
  m.List5.onDblClick = [this] { List5_DblClick(); };
  m.Picture2.onClick = [this] { Picture2_Click(); };
}

// ---- Operation entries ----

void OperationsMenu::entry(void (ManualOperations::*operation)(), bool checksKo, const char* tag) {
  // An operation may trap its own error, so the flag, not an exception, tells whether it failed.
  // If M63 fails with 998, the method returns before the status request and the restart test. With
  // `checksKo` false the flag is not read, so a value left by an earlier operation cannot stop the
  // entry.
  step([&] { (ops_.*operation)(); });
  if (checksKo && ops_.FlagOperazioneKO()) return;
  step([&] { ops_.Command1_Click(); });
  restartTest(tag);
}

// Each caller sends the status request first, so the flags tested here are those the request has
// left.
void OperationsMenu::restartTest(const char* tag) {
  // The restart timer's own handler decides whether the poll resumes; the
  // menus only arm it, never resume the poll themselves.
  if (!c_.state.FlagBloccoPolling || status_.FlagElencoAnomalie != 0 ||
      c_.state.FlagChiaveNonInCom || c_.settings.Regola_05 != 1) {
    return;
  }
  // The tag closes the text of message 330: M63 passes "M63)." and the line ends with it.
  c_.trace.fileLine(c_.messages.msg(330) + tag);
  c_.console.timerLampChanged(MainWindow::kLampRiprendiPolling, true);
  c_.Main.RiprendiPolling.setEnabled(true);
}

void OperationsMenu::M61_Click() {
  // This entry is itself the status request, so it does not go through entry(), which would send
  // the request twice.
  step([&] { ops_.Command1_Click(); });
  if (status_.FlagElencoAnomalie == 0 && !c_.state.FlagChiaveNonInCom) {
    // Both entries stay disabled until something enables them again, as M68_Click does.
    c_.Main.M67.setEnabled(false);
    c_.Main.M75.setEnabled(false);
  }
  restartTest("M61).");
}

void OperationsMenu::M62_Click() {
  entry(&ManualOperations::Command3_Click, false, "M62).");
}
void OperationsMenu::M63_Click() {
  entry(&ManualOperations::Command4_Click, true, "M63).");
}
void OperationsMenu::M64_Click() {
  entry(&ManualOperations::Command5_Click, true, "M64).");
}
void OperationsMenu::M65_Click() {
  entry(&ManualOperations::Command7_Click, true, "M65).");
}
void OperationsMenu::M66_Click() {
  entry(&ManualOperations::Command6_Click, false, "M66).");
}
void OperationsMenu::M69_Click() {
  // No status request follows, so a blocked poll is not restarted from here.
  step([&] { ops_.Command2_Click(); });
}
void OperationsMenu::M70_Click() {
  entry(&ManualOperations::Command10_Click, true, "M70).");
}
void OperationsMenu::M71_Click() {
  entry(&ManualOperations::Command9_Click, true, "M71).");
}
void OperationsMenu::M72_Click() {
  entry(&ManualOperations::Command12_Click, true, "M72).");
}
void OperationsMenu::M73_Click() {
  entry(&ManualOperations::Command13_Click, true, "M73).");
}
void OperationsMenu::M74_Click() {
  entry(&ManualOperations::Command8_Click, true, "M74).");
}

// ---- Other entries ----

void OperationsMenu::M68_Click() {
  MainWindow& m = c_.Main;
  // The display changes are guarded one by one, so that a failure in one neither skips the next
  // nor keeps the poll blocked.
  step([&] { m.Picture3.setVisible(false); });
  step([&] { m.Shape6(0).setBackColor(palette::kLightGreen); });
  step([&] {
    m.Label9.setCaption(c_.messages.msg(29));
    m.Label9.setForeColor(platform::forms::kBlack);
  });
  m.M68.setEnabled(false);
  m.M67.setEnabled(true);
  m.M75.setEnabled(true);
  // The block is lifted before the timer is enabled, so no tick can find it still set.
  c_.state.FlagBloccoPolling = false;
  c_.console.timerLampChanged(MainWindow::kLampRicercaFileInFolder, true);
  m.RicercaFileInFolder.setEnabled(true);
  c_.trace.fileLine(kSeparatorLine);
  c_.trace.fileLine(c_.messages.msg(330) + "menu').");
}

void OperationsMenu::M75_Click() {
  MainWindow& m = c_.Main;
  m.setMousePointer(platform::forms::kHourglass);
  step([&] { c_.trace.fileLine(c_.messages.msg(306) + "trace in " + names_.tempFolder); });
  // The parts are joined without adding a separator after the program folder, so the temp folder
  // must begin with a backslash: "C:\KR" and "\Temp" give "C:\KR\Temp\oldTrace\*.txt".
  step([&] { host_.Kill(programFolder_ + names_.tempFolder + "\\oldTrace\\*.txt"); });
  c_.loop.sleep(kDeletePauseMs);
  m.setMousePointer(platform::forms::kDefaultPointer);
}

void OperationsMenu::showLifted(platform::forms::Form* window) {
  MainWindow& m = c_.Main;
  // Three separate steps, so that a window that fails to open still gets the main window's topmost
  // state set again. With a null window the state is lifted and set again with nothing between.
  step([&] { IMPOSTAPRIMOPIANO(m, false); });
  if (window) step([&] { window->showModal(); });
  step([&] { IMPOSTAPRIMOPIANO(m, true); });
}

void OperationsMenu::M1_Click() {
  showLifted(windows_.Configurazione);
}
void OperationsMenu::M51_Click() {
  showLifted(windows_.About);
}
void OperationsMenu::M67_Click() {
  showLifted(windows_.GestioneFolder);
}
void OperationsMenu::M7_Click() {
  showLifted(windows_.RapportiGest);
}

void OperationsMenu::M52_Click() {
  // Only language 5 has its own file here; any other number gets the default one.
  const std::string file = CodiceLingua_ == 5 ? "\\help_KR_rom.chm" : "\\help_KR.chm";
  step([&] { host_.Shell("HH.exe " + programFolder_ + file); });
}

// ---- Language buttons ----

void OperationsMenu::Command18_Click(int index) {
  MainWindow& m = c_.Main;
  m.setMousePointer(platform::forms::kHourglass);
  // The button index is not the language number: index 0 gives language 0, index 1 gives language
  // 5.
  std::int16_t language = 0;
  std::string line;
  if (index == 0) {
    language = 0;
    line = " ----  ITA ----";
  } else if (index == 1) {
    language = 5;
    line = " ----  ROM ----";
  } else {
    m.setMousePointer(platform::forms::kDefaultPointer);
    return;
  }
  CodiceLingua_ = language;
  m.placeLanguageMarker(language);
  // The record is changed before the save, which writes the value from it. The message table is
  // then loaded before MultiLingua(), so that the captions are taken from the new language.
  c_.settings.LinguaSel = language;
  host_.SCRIVIFILECONFIGURAZIONE();
  c_.loop.sleep(kLanguagePauseMs);
  host_.LetturaDbInLingua(language);
  host_.MultiLingua();
  c_.trace.SCRIVITRACE(false, c_.trace.flags().FlagTraceFile, line, 0);
  m.setMousePointer(platform::forms::kDefaultPointer);
}

// ---- Lists and lamps ----

void OperationsMenu::List1_DblClick() {
  c_.Main.List1.clear();
}
void OperationsMenu::List4_DblClick() {
  c_.Main.List4.clear();
}
void OperationsMenu::List5_DblClick() {
  c_.Main.List5.clear();
}

void OperationsMenu::Picture2_Click() {
  MainWindow& m = c_.Main;
  // The lamp's colour is itself the test for the link, so whoever paints the lamp also decides
  // whether this click works.
  if (m.Picture2.backColor() == palette::kLightGreen) {
    m.setWindowState(platform::forms::WindowState::Minimized);
  }
}

}  // namespace kevarun
