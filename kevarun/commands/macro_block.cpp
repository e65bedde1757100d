/*
 * Turns the macro line of a command file into one bound call and reports how it ended. run reads
 * and splits the line, choose maps the name and parameters to a refusal reason or a call without
 * running anything, and run then makes the call. A result of 0 returns the default outcome and
 * writes no answer here. The other paths write a KO header first, then their detail, and finish in
 * ended, which publishes before it stops the reply timer.
 */
#include "kevarun/commands/macro_block.h"

#include <initializer_list>

#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/commands/command_file_end.h"

namespace kevarun {

namespace {

/// The line that stands for a missing macro line.
const std::string kEmptyMarker = "VUOTA";
const std::string kMissingId = "Manca il parametro con l'ID. del rapporto da eseguire.";

/// Results 800 to 899: the register's state stopped the macro.
constexpr int kStateStopFirst = 800;
constexpr int kStateStopLast = 899;
/// The macro line's entry in the tables.
constexpr int kMacroLine = 2;

bool oneOf(const std::string& text, std::initializer_list<const char*> values) {
  for (const char* v : values) {
    if (text == v) return true;
  }
  return false;
}

}  // namespace

// An empty reason with an empty call means a known macro that is not built; a refused choice has
// an empty call too, and no name.
struct MacroBlock::Choice {
  /// Set when the line is refused.
  std::string reason;
  /// The macro's name as the file gives it.
  std::string name;
  /// The call with its arguments; empty for a macro not built.
  std::function<std::int16_t()> call;

  static Choice refused(std::string reason) { return {std::move(reason), {}, {}}; }
};

MacroOutcome MacroBlock::run(platform::text::LineReader& lines, const std::string& workFile) {
  // A missing line becomes the marker and is refused like a written "VUOTA". A line that is
  // present but empty stays empty and ends as an undefined macro.
  const std::string line = lines.next().value_or(kEmptyMarker);
  const CampiComando fields = ASSEGNAMACRO(trim(line), c_.trace.fileOnlySink());
  const Choice choice = choose(fields, line);
  // Tested before the call, since a refused choice has no call either and would otherwise be
  // answered as not available.
  if (!choice.reason.empty()) return refuse(workFile, choice.reason);
  if (!choice.call) {
    c_.trace.fileLine(" Macro " + choice.name + " non disponibile in questa versione.");
    return refuse(workFile, "Macro non disponibile : " + choice.name);
  }

  const std::int16_t result = choice.call();
  if (result == 0) return {};
  return failed(workFile, result);
}

MacroBlock::Choice MacroBlock::choose(const CampiComando& fields, const std::string& line) const {
  const std::string name = trim(fields[0]);
  const std::string& p1 = fields[1];
  const std::string& p2 = fields[2];
  const std::string& p3 = fields[3];
  const MacroRoutines& m = macros_;
  auto bind = [&](const auto& macro, auto... args) -> Choice {
    if (!macro) return Choice{{}, name, {}};
    // The call refers to the function inside macros_ but owns copies of the arguments, so it must
    // run while this object lives.
    return Choice{{}, name, [&macro, args...] { return macro(args...); }};
  };

  if (name == kEmptyMarker) return Choice::refused("Manca la macro da eseguire.");
  if (name == "SALVA_RAPPORTO_SU_FILE") {
    if (p1.empty()) return Choice::refused(kMissingId);
    if (!oneOf(p1, {"1", "10", "20", "5", "4", "6"})) {
      return Choice::refused("Estrazione rapporto " + p1 + " non gestita.");
    }
    return bind(m.Macro_001, p1, std::string());
  }
  if (name == "CANCELLA_RAPPORTO") {
    if (p1.empty()) return Choice::refused(kMissingId);
    return bind(m.Macro_002, p1);
  }
  if (name == "READDATI_REP") {
    if (p1.empty())
      return Choice::refused("Manca il parametro con l'ID. del tipo di dati da estrarre.");
    if (!oneOf(p1, {"1", "2", "3"}) || p2.empty() || val(p2) > 999) {
      return Choice::refused("Tipo di dati " + p1 + " non gestita.");
    }
    return bind(m.Macro_003, p1, p2, p3);
  }
  if (name == "READDATI_ORA") return bind(m.Macro_004, std::string());
  if (name == "READVALORI_FLAG") return bind(m.Macro_007, 1, std::string());
  if (name == "READVALORI_NUMERI") return bind(m.Macro_007, 2, std::string());
  if (name == "READVALORI_DESCRIZIONI") return bind(m.Macro_007, 3, std::string());
  if (name == "READVALORI_REGISTRI") return bind(m.Macro_007, 4, std::string());
  // The line is quoted untrimmed, so a leading blank stays visible after the colon.
  return Choice::refused("Macro non definita :" + line);
}

MacroOutcome MacroBlock::refuse(const std::string& workFile, const std::string& reason) {
  reply_.SCRITTURAHEADERFILERISPOSTA_KO("");
  appendReason(reply_, reason);
  return ended(workFile);
}

MacroOutcome MacroBlock::failed(const std::string& workFile, std::int16_t result) {
  reply_.SCRITTURAHEADERFILERISPOSTA_KO(c_.state.frame.CampiRisposta[2]);
  // The error line is given neither number nor result as arguments, so both are stored before it
  // is added.
  run_.NumeroLinea = kMacroLine;
  // str puts a blank before a non-negative number: 812 becomes "8 - 12" and 800 becomes "8 - 0",
  // while 900 is outside the range and stays "900".
  run_.EsitiLinee[kMacroLine] = result >= kStateStopFirst && result <= kStateStopLast
                                    ? "8 -" + str(result - kStateStopFirst)
                                    : std::to_string(result);
  reply_.AGGIUNGIERRORELINEA("", "");
  return ended(workFile);
}

MacroOutcome MacroBlock::ended(const std::string& workFile) {
  const bool published = publishAnswer(reply_, run_, workFile);
  stopReplyTimer(c_);
  return {.runEnded = true, .published = published};
}

}  // namespace kevarun
