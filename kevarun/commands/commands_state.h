#pragma once
// The state that the command-file processing shares between its steps: the
// per-line results of the file being run, the flags that command execution
// leaves for the end of the file and for the reply file, and the flags of one
// run. One CommandsState per running instance, passed by reference; a test
// builds a fresh one. Loop thread only.
//
// Some flags that the command processing writes live with the register link,
// because the link reads them too; they keep the link's names:
//   `FlagDatiRisposta`, `FlagDatiRispostaExtra`  LinkState::FlagDatiRisposta1, 2
//   `Risposta999`, `PosizioneChiave`, `FlagRotazioneChiave`, `FlagBloccoPolling`  LinkState
//   `FlagDocumentoAperto`                         PollState::FlagDocumento10xx
//   `FlagDocumentoSpeciale`                       PollState::FlagFatturaOrdinaria
//   `RigaNumeroScontrino`                         PollState
//   `TipoRecovery`                                StatusState::StatoRipresaCarta
//   `Risposta997`, `StatoFiscale`, printer texts  StatusState (`StatoDgfe` is
//                                                 StatoDGFE, `StatoCartaSlip` StatoCartaSP)

#include <array>
#include <cstdint>
#include <string>

namespace kevarun {

/// Entries of `EsitiLinee` and `DatiLinee`: index n for line n, 1 to 1000;
/// index 0 belongs to no line.
inline constexpr int kLineTableSize = 1001;

/// The result that command execution records for a line it could not run to
/// its end (a field too long to encode, a lone double quote): a non-zero
/// number, so that the reply lists the line and the file is answered KO.
inline constexpr const char* kResultRunError = "-2";
/// The result of a command left without reply.
inline constexpr const char* kResultNoReply = "-1";

/// Loop thread only.
struct CommandsState {
  // ---- Lines of the file being run ----

  /// `NumeroLinea`: the line being handled, counting every line read (empty
  /// ones too); 0 before the first.
  std::int16_t NumeroLinea = 0;
  /// `EsitiLinee`: the result of line n: "0", the register's result code,
  /// "-1" no reply, "-2" not run to its end, a macro outcome; "" none.
  std::array<std::string, kLineTableSize> EsitiLinee{};
  /// `DatiLinee`: the data of line n (joined reply fields, comment text,
  /// "Pausa.").
  std::array<std::string, kLineTableSize> DatiLinee{};
  /// `ComandoEseguito`: the last command succeeded; true at the start of a run.
  bool ComandoEseguito = true;
  /// `FlagNessunaRisposta`: the last command got no reply in its time-out.
  bool FlagNessunaRisposta = false;

  // ---- Left by command execution for the rest of the run ----

  /// `TipoCmdNonProcessato`: 0, or the family of a command that a command
  /// file may not run: 1 "DGFE", 2 "SLIP", 3 "RAPPORTI".
  int TipoCmdNonProcessato = 0;
  /// `FlagLeggiNumeroScontrino`: read the receipt number at the end.
  bool FlagLeggiNumeroScontrino = false;
  /// `FlagDoppioStato`: a second status request after 2000 ms at the end.
  bool FlagDoppioStato = false;
  /// `FlagPausaLunga`: the long closing pause.
  bool FlagPausaLunga = false;
  /// `FlagDocumentoSlip`: a slip document is open (sets 1030's time-out).
  bool FlagDocumentoSlip = false;
  /// `TipoDocumentoSpeciale`: 0 an invoice opened by 1020, 1 by 1352.
  int TipoDocumentoSpeciale = 0;
  /// `Flag1322Tipo2` (`FlagComando1322Tipo2` beside the link): the last
  /// document command was a 1322 of kind "2".
  bool Flag1322Tipo2 = false;
  /// `FlagErroreCmd`: the last command failed as a command error.
  bool FlagErroreCmd = false;
  /// `FlagOpzione9998`: the local option of command 9998; false at start-up,
  /// never saved.
  bool FlagOpzione9998 = false;
  /// `FlagRichiesta9999`: the last command line was the local query 9999.
  bool FlagRichiesta9999 = false;

  // ---- Flags of one run ----

  /// `FlagChiudiApplicazione`: the first line was "CHIUDI_APPLICAZIONE".
  bool FlagChiudiApplicazione = false;
  /// `FlagBypassStato`: the file holds only commands that bypass the state check.
  bool FlagBypassStato = false;

  // ---- The reply ----

  /// `EsitoTCP` (`EsitoProcesso` beside the link): "0" OK, "1" KO, "2" not
  /// processed, then the client notice; emptied once sent.
  std::string EsitoTCP;
};

}  // namespace kevarun
