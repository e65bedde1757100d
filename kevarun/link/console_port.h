#pragma once
// What the exchange and the frame handler call outside themselves. The link
// is built before the command-file processing and the console, so it calls
// them through these interfaces, which they implement; tests use fakes.
//
// Everything here is called on the loop's thread.

#include <string>
#include <vector>

namespace kevarun {

/// The operator console as the link uses it.
class ConsolePort {
 public:
  virtual ~ConsolePort() = default;

  /// `Main.M3_Click`, the menu "Termina": stops the link's timers, creates
  /// the unavailable marker, sends the closing command where the model needs
  /// it (an exchange of its own), closes the register channel, sets
  /// `StatoECR.Collegamento` False and closes the client socket.
  virtual void M3_Click() = 0;

  /// Sends `text` to the connected client PC, `Winsock1(NumeroClient)`.
  /// May raise (no client connected, socket closed); callers ignore that.
  virtual void sendToClient(const std::string& text) = 0;

  /// A main-window timer was switched on or off: while the diagnostic window
  /// is open (`FlagDebugInfo`) its lamp `lamp` (MainWindow::TimerLamp) is
  /// painted green (on) or red (off); otherwise nothing.
  virtual void timerLampChanged(int lamp, bool enabled) = 0;

  /// `TRIPLOBEEP`: three beeps.
  virtual void TRIPLOBEEP() = 0;

  /// An operator watches the main window and can connect again. False for a
  /// run without one (a service): the link must then come back by itself.
  virtual bool operatorWindow() const { return true; }

  /// The link of a connected register went down: the detail of the
  /// register's "514" event ("99" switched off, "100".."102" a serial or USB
  /// device gone, failing or silent, "10053", "10054" a LAN connection
  /// aborted or reset). Called before the handling. Nothing by default.
  virtual void linkLost(const std::string& detail) { (void)detail; }
};

/// The command-file processing as the frame handler uses it (report lines
/// go to the extraction's capture: report_capture.h).
class CommandFilesPort {
 public:
  virtual ~CommandFilesPort() = default;

  /// A lost link stops the work in hand: entries 1 to 3 of the folder poll's
  /// list of found command files are emptied and the command file being
  /// processed is deleted. May raise (the file is already gone); the caller
  /// ignores that.
  virtual void dropQueuedCommandFiles() = 0;
};

/// Services of the register link written beside the exchange: the model
/// table and the unavailable marker.
class LinkServices {
 public:
  virtual ~LinkServices() = default;

  /// `GESTIONEFILESTATUS(Azione)`: 1 creates the unavailable marker, 0
  /// deletes it. May raise; the frame handler ignores that.
  virtual void GESTIONEFILESTATUS(int Azione) = 0;

  /// The `CodiciCassetto` column of the model table for `ModelloECR`: the
  /// details of a "414" event that mean the drawer key was pressed; empty
  /// for a model with none (and for an unknown model).
  virtual std::vector<std::string> CodiciCassetto(const std::string& ModelloECR) = 0;
};

}  // namespace kevarun
