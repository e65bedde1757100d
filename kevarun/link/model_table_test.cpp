/*
 * Checks the two model tables against each other and against fixed expectations. One walk over the
 * identification rows proves that each text leads back to its own row and that each display name,
 * the international one included, has attributes. The remaining tests pin the exact matching, the
 * column values of chosen models with the defaults for unknown names, and the models that take the
 * closing command. A new model therefore has to enter both tables, and the counts here change with
 * it.
 */
#include "kevarun/link/model_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace kevarun {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TabellaModelli, EveryIdentificationSelectsOneRowAndEveryNameHasAttributes) {
  std::set<std::string> codes;
  int count = 0;
  // The row is taken by reference because its address is compared with the pointer from byCode,
  // which has to point into this same vector.
  for (const ModelRow& row : TabellaModelli::rows()) {
    for (const std::string& code : row.CodiciModello) {
      SCOPED_TRACE(code);
      ++count;
      // insert reports false for a text already in the set, so one text shared by two rows, or
      // repeated within a row, fails here.
      EXPECT_TRUE(codes.insert(code).second) << "selects two rows";
      EXPECT_EQ(&row, TabellaModelli::byCode(code));
    }
    // A name the attribute table does not know would silently take defaults.
    EXPECT_EQ(row.NomeModello, AttributiModello::of(row.NomeModello).NomeModello);
    // An accepted register of a bilingual row can take this second name, so it needs an attribute
    // row as much as the first.
    if (row.NomeModelloInternazionale) {
      EXPECT_EQ(*row.NomeModelloInternazionale,
                AttributiModello::of(*row.NomeModelloInternazionale).NomeModello);
    }
    // Holds in both directions: a bilingual row must carry the second name, and no other row may
    // carry one.
    EXPECT_EQ(row.variantRule == RegolaVariante::Bilingue,
              row.NomeModelloInternazionale.has_value());
    EXPECT_EQ(row.variantRule == RegolaVariante::SoloItalia ||
                  row.variantRule == RegolaVariante::SoloItaliaLingua,
              row.variantNotice != AvvisoVariante::None);
  }
  // With one or two texts per row, 23 rows and 24 texts mean that just one row has two.
  EXPECT_EQ(23u, TabellaModelli::rows().size());
  EXPECT_EQ(24, count);

  std::set<std::string> names;
  for (const ModelAttributes& row : AttributiModello::rows()) {
    EXPECT_TRUE(names.insert(row.NomeModello).second) << row.NomeModello;
  }
  EXPECT_EQ(34u, names.size());
}

TEST(TabellaModelli, IdentificationIsExact) {
  EXPECT_NE(nullptr, TabellaModelli::byCode("kv300c"));
  EXPECT_EQ(nullptr, TabellaModelli::byCode("KV300C"));
  // Neither a trailing nor a leading blank is trimmed before the comparison.
  EXPECT_EQ(nullptr, TabellaModelli::byCode("KV110 "));
  EXPECT_EQ(nullptr, TabellaModelli::byCode(" KV110"));
  EXPECT_EQ(nullptr, TabellaModelli::byCode(""));
  // A display name is not an identification (but for the two that are both).
  EXPECT_EQ(nullptr, TabellaModelli::byCode("KV-110"));
  EXPECT_NE(nullptr, TabellaModelli::byCode("KV-140 PLUS"));
  // Both texts belong to one row, so the same pointer comes back.
  EXPECT_EQ(TabellaModelli::byCode("KV130"), TabellaModelli::byCode("KV130S"));
}

// The expected value of each attribute column for one display name. An accessGroup of nullopt
// means that no code opens the window, which differs from the default, 13.
struct AttributeCase {
  const char* name;
  Famiglia550 family;
  std::optional<std::string> firmwareThreshold;
  std::vector<std::string> drawerKeys;
  bool clam;
  std::optional<int> accessGroup;
  bool longCommandPause;
  bool longDocumentPause;
};

// The last three names miss on purpose. "KV-510 " differs from a known name by one blank, yet
// loses its Base family, its threshold and its clam lamp; "kv300c" is an identification text, not
// a display name.
const AttributeCase kAttributeCases[] = {
    {"KV-100", Famiglia550::Nessuna, std::nullopt, {"3"}, false, std::nullopt, false, true},
    {"KV-140 PLUS",
     Famiglia550::Nessuna,
     std::nullopt,
     {"102", "283", "244"},
     false,
     5,
     true,
     false},
    {"KV-210 INT", Famiglia550::Nessuna, std::nullopt, {}, false, 13, false, false},
    {"KV-300C", Famiglia550::Nessuna, std::nullopt, {"6"}, false, 7, false, true},
    {"KV-400", Famiglia550::Nessuna, std::nullopt, {"32"}, true, 8, false, false},
    {"KV-510", Famiglia550::Base, "R1.1.0I V47", {}, true, 11, false, false},
    {"KV-530", Famiglia550::Base, "R1.1.0I V22", {}, false, 12, false, false},
    {"KV-700", Famiglia550::Nessuna, std::nullopt, {"102", "322", "444"}, true, 13, true, false},
    {"KV-530 INT", Famiglia550::Estesa, std::nullopt, {}, false, 13, false, false},
    {"KV-900",
     Famiglia550::Nessuna,
     std::nullopt,
     {"102", "322", "444", "528"},
     false,
     6,
     true,
     false},
    // Not in the table: every column's default.
    {"KV-510 ", Famiglia550::Nessuna, std::nullopt, {}, false, 13, false, false},
    {"", Famiglia550::Nessuna, std::nullopt, {}, false, 13, false, false},
    {"kv300c", Famiglia550::Nessuna, std::nullopt, {}, false, 13, false, false},
};

TEST(AttributiModello, LookupsPerColumnWithDefaultsForUnknownNames) {
  for (const AttributeCase& c : kAttributeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.family, AttributiModello::closingFamily(c.name));
    EXPECT_EQ(c.firmwareThreshold, AttributiModello::SogliaFirmware(c.name));
    EXPECT_EQ(c.drawerKeys, AttributiModello::CodiciCassetto(c.name));
    EXPECT_EQ(c.clam, AttributiModello::StatoClam(c.name));
    EXPECT_EQ(c.accessGroup, AttributiModello::GruppoAccesso(c.name));
    EXPECT_EQ(c.longCommandPause, AttributiModello::PausaComandoLunga(c.name));
    EXPECT_EQ(c.longDocumentPause, AttributiModello::PausaDocumentoLunga(c.name));
  }
}

TEST(AttributiModello, ClosingCommandFamilies) {
  // The lists fill in table order and ElementsAre compares order too, so moving rows in the
  // attribute table can fail this test.
  std::vector<std::string> onDisconnect;
  std::vector<std::string> onRefusal;
  std::vector<std::string> withThreshold;
  for (const ModelAttributes& row : AttributiModello::rows()) {
    if (AttributiModello::closesAtDisconnect(row.NomeModello)) {
      onDisconnect.push_back(row.NomeModello);
    }
    if (AttributiModello::closesAtRefusal(row.NomeModello)) onRefusal.push_back(row.NomeModello);
    if (row.SogliaFirmware) withThreshold.push_back(row.NomeModello);
  }
  EXPECT_THAT(onDisconnect, ElementsAre("KV-500", "KV-510", "KV-520", "KV-530"));
  EXPECT_THAT(onRefusal, ElementsAre("KV-500", "KV-510", "KV-520", "KV-530", "KV-500 INT",
                                     "KV-510 INT", "KV-520 INT", "KV-530 INT"));
  // The models closed at disconnect are the very ones with a firmware threshold, in the same
  // order.
  EXPECT_EQ(onDisconnect, withThreshold);
  EXPECT_THAT(AttributiModello::CodiciCassetto("unknown"), IsEmpty());
}

}  // namespace
}  // namespace kevarun
