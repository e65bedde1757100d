#pragma once
// The operator console's menus and buttons as the link runs them without
// the operator. The link retry reconnects through the connect menu, and the
// automatic recovery closes or voids a document left open on the register
// with the very buttons the operator would press. The console, built after
// the link, implements this interface; tests use a fake.
//
// Everything here is called on the loop's thread while no exchange waits,
// possibly with the link held (Exchange::Hold: a recovery step keeps it busy
// for its whole run), so an operation runs its exchanges directly and never
// defers itself through Exchange::runWhenIdle. Each traps its own errors
// (none raises, except the program end of "Uscita").

namespace kevarun {

class ConsoleOperationsPort {
 public:
  virtual ~ConsoleOperationsPort() = default;

  /// `Main.M2_Click`, the menu "CollegaECR": deletes the unavailable marker,
  /// locks the connect and settings menus, runs the connection set-up
  /// (`ATTIVACONNESSIONE`), puts the trace switches back from the settings
  /// and, once connected, unblocks the folder poll.
  virtual void M2_Click() = 0;
  /// `Main.M3_Click`, the menu "Termina": stops the link's timers, closes the
  /// register channel and sets `StatoECR.Collegamento` False (the same
  /// operation as ConsolePort::M3_Click).
  virtual void M3_Click() = 0;
  /// `Main.M4_Click`, the menu "Uscita": asks the operator and, on Yes, ends
  /// the program (platform::forms::ProgramEnd).
  virtual void M4_Click() = 0;

  /// `Main.Command3_Click`, "Reset anomalia carta": resends "$1399" or
  /// "$1099" to resume an interrupted print.
  virtual void Command3_Click() = 0;
  /// `Main.Command4_Click`, "Annullo scontrino": voids the open receipt
  /// ("$1324", or "$1027!2" for a 10xx document) and closes it ("$1323", or
  /// "$1353!1" when the document read by the recovery is of type 7).
  virtual void Command4_Click() = 0;
  /// `Main.Command5_Click`, "Chiusura scontrino": "$1323" or "$1353!1";
  /// nothing for a 10xx document.
  virtual void Command5_Click() = 0;
  /// `Main.Command6_Click`, "Chiusura Z10": "$1334", or "$1081" for a 10xx
  /// document; leaves the reply time-out at 5000 ms.
  virtual void Command6_Click() = 0;
  /// `Main.Command7_Click`, "Termina pagamento".
  virtual void Command7_Click() = 0;
  /// `Main.Command8_Click`, "Chiusura appendice": "$1338".
  virtual void Command8_Click() = 0;
  /// `Main.Command9_Click`, "Chiusura sc. non fis": "$1321".
  virtual void Command9_Click() = 0;
  /// `Main.Command10_Click`, "Chiusura Sezione": "$1349", or for a 10xx
  /// document "$1030!1!1   " (sub-state 23) or "$1027!2".
  virtual void Command10_Click() = 0;

  /// `FlagOperazioneKO`: the last of the operations of `Command4`,
  /// `Command5`, `Command7` to `Command10` failed as its button says
  /// (`Command8` to `Command10` count only the results 997 and 998).
  virtual bool FlagOperazioneKO() const = 0;
};

}  // namespace kevarun
