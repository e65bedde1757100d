#pragma once
// The macro block of a command file: a file whose first line is "MACRO"
// carries no register commands; its second line names one register-reading
// macro and its parameters, separated by ";":
//
//   MACRO
//   SALVA_RAPPORTO_SU_FILE;10
//
//   name                      macro       parameters checked
//   SALVA_RAPPORTO_SU_FILE    Macro_001   id one of 1, 10, 20, 5, 4, 6
//   CANCELLA_RAPPORTO         Macro_002   id not empty
//   READDATI_REP              Macro_003   type 1, 2 or 3; a second parameter of at most 999
//   READDATI_ORA              Macro_004
//   READVALORI_FLAG / _NUMERI / _DESCRIZIONI / _REGISTRI   Macro_007 with selector 1 / 2 / 3 / 4
//
// Names compare exactly (case too); "VUOTA", a missing line, an unknown name
// and a failed check are refused with a KO answer and a reason line. A macro
// answers 0 (done), 800 + a status value (the register's state stopped it)
// or anything else (failed); the last two give a KO answer whose error line
// is line 2. A macro not built into this program is answered KO with the
// reason "Macro non disponibile : " + name, and nothing is sent.

#include <cstdint>
#include <functional>
#include <string>

#include "kevarun/commands/command_fields.h"
#include "kevarun/commands/commands_state.h"
#include "kevarun/commands/reply_file.h"
#include "kevarun/link/link_state.h"
#include "platform/text/lines.h"

namespace kevarun {

/// The register-reading macros, each with its arguments; an empty function
/// is a macro not built into this program.
struct MacroRoutines {
  /// `Macro_001(id, text)`: saves report `id` into a file.
  std::function<std::int16_t(const std::string& id, const std::string& text)> Macro_001;
  /// `Macro_002(id)`: deletes report `id` from the register.
  std::function<std::int16_t(const std::string& id)> Macro_002;
  /// `Macro_003(type, department, file name)`: department data.
  std::function<std::int16_t(const std::string& type, const std::string& department,
                             const std::string& fileName)>
      Macro_003;
  /// `Macro_004(text)`: hourly data.
  std::function<std::int16_t(const std::string& text)> Macro_004;
  /// `Macro_007(selector, text)`: flags (1), numbers (2), descriptions (3),
  /// registers (4).
  std::function<std::int16_t(int selector, const std::string& text)> Macro_007;
};

/// What the macro block leaves for the run.
struct MacroOutcome {
  /// The run ends here (refusal or failed macro); otherwise the macro
  /// completed and the run skips every further line.
  bool runEnded = false;
  /// When the run ended: its answer went out.
  bool published = false;
};

/// Loop thread only; REQUIRES no exchange waiting. Everything given must
/// outlive the object.
class MacroBlock {
 public:
  MacroBlock(LinkContext& context, CommandsState& run, ReplyFile& reply, MacroRoutines macros)
      : c_(context), run_(run), reply_(reply), macros_(std::move(macros)) {}

  /// Runs the block after the line "MACRO" of `workFile`: reads the macro
  /// line from `lines` (not counted in `NumeroLinea`; "VUOTA" when there is
  /// none), checks it and runs its macro. A refusal, a failure or a macro not
  /// built writes the KO answer, publishes it and stops the reply timer.
  /// Raises nothing of its own; a macro's error is the macro's business.
  MacroOutcome run(platform::text::LineReader& lines, const std::string& workFile);

 private:
  /// The macro of `campi`, or its refusal reason.
  struct Choice;
  Choice choose(const CampiComando& campi, const std::string& line) const;
  MacroOutcome refuse(const std::string& workFile, const std::string& reason);
  MacroOutcome failed(const std::string& workFile, std::int16_t result);
  MacroOutcome ended(const std::string& workFile);

  LinkContext& c_;
  CommandsState& run_;
  ReplyFile& reply_;
  MacroRoutines macros_;
};

}  // namespace kevarun
