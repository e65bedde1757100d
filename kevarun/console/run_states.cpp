/*
 * Sets two groups of menu entries to opposite enabled states, and writes idle values into the
 * link, status, poll and recovery states.
 */
#include "kevarun/console/run_states.h"

#include "kevarun/window/main_window.h"

namespace kevarun {

void setToolMenus(MainWindow& m, bool connected) {
  m.M67.setEnabled(!connected);
  m.M75.setEnabled(!connected);
  m.M6.setEnabled(!connected);
  m.M61.setEnabled(connected);
  m.M62.setEnabled(connected);
  m.M69.setEnabled(connected);
}

// `run` is const, but its members are references, so the states they refer to are still written.
void resetRunFlags(LinkState& link, const RunStates& run) {
  link.FlagBloccoPolling = false;
  link.FlagAperturaCassetto = false;
  link.FlagChiaveNonInCom = false;
  run.status.Risposta997 = false;
  run.status.FlagElencoAnomalie = 0;
  run.status.FlagAnomaliaVista = 0;
  run.status.FlagBeep999 = 0;
  run.status.ContatoreRecoverySenzaRisposta = 0;
  run.status.StatoFiscaleNumerico = kFiscalMonitor;
  run.polls.FlagFatturaOrdinaria = false;
  run.recovery.ContatoreSupervisione = 0;
}

}  // namespace kevarun
