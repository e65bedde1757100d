#include "kevarun/link/polls.h"

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/link/frame.h"
#include "platform/forms/colors.h"

namespace kevarun {

namespace {

/// Idle ticks between two keep-alive requests.
constexpr int kPollingEvery = 721;
constexpr int kPolling100Every = 21;

constexpr int kPolling100TimeoutMs = 3200;
constexpr int kPolling100PauseMs = 200;

const std::string kReceiptLineLead = "Numero Scontrino : ";

}  // namespace

Polls::Polls(LinkContext& context, Exchange& exchange, PollState& state)
    : c_(context), exchange_(exchange), s_(state) {}

std::string Polls::CmdPolling() {
  if (s_.ContatorePolling < kPollingEvery) {
    s_.ContatorePolling += 1;
    return "1";
  }
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("CmdPolling"), [&] {
    s_.ContatorePolling = 1;
    TraceFlags& f = c_.trace.flags();
    // The keep-alive stays out of the operator's list, its reply line too.
    const bool lista = f.FlagTraceLista;
    f.FlagTraceLista = false;
    exchange_.INVIAEATTENDI(
        {.Trama = "$1302!1", .Codice = "1302", .trace = SendLine::with(false, f.FlagTraceFile)});
    f.FlagTraceLista = lista;
  });
  return "0";
}

std::string Polls::CmdPolling100() {
  if (s_.ContatorePolling100 < kPolling100Every) {
    s_.ContatorePolling100 += 1;
    return "0";
  }
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("CmdPolling100"), [&] {
    s_.ContatorePolling100 = 1;
    TraceFlags& f = c_.trace.flags();
    const bool lista = f.FlagTraceLista;
    f.FlagTraceLista = false;
    // Two requests, whatever the first one got: the LAN link of the
    // register is kept alive by the traffic, not by the replies.
    for (int i = 0; i < 2; ++i) {
      if (i > 0) c_.loop.sleep(kPolling100PauseMs);
      f.FlagTraceFile = false;
      exchange_.INVIAEATTENDI({.Trama = "#100",
                               .Codice = "100",
                               .Timeout = kPolling100TimeoutMs,
                               .trace = SendLine::with(false, false)});
    }
    f.FlagTraceLista = lista;
    f.FlagTraceFile = true;
  });
  return "0";
}

void Polls::LETTURANUMEROSCONTRINO() {
  auto& fields = c_.state.frame.CampiRisposta;
  if (!s_.FlagFatturaOrdinaria) {
    const bool answered =
        c_.settings.Regola_20 == 1 && s_.FlagRT
            ? exchange("$5300!6!3", "5300")
            : exchange("$1302" + CODIFICACAMPO("10") + CODIFICACAMPO("30"), "1302");
    // Without a reply, index 4 is an older frame's: its number would be
    // another document's.
    if (!answered) {
      s_.RigaNumeroScontrino = kUnknownReceiptLine;
      return;
    }
    if (trim(fields[4]).empty()) fields[4] = "0";
    s_.RigaNumeroScontrino = kReceiptLineLead + trim(fields[4]);
    return;
  }
  bool answered;
  if (s_.FlagDocumento10xx) {
    answered = exchange("$1090!8!3", "1090");
    // A refusal of the first form is asked again in the second; a silent
    // register is not asked twice.
    if (answered && val(fields[1]) != 0) answered = exchange("$1090!8!5", "1090");
  } else {
    answered = exchange("$1358!1!1", "1358");
  }
  s_.RigaNumeroScontrino = answered ? kReceiptLineLead + previousNumber() : kUnknownReceiptLine;
}

bool Polls::exchange(const std::string& frame, const std::string& code) {
  const TraceFlags& f = c_.trace.flags();
  return exchange_.INVIAEATTENDI(
      {.Trama = frame, .Codice = code, .trace = SendLine::with(f.FlagTraceLista, f.FlagTraceFile)});
}

// The register answers with the number the next invoice will take.
std::string Polls::previousNumber() const {
  const double next = cdbl(trim(c_.state.frame.CampiRisposta[4]));
  return std::to_string(clng(next - 1));
}

int CHIUDICANALESOCKET(LinkContext& context, ClientSocketsPort& sockets) {
  if (context.settings.STCP_Abilitazione != 1) return 0;
  int count = 0;
  resumeNext([&] { count = sockets.NumeroClient(); });
  for (int i = 1; i <= count; ++i) {
    resumeNext([&] { sockets.closeClient(i); });
    resumeNext([&] { sockets.unloadClient(i); });
    resumeNext([&] { context.trace.fileLine(" STCP : CLOSE " + str(i)); });
  }
  resumeNext([&] { sockets.setNumeroClient(0); });
  resumeNext([&] { context.Main.Label14.setForeColor(platform::forms::kButtonText); });
  return 0;
}

}  // namespace kevarun
