#pragma once
// Test helper: the printer-status texts of a register with paper, closed
// cover and journal, and no cartridge, slip printer or clam.

#include "kevarun/link/status_decoding.h"

namespace kevarun::testing {

inline void printerReady(StatusState& status) {
  status.StatoCartaScontrino = "OK";
  status.StatoCartaGiornale = "OK";
  status.StatoCoperchio = "CHIUSO";
  status.StatoDGFE = "CHIUSO";
  status.StatoCartuccia = "---";
  status.StatoCartaSP = "---";
  status.StatoClamTesto = "---";
}

}  // namespace kevarun::testing
