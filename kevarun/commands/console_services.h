#pragma once
// The operator console as the command-file processing calls it. The console
// is built after this folder and implements the interface; tests use fakes.
// (The client notice, the lamps and the triple beep go through the link's
// ConsolePort, which LinkContext carries.)
//
// Everything here is called on the loop's thread while no exchange waits.

namespace kevarun {

class ConsoleServices {
 public:
  virtual ~ConsoleServices() = default;

  /// `Main.EseguiDaMenu(kind)`: closes the section ("Chiusura Sezione") and
  /// voids the open receipt ("Annullo scontrino") through the main window's
  /// buttons, each with exchanges of its own. `kind` is not used; returns 0.
  virtual int EseguiDaMenu(int kind) = 0;

  /// `Main.Command2_Click`: opens the drawer ("#100", then "#912!1", once
  /// more after 2000 ms on a busy "996").
  virtual void Command2_Click() = 0;

  /// `Main.M3_Click`, the menu "Termina": disconnects; with
  /// `FlagChiudiApplicazione` set it then ends the program (the program-end
  /// throwable leaves the call).
  virtual void M3_Click() = 0;
};

}  // namespace kevarun
