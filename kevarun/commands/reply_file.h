#pragma once
// The reply file `FileRisposta`: the answer to every command file, which the
// shop software reads to learn whether its file ran (OK), failed part-way
// (KO) or was not processed, in which state the register was and, line by
// line, which lines failed or what they returned. It is built as "risp.txt"
// in the instance's work folder while the file runs, then published into the
// output folder under the command file's base name with the output
// extension (and into the external OUT folder when that is enabled).
//
// Layout, code-page bytes, every line ended by CR LF:
//   Numero Scontrino : -
//   STATO : FIS=41  CHIAVE=COM  CARTA SC=OK  CARTA G=OK  COPERCHIO=CHIUSO  DGFE=CHIUSO ...
//   ESITO : OK.
//   L002   R = -1
// The status line is failure_header.h's replyStatusLine; the KO header is
// written by failure_header.h through this class.
//
// Every writer opens the file for appending, writes whole lines and closes
// it again, so a reply is what the writers of one run appended, in order.
// A run starts by removing a reply left behind by an earlier run whose
// publishing gave up (removeLeftoverReply), so that an old answer is never
// published in front of a new one.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kevarun/commands/commands_state.h"
#include "kevarun/link/failure_header.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/polls.h"
#include "kevarun/link/status_decoding.h"
#include "kevarun/settings/instance_names.h"

namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

// ---- The lines, as pure functions ----

/// One line record: "L" + the line number as its last three digits with
/// leading zeros + "   R = " + value ("L001   R = 0", 1000 gives "L000").
std::string lineRecord(int line, std::string_view value);

/// The error variant: a record for every line 1..NumeroLinea whose result
/// reads (val) as a number other than 0, with the result as stored. Lines
/// past the tables' last entry (1000) have no result and give no record.
/// Raises VbError 6 for a result beyond the range of a number.
std::vector<std::string> errorRecords(const CommandsState& run);

/// The data variant: a record for every line 1..NumeroLinea (at most 1000)
/// with its data, or its result when the data is blank; after the local
/// query 9999 only "L001   R = 1" (option 9998 on) or "... = 2" (off).
std::vector<std::string> dataRecords(const CommandsState& run);

/// The result line(s) of the not-processed header for `kind` (compared
/// exactly): "DGFE", "SLIP", "RAPPORTI", "XML" (+ reason on the same line),
/// "MACRO" (+ reason as a line of its own); any other kind gives
/// "ESITO : NON PROCESSATO.".
std::vector<std::string> notProcessedResult(std::string_view kind, std::string_view reason);

/// The name a reply is published under: the command file's name (after the
/// last backslash) up to its first ".", then "." and the trimmed output
/// extension: VENDITA.TXT, A.B.TXT and VENDITA with "OUT" give VENDITA.OUT,
/// A.OUT and VENDITA.OUT.
std::string publishedName(std::string_view commandFilePath, std::string_view EstensioneOUT);

/// The name a file is written under in an output folder before one move
/// shows it under its own `name`: "~" + name + ".tmp" ("~VENDITA.OUT.tmp"),
/// a name the shop software does not take for an answer. It never ends with
/// the trimmed output extension: where ".tmp" would ("TMP", "mp"), the name
/// ends with ".tmp~" instead.
std::string stagingName(std::string_view name, std::string_view EstensioneOUT);

// ---- The writers ----

/// The writers and the publishing of the reply file. Loop thread only;
/// called by the command-file run (directly or through the state check)
/// while no exchange waits. Everything given must outlive the object.
///
/// Each writer traps its own errors (a missing work folder, a file that
/// cannot be opened): it traces " -----> Errore in routine <NAME> : " +
/// number to the trace file and returns; the lines not yet written are lost.
class ReplyFile {
 public:
  /// `programFolder`: Windows form, without a trailing backslash ("C:\KR");
  /// `names` chooses the work folder ("\Temp") and the output folder
  /// ("\KR_OUT").
  ReplyFile(LinkContext& context, CommandsState& run, StatusState& status, PollState& polls,
            platform::winpath::FileSystem& files, std::string programFolder,
            const NomiIstanza& names);

  /// `FileRisposta`: the work folder's "risp.txt".
  const std::string& FileRisposta() const { return FileRisposta_; }

  /// What the publishing calls first to close the files the run still holds
  /// (the work copy of the command file, a report file), so that none of
  /// them is held while the work copies are deleted. None by default.
  void setCloseAllFiles(std::function<void()> closeAllFiles);
  /// What the publishing calls once the answer is in every output folder,
  /// before the pause and the clean-up that follow: the moment from which
  /// the command file must never be answered again. None by default.
  void setAnswerOut(std::function<void()> answerOut);

  /// For the start of every run, and for a refusal that discards the KO
  /// header the state check wrote: removes the reply file when present.
  /// Returns false when a reply file is still there afterwards (held or
  /// read-only), after the trace-file line " -----> Errore in routine
  /// removeLeftoverReply : " + number; the run should then not answer into it.
  bool removeLeftoverReply();

  /// `CREAFILERISPOSTAOK`: the receipt line (`RigaNumeroScontrino` when
  /// `StatoFiscale` is "41", or "40" with `FlagBypassStato`; otherwise
  /// "Numero Scontrino : -"), the status line and "ESITO : OK."; `EsitoTCP`
  /// := "0"; traces " ESITO : OK." (list: `FlagTraceLista`).
  void CREAFILERISPOSTAOK();

  /// `CREAFILERISPOSTANONPROCESSATO(kind, reason)`: `RigaNumeroScontrino`,
  /// the status line and notProcessedResult(kind, reason); `EsitoTCP` :=
  /// "2"; traces " " + the status line (file only) and the result. "SLIP"
  /// also turns the banner `Label8` red: message 22, then message 24, or 23
  /// when the register has no slip paper ("---").
  void CREAFILERISPOSTANONPROCESSATO(const std::string& kind, const std::string& reason);

  /// `SCRITTURAHEADERFILERISPOSTA_KO(fiscalState)`: the KO header with the
  /// register's status as it stands now (failure_header.h); `EsitoTCP` := "1".
  void SCRITTURAHEADERFILERISPOSTA_KO(const std::string& fiscalState);

  /// `AGGIUNGIERRORELINEA(kind, text)`: kind "MACRO" appends `text` as one
  /// line and traces " " + text; any other kind appends errorRecords().
  void AGGIUNGIERRORELINEA(const std::string& kind, const std::string& text);

  /// `AGGIUNGILINEADATILETTI`: appends dataRecords().
  void AGGIUNGILINEADATILETTI();

  /// `COPIAESITOPROCESSO(commandFilePath)`: publishes and cleans up.
  ///  1. Closes the run's files (setCloseAllFiles).
  ///  2. Up to three attempts, each copying the reply to the output folder
  ///     and, with `AbilitazioneOutput` 1, to `LetteraFolder` + ":\OUT",
  ///     replacing a file of the published name spelt as the command file
  ///     spells it (the answer of a twin whose name differs only in case
  ///     stays). Each copy is written whole under its stagingName() in the
  ///     target folder and then moved over the published name in one step,
  ///     so that the shop software never reads part of an answer; a failed
  ///     copy removes its staging file. A failed copy in attempts
  ///     0 and 1 sleeps 200 ms and goes on with the next copy; once a copy
  ///     has failed every later attempt runs, each traced " COPIAESITOPROCESSO
  ///     " + str(attempt) (file only). A failed copy in attempt 2 gives up.
  ///  3. `EsitoTCP` := "9000;1;" + code + ";" + published name + ";"; traces
  ///     message 273 (file only); sleeps 100 ms.
  ///  4. Deletes the reply, a work file of the published name and every work
  ///     file whose name ends in "." + `EstensioneIN` (failures skipped).
  ///  5. With `STCP_Abilitazione` and `STCP_Processo` 1: traces " STCP : " +
  ///     the notice (file only) and sends it to the client (failures
  ///     skipped). `EsitoTCP` is emptied in any case.
  /// Giving up traces " -----> Errore in routine COPIAESITOPROCESSO " +
  /// str(number) + " -" + str(step: 0 normal, 2 copy) and stops there: the
  /// reply and the work copies stay, the client is not told, `EsitoTCP`
  /// keeps its code. The sleeps block and pump nothing.
  void COPIAESITOPROCESSO(const std::string& commandFilePath);

  /// Whether an answer could be published now: a small probe file is
  /// written in the work folder, copied to the output folder (and to the
  /// external OUT folder with `AbilitazioneOutput` 1) under a staging name
  /// (stagingName(), which the shop software does not take) and removed
  /// again. Never raises.
  bool outputTakesFiles();

 private:
  ReplyHeaderStatus headerStatus() const;
  std::string statusLine() const;
  void appendLines(const std::vector<std::string>& lines);
  /// One copy of the reply to `folder` + "\" + `name`; false after a
  /// failure that leaves room for another attempt. Raises the failure of the
  /// last attempt.
  bool copyOut(const std::string& folder, const std::string& name, int attempt);
  /// `LetteraFolder` + ":\OUT".
  std::string externalOutputFolder() const;
  void deleteWorkFiles(const std::string& name);
  void notifyClient();
  void slipBanner();

  LinkContext& c_;
  CommandsState& run_;
  StatusState& status_;
  PollState& polls_;
  platform::winpath::FileSystem& files_;
  std::string workFolder_;
  std::string outputFolder_;
  std::string FileRisposta_;
  FailureHeaderWriter failureHeader_;
  std::function<void()> closeAllFiles_;
  std::function<void()> answerOut_;
};

}  // namespace kevarun
