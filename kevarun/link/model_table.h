#pragma once
// The register models the bridge drives, as two tables.
//
// `TabellaModelli` maps the identification text a register answers to
// "$1302!2" to the model's display name, and says which national variant and
// language the model must be of. `AttributiModello` holds, per display name,
// every behaviour that differs between models: the closing command, the
// minimum firmware release, the drawer-key codes, the clam indicator, the
// access group of the diagnostic window and the pacing of command files.
// Every model-dependent branch of the program is one lookup here, keyed by
// `ModelloECR`.
//
// Identification texts and display names are compared exactly: letter case
// and blanks count. A display name the table does not know (an unknown
// identification kept under the test flag) takes each column's default.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kevarun {

/// Which variant and language check follows the identification.
enum class RegolaVariante {
  Nessuna,           // no check
  SoloItalia,        // the register must be of the Italian variant
  SoloItaliaLingua,  // Italian variant, and only with the Italian program
  Bilingue,          // Italian variant with the Italian program, the
                     // international one (in Romanian) with the Romanian program
};

/// The message box of a `SoloItalia` refusal.
enum class AvvisoVariante {
  None,           // the row has no variant refusal
  TestoFisso,     // the fixed Italian text
  TestoMessaggi,  // texts from the message table
};

/// `Famiglia550`: which models take the closing command "#550!2".
enum class Famiglia550 {
  Nessuna,  // never
  Base,     // before every drop of the channel (disconnect, exit, refusal)
  Estesa,   // only before the unknown-model refusal
};

/// Tags written behind the display name in the refusal boxes.
inline constexpr std::string_view kTagInternational = " (International)   ";
inline constexpr std::string_view kTagItalia = " (ITALIA)   ";
inline constexpr std::string_view kTagBlank = "              ";  // 14 blanks

/// One row of `TabellaModelli`.
struct ModelRow {
  /// The identification texts that select the row (one or two).
  std::vector<std::string> CodiciModello;
  /// Stored in `ModelloECR` when the row matches.
  std::string NomeModello;
  /// Stored instead when the Romanian program accepts the register (bilingual
  /// rows only).
  std::optional<std::string> NomeModelloInternazionale;
  /// `RegolaVariante`.
  RegolaVariante variantRule = RegolaVariante::Nessuna;
  /// `AvvisoVariante`: the box of a `SoloItalia` refusal, and the tag behind
  /// the model name in its first line.
  AvvisoVariante variantNotice = AvvisoVariante::None;
  std::string_view noticeTag;
  /// The row's refusals set `ComPort` to 1 and save the settings.
  bool RipristinaCanale = false;
  /// The row clears the strike-through of the "Clam" label.
  bool EtichettaClam = false;
  /// The row sets `FlagCartuccia` (the cartridge indicator of the status).
  bool SensoreCartuccia = false;
};

/// `TabellaModelli`: the identification table.
class TabellaModelli {
 public:
  /// Every row, in the order they are tested.
  static const std::vector<ModelRow>& rows();
  /// The row one of whose `CodiciModello` equals `code` exactly, or null.
  static const ModelRow* byCode(std::string_view code);
};

/// One row of `AttributiModello`. A default-made row holds every column's
/// default, which is what an unknown display name gets.
struct ModelAttributes {
  std::string NomeModello;
  /// `Famiglia550`.
  Famiglia550 closingFamily = Famiglia550::Nessuna;
  /// The release the register's application release must exceed; none for
  /// most models.
  std::optional<std::string> SogliaFirmware;
  /// Details of a "414" event that mean the drawer key was pressed.
  std::vector<std::string> CodiciCassetto;
  /// The cover position of the status also lights the "Clam" lamp.
  bool StatoClam = false;
  /// The access group of the diagnostic window, 1 to 13; none: no code opens it.
  std::optional<int> GruppoAccesso = 13;
  /// Pause after a command in the command-file runner's first pacing case:
  /// 800 ms when True, 350 ms when False.
  bool PausaComandoLunga = false;
  /// Pause in its second pacing case: 1100 ms when True, 350 ms when False.
  bool PausaDocumentoLunga = false;
};

/// `AttributiModello`: the attributes of every display name, with one lookup
/// per column. Each lookup takes a display name (normally `ModelloECR`) and
/// returns the column's value, or its default for a name not in the table.
class AttributiModello {
 public:
  /// Every display name's row.
  static const std::vector<ModelAttributes>& rows();
  /// The row of `ModelloECR` (exact match), or a row of defaults.
  static const ModelAttributes& of(std::string_view ModelloECR);

  static Famiglia550 closingFamily(std::string_view ModelloECR) {
    return of(ModelloECR).closingFamily;
  }
  static const std::optional<std::string>& SogliaFirmware(std::string_view ModelloECR) {
    return of(ModelloECR).SogliaFirmware;
  }
  static const std::vector<std::string>& CodiciCassetto(std::string_view ModelloECR) {
    return of(ModelloECR).CodiciCassetto;
  }
  static bool StatoClam(std::string_view ModelloECR) { return of(ModelloECR).StatoClam; }
  static std::optional<int> GruppoAccesso(std::string_view ModelloECR) {
    return of(ModelloECR).GruppoAccesso;
  }
  static bool PausaComandoLunga(std::string_view ModelloECR) {
    return of(ModelloECR).PausaComandoLunga;
  }
  static bool PausaDocumentoLunga(std::string_view ModelloECR) {
    return of(ModelloECR).PausaDocumentoLunga;
  }

  /// The closing command "#550!2" goes before the disconnect and the exit
  /// (`Famiglia550` is `Base`).
  static bool closesAtDisconnect(std::string_view ModelloECR) {
    return closingFamily(ModelloECR) == Famiglia550::Base;
  }
  /// The closing command goes before the unknown-model refusal (`Base` or
  /// `Estesa`).
  static bool closesAtRefusal(std::string_view ModelloECR) {
    return closingFamily(ModelloECR) != Famiglia550::Nessuna;
  }
};

}  // namespace kevarun
