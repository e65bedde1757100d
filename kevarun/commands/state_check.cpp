/*
 * Judges whether the register is ready by combining flags left by the command run with a fresh
 * status request, and returns one code for the outcome. A refusal passes through refuse(), which
 * writes the KO header of the reply file, while the ready code writes none. Two separate scans
 * read a command file and accept it only when it holds the wanted commands and no others.
 */
#include "kevarun/commands/state_check.h"

#include <functional>
#include <string_view>

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/commands/status_request.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

namespace {

constexpr double kBusy = 996;

/// Calls `command` with the value of every command line of a command file:
/// its trimmed text and leading number, skipping empty lines and those whose
/// number is 0 (directives, comments, "MACRO", "PAUSA"). VbError 53 when the
/// file is missing.
void forEachCommand(platform::winpath::FileSystem& files, const std::string& path,
                    const std::function<void(const std::string&, double)>& command) {
  const std::optional<std::string> text = files.readFile(path);
  if (!text) throw VbError(kErrFileNotFound);
  for (const std::string& raw : platform::text::splitLines(*text)) {
    const std::string line = trim(raw);
    if (line.empty()) continue;
    const double value = val(line);
    if (value != 0) command(line, value);
  }
}

/// The first parameter of a command line, rounded to a whole number; nothing
/// without a ";".
std::optional<double> firstParameter(const std::string& line) {
  // For "512;2.5" the text after the semicolon reads as 2.5, and half-even rounding makes it 2.
  const std::size_t semicolon = line.find(';');
  if (semicolon == std::string::npos) return std::nullopt;
  return roundHalfEven(val(std::string_view(line).substr(semicolon + 1)));
}

bool bypassesState(double code) {
  return code == 1333 || code == 1334 || code == 1080 || code == 1081 || code == 1070;
}

}  // namespace

StateCheck::StateCheck(LinkContext& context, CommandsState& run, StatusState& status,
                       CommandsPort& statusRequest, ReplyFile& reply,
                       platform::winpath::FileSystem& files)
    : c_(context),
      run_(run),
      status_(status),
      statusRequest_(statusRequest),
      reply_(reply),
      files_(files) {}

std::int16_t StateCheck::VERIFICHESTATOECR() {
  headerWritten_ = false;
  std::int16_t code = kCheckFailed;
  trapErrorsWith([&] { code = check(); },
                 [&](const VbError& e) {
                   c_.trace.fileLine(ErrorTail::routineColon("VERIFICHESTATOECR").text(e.number()));
                   // Unknown is not ready: the file is refused, and a reply
                   // after a failed line still gets its KO header.
                   if (!headerWritten_) reply_.SCRITTURAHEADERFILERISPOSTA_KO("?");
                   code = kCheckFailed;
                 });
  return code;
}

std::int16_t StateCheck::refuse(std::int16_t code, const std::string& fiscalState) {
  // Set before the write, so an error raised while writing the header does not make the handler in
  // VERIFICHESTATOECR write a second one.
  headerWritten_ = true;
  reply_.SCRITTURAHEADERFILERISPOSTA_KO(fiscalState);
  return code;
}

std::optional<StateCheck::StatusReply> StateCheck::askStatus() {
  // Unanswered unless the request itself reports its reply.
  status_.FlagStatoSenzaRisposta = true;
  statusRequest_.INVIO1033();
  const auto& fields = c_.state.frame.CampiRisposta;
  // The fields are shared link state, so field 0 must name 1033 before fields 1 and 2 are taken as
  // result and fiscal state.
  if (status_.FlagStatoSenzaRisposta || fields[0] != "1033") return std::nullopt;
  return StatusReply{fields[1], fields[2]};
}

std::int16_t StateCheck::check() {
  LinkState& link = c_.state;
  if (run_.FlagNessunaRisposta) return refuse(kNessunaRisposta, "?");
  // This flag is used up here, so it refuses one check only; FlagNessunaRisposta is tested first
  // and stays set.
  if (link.Risposta999) {
    link.Risposta999 = false;
    return refuse(kRisposta999, "?");
  }

  std::optional<StatusReply> reply = askStatus();
  // Busy earns a single pause and retry. A second 996 is not tested again and falls through to the
  // checks below.
  if (reply && val(reply->result) == kBusy) {
    c_.trace.fileLine("Intercettato 996 in VerificheStatoECR.");
    c_.loop.sleep(kStatusBusyPauseMs);
    reply = askStatus();
  }
  statusRequest_.VISUALIZZAZIONE1033("1");

  if (!reply) {
    // askStatus() raised this flag before sending; clearing it keeps the missing reply from
    // outliving this check.
    status_.FlagStatoSenzaRisposta = false;
    return refuse(kNessunaRisposta, "?");
  }
  if (reply->result == "999") return refuse(kRefused999, "?");
  // Any one of the three conditions refuses, even when the fiscal state in the reply is good.
  if (val(reply->fiscalState) != kFiscalMonitor || status_.FlagErrore || run_.FlagErroreCmd) {
    const std::int16_t code = refuse(kNotReady, status_.StatoFiscale);
    c_.Main.List1.setListIndex(c_.Main.List1.listCount() - 1);
    return code;
  }
  // Here the register itself is ready, but a command that was not executed still refuses the file.
  if (!run_.ComandoEseguito) return refuse(kCommandFailed, reply->fiscalState);
  return kRegisterReady;
}

bool StateCheck::COMANDICONBYPASSSTATO(const std::string& path) {
  bool found = false;
  int others = 0;
  const bool read =
      trapErrors(c_.trace.fileOnlySink(), ErrorTail::routineColon("COMANDICONBYPASSSTATO"), [&] {
        forEachCommand(files_, path, [&](const std::string&, double code) {
          if (bypassesState(code)) {
            found = true;
          } else {
            ++others;
          }
        });
      });
  // A file with 1333 and 1080 passes; adding a 512 line makes others 1 and fails it. A missing
  // file fails too, as its error is trapped.
  return read && found && others == 0;
}

bool StateCheck::RICERCACMDROTAZIONECHIAVE(const std::string& path) {
  bool found = false;
  int others = 0;
  const bool read = trapErrors(
      c_.trace.fileOnlySink(), ErrorTail::routineColon("RICERCACMDROTAZIONECHIAVE"), [&] {
        forEachCommand(files_, path, [&](const std::string& line, double code) {
          if (code == 512) {
            found = true;
            const std::optional<double> position = firstParameter(line);
            // Each 512 line overwrites the flag, so the last one counts: "512;2" with the key at
            // "COM" sets it, "512;1" clears it. The flag keeps its new value even when the scan
            // returns false, and its old one when the file has no 512.
            c_.state.FlagRotazioneChiave =
                position && c_.state.PosizioneChiave == "COM" && *position == 2;
          } else if (code == 1322) {
            // The long closing pause; 1322 does not count as another command.
            const std::optional<double> pause = firstParameter(line);
            // "1322;1" sets the flag and any other parameter, or none, clears it. A file holding
            // only 1322 still returns false, because found needs a 512.
            run_.FlagPausaLunga = pause && *pause == 1;
          } else {
            ++others;
          }
        });
      });
  return read && found && others == 0;
}

}  // namespace kevarun
