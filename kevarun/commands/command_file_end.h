#pragma once
// The end of a command file that ran to its last line (or whose macro
// completed): the closing pauses that the register model asks for, one or two
// status requests, the receipt number of a document just closed, and the OK
// answer with the file's data lines or error lines, published at once.
//
// Closing pauses, in milliseconds:
//   FlagParametro111 (pause A)   800 for a model with PausaComandoLunga, else 350
//   FlagPausaLunga   (pause B)  1100 for a model with PausaDocumentoLunga, else 350
//
// Also here, because the run, the macro block and this end share them: the
// one-shot pause on `PausaCmd`, the end of the reply timer, and the
// publishing of an answer.

#include <string>

#include "kevarun/commands/commands_state.h"
#include "kevarun/commands/reply_file.h"
#include "kevarun/link/commands_port.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/polls.h"
#include "kevarun/link/status_decoding.h"

namespace kevarun {

// ---- Shared by the run, the macro block and the end ----

/// Waits `ms` on the one-shot timer `PausaCmd` (lamp 4 green meanwhile).
/// Inside the wait frames, timers and the operator's actions run; no
/// exchange waits here, so handlers deferred until the link is idle may run
/// their exchanges. REQUIRES: ms > 0; the tick of `PausaCmd` bound (it
/// switches the timer off: FolderPoll::PausaCmd_Timer); loop thread.
void waitPausaCmd(LinkContext& context, int ms);

/// Lamp 1 red and the reply timer `RichiestaNome` off, as a run leaves them.
void stopReplyTimer(LinkContext& context);

/// Publishes the answer the run has written (`COPIAESITOPROCESSO`) and tells
/// whether it went out: true when a header writer completed an answer
/// (`EsitoTCP` set) and the publishing went through to its end (it empties
/// `EsitoTCP`). False leaves the reply in the work folder.
bool publishAnswer(ReplyFile& reply, CommandsState& run, const std::string& workFile);

/// The reason line of an answer that ends a run for a cause of its own ("the
/// receipt number could not be read"): appended after the header and traced.
void appendReason(ReplyFile& reply, const std::string& reason);

// ---- The end of a file ----

/// What the end of a file works with. Every member must outlive the object.
struct FileEndEnvironment {
  LinkContext& link;
  CommandsState& commands;
  StatusState& status;
  PollState& polls;
  /// `INVIO1033` and `VISUALIZZAZIONE1033` (status_request.h).
  CommandsPort& statusRequest;
  /// `LETTURANUMEROSCONTRINO`.
  Polls& receipt;
  ReplyFile& reply;
  /// `FlagParametro111` of the connection (ConnectionState).
  const bool& FlagParametro111;
};

/// Loop thread only; REQUIRES no exchange waiting.
class CommandFileEnd {
 public:
  explicit CommandFileEnd(FileEndEnvironment environment) : e_(environment) {}

  /// Finishes the run of `workFile` (whose name is the published name's):
  ///  1. the closing pauses A and B (table above); `FlagPausaLunga` := false;
  ///  2. `INVIO1033`, a blocking 150 ms, `VISUALIZZAZIONE1033("2")`;
  ///  3. with `FlagDoppioStato`: a blocking 2000 ms and step 2 once more;
  ///  4. the receipt line: `LETTURANUMEROSCONTRINO` after a document-closing
  ///     command (`FlagLeggiNumeroScontrino`), else "Numero Scontrino : -";
  ///  5. `CREAFILERISPOSTAOK`; a last frame "5300" sets
  ///     `FlagDatiRispostaExtra`; with either data flag the data lines, else
  ///     the error lines;
  ///  6. publishes the answer. Returns whether it went out.
  /// Every end writes an answer: a file whose last step failed
  /// (`ComandoEseguito` false) is answered KO with its error lines. A
  /// receipt whose closing the register confirmed but whose number cannot
  /// be read afterwards (no reply, or a reply that is not a number) is
  /// answered OK with "Numero Scontrino : -" and the trace line " Numero
  /// scontrino non letto: risposta OK senza numero.": a KO would invite the
  /// shop software to send the receipt again. Raises what the pauses raise.
  bool finish(const std::string& workFile);

  /// The answer to a file whose run was cut short by the end of the program
  /// (killed, a power loss) while it was in progress: the register's status
  /// is asked for, and when it answers its last receipt number too; then a
  /// KO header with that fiscal state ("?" without a reply) and receipt line,
  /// and `reason` as a line of its own. Published under the name of
  /// `workFile`; returns whether it went out.
  bool answerInterrupted(const std::string& workFile, const std::string& reason);

 private:
  void closingPauses();
  void statusRequest();
  /// The receipt line (4. of finish()); false when no number came back (the
  /// line is then "-").
  bool receiptLine();
  bool answerKo(const std::string& workFile, const std::string& reason);

  FileEndEnvironment e_;
};

}  // namespace kevarun
