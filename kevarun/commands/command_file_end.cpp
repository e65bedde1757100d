/*
 * Closes a run by pausing, asking the register for its status and writing one OK or KO answer.
 * Each way out ends in publishAnswer, which judges success by EsitoTCP. The order matters: the
 * status is displayed and the receipt line settled before a header is written, because the header
 * carries the receipt line and, for KO, the fiscal state.
 */
#include "kevarun/commands/command_file_end.h"

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/link/model_table.h"

namespace kevarun {

namespace {

constexpr int kShortPauseMs = 350;
constexpr int kPauseAMs = 800;
constexpr int kPauseBMs = 1100;
/// Between a status request and its display, and before a second request.
constexpr int kStatusSettleMs = 150;
constexpr int kSecondStatusMs = 2000;

}  // namespace

void waitPausaCmd(LinkContext& context, int ms) {
  platform::forms::TimerControl& timer = context.Main.PausaCmd;
  timer.setInterval(ms);
  context.console.timerLampChanged(MainWindow::kLampPausaCmd, true);
  timer.setEnabled(true);
  // The wait ends only when the tick handler switches the timer off; nothing here does, nor turns
  // the lamp off again.
  context.loop.waitUntil([&] { return !timer.enabled(); });
}

void stopReplyTimer(LinkContext& context) {
  context.console.timerLampChanged(MainWindow::kLampRichiestaNome, false);
  context.Main.RichiestaNome.setEnabled(false);
}

bool publishAnswer(ReplyFile& reply, CommandsState& run, const std::string& workFile) {
  // Read before publishing, which empties EsitoTCP on success: afterwards an empty code could also
  // mean that no answer was ever written.
  const bool answerWritten = !run.EsitoTCP.empty();
  reply.COPIAESITOPROCESSO(workFile);
  return answerWritten && run.EsitoTCP.empty();
}

void appendReason(ReplyFile& reply, const std::string& reason) {
  // The macro variant of the error-line writer appends one text line.
  reply.AGGIUNGIERRORELINEA("MACRO", reason);
}

bool CommandFileEnd::finish(const std::string& workFile) {
  CommandsState& run = e_.commands;
  closingPauses();
  statusRequest();
  // A failed last step still gets the pauses and one status request, but neither the second
  // request nor the receipt reading.
  if (!run.ComandoEseguito) return answerKo(workFile, {});

  if (run.FlagDoppioStato) {
    e_.link.loop.sleep(kSecondStatusMs);
    statusRequest();
  }
  if (!receiptLine()) {
    e_.polls.RigaNumeroScontrino = kUnknownReceiptLine;
    e_.link.trace.fileLine(" Numero scontrino non letto: risposta OK senza numero.");
  }

  e_.reply.CREAFILERISPOSTAOK();
  LinkState& link = e_.link.state;
  // The fields are those of the last reply, which can be the receipt reading itself: when that
  // used 5300, the data lines are listed.
  if (link.frame.CampiRisposta[0] == "5300") link.FlagDatiRisposta2 = 1;
  if (link.FlagDatiRisposta1 == 1 || link.FlagDatiRisposta2 == 1) {
    e_.reply.AGGIUNGILINEADATILETTI();
  } else {
    e_.reply.AGGIUNGIERRORELINEA("", "");
  }
  return publishAnswer(e_.reply, run, workFile);
}

void CommandFileEnd::closingPauses() {
  const std::string& model = e_.link.state.ModelloECR;
  if (e_.FlagParametro111) {
    waitPausaCmd(e_.link, AttributiModello::PausaComandoLunga(model) ? kPauseAMs : kShortPauseMs);
  }
  if (e_.commands.FlagPausaLunga) {
    waitPausaCmd(e_.link, AttributiModello::PausaDocumentoLunga(model) ? kPauseBMs : kShortPauseMs);
  }
  // Cleared after the wait, so a wait that raises leaves it set. Both pauses can run in one call:
  // 350 + 1100 = 1450 ms for a model with only the long document pause.
  e_.commands.FlagPausaLunga = false;
}

void CommandFileEnd::statusRequest() {
  e_.statusRequest.INVIO1033();
  e_.link.loop.sleep(kStatusSettleMs);
  e_.statusRequest.VISUALIZZAZIONE1033("2");
}

bool CommandFileEnd::receiptLine() {
  if (!e_.commands.FlagLeggiNumeroScontrino) {
    // Overwrites the number of an earlier receipt, which would otherwise appear in this file's
    // answer; true, because no reading was due.
    e_.polls.RigaNumeroScontrino = kUnknownReceiptLine;
    return true;
  }
  // A reading fails in two ways: it raises, which the trap turns into false, or it returns with
  // the line unknown.
  return trapErrors(e_.link.trace.fileOnlySink(), ErrorTail::routine("LETTURANUMEROSCONTRINO"),
                    [&] { e_.receipt.LETTURANUMEROSCONTRINO(); }) &&
         e_.polls.RigaNumeroScontrino != kUnknownReceiptLine;
}

bool CommandFileEnd::answerInterrupted(const std::string& workFile, const std::string& reason) {
  e_.statusRequest.INVIO1033();
  const bool answered = !e_.status.FlagStatoSenzaRisposta;
  std::string fiscal = "?";
  // Set before any reading, so a silent register or a failed reading leaves "-"; the trap's result
  // can then be ignored below.
  e_.polls.RigaNumeroScontrino = kUnknownReceiptLine;
  if (answered) {
    e_.link.loop.sleep(kStatusSettleMs);
    e_.statusRequest.VISUALIZZAZIONE1033("2");
    fiscal = e_.status.StatoFiscale;
    // The last receipt the register printed: the one to check first.
    trapErrors(e_.link.trace.fileOnlySink(), ErrorTail::routine("LETTURANUMEROSCONTRINO"),
               [&] { e_.receipt.LETTURANUMEROSCONTRINO(); });
  }
  e_.reply.SCRITTURAHEADERFILERISPOSTA_KO(fiscal);
  appendReason(e_.reply, reason);
  return publishAnswer(e_.reply, e_.commands, workFile);
}

// The register's state was read just before: the header shows it.
bool CommandFileEnd::answerKo(const std::string& workFile, const std::string& reason) {
  e_.reply.SCRITTURAHEADERFILERISPOSTA_KO(e_.status.StatoFiscale);
  e_.reply.AGGIUNGIERRORELINEA("", "");
  // The reason comes after the error lines; finish passes an empty one, which adds no line.
  if (!reason.empty()) appendReason(e_.reply, reason);
  return publishAnswer(e_.reply, e_.commands, workFile);
}

}  // namespace kevarun
