#pragma once
// The failure header of the reply file. When a command of a command file
// fails and the state check then refuses the register, or a macro file cannot
// run, the reply file that the shop software reads starts with three lines:
// the receipt line, one status line and "ESITO : KO.". The same status goes
// to the trace, split in three lines, followed by " ESITO : KO.".
//
// Status line, Italian (any language code but 5) and Romanian (5), labels and
// values concatenated as they stand:
//   "STATO : FIS= " <fis> "  CHIAVE=" <key> "  CARTA SC=" <receipt> "  CARTA G=" <journal>
//   "  COPERCHIO=" <cover> "  DGFE=" <ej> "  CARTUCCIA=" <cartridge> "  CARTA SP=" <sp>
//   "  CLAM=" <clam>
//   msg(345) " : FIS=" <fis> "  CHEIE=" <key> "  HARTIE B=" <receipt> "  HARTIE J=" <journal>
//   "  CAPAC=" <cover> "  DGFE=" <ej> "  CARTUS=" <cartridge> "  HARTIE B=" <sp> "  CUPA=" <clam>
// The Italian lead-in of the failure header keeps one blank after "FIS=";
// the success and not-processed headers have none.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kevarun/link/link_state.h"
#include "kevarun/settings/instance_names.h"
#include "kevarun/settings/message_table.h"

namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

/// The seven printer-status texts that the status decoding leaves (and the
/// command runner overwrites on paper and cover results): "OK", "FINE",
/// "APERTO", "---" (no such indicator on this register) and the like; empty
/// until first decoded.
struct PrinterStatusTexts {
  std::string StatoCartaScontrino;
  std::string StatoCartaGiornale;
  std::string StatoCoperchio;
  std::string StatoDGFE;
  std::string StatoCartuccia;
  std::string StatoCartaSP;
  std::string StatoClamTesto;
};

/// What a reply-file header reports besides the fiscal state, read at the
/// moment the header is written.
struct ReplyHeaderStatus {
  /// `RigaNumeroScontrino`: "Numero Scontrino : -" or with a number.
  std::string RigaNumeroScontrino;
  /// `PosizioneChiave`: "COM", "?" or empty.
  std::string PosizioneChiave;
  PrinterStatusTexts printer;
  /// `CodiceLingua`: 5 Romanian labels, any other value Italian.
  std::int16_t CodiceLingua = 0;
};

/// Which header the status line is for: only the failure header keeps the
/// blank after the Italian "STATO : FIS=".
enum class StatusLead { failureHeader, otherHeaders };

/// The status line of a reply-file header for `fiscalState`. Takes message
/// 345 for the Romanian lead-in (VbError 9 only if the table refuses it).
std::string replyStatusLine(const ReplyHeaderStatus& status, std::string_view fiscalState,
                            const ElencoMessaggi& messages, StatusLead lead);

/// `FileRisposta`: the Windows path of the instance's reply file, the
/// program folder + the instance's temporary folder + "\risp.txt".
std::string fileRispostaPath(std::string_view programFolder, const NomiIstanza& names);

/// Writes the failure header. The file system, trace and messages must
/// outlive the writer. Loop thread only.
class FailureHeaderWriter {
 public:
  /// `FileRisposta`: see fileRispostaPath.
  FailureHeaderWriter(platform::winpath::FileSystem& files, LinkTrace& trace,
                      const ElencoMessaggi& messages, std::string FileRisposta);

  /// `SCRITTURAHEADERFILERISPOSTA_KO(StatoFis)`: appends the receipt line,
  /// the status line for `StatoFis` and "ESITO : KO." to the reply file
  /// (created when missing, never emptied: that is the caller's business),
  /// each ended by CR LF; then `EsitoProcesso` := "1"; then traces the four
  /// lines with SCRIVITRACE(FlagTraceLista, True, line, 0), whatever the
  /// Trace setting. The receipt line is not traced.
  ///
  /// A run-time error (a missing work folder: 76; a locked file: 70) ends
  /// the call with one trace-file line " -----> Errore in routine
  /// SCRITTURAHEADERFILERISPOSTA_KO " + the number: lines already written
  /// stay, `EsitoProcesso` keeps its value and nothing else is traced. The
  /// caller is not told.
  void SCRITTURAHEADERFILERISPOSTA_KO(const std::string& StatoFis, const ReplyHeaderStatus& status,
                                      std::string& EsitoProcesso);

 private:
  std::array<std::string, 4> traceLines(const std::string& StatoFis,
                                        const ReplyHeaderStatus& status) const;

  platform::winpath::FileSystem& files_;
  LinkTrace& trace_;
  const ElencoMessaggi& messages_;
  std::string FileRisposta_;
};

}  // namespace kevarun
