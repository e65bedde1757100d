#include "kevarun/commands/run_command.h"

#include <initializer_list>

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/link/frame.h"

namespace kevarun {

namespace {

constexpr int kDefaultTimeoutMs = 10000;
constexpr int kOtherTimeoutMs = 6000;
constexpr int kLongTimeoutMs = 50000;
constexpr int kTimer1085IntervalMs = 60000;
/// The trace list is emptied beyond this many lines before each send.
constexpr int kTraceListLimit = 5000;
/// `TipoFileKEVA` of a file converted from XML.
constexpr int kXmlFile = 3;

bool between(double v, double low, double high) {
  return v >= low && v <= high;
}

bool oneOf(double v, std::initializer_list<double> values) {
  for (double x : values) {
    if (v == x) return true;
  }
  return false;
}

/// v is one of first, first + 100, ..., last.
bool everyHundred(double v, double first, double last) {
  if (!between(v, first, last)) return false;
  const double steps = (v - first) / 100;
  return steps == static_cast<double>(static_cast<long>(steps));
}

}  // namespace

/// What step 4 decides for one command.
struct CommandRunner::Plan {
  std::string frame;
  int timeoutMs = kDefaultTimeoutMs;
  /// The reply timer ends the wait at its fifth expiry.
  bool extended = false;
  bool slipRefused = false;
};

void CommandRunner::RUNCMD(CampiComando& campi, std::string_view /*line*/) {
  trapErrorsWith(
      [&] {
        Plan p = plan(campi);
        const double v = val(campi[0]);
        const int family = refusedFamily(v, p);
        if (family != 0) {
          e_.link.trace.trace(" CMD:" + p.frame);
          e_.commands.TipoCmdNonProcessato = family;
          e_.commands.ComandoEseguito = false;
          return;
        }
        if (v != 1020 && v != 1352) e_.commands.TipoCmdNonProcessato = 0;
        dataFlags(campi, v);
        if (sendPasses(campi, p)) campi.UltimoCampoComando = 0;
      },
      [&](const VbError& error) {
        e_.link.trace.fileLine(errorTailRoutine("RUNCMD", error.number()));
        // The line did not run as written: the file must not be answered OK.
        e_.commands.ComandoEseguito = false;
        const int n = e_.commands.NumeroLinea;
        if (n >= 0 && n < kLineTableSize) {
          e_.commands.EsitiLinee[static_cast<std::size_t>(n)] = kEsitoErroreEsecuzione;
        }
      });
}

CommandRunner::Plan CommandRunner::plan(CampiComando& campi) {
  Plan p;
  e_.link.Main.RichiestaNome.setInterval(kDefaultTimeoutMs);
  e_.link.state.Risposta999 = false;
  e_.commands.FlagDoppioStato = false;

  if (campi.UltimoCampoComando < 0 || campi.UltimoCampoComando >= CampiComando::kCount) {
    throw VbError(kErrSubscript);
  }
  for (int i = 0; i <= campi.UltimoCampoComando; ++i) {
    campi[i] = TOGLIVIRGOLETTE(campi[i]);
    p.frame += CODIFICACAMPO(campi[i]);
  }
  e_.link.state.CodiceComandoInAttesa = campi[0];
  timeoutAndFlags(campi, val(campi[0]), p);
  e_.link.Main.RichiestaNome.setInterval(p.timeoutMs);
  return p;
}

void CommandRunner::timeoutAndFlags(const CampiComando& campi, double v, Plan& p) {
  CommandsState& c = e_.commands;
  PollState& doc = e_.polls;
  auto field = [&](int n) { return val(campi[n]); };
  auto documentCommand = [&](bool opens) {
    c.FlagLeggiNumeroScontrino = true;
    doc.FlagDocumento10xx = opens;  // `FlagDocumentoAperto`
    c.Flag1322Tipo2 = false;
  };
  auto longWait = [&](bool extended) {
    p.timeoutMs = kLongTimeoutMs;
    p.extended = extended;
  };
  const bool slipPaperOk = e_.status.StatoCartaSP == "OK";  // `StatoCartaSlip`

  if (v == 1020) {
    p.timeoutMs = 30000;
    documentCommand(true);
    if (between(field(1), 7, 20)) {
      c.FlagDocumentoSlip = true;
      if (!slipPaperOk) p.slipRefused = true;
    }
    if (between(field(1), 21, 27)) {
      doc.FlagFatturaOrdinaria = true;  // `FlagDocumentoSpeciale`
      c.TipoDocumentoSpeciale = 0;
    }
  } else if (v == 1021) {
    p.timeoutMs = 30000;
    documentCommand(true);
  } else if (v == 1030 && field(1) == 4) {
    if (field(2) >= 1) {
      longWait(true);
    } else {
      p.timeoutMs = kDefaultTimeoutMs;
    }
  } else if (v == 1030) {
    p.timeoutMs = doc.FlagFatturaOrdinaria ? 20000
                  : c.FlagDocumentoSlip    ? 45000
                                           : kDefaultTimeoutMs;
  } else if (v == 1062 || v == 1069) {
    p.timeoutMs = 30000;
    c.FlagLeggiNumeroScontrino = true;
  } else if (v == 1080 || v == 1081) {
    longWait(true);
    documentCommand(true);
    e_.link.Main.Picture8.setVisible(false);
  } else if (v == 1087) {
    // Waits on Timer1085; the reply timer keeps its default.
  } else if (v == 1093) {
    longWait(false);
  } else if (between(v, 1000, 1099)) {
    p.timeoutMs = kDefaultTimeoutMs;
  } else if (v == 1320 || v == 1322) {
    documentCommand(false);
    c.Flag1322Tipo2 = v == 1322 && trim(campi[2]) == "2";
    if (e_.link.settings.TipoFileKEVA == kXmlFile) {
      p.frame += c.FlagOpzione9998 ? "!1" : "!2";
      c.FlagPausaLunga = c.FlagOpzione9998;
    }
  } else if (v == 1323) {
    documentCommand(false);
  } else if (v == 1329 || v == 5329) {
    if (oneOf(field(2), {4, 41, 42, 43, 44, 45})) longWait(true);
  } else if (v == 1333) {
    longWait(true);
    e_.link.Main.Picture8.setVisible(false);
    documentCommand(false);
  } else if (v == 1334) {
    longWait(true);
    documentCommand(false);
  } else if (v == 1335) {
    longWait(false);
    if (field(3) == 1) c.FlagDoppioStato = true;
  } else if (v == 1336) {
    longWait(false);
    if (field(4) == 1) c.FlagDoppioStato = true;
  } else if (v == 1341 || v == 1342) {
    p.timeoutMs = kDefaultTimeoutMs;
  } else if (v == 1352) {
    c.FlagDocumentoSlip = true;
    documentCommand(false);
    c.TipoDocumentoSpeciale = 1;
    if (field(2) < 7) {
      doc.FlagFatturaOrdinaria = false;
      if (!slipPaperOk) p.slipRefused = true;
    } else {
      doc.FlagFatturaOrdinaria = true;
    }
  } else if (v == 1353) {
    p.timeoutMs = 45000;
    c.FlagDocumentoSlip = false;
    documentCommand(false);
  } else if (v == 1387) {
    longWait(false);
  } else if (v == 5301) {
    longWait(true);
    e_.link.Main.Picture8.setVisible(false);
  } else if (v == 5368 || v == 5369) {
    p.timeoutMs = 30000;
    c.FlagLeggiNumeroScontrino = true;
  } else if (v == 9998) {
    c.FlagOpzione9998 = field(1) == 1;
    e_.link.trace.trace(e_.link.messages.msg(266) + (c.FlagOpzione9998 ? "ON" : "OFF"));
  } else if (v == 9999) {
    e_.link.trace.trace(e_.link.messages.msg(266) + (c.FlagOpzione9998 ? "ON" : "OFF"));
  } else {
    p.timeoutMs = kOtherTimeoutMs;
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
void CommandRunner::dataFlags(const CampiComando& campi, double v) {
  const double f1 = val(campi[1]);
  int dati = 0;
  int extra = 0;
  if (oneOf(v, {0,   2,    102,  202,  302,  402,  413,  502,  602,  713, 802,
                902, 1002, 1102, 1202, 1302, 1402, 1502, 1602, 1702, 2002}) ||
      everyHundred(v, 3002, 4202) || v == 1713 || everyHundred(v, 3013, 4213)) {
    dati = 1;
  } else if (v == 5300) {
    dati = extra = 1;
  } else if (v == 5301) {
    dati = extra = oneOf(f1, {3, 4, 5, 6}) ? 1 : 0;
  } else if (oneOf(v, {1062, 1069, 5368, 5369})) {
    extra = oneOf(f1, {1, 4}) ? 1 : 0;
  } else if (v == 1064) {
    extra = 1;
  } else if (v == 1357 || v == 1358) {
    dati = f1 == 1 ? 1 : 0;
  } else if (v == 1087) {
    dati = extra = 1;
    e_.polls.FlagDocumento10xx = true;  // `FlagDocumentoAperto`
    e_.link.Main.Timer1085.setInterval(kTimer1085IntervalMs);
  } else if (v == 1090) {
    dati = oneOf(f1, {2, 3, 5, 6, 8, 9, 11, 12, 17, 18}) ? 1 : 0;
  }
  e_.link.state.FlagDatiRisposta1 = static_cast<std::int16_t>(dati);   // `FlagDatiRisposta`
  e_.link.state.FlagDatiRisposta2 = static_cast<std::int16_t>(extra);  // `FlagDatiRispostaExtra`
}

bool CommandRunner::sendPasses(CampiComando& campi, Plan& p) {
  LinkState& link = e_.link.state;
  CommandsState& c = e_.commands;
  RetryFlags retry;
  for (;;) {
    keepTraceListShort();
    std::string code = campi[0];
    if (code == "0") {
      code = "000";
      p.frame = "#000";
    }
    link.CodiceComandoInAttesa = code;
    if (code == "9998") return true;
    c.FlagRichiesta9999 = false;
    if (code == "9999") {
      c.FlagRichiesta9999 = true;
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
      setEsito(kEsitoNessunaRisposta);
      return false;
    }

    const FrameState& reply = link.frame;
    setEsito(trim(reply.CampiRisposta[1]));
    if (val(reply.CampiRisposta[1]) == 0) {
      setDati(reply.RispostaConSeparatori);
      return true;
    }
    if (link.FlagDatiRisposta1 == 1) {
      // A data command's refusal is recorded as it came.
      campi.UltimoCampoComando = 0;
      return false;
    }
    if (judgement_.judge(campi, retry) != Verdict::kRetry) return true;
  }
}

void CommandRunner::keepTraceListShort() {
  platform::forms::ListBox& list = e_.link.Main.List1;
  if (list.listCount() > kTraceListLimit) list.clear();
  list.setListIndex(list.listCount() - 1);
}

void CommandRunner::setEsito(const std::string& text) {
  const int n = e_.commands.NumeroLinea;
  if (n < 0 || n >= kLineTableSize) throw VbError(kErrSubscript);
  e_.commands.EsitiLinee[static_cast<std::size_t>(n)] = text;
}

void CommandRunner::setDati(const std::string& text) {
  const int n = e_.commands.NumeroLinea;
  if (n < 0 || n >= kLineTableSize) throw VbError(kErrSubscript);
  e_.commands.DatiLinee[static_cast<std::size_t>(n)] = text;
}

}  // namespace kevarun
