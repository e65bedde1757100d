#pragma once
// The operator's menus on the main window and the handlers of its lists,
// lamps and language buttons.
//
// The entries of "Strumenti" (`M6`) run one manual operation each, then ask
// the register for its status and, when the folder poll is blocked and may
// resume, arm the one-shot restart timer `RiprendiPolling`:
//
//   M61 status    M62 paper reset   M63 void        M64 close receipt
//   M65 payment   M66 Z10 closing   M69 drawer      M70 close section
//   M71 non-fisc. M72 close invoice M73 void inv.   M74 close appendix
//
// (the entries of the void, the closings and the payment stop after a failed
// operation). "Strumenti" also restarts the polling by hand (`M68`), opens
// the folder-files window (`M67`) and deletes old traces (`M75`); `M1`
// opens the settings window, `M7` the report window, `M51` the About
// window, `M52` the help file.
// Windows opened from a menu lift the main window's topmost state for as
// long as they are open.
//
// The operation entries start exchanges: their clicks are bound through
// Exchange::whenIdle and run once another exchange's wait is over. A step
// that fails (an operation that trapped its error, a window that does not
// open, a missing help viewer, no old trace to delete) does not stop the
// rest of its handler, and is not traced.

#include <cstdint>
#include <string>

#include "kevarun/console/manual_operations.h"
#include "kevarun/console/menu_host.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/status_decoding.h"
#include "kevarun/settings/instance_names.h"
#include "platform/forms/form.h"

namespace kevarun {

/// The modal windows the menus open; a null one is not opened. Each must
/// outlive the menus.
struct MenuWindows {
  platform::forms::Form* About = nullptr;
  platform::forms::Form* GestioneFolder = nullptr;
  platform::forms::Form* RapportiGest = nullptr;
  platform::forms::Form* Configurazione = nullptr;
};

/// Loop thread only. Everything given must outlive the object. Binds the
/// menus of "Strumenti", `M1`, `M7`, `M51`, `M52`, the language buttons
/// `Command18`, the lists `List1`, `List4`, `List5` and the lamp `Picture2`
/// for its life.
class OperationsMenu {
 public:
  /// `status` gives `FlagAnomaliaStampante` (FlagElencoAnomalie), the
  /// context's `FlagChiaveNonInCom` is `FlagEcrNonOperativo`; `CodiceLingua`
  /// is the program's language number (0 or 5). The context's settings must
  /// be the record that `host` saves (the language buttons set `LinguaSel`
  /// there before the save).
  OperationsMenu(LinkContext& context, Exchange& exchange, ManualOperations& operations,
                 const StatusState& status, std::int16_t& CodiceLingua, MenuHost& host,
                 MenuWindows windows, std::string programFolder, NomiIstanza names);
  ~OperationsMenu();
  OperationsMenu(const OperationsMenu&) = delete;
  OperationsMenu& operator=(const OperationsMenu&) = delete;

  // ---- Operation entries ----

  /// The status request; while no printer anomaly shows and the register is
  /// operative it also disables `M67` and `M75`; then the restart test.
  void M61_Click();
  void M62_Click();
  void M63_Click();
  void M64_Click();
  void M65_Click();
  void M66_Click();
  /// The drawer, and nothing more.
  void M69_Click();
  void M70_Click();
  void M71_Click();
  void M72_Click();
  void M73_Click();
  void M74_Click();

  // ---- Other entries ----

  /// "Riavvia il POLLING": resumes the folder poll at once, whatever the
  /// rules and flags say.
  void M68_Click();
  /// "Cancella old TRACE": deletes the "*.txt" files of the instance's
  /// "\oldTrace" folder.
  void M75_Click();
  /// "Configurazione", "About", "Gestione Folder IN-OUT", "Rapporti": the
  /// window, modal, with the main window's topmost state lifted meanwhile
  /// and set again after, whatever `PrimoPiano` says.
  void M1_Click();
  void M51_Click();
  void M67_Click();
  void M7_Click();
  /// "Aiuto": starts "HH.exe" with the help file of the language.
  void M52_Click();

  /// The language buttons: 0 Italian, 1 Romanian, other indexes nothing.
  /// Saves the choice in the settings INI, waits 300 ms (blocking), reloads
  /// the message table and the captions.
  void Command18_Click(int index);

  /// Double-clicks on the trace list and the two client-command lists clear
  /// that list.
  void List1_DblClick();
  void List4_DblClick();
  void List5_DblClick();
  /// Click on the register lamp: minimises the main window while the link
  /// is up (lamp green).
  void Picture2_Click();

 private:
  /// The common shape of the operation entries.
  void entry(void (ManualOperations::*operation)(), bool checksKo, const char* tag);
  /// Arms the restart of a blocked folder poll when nothing stands against
  /// it, with the menu trace line of `tag`.
  void restartTest(const char* tag);
  void showLifted(platform::forms::Form* window);
  void bind();

  LinkContext& c_;
  Exchange& exchange_;
  ManualOperations& ops_;
  const StatusState& status_;
  std::int16_t& CodiceLingua_;
  MenuHost& host_;
  MenuWindows windows_;
  std::string programFolder_;
  NomiIstanza names_;
};

}  // namespace kevarun
