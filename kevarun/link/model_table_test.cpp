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
  for (const RigaModello& row : TabellaModelli::righe()) {
    for (const std::string& code : row.CodiciModello) {
      SCOPED_TRACE(code);
      ++count;
      EXPECT_TRUE(codes.insert(code).second) << "selects two rows";
      EXPECT_EQ(&row, TabellaModelli::perCodice(code));
    }
    // A name the attribute table does not know would silently take defaults.
    EXPECT_EQ(row.NomeModello, AttributiModello::di(row.NomeModello).NomeModello);
    if (row.NomeModelloInternazionale) {
      EXPECT_EQ(*row.NomeModelloInternazionale,
                AttributiModello::di(*row.NomeModelloInternazionale).NomeModello);
    }
    EXPECT_EQ(row.regolaVariante == RegolaVariante::Bilingue,
              row.NomeModelloInternazionale.has_value());
    EXPECT_EQ(row.regolaVariante == RegolaVariante::SoloItalia ||
                  row.regolaVariante == RegolaVariante::SoloItaliaLingua,
              row.avvisoVariante != AvvisoVariante::Nessuno);
  }
  EXPECT_EQ(23u, TabellaModelli::righe().size());
  EXPECT_EQ(24, count);

  std::set<std::string> names;
  for (const AttributiRiga& row : AttributiModello::righe()) {
    EXPECT_TRUE(names.insert(row.NomeModello).second) << row.NomeModello;
  }
  EXPECT_EQ(34u, names.size());
}

TEST(TabellaModelli, IdentificationIsExact) {
  EXPECT_NE(nullptr, TabellaModelli::perCodice("kv300c"));
  EXPECT_EQ(nullptr, TabellaModelli::perCodice("KV300C"));
  EXPECT_EQ(nullptr, TabellaModelli::perCodice("KV110 "));
  EXPECT_EQ(nullptr, TabellaModelli::perCodice(" KV110"));
  EXPECT_EQ(nullptr, TabellaModelli::perCodice(""));
  // A display name is not an identification (but for the two that are both).
  EXPECT_EQ(nullptr, TabellaModelli::perCodice("KV-110"));
  EXPECT_NE(nullptr, TabellaModelli::perCodice("KV-140 PLUS"));
  EXPECT_EQ(TabellaModelli::perCodice("KV130"), TabellaModelli::perCodice("KV130S"));
}

struct AttributeCase {
  const char* name;
  Famiglia550 famiglia;
  std::optional<std::string> soglia;
  std::vector<std::string> cassetto;
  bool clam;
  std::optional<int> gruppo;
  bool pausaComando;
  bool pausaDocumento;
};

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
    EXPECT_EQ(c.famiglia, AttributiModello::famiglia550(c.name));
    EXPECT_EQ(c.soglia, AttributiModello::SogliaFirmware(c.name));
    EXPECT_EQ(c.cassetto, AttributiModello::CodiciCassetto(c.name));
    EXPECT_EQ(c.clam, AttributiModello::StatoClam(c.name));
    EXPECT_EQ(c.gruppo, AttributiModello::GruppoAccesso(c.name));
    EXPECT_EQ(c.pausaComando, AttributiModello::PausaComandoLunga(c.name));
    EXPECT_EQ(c.pausaDocumento, AttributiModello::PausaDocumentoLunga(c.name));
  }
}

TEST(AttributiModello, ClosingCommandFamilies) {
  std::vector<std::string> onDisconnect;
  std::vector<std::string> onRefusal;
  std::vector<std::string> withThreshold;
  for (const AttributiRiga& row : AttributiModello::righe()) {
    if (AttributiModello::chiusuraAllaDisconnessione(row.NomeModello)) {
      onDisconnect.push_back(row.NomeModello);
    }
    if (AttributiModello::chiusuraAlRifiuto(row.NomeModello)) onRefusal.push_back(row.NomeModello);
    if (row.SogliaFirmware) withThreshold.push_back(row.NomeModello);
  }
  EXPECT_THAT(onDisconnect, ElementsAre("KV-500", "KV-510", "KV-520", "KV-530"));
  EXPECT_THAT(onRefusal, ElementsAre("KV-500", "KV-510", "KV-520", "KV-530", "KV-500 INT",
                                     "KV-510 INT", "KV-520 INT", "KV-530 INT"));
  EXPECT_EQ(onDisconnect, withThreshold);
  EXPECT_THAT(AttributiModello::CodiciCassetto("unknown"), IsEmpty());
}

}  // namespace
}  // namespace kevarun
