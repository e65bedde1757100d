/*
 * Decides whether the connected register may be used with this program, and ends the program if
 * not. IDENTIFICAMODELLO looks up the reported model code, stores the model name in the link state
 * and applies the row's rule on country and language. A refusal first turns its kind into texts
 * and switches, then runs the exit sequence on them. The name must be stored before that, because
 * the refusal texts and the choice of the closing command both read it from the link state.
 */
#include "kevarun/link/model_identification.h"

#include <utility>

#include "kevarun/basic/strings.h"
#include "kevarun/link/frame.h"
#include "platform/forms/desktop.h"
#include "platform/forms/program_end.h"
#include "platform/forms/prompter.h"

namespace kevarun {

namespace {

constexpr const char* kCrLf = "\r\n";
// Compared both with the program's language (CodiceLingua) and with the register's (LinguaECR).
constexpr int kLinguaRomena = 5;

/// The stop icon with the single OK button.
constexpr int kStopBoxStyle = static_cast<int>(platform::forms::MsgButtons::OK) +
                              static_cast<int>(platform::forms::MsgIcon::Critical);

// Pads a line of the message box with fixed widths: 4 and 30 blanks around the 16 characters of
// "(Wrong language)" make 50. A changed text needs new widths to keep its place.
std::string blanksAround(int before, std::string_view text, int after) {
  return space(before) + std::string(text) + space(after);
}

}  // namespace

// Case does not matter, so "Italia" counts. An empty country counts as not Italian and is refused
// by the rules that demand Italy.
bool isItalianRegister(std::string_view PaeseECR) {
  return ucase(PaeseECR) == "ITALIA";
}

// Sends "#550!2" while the channel is still open. The result of the exchange is ignored and
// FlagChiusura550 is cleared either way, so the command is not asked for again.
void sendClosingCommandOnExit(LinkContext& c, Exchange& exchange, bool greenLamp) {
  TraceFlags& flags = c.trace.flags();
  // Must come before the exchange is set up, since the send line takes this flag's value.
  // Afterwards file tracing is on, whatever it was before the call.
  flags.FlagTraceFile = false;
  exchange.INVIAEATTENDI({.Trama = CODIFICACAMPO("550") + CODIFICACAMPO("2"),
                          .Codice = "550",
                          .trace = SendLine::with(false, flags.FlagTraceFile),
                          .greenLamp = greenLamp});
  c.state.FlagChiusura550 = false;
  flags.FlagTraceFile = true;
}

ModelIdentification::ModelIdentification(LinkContext& context, Exchange& exchange,
                                         ExitServices exits)
    : c_(context), exchange_(exchange), exits_(std::move(exits)) {}

// Returns only for an accepted model, or for an unknown one under FlagTest; the result then keeps
// its default values.
IdentificationResult ModelIdentification::IDENTIFICAMODELLO(const IdentificationInputs& in) {
  IdentificationResult result;
  const ModelRow* row = TabellaModelli::byCode(in.CodiceModelloECR);
  // Unknown: whatever the register reported becomes the model, so that the
  // refusal names it, or (under the test flag) every lookup sees it.
  c_.state.ModelloECR = row ? row->NomeModello : in.CodiceModelloECR;
  if (!row) {
    if (!in.FlagTest) refuse(RefusalKind::Unknown, kTagBlank, false);
    return result;
  }
  result.FlagCartuccia = row->SensoreCartuccia;
  if (row->EtichettaClam) c_.Main.Label13.font().strikethrough = false;
  applyVariantRule(*row, in);
  return result;
}

// Returning means the model is accepted. The cases rely on refuse() not coming back: several have
// no return after it, and control would run on into the next refusal or case.
void ModelIdentification::applyVariantRule(const ModelRow& row, const IdentificationInputs& in) {
  const bool italian = isItalianRegister(in.PaeseECR);
  const bool romanianProgram = in.CodiceLingua == kLinguaRomena;
  switch (row.variantRule) {
    case RegolaVariante::Nessuna:
      return;
    case RegolaVariante::SoloItalia:
      if (italian) return;
      if (row.variantNotice == AvvisoVariante::TestoMessaggi) {
        refuse(RefusalKind::Messages, row.noticeTag, row.RipristinaCanale);
      }
      refuse(RefusalKind::FixedText, kTagInternational, row.RipristinaCanale);
    case RegolaVariante::SoloItaliaLingua:
      // Checked before the country, so a Romanian program is refused even on an Italian register.
      if (romanianProgram)
        refuse(RefusalKind::WrongLanguageProgram, kTagItalia, row.RipristinaCanale);
      if (!italian) refuse(RefusalKind::FixedText, kTagInternational, row.RipristinaCanale);
      return;
    case RegolaVariante::Bilingue:
      // A program in another language than Romanian accepts the Italian variant only. A Romanian
      // one needs a register that is not Italian, has language 5 and whose row has an
      // international name.
      if (!romanianProgram) {
        if (!italian) {
          refuse(RefusalKind::WrongLanguageVariant, kTagInternational, row.RipristinaCanale);
        }
        return;
      }
      if (italian) refuse(RefusalKind::WrongLanguageVariant, kTagItalia, row.RipristinaCanale);
      if (in.LinguaECR != kLinguaRomena || !row.NomeModelloInternazionale) {
        refuse(RefusalKind::WrongLanguageVariant, kTagInternational, row.RipristinaCanale);
      }
      // Reached only when the row has an international name, because the check above refuses a row
      // without one. From here on, lookups by model see this name instead of NomeModello.
      c_.state.ModelloECR = *row.NomeModelloInternazionale;
      return;
  }
}

// Builds the texts without side effects. `tag` appears in the box for the kinds other than
// FixedText, which has kTagInternational built in; the trace lines carry no tag.
RefusalArguments ModelIdentification::refusal(RefusalKind kind, std::string_view tag,
                                              bool resetChannel) const {
  const ElencoMessaggi& m = c_.messages;
  const std::string& model = c_.state.ModelloECR;
  const std::string modelLine = m.msg(1) + model + std::string(tag);
  const std::string twoBreaks = std::string(kCrLf) + kCrLf;
  const bool wrongLanguage =
      kind == RefusalKind::WrongLanguageProgram || kind == RefusalKind::WrongLanguageVariant;

  RefusalArguments a;
  if (wrongLanguage) {
    a.boxText = kCrLf + modelLine + kCrLf + blanksAround(4, "(Wrong language)", 30) + twoBreaks +
                m.msg(6) + twoBreaks + m.msg(3) + twoBreaks + m.msg(4) + twoBreaks;
  } else if (kind == RefusalKind::FixedText) {
    a.boxText = kCrLf + m.msg(1) + model + std::string(kTagInternational) + twoBreaks +
                blanksAround(17, "ATTENZIONE !", 17) + twoBreaks +
                blanksAround(5, "L'ECR connesso non viene gestito.", 6) + twoBreaks +
                blanksAround(8, "Kevarun verra' chiuso.", 10) + twoBreaks;
  } else {
    a.boxText = kCrLf + modelLine + twoBreaks + m.msg(2) + twoBreaks + m.msg(3) + twoBreaks +
                m.msg(4) + twoBreaks;
  }
  // Only an unknown model may get the closing command; the exit sequence tests two further
  // conditions before sending it.
  a.closingCommand = kind == RefusalKind::Unknown;
  a.traceA = m.msg(1) + model + m.msg(296) + (wrongLanguage ? " (Language)" : "");
  a.traceB = m.msg(297);
  a.resetChannel = resetChannel;
  return a;
}

void ModelIdentification::refuse(RefusalKind kind, std::string_view tag, bool resetChannel) {
  USCITAMODELLONONGESTITO(refusal(kind, tag, resetChannel));
}

// The box comes first, so the channel stays open until the operator has answered it. The order of
// the later steps matters too: nothing can be sent once the channel is closed, and nothing runs
// after endProgram().
void ModelIdentification::USCITAMODELLONONGESTITO(const RefusalArguments& a) {
  c_.Main.desktop().messageBox(a.boxText, kStopBoxStyle, std::string(kApplicationTitle));
  // The command goes out only if the refusal allows it, the model is one that closes at refusal
  // and the register still wants it.
  if (a.closingCommand && AttributiModello::closesAtRefusal(c_.state.ModelloECR) &&
      c_.state.FlagChiusura550) {
    sendClosingCommandOnExit(c_, exchange_, false);
  }
  exits_.closeChannel();
  // File lines only: the set-up has switched file tracing on.
  c_.trace.SCRIVITRACE(false, c_.trace.flags().FlagTraceFile, a.traceA, 0);
  c_.trace.SCRIVITRACE(false, c_.trace.flags().FlagTraceFile, a.traceB, 0);
  exits_.GESTIONEFILESTATUS(1);
  if (a.resetChannel) {
    // Set before the configuration is written, so that the next start finds port 1 instead of the
    // one that led to this register.
    c_.settings.ComPort = 1;
    exits_.SCRIVIFILECONFIGURAZIONE();
  }
  platform::forms::endProgram();
}

}  // namespace kevarun
