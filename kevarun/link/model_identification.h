#pragma once
// The model identification of the connection set-up, and the program's two
// exits for a register it cannot drive.
//
// IDENTIFICAMODELLO maps the register's identification text to `ModelloECR`
// (model_table.h), sets what the row asks for, and checks the register's
// national variant against the program's language. A register that is
// unknown, of a variant the program does not drive or of the wrong language
// variant is refused: USCITAMODELLONONGESTITO shows a stop box, closes the
// channel, traces two lines, leaves the unavailable marker and ends the
// program at once, without any closing handler (no exit-status file, no
// timers or sockets stopped).
//
// The set-up calls it after the "$1302!2" exchange:
//
//   ModelIdentification id(context, exchange, exits);
//   auto result = id.IDENTIFICAMODELLO({.CodiceModelloECR = fields[3], .PaeseECR = paese,
//                                       .CodiceLingua = settings.CodiceLingua,
//                                       .LinguaECR = linguaEcr, .FlagTest = flagTest});
//   if (result.FlagCartuccia) FlagCartuccia = true;

#include <functional>
#include <string>
#include <string_view>

#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/model_table.h"

namespace kevarun {

/// The application's title: the caption of the program's message boxes.
inline constexpr std::string_view kApplicationTitle = "Kevarun";

/// What the program's exits do outside the link state. Each may raise
/// VbError; the error then goes to the set-up's error tail and the program
/// does not end.
struct ExitServices {
  /// `ZenC1.ChannelOpen := False`: closes the register channel.
  std::function<void()> closeChannel;
  /// `GESTIONEFILESTATUS(Azione)`: 1 creates the unavailable marker.
  std::function<void(int Azione)> GESTIONEFILESTATUS;
  /// `SCRIVIFILECONFIGURAZIONE` with the program folder and the instance's
  /// configuration file: writes the whole settings record.
  std::function<void()> SCRIVIFILECONFIGURAZIONE;
};

/// What the set-up has read from the register before the identification.
struct IdentificationInputs {
  /// `CodiceModelloECR`: index 3 of the reply to "$1302!2".
  std::string CodiceModelloECR;
  /// `PaeseECR`: index 3 of the reply to "$1302!6", the country text.
  std::string PaeseECR;
  /// `CodiceLingua`: the program's language, 0 Italian or 5 Romanian.
  int CodiceLingua = 0;
  /// `LinguaECR`: the register's language code, 0 when it was not read.
  int LinguaECR = 0;
  /// `FlagTest`: the test flag of the main window (Ctrl+Alt+T).
  bool FlagTest = false;
};

/// What the identification leaves besides `ModelloECR` and the "Clam" label.
struct IdentificationResult {
  /// The model has a cartridge sensor: the set-up sets `FlagCartuccia`.
  bool FlagCartuccia = false;
};

/// The five ways a register is refused.
enum class RefusalKind {
  WrongLanguageProgram = 1,  // the Italian-only model with the Romanian program
  FixedText = 2,             // not Italian, fixed-text box
  Messages = 3,              // not Italian, box from the message table
  WrongLanguageVariant = 4,  // a bilingual model of the other variant
  Unknown = 5,               // unknown identification, test flag off
};

/// The arguments of `USCITAMODELLONONGESTITO`.
struct RefusalArguments {
  std::string boxText;
  /// Send the closing command "#550!2" first (when `FlagChiusura550`).
  bool closingCommand = false;
  std::string traceA;
  std::string traceB;
  /// Set `ComPort` to 1 and save the settings.
  bool resetChannel = false;
};

/// The identification step and its refusal. Loop thread only; everything
/// given must outlive the object.
class ModelIdentification {
 public:
  ModelIdentification(LinkContext& context, Exchange& exchange, ExitServices exits);

  /// `IDENTIFICAMODELLO`: sets `ModelloECR` (in the link state), clears the
  /// strike-through of `Main.Label13` for the models with a clam label, and
  /// applies the model's variant rule. A refusal does not return: it ends
  /// the program (platform::forms::ProgramEnd).
  IdentificationResult IDENTIFICAMODELLO(const IdentificationInputs& in);

  /// The arguments of a refusal of `kind` for the current `ModelloECR`, `tag`
  /// behind the name in the box's first line (kinds 1, 3, 4 and 5).
  RefusalArguments refusal(RefusalKind kind, std::string_view tag, bool resetChannel) const;

  /// `USCITAMODELLONONGESTITO`: the stop box (its answer unused); the
  /// closing command when asked for and `FlagChiusura550`; the channel
  /// closed; the two trace lines to the trace file; the unavailable marker;
  /// `ComPort` 1 and the settings saved when asked; then the program ends.
  [[noreturn]] void USCITAMODELLONONGESTITO(const RefusalArguments& a);

 private:
  void applyVariantRule(const ModelRow& row, const IdentificationInputs& in);
  [[noreturn]] void refuse(RefusalKind kind, std::string_view tag, bool resetChannel);

  LinkContext& c_;
  Exchange& exchange_;
  ExitServices exits_;
};

/// The register counts as Italian: its country text in upper case is exactly
/// "ITALIA" (not trimmed).
bool isItalianRegister(std::string_view PaeseECR);

/// The closing command inside a program exit: "#550!2" (pending "550") with
/// file tracing switched off around it, so that its " S:" line is written
/// nowhere, then `FlagChiusura550` cleared. The reply is not examined; the
/// time-out in force stays.
void sendClosingCommandOnExit(LinkContext& c, Exchange& exchange, bool greenLamp);

}  // namespace kevarun
