#pragma once
// `RapportiGest` ("Estrazione rapporti gestionali da memoria ECR a file(s)"):
// the operator ticks management reports (Z10, Z1, Z20, Z5, Z4) and presses
// "Esegui"; each ticked report is copied from the register's memory into
// "Rapporto_<n>.txt" of the output folder by the report macro, which writes
// its progress into the window's list. Meanwhile the folder poll is stopped
// and client-PC commands are refused (`FlagEstrazioneRapporti`). A note with
// a ticked, locked box says that the reports are deleted from the register
// after the extraction. Shown modally from the menu "Rapporti".
//
// "Esegui" runs only while the register is connected and free: it tries 11
// times, 50 ms apart, and otherwise says so in red without sending anything.
// The folder poll, stopped for the extraction, is started again at its end
// and by "Uscita", but only while the register is connected: a poll without
// a register would answer the shop's files with failures.
//
// Loop thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "kevarun/commands/report_macros.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"

namespace kevarun {

/// What the report window works with. Everything must outlive the window.
struct ReportWindowParts {
  /// The main window (its menu "Termina", the poll timer, its place), the
  /// link's state, the messages, the trace and the lamps.
  LinkContext& link;
  /// Whether an exchange waits (the register is not free then).
  const Exchange& exchange;
  /// What the extraction writes into this window (`ModoFinestraRapporti`,
  /// the report window's `FlagListaRapportiGest`), its list and delete box.
  ReportWindowLink& extraction;
  /// `FlagEstrazioneRapporti`.
  bool& FlagEstrazioneRapporti;
  /// `Macro_001(id)`: extracts one report; its result is not used here.
  std::function<std::int16_t(const std::string& id)> Macro_001;
};

/// `RapportiGest`.
class ReportWindow : public platform::forms::Form {
 public:
  ReportWindow(platform::forms::Desktop& desktop, ReportWindowParts parts);
  ~ReportWindow() override;

  /// `MultiLingua`: caption 193, `Label1` 195, "Esegui" 194, "Uscita" 60,
  /// the boxes' tool tips 261 to 258. A failure is traced as message 233,
  /// the error number, " in MultiLingua (RapportiGest).".
  void MultiLingua();
  /// "Esegui": the ticked reports, one after the other. An error is traced
  /// " -----> Errore in COMMAND1_Click : " + number; the buttons come back.
  void Command1_Click();
  /// "Uscita": the folder poll back, the list no longer written, closed.
  void Command2_Click();

  /// True from "Esegui" until its last report is done.
  bool extracting() const { return extracting_; }

  platform::forms::CheckBox& Check1 = add<platform::forms::CheckBox>("Check1");  // Z10
  platform::forms::CheckBox& Check2 = add<platform::forms::CheckBox>("Check2");  // Z1
  platform::forms::CheckBox& Check3 = add<platform::forms::CheckBox>("Check3");  // Z20
  platform::forms::CheckBox& Check5 = add<platform::forms::CheckBox>("Check5");  // Z5
  platform::forms::CheckBox& Check6 = add<platform::forms::CheckBox>("Check6");  // Z4
  /// Delete from the register after the extraction: ticked and locked.
  platform::forms::CheckBox& Check4 = add<platform::forms::CheckBox>("Check4");
  platform::forms::Label& Label1 = add<platform::forms::Label>("Label1");    // what to tick
  platform::forms::ListBox& List1 = add<platform::forms::ListBox>("List1");  // progress
  platform::forms::CommandButton& Command1 =
      add<platform::forms::CommandButton>("Command1");  // "Esegui"
  platform::forms::CommandButton& Command2 =
      add<platform::forms::CommandButton>("Command2");  // "Uscita"

 protected:
  void design() override;

 private:
  void load();
  /// The register is connected and no exchange waits, within 11 tries.
  bool registerFree();
  void startPoll();
  void stopPoll();
  void buttons(bool enabled);

  ReportWindowParts p_;
  bool extracting_ = false;
};

}  // namespace kevarun
