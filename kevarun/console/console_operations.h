#pragma once
// The console as the link and the command-file processing call it: the
// automatic recovery (ConsoleOperationsPort) and the command-file runner and
// folder poll (ConsoleServices) run the manual operations and the connection
// menus without the operator. One object answers both, over the manual
// operations and the connection menus written beside them.

#include "kevarun/commands/console_services.h"
#include "kevarun/console/manual_operations.h"
#include "kevarun/link/recovery_ports.h"

namespace kevarun {

/// The menus "CollegaECR", "Termina" and "Uscita" of the main window.
/// Loop thread only, while no exchange waits.
class ConnectionMenus {
 public:
  virtual ~ConnectionMenus() = default;
  /// `Main.M2_Click`: connects (see ConsoleOperationsPort::M2_Click).
  virtual void M2_Click() = 0;
  /// `Main.M3_Click`: disconnects; with `FlagChiudiApplicazione` set it then
  /// ends the program (see ConsoleServices::M3_Click).
  virtual void M3_Click() = 0;
  /// `Main.M4_Click`: asks, and on Yes ends the program.
  virtual void M4_Click() = 0;
};

/// Forwards every call; both given objects must outlive it.
class ConsoleOperations final : public ConsoleOperationsPort, public ConsoleServices {
 public:
  ConsoleOperations(ManualOperations& operations, ConnectionMenus& menus)
      : operations_(operations), menus_(menus) {}

  void M2_Click() override { menus_.M2_Click(); }
  void M3_Click() override { menus_.M3_Click(); }
  void M4_Click() override { menus_.M4_Click(); }

  void Command2_Click() override { operations_.Command2_Click(); }
  void Command3_Click() override { operations_.Command3_Click(); }
  void Command4_Click() override { operations_.Command4_Click(); }
  void Command5_Click() override { operations_.Command5_Click(); }
  void Command6_Click() override { operations_.Command6_Click(); }
  void Command7_Click() override { operations_.Command7_Click(); }
  void Command8_Click() override { operations_.Command8_Click(); }
  void Command9_Click() override { operations_.Command9_Click(); }
  void Command10_Click() override { operations_.Command10_Click(); }
  bool FlagOperazioneKO() const override { return operations_.FlagOperazioneKO(); }

  int EseguiDaMenu(int kind) override { return operations_.EseguiDaMenu(kind); }

 private:
  ManualOperations& operations_;
  ConnectionMenus& menus_;
};

}  // namespace kevarun
