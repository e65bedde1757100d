/*
 * Runs one split command line in three stages: it plans the frame, the wait and the document flags
 * from the code and fields, refuses certain families, then sends the frame until the reply settles
 * the line. The stages share the command, poll and link state, where later commands find the flags
 * that earlier ones left, such as an open slip or invoice that changes the wait of the closing.
 * Results go into the line tables under the current line number. Errors raised in any stage end in
 * one handler, which marks the line as failed.
 */
#include "kevarun/commands/run_command.h"

#include <initializer_list>

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/commands/command_rules.h"
#include "kevarun/link/frame.h"

namespace kevarun {

namespace {

/// The closing of an ordinary invoice waits longer than a receipt's.
constexpr int kInvoiceClosingMs = 20000;
// 1087 may wait 16 minutes, that is sixteen expiries of this one-minute timer.
constexpr int kTimer1085IntervalMs = 60000;
/// The trace list is emptied beyond this many lines before each send.
constexpr int kTraceListLimit = 5000;
/// `TipoFileKEVA` of a file converted from XML.
constexpr int kXmlFile = 3;

// Compares exactly, which suits whole codes: 1082.5 does not match 1082.
bool oneOf(double v, std::initializer_list<double> values) {
  for (double x : values) {
    if (v == x) return true;
  }
  return false;
}

}  // namespace

/// What the command's code and fields decide before it is sent.
struct CommandRunner::Plan {
  // Built field by field in plan(); a payment rule may append one more field, and code "0"
  // replaces the whole frame by "#000".
  std::string frame;
  int timeoutMs = replyWaitMs(ReplyWait::kDefault);
  /// The reply timer ends the wait at its fifth expiry.
  bool extended = false;
  // Raised when a slip document is asked for while the paper state is not "OK"; refusedFamily()
  // reads it for 1020 and 1352 only.
  bool slipRefused = false;
};

// Planning comes before the refusal, so a refused command has already changed the wait and the
// document flags: "1020;10" without paper still leaves FlagDocumentoSlip raised. The data flags
// are set only once the command has passed the refusal.
void CommandRunner::RUNCMD(CampiComando& fields, std::string_view /*line*/) {
  trapErrorsWith(
      [&] {
        Plan p = plan(fields);
        const double v = val(fields[0]);
        const int family = refusedFamily(v, p);
        if (family != 0) {
          e_.link.trace.trace(" CMD:" + p.frame);
          e_.commands.TipoCmdNonProcessato = family;
          e_.commands.ComandoEseguito = false;
          return;
        }
        // 1020 and 1352 leave an earlier refusal mark standing when they pass; other accepted
        // codes clear it.
        if (v != 1020 && v != 1352) e_.commands.TipoCmdNonProcessato = 0;
        dataFlags(fields, v);
        if (sendPasses(fields, p)) fields.UltimoCampoComando = 0;
      },
      [&](const VbError& error) {
        e_.link.trace.fileLine(errorTailRoutine("RUNCMD", error.number()));
        // The line did not run as written: the file must not be answered OK.
        e_.commands.ComandoEseguito = false;
        // The range is tested here because setLineResult() would raise again inside the handler.
        const int n = e_.commands.NumeroLinea;
        if (n >= 0 && n < kLineTableSize) {
          e_.commands.EsitiLinee[static_cast<std::size_t>(n)] = kResultRunError;
        }
      });
}

CommandRunner::Plan CommandRunner::plan(CampiComando& fields) {
  Plan p;
  // Set first, so that a field that raises below does not leave the previous command's interval on
  // the timer.
  e_.link.Main.RichiestaNome.setInterval(replyWaitMs(ReplyWait::kDefault));
  e_.link.state.Risposta999 = false;
  e_.commands.FlagDoppioStato = false;

  if (fields.UltimoCampoComando < 0 || fields.UltimoCampoComando >= CampiComando::kCount) {
    throw VbError(kErrSubscript);
  }
  // UltimoCampoComando is the index of the last field, so "1020;1;2" holds 2 and three fields are
  // encoded. Each travels behind one character of value 32 plus its length: "1022" gives "$1022",
  // "ABC" gives "#ABC", an empty field a lone blank. A bad field raises here, before anything is
  // sent.
  for (int i = 0; i <= fields.UltimoCampoComando; ++i) {
    fields[i] = TOGLIVIRGOLETTE(fields[i]);
    p.frame += CODIFICACAMPO(fields[i]);
  }
  e_.link.state.CodiceComandoInAttesa = fields[0];
  timeoutAndFlags(fields, val(fields[0]), p);
  e_.link.Main.RichiestaNome.setInterval(p.timeoutMs);
  return p;
}

void CommandRunner::timeoutAndFlags(const CampiComando& fields, double v, Plan& p) {
  const CommandWaitRule* rule = commandWaitRule(v);
  if (!rule) {
    // A code without a row gets the short wait and leaves the document flags as they were.
    p.timeoutMs = replyWaitMs(ReplyWait::kOther);
    return;
  }
  p.timeoutMs = replyWaitMs(rule->wait);
  p.extended = rule->wait == ReplyWait::kLongExtended;
  CommandsState& c = e_.commands;
  switch (rule->document) {
    case DocumentEffect::kNoDocument:
      break;
    case DocumentEffect::kReadsReceiptNumber:
      c.FlagLeggiNumeroScontrino = true;
      break;
    case DocumentEffect::kOpens:
    case DocumentEffect::kCloses:
      c.FlagLeggiNumeroScontrino = true;
      e_.polls.FlagDocumento10xx =
          rule->document == DocumentEffect::kOpens;  // `FlagDocumentoAperto`
      c.Flag1322Tipo2 = false;
      break;
  }
  if (rule->hidesWaitPicture) e_.link.Main.Picture8.setVisible(false);
  // Comes last so that the fields can overrule the row's wait: 1030 has 10000 ms, but "1030;4;1"
  // gets the extended wait.
  fieldRule(rule->fields, fields, v, p);
}

void CommandRunner::fieldRule(FieldRule rule, const CampiComando& fields, double v, Plan& p) {
  CommandsState& c = e_.commands;
  PollState& doc = e_.polls;
  auto field = [&](int n) { return val(fields[n]); };
  auto longWait = [&] {
    p.timeoutMs = replyWaitMs(ReplyWait::kLongExtended);
    p.extended = true;
  };
  const bool slipPaperOk = e_.status.StatoCartaSP == "OK";  // `StatoCartaSlip`
  const auto traceOption = [&] {
    e_.link.trace.trace(e_.link.messages.msg(266) + (c.FlagOpzione9998 ? "ON" : "OFF"));
  };
  switch (rule) {
    case FieldRule::kNoFieldRule:
      break;
    case FieldRule::kSlipOrInvoiceOpening:
      // A field 1 of 10 opens a slip document, 25 an invoice, and 1 changes neither flag. Neither
      // range lowers the other's flag, so both can be up at once.
      if (between(field(1), 7, 20)) {
        c.FlagDocumentoSlip = true;
        if (!slipPaperOk) p.slipRefused = true;
      }
      if (between(field(1), 21, 27)) {
        doc.FlagFatturaOrdinaria = true;  // `FlagDocumentoSpeciale`
        c.TipoDocumentoSpeciale = 0;
      }
      break;
    case FieldRule::kClosingWait:
      // The order decides. A field 1 of 4 ignores the open document, and the invoice is tested
      // before the slip: after "1020;10" and "1020;25" both flags are up and the closing waits
      // 20000 ms.
      if (field(1) == 4) {
        if (field(2) >= 1) longWait();
      } else if (doc.FlagFatturaOrdinaria) {
        p.timeoutMs = kInvoiceClosingMs;
      } else if (c.FlagDocumentoSlip) {
        p.timeoutMs = replyWaitMs(ReplyWait::kSlipDocument);
      }
      break;
    case FieldRule::kPaymentOption:
      c.Flag1322Tipo2 = v == 1322 && trim(fields[2]) == "2";
      if (e_.link.settings.TipoFileKEVA == kXmlFile) {
        // Appended after the encoding, so the text brings its own length character: `!` is 32 + 1.
        p.frame += c.FlagOpzione9998 ? "!1" : "!2";
        c.FlagPausaLunga = c.FlagOpzione9998;
      }
      break;
    case FieldRule::kReportLongWait:
      if (oneOf(field(2), {4, 41, 42, 43, 44, 45})) longWait();
      break;
    case FieldRule::kDoubleStatusField3:
      if (field(3) == 1) c.FlagDoppioStato = true;
      break;
    case FieldRule::kDoubleStatusField4:
      if (field(4) == 1) c.FlagDoppioStato = true;
      break;
    case FieldRule::kSlipInvoice:
      c.FlagDocumentoSlip = true;
      c.TipoDocumentoSpeciale = 1;
      // Below 7 the document needs slip paper; from 7 on it counts as an invoice and the paper is
      // not looked at. The slip flag is raised either way.
      if (field(2) < 7) {
        doc.FlagFatturaOrdinaria = false;
        if (!slipPaperOk) p.slipRefused = true;
      } else {
        doc.FlagFatturaOrdinaria = true;
      }
      break;
    case FieldRule::kSlipEnd:
      c.FlagDocumentoSlip = false;
      break;
    case FieldRule::kOptionSet:
      // A missing field reads as 0, so a plain "9998" switches the option off.
      c.FlagOpzione9998 = field(1) == 1;
      traceOption();
      break;
    case FieldRule::kOptionAsked:
      traceOption();
      break;
  }
}

int CommandRunner::refusedFamily(double v, const Plan& p) const {
  if (between(v, 1380, 1385) || between(v, 1391, 1395)) return 1;  // "DGFE"
  if (v == 1020 || v == 1352) return p.slipRefused ? 2 : 0;        // "SLIP"
  if (oneOf(v, {1082, 1083, 1084, 1389})) return 3;                // "RAPPORTI"
  return 0;
}

// Each command says for itself whether its reply carries data: a flag its
// row does not name is 0 for it, never the previous command's value.
void CommandRunner::dataFlags(const CampiComando& fields, double v) {
  const double f1 = val(fields[1]);
  const DataFlagRule* rule = dataFlagRule(v);
  const bool data = rule && rule->data.raised(f1);
  const bool extra = rule && rule->extra.raised(f1);
  if (v == 1087) {
    // Its long wait runs on Timer1085 with a document open.
    e_.polls.FlagDocumento10xx = true;  // `FlagDocumentoAperto`
    e_.link.Main.Timer1085.setInterval(kTimer1085IntervalMs);
  }
  e_.link.state.FlagDatiRisposta1 = data ? 1 : 0;   // `FlagDatiRisposta`
  e_.link.state.FlagDatiRisposta2 = extra ? 1 : 0;  // `FlagDatiRispostaExtra`
}

// Each turn is one send; only a kRetry verdict starts another. `retry` is declared outside the
// loop so that what the judgement notes in it lasts over the command's sends, and it starts fresh
// with the next command.
bool CommandRunner::sendPasses(CampiComando& fields, Plan& p) {
  LinkState& link = e_.link.state;
  CommandsState& c = e_.commands;
  RetryFlags retry;
  for (;;) {
    keepTraceListShort();
    std::string code = fields[0];
    // The frame is replaced whole, so further fields of a "0" line are not sent.
    if (code == "0") {
      code = "000";
      p.frame = "#000";
    }
    link.CodiceComandoInAttesa = code;
    // Returns before the request flag is cleared, so a 9998 after a 9999 leaves that flag up.
    if (code == "9998") return true;
    c.FlagRichiesta9999 = false;
    if (code == "9999") {
      c.FlagRichiesta9999 = true;
      // Set after dataFlags(), so 9999 counts as a data command whatever its row says.
      link.FlagDatiRisposta1 = 1;
      return true;
    }

    if (p.extended) {
      // Every send of an extended command starts its own five intervals.
      link.FlagAttesaEstesa = true;
      link.ContatoreAttesaEstesa = 0;
    }
    const TraceFlags& f = e_.link.trace.flags();
    const bool answered = e_.exchange.INVIAEATTENDI(
        {.Trama = p.frame,
         .Codice = code,
         .trace = SendLine::with(f.FlagTraceLista, f.FlagTraceFile),
         .timer = code == "1087" ? WaitTimer::kTimer1085 : WaitTimer::kRichiestaNome});
    if (!answered) {
      c.ComandoEseguito = false;
      c.FlagNessunaRisposta = true;
      setLineResult(kResultNoReply);
      return false;
    }

    const FrameState& reply = link.frame;
    // Recorded before the judgement, so the reply to a repeated frame overwrites the earlier
    // result.
    setLineResult(trim(reply.CampiRisposta[1]));
    // An empty result reads as 0 and counts as success, though it is recorded as "".
    if (val(reply.CampiRisposta[1]) == 0) {
      setLineData(reply.RispostaConSeparatori);
      return true;
    }
    // The count is reset here because returning false skips the reset in RUNCMD().
    if (link.FlagDatiRisposta1 == 1) {
      // A data command's refusal is recorded as it came.
      fields.UltimoCampoComando = 0;
      return false;
    }
    // True says only that the sending is over, not that the command succeeded.
    if (judgement_.judge(fields, retry) != Verdict::kRetry) return true;
  }
}

// A list of 5001 lines is emptied, one of 5000 is kept. Selecting the last line of an empty list
// gives index -1, which is no selection.
void CommandRunner::keepTraceListShort() {
  platform::forms::ListBox& list = e_.link.Main.List1;
  if (list.listCount() > kTraceListLimit) list.clear();
  list.setListIndex(list.listCount() - 1);
}

// Raises for a line number outside the table. By then the exchange is over, so the frame has
// already gone out when RUNCMD()'s handler sees the error.
void CommandRunner::setLineResult(const std::string& text) {
  const int n = e_.commands.NumeroLinea;
  if (n < 0 || n >= kLineTableSize) throw VbError(kErrSubscript);
  e_.commands.EsitiLinee[static_cast<std::size_t>(n)] = text;
}

// Reached only for a zero result; a refused line keeps what its entry held before.
void CommandRunner::setLineData(const std::string& text) {
  const int n = e_.commands.NumeroLinea;
  if (n < 0 || n >= kLineTableSize) throw VbError(kErrSubscript);
  e_.commands.DatiLinee[static_cast<std::size_t>(n)] = text;
}

}  // namespace kevarun
