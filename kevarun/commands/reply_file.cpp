/*
 * Turns the outcome of a command-file run into text lines, appends them to one reply file in the
 * work folder and copies that file out under a name derived from the command file. Free functions
 * shape the records and names; the class adds the register's status, tracing and file access.
 * `EsitoTCP` links the stages: a writer stores an outcome code, publishing wraps it into a notice,
 * and notifyClient() sends the notice when enabled and empties the string. A leftover reply must
 * be removed before the first writer runs, because the writers append.
 */
#include "kevarun/commands/reply_file.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/commands/file_find.h"
#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

namespace {

/// The last line the tables `EsitiLinee` / `DatiLinee` hold.
constexpr int kLastTableLine = kLineTableSize - 1;

/// Publishing: the copies are tried in attempts 0, 1 and 2.
constexpr int kLastAttempt = 2;
constexpr int kRetryPauseMs = 200;
constexpr int kAfterCopyPauseMs = 100;

/// The step of COPIAESITOPROCESSO that an error trace names.
constexpr int kStepNormal = 0;
constexpr int kStepCopy = 2;

const std::string kOutcomeOkLine = "ESITO : OK.";

/// The probe file of outputTakesFiles() in the work folder; in the output
/// folders it goes by its staging name.
constexpr const char* kProbeName = "kevarun_prova.tmp";
constexpr const char* kProbeBaseName = "kevarun_prova";

constexpr std::string_view kStagingLead = "~";
constexpr std::string_view kStagingEnd = ".tmp";
/// For an output extension that ".tmp" ends with: a different last character.
constexpr std::string_view kStagingEndAside = ".tmp~";

// `NumeroLinea` may run past the tables; the clamp keeps the loops that index them in bounds. With
// 0 lines those loops, which start at 1, do not run.
int lastLine(const CommandsState& run) {
  return std::min<int>(run.NumeroLinea, kLastTableLine);
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  // The length test must come first: with a shorter text the unsigned subtraction would wrap and
  // substr would throw.
  return text.size() >= suffix.size() &&
         platform::text::equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

std::string lineRecord(int line, std::string_view value) {
  char number[8];
  // The second modulo brings negative numbers into 0..999 as well: -5 gives -5, then 995, then
  // 995. The text is therefore three digits long and fits the buffer.
  std::snprintf(number, sizeof number, "%03d", ((line % 1000) + 1000) % 1000);
  return "L" + std::string(number) + "   R = " + std::string(value);
}

std::vector<std::string> errorRecords(const CommandsState& run) {
  std::vector<std::string> records;
  for (int i = 1; i <= lastLine(run); ++i) {
    if (val(run.EsitiLinee[i]) != 0) records.push_back(lineRecord(i, run.EsitiLinee[i]));
  }
  return records;
}

std::vector<std::string> dataRecords(const CommandsState& run) {
  if (run.FlagRichiesta9999) return {lineRecord(1, run.FlagOpzione9998 ? "1" : "2")};
  std::vector<std::string> records;
  for (int i = 1; i <= lastLine(run); ++i) {
    const std::string& data = run.DatiLinee[i];
    // Trimming serves the blank test only: data that is not blank goes into the record with its
    // own spaces.
    records.push_back(lineRecord(i, trim(data).empty() ? run.EsitiLinee[i] : data));
  }
  return records;
}

// Each branch returns at least one line, which the caller relies on when it traces result[0].
std::vector<std::string> notProcessedResult(std::string_view kind, std::string_view reason) {
  if (kind == "DGFE") return {"ESITO : CMD DGFE NON PROCESSATO."};
  if (kind == "SLIP") return {"ESITO : CMD SLIP NON PROCESSATO."};
  if (kind == "RAPPORTI") return {"ESITO : CMD RAPPORTI NON PROCESSATO."};
  if (kind == "XML") return {"ESITO : XML NON PROCESSATO : " + std::string(reason)};
  if (kind == "MACRO") return {"ESITO : MACRO NON PROCESSATA.", std::string(reason)};
  return {"ESITO : NON PROCESSATO."};
}

std::string publishedName(std::string_view commandFilePath, std::string_view EstensioneOUT) {
  // The folder is taken off before the search for a dot, so a dot in a folder name cannot cut the
  // name short.
  std::string name = ESTRAISOLONOME(commandFilePath);
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name + "." + trim(EstensioneOUT);
}

std::string stagingName(std::string_view name, std::string_view EstensioneOUT) {
  const std::string extension = trim(EstensioneOUT);
  // The test asks whether ".tmp" ends with the extension, not the reverse: "TMP" and "mp" clash,
  // "OUT" does not. An empty extension would match any text and is ruled out first.
  const bool clash = !extension.empty() && endsWithNoCase(kStagingEnd, extension);
  return std::string(kStagingLead) + std::string(name) +
         std::string(clash ? kStagingEndAside : kStagingEnd);
}

// `failureHeader_` is given `FileRisposta_`, so that member must stay declared before it in the
// class; members are initialised in declaration order.
ReplyFile::ReplyFile(LinkContext& context, CommandsState& run, StatusState& status,
                     PollState& polls, platform::winpath::FileSystem& files,
                     std::string programFolder, const NomiIstanza& names)
    : c_(context),
      run_(run),
      status_(status),
      polls_(polls),
      files_(files),
      workFolder_(programFolder + names.tempFolder),
      outputFolder_(programFolder + names.outputFolder),
      FileRisposta_(fileRispostaPath(programFolder, names)),
      failureHeader_(files, context.trace, context.messages, FileRisposta_) {}

void ReplyFile::setCloseAllFiles(std::function<void()> closeAllFiles) {
  closeAllFiles_ = std::move(closeAllFiles);
}

void ReplyFile::setAnswerOut(std::function<void()> answerOut) {
  answerOut_ = std::move(answerOut);
}

bool ReplyFile::removeLeftoverReply() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::routineColon("removeLeftoverReply"), [&] {
    if (files_.exists(FileRisposta_)) files_.deleteFile(FileRisposta_);
  });
  // The answer comes from a second look at the disk, not from the trap, so a reply that was never
  // there also counts as removed.
  return !files_.exists(FileRisposta_);
}

// Collected anew at each call, so a header shows the register's state at the moment it is written.
ReplyHeaderStatus ReplyFile::headerStatus() const {
  const StatusState& s = status_;
  return {.RigaNumeroScontrino = polls_.RigaNumeroScontrino,
          .PosizioneChiave = c_.state.PosizioneChiave,
          .printer = {.StatoCartaScontrino = s.StatoCartaScontrino,
                      .StatoCartaGiornale = s.StatoCartaGiornale,
                      .StatoCoperchio = s.StatoCoperchio,
                      .StatoDGFE = s.StatoDGFE,
                      .StatoCartuccia = s.StatoCartuccia,
                      .StatoCartaSP = s.StatoCartaSP,
                      .StatoClamTesto = s.StatoClamTesto},
          .CodiceLingua = c_.settings.LinguaSel};
}

std::string ReplyFile::statusLine() const {
  return replyStatusLine(headerStatus(), status_.StatoFiscale, c_.messages,
                         StatusLead::otherHeaders);
}

void ReplyFile::appendLines(const std::vector<std::string>& lines) {
  // The handle is local and is released on return, or when a write throws, so the next writer or
  // the copying finds the file closed.
  auto file = files_.openFile(FileRisposta_, platform::winpath::OpenMode::Append);
  for (const std::string& line : lines) file->write(line + "\r\n");
}

void ReplyFile::CREAFILERISPOSTAOK() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::routineColon("CREAFILERISPOSTAOK"), [&] {
    // The receipt number belongs to the answer only when the register is
    // back in Monitor, or in state 40 after a file of bypass commands only.
    const std::string& fis = status_.StatoFiscale;
    const bool withReceipt = fis == "41" || (fis == "40" && run_.FlagBypassStato);
    appendLines({withReceipt ? polls_.RigaNumeroScontrino : kUnknownReceiptLine, statusLine(),
                 kOutcomeOkLine});
    // Reached only once the lines are written: a failed append jumps to the trap and leaves
    // `EsitoTCP` unchanged.
    run_.EsitoTCP = "0";
    c_.trace.SCRIVITRACE(c_.trace.flags().FlagTraceLista, true, " " + kOutcomeOkLine, 0);
  });
}

void ReplyFile::CREAFILERISPOSTANONPROCESSATO(const std::string& kind, const std::string& reason) {
  trapErrors(
      c_.trace.fileOnlySink(), ErrorTail::routineColon("CREAFILERISPOSTANONPROCESSATO"), [&] {
        // Built once, so that the reply and the trace show the same status text.
        const std::string status = statusLine();
        const std::vector<std::string> result = notProcessedResult(kind, reason);
        std::vector<std::string> lines{polls_.RigaNumeroScontrino, status};
        lines.insert(lines.end(), result.begin(), result.end());
        appendLines(lines);
        run_.EsitoTCP = "2";

        c_.trace.fileLine(" " + status);
        const bool list = c_.trace.flags().FlagTraceLista;
        // The reports' result is traced without the leading blank.
        c_.trace.SCRIVITRACE(list, true, kind == "RAPPORTI" ? result[0] : " " + result[0], 0);
        if (kind == "MACRO") c_.trace.SCRIVITRACE(list, true, " " + reason, 0);
        if (kind == "SLIP") slipBanner();
      });
}

void ReplyFile::slipBanner() {
  MainWindow& m = c_.Main;
  for (int i = 0; i <= 1; ++i) m.Label8(i).setForeColor(palette::kLightRed);
  m.Label8(0).setCaption(c_.messages.msg(22));
  m.Label8(1).setCaption(status_.StatoCartaSP == "---" ? c_.messages.msg(23) : c_.messages.msg(24));
}

void ReplyFile::SCRITTURAHEADERFILERISPOSTA_KO(const std::string& fiscalState) {
  // `EsitoTCP` is handed over because the failure header writer sets the code itself.
  failureHeader_.SCRITTURAHEADERFILERISPOSTA_KO(fiscalState, headerStatus(), run_.EsitoTCP);
}

void ReplyFile::AGGIUNGIERRORELINEA(const std::string& kind, const std::string& text) {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::routineColon("AGGIUNGIERRORELINEA"), [&] {
    if (kind == "MACRO") {
      // For a macro the text takes the place of the per-line records, hence the return before
      // errorRecords().
      appendLines({text});
      c_.trace.SCRIVITRACE(c_.trace.flags().FlagTraceLista, true, " " + text, 0);
      return;
    }
    appendLines(errorRecords(run_));
  });
}

void ReplyFile::AGGIUNGILINEADATILETTI() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::routineColon("AGGIUNGILINEADATILETTI"),
             [&] { appendLines(dataRecords(run_)); });
}

bool ReplyFile::copyOut(const std::string& folder, const std::string& name, int attempt) {
  // The staging file lies in the target folder itself, so the final step is a rename within one
  // folder and not a copy between drives.
  const std::string staging = folder + "\\" + stagingName(name, c_.settings.EstensioneOUT);
  // Under the command file's own spelling: the answer of a file whose name
  // differs only in case may still wait there for the shop software.
  return trapErrorsWith(
      [&] {
        files_.replaceWhole(
            staging, folder + "\\" + name,
            [&] { files_.copyFileExact(FileRisposta_, staging, false); }, /*exactName=*/true);
      },
      [&](const VbError& e) {
        // On the last attempt the error leaves this handler and reaches the one in
        // COPIAESITOPROCESSO, which skips the clean-up and the notice. Earlier attempts pause once
        // per failed copy: with both folders failing, attempts 0 and 1 sleep 4 x 200 = 800 ms in
        // all.
        if (attempt == kLastAttempt) throw e;
        c_.loop.sleep(kRetryPauseMs);
      });
}

void ReplyFile::COPIAESITOPROCESSO(const std::string& commandFilePath) {
  // Kept outside the body so that the error handler can still read how far it got.
  int step = kStepNormal;
  trapErrorsWith(
      [&] {
        if (closeAllFiles_) closeAllFiles_();
        const ParametriConfigurazione& p = c_.settings;
        const std::string name = publishedName(commandFilePath, p.EstensioneOUT);

        // Once a copy has failed, every later attempt repeats both copies.
        bool retry = false;
        for (int attempt = 0; attempt <= kLastAttempt; ++attempt) {
          step = kStepCopy;
          if (!copyOut(outputFolder_, name, attempt)) retry = true;
          if (p.AbilitazioneOutput == 1) {
            if (!copyOut(externalOutputFolder(), name, attempt)) retry = true;
          }
          step = kStepNormal;
          // Leaves after attempt 0 when its copies worked. `retry` is never reset, so after one
          // failure the loop runs to its count even if attempt 1 succeeds, and a failure in
          // attempt 2 still gives up.
          if (!retry) break;
          c_.trace.fileLine(" COPIAESITOPROCESSO " + str(attempt));
        }
        // An error from the last attempt passes over this call, so it runs only with the answer
        // published.
        if (answerOut_) answerOut_();

        // Code "0" and the name VENDITA.OUT give "9000;1;0;VENDITA.OUT;".
        run_.EsitoTCP = "9000;1;" + run_.EsitoTCP + ";" + name + ";";
        c_.trace.fileLine(c_.messages.msg(273));
        c_.loop.sleep(kAfterCopyPauseMs);
        deleteWorkFiles(name);
        notifyClient();
      },
      [&](const VbError& e) {
        c_.trace.fileLine(errorTailRoutine("COPIAESITOPROCESSO", e.number()) + " -" + str(step));
      });
}

bool ReplyFile::outputTakesFiles() {
  const std::string probe = workFolder_ + "\\" + kProbeName;
  const std::string name = stagingName(kProbeBaseName, c_.settings.EstensioneOUT);
  std::vector<std::string> targets{outputFolder_ + "\\" + name};
  if (c_.settings.AbilitazioneOutput == 1) targets.push_back(externalOutputFolder() + "\\" + name);
  // The first failure ends the body, so later targets are not tried and the result is false.
  const bool taken = resumeNext([&] {
    files_.writeFile(probe, "prova\r\n");
    for (const std::string& target : targets) {
      files_.copyFile(probe, target, false);
      files_.deleteFile(target);
    }
  });
  // Trapped on its own so that the probe is removed after a failed copy too; its outcome does not
  // change `taken`.
  resumeNext([&] { files_.deleteFile(probe); });
  return taken;
}

std::string ReplyFile::externalOutputFolder() const {
  return trim(c_.settings.LetteraFolder) + ":\\OUT";
}

void ReplyFile::deleteWorkFiles(const std::string& name) {
  // Each deletion has its own trap, so one file that is held does not keep the others from being
  // deleted.
  resumeNext([&] { files_.deleteFile(FileRisposta_); });
  resumeNext([&] { files_.deleteFile(workFolder_ + "\\" + name); });
  // The work copy of the command file and, for XML, the "T_" copy of it.
  const std::string suffix = "." + trim(c_.settings.EstensioneIN);
  // The outer trap covers the folder search itself, the inner one each single file.
  resumeNext([&] {
    for (const platform::winpath::FindEntry& entry : files_.findFiles(workFolder_ + "\\*")) {
      if (entry.isDirectory() || !endsWithNoCase(entry.name, suffix)) continue;
      resumeNext([&] { files_.deleteFile(workFolder_ + "\\" + entry.name); });
    }
  });
}

void ReplyFile::notifyClient() {
  const ParametriConfigurazione& p = c_.settings;
  if (p.STCP_Abilitazione == 1 && p.STCP_Processo == 1) {
    // Traced and sent under separate traps, so a trace that fails does not stop the notice.
    resumeNext([&] { c_.trace.fileLine(" STCP : " + run_.EsitoTCP); });
    resumeNext([&] { c_.console.sendToClient(run_.EsitoTCP); });
  }
  // Emptied even when no client is told, so that this run's notice cannot pass into the next run.
  run_.EsitoTCP.clear();
}

}  // namespace kevarun
