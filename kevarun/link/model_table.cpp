#include "kevarun/link/model_table.h"

#include <algorithm>

namespace kevarun {

namespace {

using F = Famiglia550;
using R = RegolaVariante;
using A = AvvisoVariante;

// The refusal of a `SoloItalia` row resets the channel; a bilingual row's
// does not. Rows without a variant check never refuse.
RigaModello nessuna(std::vector<std::string> codici, std::string nome, bool clam = false,
                    bool cartuccia = false) {
  return {std::move(codici), std::move(nome), std::nullopt, R::Nessuna, A::Nessuno, {}, false, clam,
          cartuccia};
}

RigaModello soloItalia(std::string codice, std::string nome, A avviso, std::string_view tag,
                       bool clam = false) {
  return {{std::move(codice)},
          std::move(nome),
          std::nullopt,
          R::SoloItalia,
          avviso,
          tag,
          true,
          clam,
          false};
}

RigaModello bilingue(std::string codice, std::string nome, std::string internazionale,
                     bool clam = false) {
  return {{std::move(codice)},
          std::move(nome),
          std::move(internazionale),
          R::Bilingue,
          A::Nessuno,
          {},
          false,
          clam,
          false};
}

std::vector<RigaModello> makeTabella() {
  std::vector<RigaModello> t;
  t.push_back({{"KV100"},
               "KV-100",
               std::nullopt,
               R::SoloItaliaLingua,
               A::TestoFisso,
               kTagInternational,
               true,
               false,
               false});
  t.push_back(nessuna({"KV110"}, "KV-110"));
  t.push_back(nessuna({"KV120"}, "KV-120"));
  t.push_back(nessuna({"KV130", "KV130S"}, "KV-130"));
  // These two report their display name as their identification.
  t.push_back(nessuna({"KV-140 PLUS"}, "KV-140 PLUS"));
  t.push_back(nessuna({"KV-150 PLUS"}, "KV-150 PLUS"));
  t.push_back(soloItalia("KV200", "KV-200", A::TestoFisso, kTagInternational));
  // Two bilingual rows share one international name.
  t.push_back(bilingue("KV210F", "KV-210F", "KV-210 INT"));
  t.push_back(bilingue("KV220F", "KV-220F", "KV-210 INT"));
  t.push_back(nessuna({"kv300c"}, "KV-300C", false, true));
  t.push_back(soloItalia("KV310", "KV-310", A::TestoFisso, kTagInternational));
  t.push_back(soloItalia("kv320", "KV-320", A::TestoFisso, kTagInternational));
  t.push_back(nessuna({"KV400"}, "KV-400", true));
  t.push_back(soloItalia("KV500", "KV-500", A::TestoMessaggi, kTagInternational, true));
  t.push_back(soloItalia("KV510", "KV-510", A::TestoMessaggi, kTagInternational, true));
  t.push_back(soloItalia("KV520", "KV-520", A::TestoMessaggi, kTagBlank));
  t.push_back(soloItalia("KV530", "KV-530", A::TestoMessaggi, kTagBlank));
  t.push_back(bilingue("KV600", "KV-600", "KV-600 INT", true));
  t.push_back(bilingue("KV610", "KV-610", "KV-610 INT", true));
  t.push_back(bilingue("KV620", "KV-620", "KV-620 INT", true));
  t.push_back(soloItalia("KV700", "KV-700", A::TestoFisso, kTagInternational));
  t.push_back(bilingue("KV800", "KV-800", "KV-800 INT"));
  t.push_back(bilingue("KV810", "KV-810", "KV-810 INT"));
  return t;
}

const std::vector<std::string> kCassettoA = {"102", "283", "244"};
const std::vector<std::string> kCassettoB = {"102", "322", "444"};
const std::vector<std::string> kCassettoC = {"102", "322", "444", "528"};

struct Riga {
  std::string nome;
  F famiglia = F::Nessuna;
  const char* soglia = nullptr;
  std::vector<std::string> cassetto = {};
  bool clam = false;
  int gruppo = 13;  // 0: none
  bool pausaComando = false;
  bool pausaDocumento = false;
};

std::vector<AttributiRiga> makeAttributi() {
  const Riga righe[] = {
      {.nome = "KV-100", .cassetto = {"3"}, .gruppo = 0, .pausaDocumento = true},
      {.nome = "KV-110", .cassetto = {"44"}, .gruppo = 2},
      {.nome = "KV-120", .cassetto = {"44"}, .gruppo = 3},
      {.nome = "KV-130", .cassetto = {"48"}, .gruppo = 4},
      {.nome = "KV-140 PLUS", .cassetto = kCassettoA, .gruppo = 5, .pausaComando = true},
      {.nome = "KV-150 PLUS", .cassetto = kCassettoA, .gruppo = 5, .pausaComando = true},
      {.nome = "KV-200", .cassetto = kCassettoA, .gruppo = 1, .pausaComando = true},
      {.nome = "KV-210F", .cassetto = kCassettoB, .pausaComando = true},
      {.nome = "KV-210 INT"},
      {.nome = "KV-220F", .cassetto = kCassettoB, .pausaComando = true},
      {.nome = "KV-300C", .cassetto = {"6"}, .gruppo = 7, .pausaDocumento = true},
      {.nome = "KV-310", .cassetto = {"3"}, .gruppo = 10},
      {.nome = "KV-320", .cassetto = {"3"}, .gruppo = 9, .pausaDocumento = true},
      {.nome = "KV-400", .cassetto = {"32"}, .clam = true, .gruppo = 8},
      {.nome = "KV-500", .famiglia = F::Base, .soglia = "R1.1.0I V47", .clam = true, .gruppo = 11},
      {.nome = "KV-510", .famiglia = F::Base, .soglia = "R1.1.0I V47", .clam = true, .gruppo = 11},
      {.nome = "KV-520", .famiglia = F::Base, .soglia = "R1.1.0I V22", .gruppo = 12},
      {.nome = "KV-530", .famiglia = F::Base, .soglia = "R1.1.0I V22", .gruppo = 12},
      {.nome = "KV-600"},
      {.nome = "KV-600 INT"},
      {.nome = "KV-610", .cassetto = {"2"}},
      {.nome = "KV-610 INT"},
      {.nome = "KV-620", .cassetto = {"89"}},
      {.nome = "KV-620 INT"},
      {.nome = "KV-700", .cassetto = kCassettoB, .clam = true, .pausaComando = true},
      {.nome = "KV-800"},
      {.nome = "KV-800 INT"},
      {.nome = "KV-810", .cassetto = kCassettoC, .pausaComando = true},
      {.nome = "KV-810 INT"},
      // The international counterparts of KV-500 to KV-530: no row produces
      // them, a register may report them as its identification.
      {.nome = "KV-500 INT", .famiglia = F::Estesa},
      {.nome = "KV-510 INT", .famiglia = F::Estesa},
      {.nome = "KV-520 INT", .famiglia = F::Estesa},
      {.nome = "KV-530 INT", .famiglia = F::Estesa},
      {.nome = "KV-900", .cassetto = kCassettoC, .gruppo = 6, .pausaComando = true},
  };
  std::vector<AttributiRiga> out;
  for (const Riga& r : righe) {
    AttributiRiga a;
    a.NomeModello = r.nome;
    a.famiglia550 = r.famiglia;
    if (r.soglia) a.SogliaFirmware = r.soglia;
    a.CodiciCassetto = r.cassetto;
    a.StatoClam = r.clam;
    a.GruppoAccesso = r.gruppo == 0 ? std::nullopt : std::optional<int>(r.gruppo);
    a.PausaComandoLunga = r.pausaComando;
    a.PausaDocumentoLunga = r.pausaDocumento;
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace

const std::vector<RigaModello>& TabellaModelli::righe() {
  static const std::vector<RigaModello> tabella = makeTabella();
  return tabella;
}

const RigaModello* TabellaModelli::perCodice(std::string_view codice) {
  for (const RigaModello& riga : righe()) {
    if (std::find(riga.CodiciModello.begin(), riga.CodiciModello.end(), codice) !=
        riga.CodiciModello.end()) {
      return &riga;
    }
  }
  return nullptr;
}

const std::vector<AttributiRiga>& AttributiModello::righe() {
  static const std::vector<AttributiRiga> attributi = makeAttributi();
  return attributi;
}

const AttributiRiga& AttributiModello::di(std::string_view ModelloECR) {
  static const AttributiRiga predefinita;
  for (const AttributiRiga& riga : righe()) {
    if (riga.NomeModello == ModelloECR) return riga;
  }
  return predefinita;
}

}  // namespace kevarun
