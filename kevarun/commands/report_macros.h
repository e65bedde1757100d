#pragma once
// The report macros: a management report of the register's memory saved into
// a file, and a report deleted from that memory.
//
// `Macro_001(id)` (macro "SALVA_RAPPORTO_SU_FILE;id", and the report window):
//
//   $1083            opening; no reply: -1, nothing written
//   $1082 + id       first read; its reply is the report's first line
//   $1082            next line, until a line says it is the last
//   $1084 + id       deletion, once the report is saved
//
// The lines come back as report frames, which the frame handler writes into
// the work copy "\Temp\Rapporto_<id>.txt" while the macro holds the capture
// open (report_capture.h). The whole report is copied to
// "\KR_OUT\Rapporto_<id>.txt"; an older copy there is deleted first. A first
// read answered 3 is repeated once after a new opening; 8 gives 800 + the
// status detail; any other result fails with that result. The deletion must
// be accepted: a refused deletion fails the macro (the saved report stays in
// the output folder, and the file is answered KO), so that the shop software
// does not take the report in twice when it is extracted again.
//
// `Macro_002(id)` (macro "CANCELLA_RAPPORTO;id"): "$1083", then "$1084" + id;
// 0 when the register accepts the deletion.
//
// Results: macro_support.h.

#include <cstdint>
#include <functional>
#include <string>

#include "kevarun/commands/macro_support.h"
#include "kevarun/link/report_capture.h"

namespace kevarun {

/// The report window `RapportiGest` as the extraction writes to it: its
/// result list while its "Esegui" was pressed, and its delete box.
struct ReportWindowLink {
  /// `ModoFinestraRapporti`: 1 from the window's "Esegui" until "Uscita";
  /// while it is 1 the extraction writes progress lines to the window.
  std::int16_t ModoFinestraRapporti = 0;
  /// `RapportiGest.List1.AddItem`; empty: the lines go nowhere.
  std::function<void(const std::string&)> addItem;
  /// `RapportiGest.Check4`: delete the report from the register's memory
  /// after the extraction (ticked in the window's layout).
  bool Check4 = true;
};

/// Loop thread only; REQUIRES no exchange waiting when a macro starts.
/// Everything given must outlive the object.
class ReportMacros {
 public:
  ReportMacros(MacroEnvironment environment, ReportCapture& capture, ReportWindowLink& window)
      : steps_(std::move(environment)), capture_(capture), window_(window) {}

  /// `Macro_001(id)`: saves report `id` (blanks around it dropped) into the
  /// output folder and deletes it from the register.
  std::int16_t Macro_001(const std::string& id);

  /// `Macro_002(id)`: deletes report `id` from the register.
  std::int16_t Macro_002(const std::string& id);

 private:
  struct Extraction;
  bool readReport(Extraction& x);
  bool judgeFirstRead(Extraction& x);
  bool lineLoop(Extraction& x);
  void publish(Extraction& x);
  void deleteFromRegister(Extraction& x);
  /// Judges the reply to "$1084": 0, or the failure it gives.
  std::int16_t deletionResult(int statusTimeoutMs);
  void fail(Extraction& x, std::int16_t result, const std::string& windowText);
  void windowLine(const std::string& text);

  MacroSteps steps_;
  ReportCapture& capture_;
  ReportWindowLink& window_;
};

}  // namespace kevarun
