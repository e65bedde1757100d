#include "kevarun/link/failure_header.h"

#include <utility>

#include "kevarun/basic/error_trap.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

namespace {

constexpr std::int16_t kRomanian = 5;

/// The labels of the status line after the fiscal state, in line order.
struct StatusLabels {
  const char* chiave;
  const char* cartaSc;
  const char* cartaG;
  const char* coperchio;
  const char* dgfe;
  const char* cartuccia;
  const char* cartaSp;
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

const std::string kEsitoKO = "ESITO : KO.";

/// The second and third trace pieces start with a label indented to stand
/// eight blanks in: six blanks and the label's own two.
const std::string kTraceIndent(6, ' ');

}  // namespace

std::string replyStatusLine(const ReplyHeaderStatus& status, std::string_view fiscalState,
                            const ElencoMessaggi& messages, StatusLead lead) {
  const StatusLabels& l = labelsFor(status);
  const PrinterStatusTexts& p = status.stampante;
  std::string line = fiscalLead(status, messages, lead);
  line += fiscalState;
  line += l.chiave + status.PosizioneChiave;
  line += l.cartaSc + p.StatoCartaScontrino;
  line += l.cartaG + p.StatoCartaGiornale;
  line += l.coperchio + p.StatoCoperchio;
  line += l.dgfe + p.StatoDGFE;
  line += l.cartuccia + p.StatoCartuccia;
  line += l.cartaSp + p.StatoCartaSP;
  line += l.clam + p.StatoClamTesto;
  return line;
}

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
      file->write(kEsitoKO + "\r\n");
    }
    EsitoProcesso = "1";
    for (const std::string& line : traceLines(StatoFis, status)) {
      trace_.SCRIVITRACE(trace_.flags().FlagTraceLista, true, line, 0);
    }
  });
}

std::array<std::string, 4> FailureHeaderWriter::traceLines(const std::string& StatoFis,
                                                           const ReplyHeaderStatus& status) const {
  const StatusLabels& l = labelsFor(status);
  const PrinterStatusTexts& p = status.stampante;
  return {
      " " + fiscalLead(status, messages_, StatusLead::failureHeader) + StatoFis + l.chiave +
          status.PosizioneChiave + l.cartaSc + p.StatoCartaScontrino,
      " " + kTraceIndent + l.cartaG + p.StatoCartaGiornale + l.coperchio + p.StatoCoperchio,
      " " + kTraceIndent + l.dgfe + p.StatoDGFE + l.cartuccia + p.StatoCartuccia + l.cartaSp +
          p.StatoCartaSP + l.clam + p.StatoClamTesto,
      " " + kEsitoKO,
  };
}

}  // namespace kevarun
