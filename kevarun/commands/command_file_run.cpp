#include "kevarun/commands/command_file_run.h"

#include <limits>
#include <string_view>
#include <utility>

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/commands/command_fields.h"
#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "platform/winpath/wildcard.h"

namespace kevarun {

namespace {

constexpr int kPlainFile = 1;
constexpr int kXmlFile = 3;
/// The lines a file may hold: one entry each in `EsitiLinee` / `DatiLinee`.
constexpr int kMaxLines = kLineTableSize - 1;
constexpr int kDefaultPauseMs = 100;
/// After the commands "112", "212" and "312" the register needs a moment.
constexpr int kAfterDisplayMs = 40;
/// The LAN channel, on which a failed command is followed by "#100".
constexpr int kLanPort = 20;
/// Error names tried per suffix before the next suffix.
constexpr int kErrorNameTries = 100;

const char* const kNotProcessedWords[] = {"", "DGFE", "SLIP", "RAPPORTI"};

/// `ESTRAISOLONOME(path)`: what follows the last backslash.
std::string fileNameOf(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folderOf(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

/// The most lines `NumeroLinea` can count.
constexpr int kMaxLineNumber = std::numeric_limits<std::int16_t>::max();

/// The lines of a file as the line tables see them.
struct LineCount {
  /// Every line the loop would read, empty ones included.
  int all = 0;
  /// The number of the last line that needs an entry in `EsitiLinee` /
  /// `DatiLinee` (a command, a comment, a pause); 0 when none does.
  int lastWithEntry = 0;
};

/// Empty lines and directives record nothing; a file that starts with a
/// macro block runs no further line of its own.
LineCount countLines(std::string_view text) {
  platform::text::LineReader reader(text);
  LineCount count;
  while (const std::optional<std::string> raw = reader.next()) {
    const std::string line = trim(*raw);
    ++count.all;
    if (count.all == 1 && line == "MACRO") return {1, 1};
    const bool recordsNothing = line.empty() || line == "TRACE_ON" || line == "TRACE_OFF" ||
                                line == "CHIUDI_APPLICAZIONE" || line == "MACRO";
    if (!recordsNothing) count.lastWithEntry = count.all;
  }
  return count;
}

}  // namespace

CommandFileRun::CommandFileRun(CommandFileRunEnvironment environment, CommandFileEnd& end,
                               MacroBlock& macros)
    : e_(std::move(environment)),
      end_(end),
      macros_(macros),
      workFolder_(e_.programFolder + e_.names.tempFolder) {}

RunAnswer CommandFileRun::LEGGIESEGUIFILE(const std::string& path) {
  startRun(path);
  if (!e_.reply.removeLeftoverReply()) {
    // An old answer would be published in front of this file's.
    e_.link.trace.fileLine(" -----> Risposta precedente non rimovibile: file " + fileNameOf(path) +
                           " non eseguito.");
    return RunAnswer::notRun;
  }
  trapErrorsWith(
      [&] {
        const std::optional<std::string> text = intake(path);
        if (!text) return;
        const LineCount lines = countLines(*text);
        if (lines.all > kMaxLineNumber) {
          notProcessed("", "File con oltre " + std::to_string(kMaxLineNumber) + " righe.");
          return;
        }
        if (lines.lastWithEntry > kMaxLines) {
          notProcessed("", "File con oltre " + std::to_string(kMaxLines) + " righe.");
          return;
        }
        if (registerReady()) lineLoop(*text);
      },
      [&](const VbError& error) { unexpectedError(error.number()); });
  if (held_) return RunAnswer::notRun;
  return published_ ? RunAnswer::published : RunAnswer::missing;
}

RunAnswer CommandFileRun::answerWithoutRun(const std::string& path, const std::string& reason) {
  startRun(path);
  if (!e_.reply.removeLeftoverReply()) return RunAnswer::notRun;
  trapErrorsWith([&] { notProcessed("", reason); },
                 [&](const VbError& error) { unexpectedError(error.number()); });
  return published_ ? RunAnswer::published : RunAnswer::missing;
}

RunAnswer CommandFileRun::answerInterrupted(const std::string& path) {
  startRun(path);
  if (!e_.reply.removeLeftoverReply()) return RunAnswer::notRun;
  e_.link.trace.fileLine(" File " + fileNameOf(path) +
                         " interrotto dalla chiusura del programma: risposta KO, non viene "
                         "eseguito di nuovo.");
  trapErrorsWith(
      [&] {
        published_ = end_.answerInterrupted(
            answerPath_,
            "Esecuzione interrotta dalla chiusura del programma: verificare sul registratore "
            "l'ultimo documento prima di ripeterlo.");
        ended_ = true;
      },
      [&](const VbError& error) { unexpectedError(error.number()); });
  return published_ ? RunAnswer::published : RunAnswer::missing;
}

void CommandFileRun::startRun(const std::string& path) {
  const std::string name = fileNameOf(path);
  answerPath_ = workFolder_ + "\\" + name;
  // Copied in under the reply's own name, the file would find its answer
  // lines inside itself.
  const bool replyName = platform::text::equalsNoCase(name, fileNameOf(e_.reply.FileRisposta()));
  workFile_ = workFolder_ + "\\" + (replyName ? "_" + name : name);
  held_ = false;
  CommandsState& r = e_.commands;
  r.ComandoEseguito = true;
  r.NumeroLinea = 0;
  r.EsitiLinee.fill("");
  r.DatiLinee.fill("");
  r.FlagBypassStato = false;
  // A code left by an earlier run whose answer did not go out is not this
  // run's answer.
  r.EsitoTCP.clear();
  e_.polls.RigaNumeroScontrino = kRigaNumeroScontrinoIgnota;
  macroDone_ = false;
  linesRunning_ = false;
  published_ = false;
  ended_ = false;
}

std::optional<std::string> CommandFileRun::intake(const std::string& path) {
  const std::string name = fileNameOf(workFile_);
  const int kind = e_.link.settings.TipoFileKEVA;
  if (kind == kPlainFile) {
    if (!copyIn(path, workFile_)) return std::nullopt;
  } else if (kind == kXmlFile) {
    if (!copyIn(path, workFolder_ + "\\T_" + name)) return std::nullopt;
    const std::string result = e_.CONVERSIONEDAXMLKEVAMANAGER
                                   ? e_.CONVERSIONEDAXMLKEVAMANAGER(name)
                                   : "Conversione XML non disponibile in questa versione.";
    if (result != "OK") {
      notProcessed("XML", result);
      e_.commands.FlagNessunaRisposta = false;
      e_.commands.FlagErroreCmd = false;
      return std::nullopt;
    }
  } else {
    e_.link.trace.fileLine(" -----> Errore in routine LEGGIESEGUIFILE : TipoFileKEVA" + str(kind) +
                           " non gestito.");
    notProcessed("", "Tipo file KEVA" + str(kind) + " non gestito.");
    return std::nullopt;
  }
  std::optional<std::string> text = e_.files.readFile(workFile_);
  if (!text) throw VbError(53);
  return text;
}

bool CommandFileRun::copyIn(const std::string& path, const std::string& target) {
  return trapErrorsWith(
      [&] { e_.files.copyFile(path, target, false); },
      [&](const VbError& error) {
        e_.link.trace.fileLine(" -----> Errore in routine LEGGIESEGUIFILE (copy in TMP)" +
                               str(error.number()));
        notProcessed("", "Copia del file in TMP non riuscita, errore" + str(error.number()) + ".");
      });
}

bool CommandFileRun::registerReady() {
  StateCheck& check = e_.stateCheck;
  const bool rotation = check.RICERCACMDROTAZIONECHIAVE(workFile_);
  e_.commands.FlagBypassStato = check.COMANDICONBYPASSSTATO(workFile_);
  if (rotation || e_.commands.FlagBypassStato) return true;

  std::int16_t code = check.VERIFICHESTATOECR();
  const bool keyInCom = e_.link.state.PosizioneChiave == "COM";
  if (code == kRegistratorePronto && keyInCom) return true;
  if (code == kRegistratorePronto) code = 9;

  e_.link.trace.fileLine(e_.link.messages.msg(265) + "(" + str(code) + " )");
  LinkState& link = e_.link.state;
  link.FlagBloccoPolling = e_.link.settings.Regola_05 == 1 && !link.FlagRotazioneChiave;
  // The refusal replaces the KO header the check wrote; a reply that stays
  // cannot be answered into.
  if (!e_.reply.removeLeftoverReply()) {
    ended_ = true;
  } else if (link.FlagBloccoPolling) {
    holdForLater();
  } else {
    e_.commands.EsitoTCP.clear();
    notProcessed("", "");
  }
  if (e_.link.settings.PrimoPiano == 1) {
    restoreWindow();
    e_.link.console.TRIPLOBEEP();
  }
  e_.commands.FlagNessunaRisposta = false;
  e_.commands.FlagErroreCmd = false;
  return false;
}

void CommandFileRun::lineLoop(const std::string& text) {
  CommandsState& r = e_.commands;
  r.FlagNessunaRisposta = false;
  r.FlagErroreCmd = false;
  r.FlagLeggiNumeroScontrino = false;
  e_.status.StatoRipresaCarta = 0;  // `TipoRecovery`
  e_.link.state.FlagDatiRisposta1 = 0;
  e_.status.FlagAnomaliaVista = 0;  // `FlagAnomaliaSegnalata`
  r.NumeroLinea = 0;
  r.FlagDocumentoSlip = false;
  linesRunning_ = true;

  platform::text::LineReader reader(text);
  while (const std::optional<std::string> raw = reader.next()) {
    if (e_.link.state.exitRequested) {
      interruptedByExit();
      return;
    }
    r.TipoCmdNonProcessato = 0;
    ++r.NumeroLinea;
    if (!line(trim(*raw), reader)) return;
  }
  stopReplyTimer(e_.link);
  published_ = end_.finish(answerPath_);
  ended_ = true;
}

bool CommandFileRun::line(const std::string& text, platform::text::LineReader& reader) {
  CommandsState& r = e_.commands;
  if (text.empty() || macroDone_) return true;
  if (text == "TRACE_ON") {
    directive("(TRACE_ON", "TRACE_ON");
  } else if (text == "TRACE_OFF") {
    directive(")TRACE_OFF", "TRACE_OFF");
  } else if (text == "CHIUDI_APPLICAZIONE") {
    r.FlagChiudiApplicazione = r.NumeroLinea == 1;
  } else if (text == "MACRO") {
    if (r.NumeroLinea != 1) {
      notProcessed("MACRO", "Posizione nel file errata.");
      stopReplyTimer(e_.link);
      return false;
    }
    macroDone_ = true;
    const MacroOutcome outcome = macros_.run(reader, answerPath_);
    if (outcome.runEnded) {
      published_ = outcome.published;
      ended_ = true;
      return false;
    }
  } else if (contains(text, "//") || contains(text, "\\\\")) {
    r.DatiLinee[static_cast<std::size_t>(r.NumeroLinea)] = text;
  } else if (text.starts_with("PAUSA")) {
    pause(text);
  } else {
    return command(text);
  }
  return true;
}

void CommandFileRun::directive(const std::string& frame, const std::string& code) {
  const TraceFlags& f = e_.link.trace.flags();
  e_.exchange.INVIAEATTENDI(
      {.Trama = frame, .Codice = code, .trace = SendLine::with(f.FlagTraceLista, f.FlagTraceFile)});
}

void CommandFileRun::pause(const std::string& text) {
  const CampiComando campi = ASSEGNACOMANDO(text, e_.link.trace.fileOnlySink());
  const double value = val(campi[1]);
  // A value that rounds to 0 would leave the pause timer silent for ever.
  int ms = value > 0 ? clng(value) : 0;
  if (ms <= 0) ms = kDefaultPauseMs;
  waitPausaCmd(e_.link, ms);
  e_.commands.DatiLinee[static_cast<std::size_t>(e_.commands.NumeroLinea)] = "Pausa.";
}

void CommandFileRun::holdForLater() {
  // Answered "not processed" now and run later, it would have two answers;
  // the shop software might even send it again.
  e_.commands.EsitoTCP.clear();
  resumeNext([&] { e_.files.deleteFile(workFile_); });
  e_.link.trace.fileLine(" File " + fileNameOf(answerPath_) +
                         " trattenuto senza risposta (Regola 05): sara' eseguito alla ripresa "
                         "del POLLING.");
  held_ = true;
  ended_ = true;
}

bool CommandFileRun::command(const std::string& text) {
  CommandsState& r = e_.commands;
  CampiComando campi = ASSEGNACOMANDO(text, e_.link.trace.fileOnlySink());
  // The split leaves the code empty only when it could not read it (a
  // number beyond range): sent, its blank frame would wait for a time-out.
  if (campi[0].empty()) {
    unreadableCode(text);
    return false;
  }
  e_.runner.RUNCMD(campi, text);
  if (campi[0] == "112" || campi[0] == "212" || campi[0] == "312") {
    e_.link.loop.sleep(kAfterDisplayMs);
  }
  const int family = r.TipoCmdNonProcessato;
  if (family >= 1 && family <= 3) {
    notProcessed(kNotProcessedWords[family], "");
    stopReplyTimer(e_.link);
    if (family == 2) {
      restoreWindow();
      e_.link.console.TRIPLOBEEP();
    }
    return false;
  }
  if (r.ComandoEseguito) return true;
  failurePath();
  return false;
}

void CommandFileRun::unreadableCode(const std::string& text) {
  CommandsState& r = e_.commands;
  e_.link.trace.trace(" CMD:" + text + " (codice comando non leggibile)");
  if (r.NumeroLinea > 0 && r.NumeroLinea < kLineTableSize) {
    r.EsitiLinee[static_cast<std::size_t>(r.NumeroLinea)] = kEsitoErroreEsecuzione;
  }
  r.ComandoEseguito = false;
  failurePath();
}

void CommandFileRun::failurePath() {
  e_.link.state.FlagRotazioneChiave = false;
  e_.stateCheck.VERIFICHESTATOECR();
  e_.reply.AGGIUNGIERRORELINEA("", "");
  publish();
  if (e_.link.settings.ComPort == kLanPort) directive("#100", "100");
}

void CommandFileRun::notProcessed(const std::string& kind, const std::string& reason) {
  if (kind.empty()) {
    e_.reply.CREAFILERISPOSTANONPROCESSATO("", "");
    if (!reason.empty()) appendReason(e_.reply, reason);
  } else {
    e_.reply.CREAFILERISPOSTANONPROCESSATO(kind, reason);
  }
  publish();
}

void CommandFileRun::unexpectedError(int number) {
  e_.link.trace.fileLine(errorTailRoutine("LEGGIESEGUIFILE", number));
  if (ended_) return;  // the answer was settled before the error
  stopReplyTimer(e_.link);
  // What was written of an answer is replaced by one that gives the reason.
  if (!e_.reply.removeLeftoverReply()) {
    ended_ = true;
    return;
  }
  e_.commands.EsitoTCP.clear();
  stoppedWithReason("Errore" + str(number) + " durante l'esecuzione del file.", linesRunning_);
}

// The program is to end: the lines run so far stand, the rest is not sent,
// and the shop software learns which.
void CommandFileRun::interruptedByExit() {
  stopReplyTimer(e_.link);
  const int done = e_.commands.NumeroLinea;
  stoppedWithReason("Esecuzione interrotta dalla chiusura del programma dopo la riga " +
                        std::to_string(done) + ".",
                    done > 0);
}

void CommandFileRun::stoppedWithReason(const std::string& reason, bool linesRan) {
  if (!linesRan) {
    notProcessed("", reason);
    return;
  }
  e_.reply.SCRITTURAHEADERFILERISPOSTA_KO("?");
  e_.reply.AGGIUNGIERRORELINEA("", "");
  appendReason(e_.reply, reason);
  publish();
}

void CommandFileRun::publish() {
  published_ = publishAnswer(e_.reply, e_.commands, answerPath_);
  ended_ = true;
}

void CommandFileRun::restoreWindow() {
  e_.link.Main.setWindowState(platform::forms::WindowState::Normal);
  e_.link.Main.setFocus();
}

InputFileFate CommandFileRun::disposeOfInputFile(const std::string& path, RunAnswer answer,
                                                 const std::string& asideFolder) {
  platform::winpath::FileSystem& files = e_.files;
  LinkTrace& trace = e_.link.trace;
  if (!files.exists(path)) return InputFileFate::deleted;
  if (answer == RunAnswer::notRun) {
    // Moved aside, every file would go unanswered while the stale reply
    // stays: they wait in the input folder, polling stops until it is gone.
    trace.fileLine(" -----> File " + path + " non eseguito: POLLING BLOCCATO.");
    e_.link.state.FlagBloccoPolling = true;
    resumeNext([&] { e_.services.GESTIONEFILESTATUS(1); });
    return InputFileFate::stuck;
  }
  if (answer == RunAnswer::published) {
    int error = 0;
    if (trapErrorsWith([&] { files.deleteFile(path); },
                       [&](const VbError& e) { error = e.number(); })) {
      return InputFileFate::deleted;
    }
    trace.fileLine(" -----> Errore in cancellazione del file " + path + " :" + str(error));
    if (!files.exists(path)) return InputFileFate::deleted;
  } else {
    trace.fileLine(" File " + path + " senza risposta: non viene cancellato.");
  }
  // Renamed, not deleted: the file stays for the operator, and is not run
  // (and printed) again.
  return setAside(path, asideFolder, "");
}

InputFileFate CommandFileRun::setAside(const std::string& path, const std::string& asideFolder,
                                       const std::string& why) {
  LinkTrace& trace = e_.link.trace;
  const std::string target = errorName(path, asideFolder.empty() ? folderOf(path) : asideFolder);
  if (!target.empty() && resumeNext([&] { e_.files.moveFile(path, target); })) {
    trace.fileLine(" File " + path + " rinominato in " + fileNameOf(target) + "." +
                   (why.empty() ? "" : " " + why));
    return InputFileFate::movedAside;
  }
  trace.fileLine(
      " -----> File " + path +
      " non cancellabile ne' rinominabile: POLLING BLOCCATO per non eseguirlo di nuovo.");
  e_.link.state.FlagBloccoPolling = true;
  resumeNext([&] { e_.services.GESTIONEFILESTATUS(1); });
  return InputFileFate::stuck;
}

std::string CommandFileRun::errorName(const std::string& path, const std::string& folder) {
  const std::string pattern = "*." + trim(e_.link.settings.EstensioneIN);
  const std::string name = fileNameOf(path);
  for (const char* suffix : {".ERR", ".KO"}) {
    for (int k = 0; k < kErrorNameTries; ++k) {
      const std::string candidate = name + (k == 0 ? "" : "." + std::to_string(k)) + suffix;
      // A name the poll would list again is no way out.
      if (platform::winpath::wildcardMatch(pattern, candidate)) break;
      const std::string target = folder.empty() ? candidate : folder + "\\" + candidate;
      if (!e_.files.exists(target)) return target;
    }
  }
  return {};
}

}  // namespace kevarun
