/*
 * Builds the status line of a reply-file header, appends the three-line failure header to the
 * reply file and sends the same status to the trace. The language code picks one table of labels
 * and one lead-in, and both the file line and the split trace lines are concatenated from them.
 * Those two concatenations are written out separately, so a change of field order or label has to
 * be made in both. The outcome is set and the trace written only after the file lines, inside one
 * error trap.
 */
#include "kevarun/link/failure_header.h"

#include <utility>

#include "kevarun/basic/error_trap.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

namespace {

constexpr std::int16_t kRomanian = 5;

/// The labels of the status line after the fiscal state, in line order.
struct StatusLabels {
  // Both tables below fill these fields by position, and since each is a plain string, two swapped
  // entries would still compile. A label brings its own two leading blanks and its "=".
  const char* key;
  const char* receiptPaper;
  const char* journalPaper;
  const char* cover;
  const char* journal;
  const char* cartridge;
  const char* slipPaper;
  const char* clam;
};

// The Romanian labels of the receipt paper and of the "Carta SP" paper are
// the same text; the shop software tells them apart by position.
constexpr StatusLabels kItalian{"  CHIAVE=", "  CARTA SC=",  "  CARTA G=",  "  COPERCHIO=",
                                "  DGFE=",   "  CARTUCCIA=", "  CARTA SP=", "  CLAM="};
constexpr StatusLabels kRomanianLabels{"  CHEIE=", "  HARTIE B=", "  HARTIE J=", "  CAPAC=",
                                       "  DGFE=",  "  CARTUS=",   "  HARTIE B=", "  CUPA="};

bool romanian(const ReplyHeaderStatus& status) {
  return status.CodiceLingua == kRomanian;
}

const StatusLabels& labelsFor(const ReplyHeaderStatus& status) {
  return romanian(status) ? kRomanianLabels : kItalian;
}

/// "STATO : FIS= " (failure header) or "STATO : FIS="; Romanian: message 345
/// + " : FIS=" for every header.
std::string fiscalLead(const ReplyHeaderStatus& status, const ElencoMessaggi& messages,
                       StatusLead lead) {
  if (romanian(status)) return messages.msg(345) + " : FIS=";
  return lead == StatusLead::failureHeader ? "STATO : FIS= " : "STATO : FIS=";
}

// Kept bare because its two uses dress it differently: the file adds CR LF, the trace a leading
// blank.
const std::string kOutcomeKoLine = "ESITO : KO.";

/// The second and third trace pieces start with a label indented to stand
/// eight blanks in: six blanks and the label's own two.
const std::string kTraceIndent(6, ' ');

}  // namespace

// An empty value leaves its label standing, so the number and order of labels never vary. With
// fiscal state "42", key "COM" and language 0 the failure header starts "STATO : FIS= 42
// CHIAVE=COM".
std::string replyStatusLine(const ReplyHeaderStatus& status, std::string_view fiscalState,
                            const ElencoMessaggi& messages, StatusLead lead) {
  const StatusLabels& l = labelsFor(status);
  const PrinterStatusTexts& p = status.printer;
  std::string line = fiscalLead(status, messages, lead);
  line += fiscalState;
  line += l.key + status.PosizioneChiave;
  line += l.receiptPaper + p.StatoCartaScontrino;
  line += l.journalPaper + p.StatoCartaGiornale;
  line += l.cover + p.StatoCoperchio;
  line += l.journal + p.StatoDGFE;
  line += l.cartridge + p.StatoCartuccia;
  line += l.slipPaper + p.StatoCartaSP;
  line += l.clam + p.StatoClamTesto;
  return line;
}

// No separator is put between the two folders, so the temporary folder's name has to bring its own
// leading backslash: "C:\KR" and "\Temp" give "C:\KR\Temp\risp.txt".
std::string fileRispostaPath(std::string_view programFolder, const NomiIstanza& names) {
  return std::string(programFolder) + names.tempFolder + "\\risp.txt";
}

FailureHeaderWriter::FailureHeaderWriter(platform::winpath::FileSystem& files, LinkTrace& trace,
                                         const ElencoMessaggi& messages, std::string FileRisposta)
    : files_(files), trace_(trace), messages_(messages), FileRisposta_(std::move(FileRisposta)) {}

void FailureHeaderWriter::SCRITTURAHEADERFILERISPOSTA_KO(const std::string& StatoFis,
                                                         const ReplyHeaderStatus& status,
                                                         std::string& EsitoProcesso) {
  trapErrors(trace_.fileOnlySink(), ErrorTail::routine("SCRITTURAHEADERFILERISPOSTA_KO"), [&] {
    {
      auto file = files_.openFile(FileRisposta_, platform::winpath::OpenMode::Append);
      file->write(status.RigaNumeroScontrino + "\r\n");
      file->write(replyStatusLine(status, StatoFis, messages_, StatusLead::failureHeader) + "\r\n");
      file->write(kOutcomeKoLine + "\r\n");
    }
    // Reached only when the three writes have returned. It comes before the trace, so an error
    // while tracing leaves "1" in place.
    EsitoProcesso = "1";
    for (const std::string& line : traceLines(StatoFis, status)) {
      trace_.SCRIVITRACE(trace_.flags().FlagTraceLista, true, line, 0);
    }
  });
}

// Cuts the status line after the receipt paper and after the cover. The second and third pieces
// start with nine blanks: one that each trace line has, six of indent and the label's two.
std::array<std::string, 4> FailureHeaderWriter::traceLines(const std::string& StatoFis,
                                                           const ReplyHeaderStatus& status) const {
  const StatusLabels& l = labelsFor(status);
  const PrinterStatusTexts& p = status.printer;
  return {
      " " + fiscalLead(status, messages_, StatusLead::failureHeader) + StatoFis + l.key +
          status.PosizioneChiave + l.receiptPaper + p.StatoCartaScontrino,
      " " + kTraceIndent + l.journalPaper + p.StatoCartaGiornale + l.cover + p.StatoCoperchio,
      " " + kTraceIndent + l.journal + p.StatoDGFE + l.cartridge + p.StatoCartuccia + l.slipPaper +
          p.StatoCartaSP + l.clam + p.StatoClamTesto,
      " " + kOutcomeKoLine,
  };
}

}  // namespace kevarun
