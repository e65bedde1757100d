/*
 * Holds the two fixed tables behind model identification and model behaviour. The first maps a
 * register's identification code to a display name and a variant rule; the second maps a display
 * name to its attributes. Control passes from one to the other through the name: a code is looked
 * up with byCode, and the resulting name, or an unknown text kept as it is, goes to
 * AttributiModello::of. Each table is built on first use and is constant afterwards, so the
 * pointers and references handed out stay valid until the program ends.
 */
#include "kevarun/link/model_table.h"

#include <algorithm>

namespace kevarun {

namespace {

using F = Famiglia550;
using R = RegolaVariante;
using A = AvvisoVariante;

// The refusal of a `SoloItalia` row resets the channel; a bilingual row's
// does not. Rows without a variant check never refuse.
ModelRow withoutCheck(std::vector<std::string> codes, std::string name, bool clam = false,
                      bool cartridge = false) {
  // The row is filled by position, here and in the helpers below, so a change to the field order
  // of ModelRow has to be repeated in each of them. The last three values are channel reset, clam
  // label and cartridge sensor.
  return {std::move(codes), std::move(name), std::nullopt, R::Nessuna, A::None, {}, false, clam,
          cartridge};
}

// The notice chooses the refusal box, fixed text or message table, and the tag is what that box
// shows behind the name.
ModelRow italianOnly(std::string code, std::string name, A notice, std::string_view tag,
                     bool clam = false) {
  return {{std::move(code)},
          std::move(name),
          std::nullopt,
          R::SoloItalia,
          notice,
          tag,
          true,
          clam,
          false};
}

// Carries two names: KV600 becomes "KV-600" with the Italian program and "KV-600 INT" with the
// Romanian one. Notice and tag stay empty because the box for a wrong variant does not depend on
// the row.
ModelRow bilingual(std::string code, std::string name, std::string international,
                   bool clam = false) {
  return {{std::move(code)},
          std::move(name),
          std::move(international),
          R::Bilingue,
          A::None,
          {},
          false,
          clam,
          false};
}

std::vector<ModelRow> makeTable() {
  std::vector<ModelRow> t;
  // Written out in full because no helper covers its rule. This model is refused by the Romanian
  // program even when the register is Italian, and by the Italian program when the register is
  // foreign.
  t.push_back({{"KV100"},
               "KV-100",
               std::nullopt,
               R::SoloItaliaLingua,
               A::TestoFisso,
               kTagInternational,
               true,
               false,
               false});
  t.push_back(withoutCheck({"KV110"}, "KV-110"));
  t.push_back(withoutCheck({"KV120"}, "KV-120"));
  t.push_back(withoutCheck({"KV130", "KV130S"}, "KV-130"));
  // These two report their display name as their identification.
  t.push_back(withoutCheck({"KV-140 PLUS"}, "KV-140 PLUS"));
  t.push_back(withoutCheck({"KV-150 PLUS"}, "KV-150 PLUS"));
  t.push_back(italianOnly("KV200", "KV-200", A::TestoFisso, kTagInternational));
  // Two bilingual rows share one international name.
  t.push_back(bilingual("KV210F", "KV-210F", "KV-210 INT"));
  t.push_back(bilingual("KV220F", "KV-220F", "KV-210 INT"));
  // The lower-case code is deliberate data: codes are compared exactly, so "KV300C" would not be
  // found. This is the one row with a cartridge sensor.
  t.push_back(withoutCheck({"kv300c"}, "KV-300C", false, true));
  t.push_back(italianOnly("KV310", "KV-310", A::TestoFisso, kTagInternational));
  t.push_back(italianOnly("kv320", "KV-320", A::TestoFisso, kTagInternational));
  t.push_back(withoutCheck({"KV400"}, "KV-400", true));
  t.push_back(italianOnly("KV500", "KV-500", A::TestoMessaggi, kTagInternational, true));
  t.push_back(italianOnly("KV510", "KV-510", A::TestoMessaggi, kTagInternational, true));
  t.push_back(italianOnly("KV520", "KV-520", A::TestoMessaggi, kTagBlank));
  t.push_back(italianOnly("KV530", "KV-530", A::TestoMessaggi, kTagBlank));
  t.push_back(bilingual("KV600", "KV-600", "KV-600 INT", true));
  t.push_back(bilingual("KV610", "KV-610", "KV-610 INT", true));
  t.push_back(bilingual("KV620", "KV-620", "KV-620 INT", true));
  t.push_back(italianOnly("KV700", "KV-700", A::TestoFisso, kTagInternational));
  t.push_back(bilingual("KV800", "KV-800", "KV-800 INT"));
  t.push_back(bilingual("KV810", "KV-810", "KV-810 INT"));
  return t;
}

// These lists are filled during start-up and copied into the attribute rows, so the attributes
// must not be requested from another source file's static initialiser, which might run before
// them.
const std::vector<std::string> kDrawerKeysA = {"102", "283", "244"};
const std::vector<std::string> kDrawerKeysB = {"102", "322", "444"};
const std::vector<std::string> kDrawerKeysC = {"102", "322", "444", "528"};

// Input form of an attribute row, in which a model states only what differs from the defaults.
// "KV-600" gives just its name and so gets access group 13, no drawer keys and short pauses.
struct AttributeRow {
  std::string name;
  F family = F::Nessuna;
  const char* firmwareThreshold = nullptr;
  std::vector<std::string> drawerKeys = {};
  // Independent of the clam flag in the model table, which controls the label: KV-600 has the
  // label but not this state, KV-700 the state but not the label.
  bool clam = false;
  int accessGroup = 13;  // 0: none
  bool longCommandPause = false;
  bool longDocumentPause = false;
};

std::vector<ModelAttributes> makeAttributes() {
  // Designated initialisers have to follow the declaration order of AttributeRow, so a new field
  // needs the same place in both.
  const AttributeRow rows[] = {
      {.name = "KV-100", .drawerKeys = {"3"}, .accessGroup = 0, .longDocumentPause = true},
      {.name = "KV-110", .drawerKeys = {"44"}, .accessGroup = 2},
      {.name = "KV-120", .drawerKeys = {"44"}, .accessGroup = 3},
      {.name = "KV-130", .drawerKeys = {"48"}, .accessGroup = 4},
      {.name = "KV-140 PLUS",
       .drawerKeys = kDrawerKeysA,
       .accessGroup = 5,
       .longCommandPause = true},
      {.name = "KV-150 PLUS",
       .drawerKeys = kDrawerKeysA,
       .accessGroup = 5,
       .longCommandPause = true},
      {.name = "KV-200", .drawerKeys = kDrawerKeysA, .accessGroup = 1, .longCommandPause = true},
      {.name = "KV-210F", .drawerKeys = kDrawerKeysB, .longCommandPause = true},
      {.name = "KV-210 INT"},
      {.name = "KV-220F", .drawerKeys = kDrawerKeysB, .longCommandPause = true},
      {.name = "KV-300C", .drawerKeys = {"6"}, .accessGroup = 7, .longDocumentPause = true},
      {.name = "KV-310", .drawerKeys = {"3"}, .accessGroup = 10},
      {.name = "KV-320", .drawerKeys = {"3"}, .accessGroup = 9, .longDocumentPause = true},
      {.name = "KV-400", .drawerKeys = {"32"}, .clam = true, .accessGroup = 8},
      {.name = "KV-500",
       .family = F::Base,
       .firmwareThreshold = "R1.1.0I V47",
       .clam = true,
       .accessGroup = 11},
      {.name = "KV-510",
       .family = F::Base,
       .firmwareThreshold = "R1.1.0I V47",
       .clam = true,
       .accessGroup = 11},
      {.name = "KV-520", .family = F::Base, .firmwareThreshold = "R1.1.0I V22", .accessGroup = 12},
      {.name = "KV-530", .family = F::Base, .firmwareThreshold = "R1.1.0I V22", .accessGroup = 12},
      {.name = "KV-600"},
      {.name = "KV-600 INT"},
      {.name = "KV-610", .drawerKeys = {"2"}},
      {.name = "KV-610 INT"},
      {.name = "KV-620", .drawerKeys = {"89"}},
      {.name = "KV-620 INT"},
      {.name = "KV-700", .drawerKeys = kDrawerKeysB, .clam = true, .longCommandPause = true},
      {.name = "KV-800"},
      {.name = "KV-800 INT"},
      {.name = "KV-810", .drawerKeys = kDrawerKeysC, .longCommandPause = true},
      {.name = "KV-810 INT"},
      // The international counterparts of KV-500 to KV-530: no row produces
      // them, a register may report them as its identification.
      {.name = "KV-500 INT", .family = F::Estesa},
      {.name = "KV-510 INT", .family = F::Estesa},
      {.name = "KV-520 INT", .family = F::Estesa},
      {.name = "KV-530 INT", .family = F::Estesa},
      {.name = "KV-900", .drawerKeys = kDrawerKeysC, .accessGroup = 6, .longCommandPause = true},
  };
  std::vector<ModelAttributes> out;
  for (const AttributeRow& r : rows) {
    ModelAttributes a;
    a.NomeModello = r.name;
    a.closingFamily = r.family;
    // Without a threshold the pointer is null and the assignment is skipped, leaving
    // SogliaFirmware at its initial value.
    if (r.firmwareThreshold) a.SogliaFirmware = r.firmwareThreshold;
    a.CodiciCassetto = r.drawerKeys;
    a.StatoClam = r.clam;
    // Turns the 0 of the input form into "no group": KV-100 ends up without a value, KV-110 with
    // 2.
    a.GruppoAccesso = r.accessGroup == 0 ? std::nullopt : std::optional<int>(r.accessGroup);
    a.PausaComandoLunga = r.longCommandPause;
    a.PausaDocumentoLunga = r.longDocumentPause;
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace

const std::vector<ModelRow>& TabellaModelli::rows() {
  static const std::vector<ModelRow> table = makeTable();
  return table;
}

// Compares the whole text without trimming or case folding, so "kv500" and "KV110 " both give
// null, which the caller must test for. The pointer refers to the shared table and is not to be
// freed.
const ModelRow* TabellaModelli::byCode(std::string_view code) {
  for (const ModelRow& row : rows()) {
    if (std::find(row.CodiciModello.begin(), row.CodiciModello.end(), code) !=
        row.CodiciModello.end()) {
      return &row;
    }
  }
  return nullptr;
}

const std::vector<ModelAttributes>& AttributiModello::rows() {
  static const std::vector<ModelAttributes> attributes = makeAttributes();
  return attributes;
}

// Expects a display name, not a code: "KV-500" is found, "KV500" is not. An unknown name gets the
// shared default object, so callers need no null test; its values come from ModelAttributes
// itself, not from the defaults of AttributeRow.
const ModelAttributes& AttributiModello::of(std::string_view ModelloECR) {
  static const ModelAttributes predefinita;
  for (const ModelAttributes& row : rows()) {
    if (row.NomeModello == ModelloECR) return row;
  }
  return predefinita;
}

}  // namespace kevarun
