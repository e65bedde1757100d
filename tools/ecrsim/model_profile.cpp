/*
 * Builds the fixed table of register models and looks them up by exact name. Each profile starts
 * from the ModelProfile defaults, changes only what sets that model apart, and passes through
 * withVersions() for version texts common to the whole table. The table is made once and handed
 * out by const reference.
 */
#include "tools/ecrsim/model_profile.h"

namespace ecrsim {
namespace {

// Works on its own copy and replaces the whole map, so versions set on a profile beforehand would
// be lost.
ModelProfile withVersions(ModelProfile p) {
  p.versions = {{1, {"SIM 1.20", "01/03/2024"}},
                {2, {"SIM FIS 1.04", "01/03/2024"}},
                {4, {"FW 2.10.3", ""}},
                {5, {"SIM GES 1.11", "01/03/2024"}},
                {6, {"SIM DB 1.02", "01/03/2024"}}};
  return p;
}

// The identification strings are rows of the bridge's model table, so that
// the bridge drives each profile as the register it stands for.
std::vector<ModelProfile> makeProfiles() {
  std::vector<ModelProfile> all;

  // Fields not set here keep their defaults, among them the serial 99SIM000001; the later profiles
  // count up from it so that each has its own.
  ModelProfile basic;
  basic.name = "basic";
  basic.identification = "KV110";
  basic.drawerKeyCodes = {"44"};
  all.push_back(withVersions(basic));

  ModelProfile rt;
  rt.name = "rt";
  rt.identification = "KV700";
  rt.rt = true;
  rt.electronicJournal = true;
  rt.drawerKeyCodes = {"102", "322", "444"};
  rt.serial = "99SIM000002";
  all.push_back(withVersions(rt));

  ModelProfile cartridge;
  cartridge.name = "cartridge";
  cartridge.identification = "kv300c";
  cartridge.cartridgeSensor = true;
  cartridge.clamSensor = true;
  cartridge.slipPrinter = true;
  cartridge.drawerKeyCodes = {"6"};
  cartridge.serial = "99SIM000003";
  all.push_back(withVersions(cartridge));

  ModelProfile intl;
  intl.name = "intl";
  intl.identification = "KV610";
  intl.country = "ROMANIA";
  intl.language = 5;
  intl.electronicJournal = true;
  intl.drawerKeyCodes = {"2"};
  intl.serial = "99SIM000004";
  all.push_back(withVersions(intl));

  ModelProfile session;
  session.name = "session";
  session.identification = "KV500";
  // Greater than "1", so this model asks the bridge for the closing command.
  session.session550 = "2";
  session.electronicJournal = true;
  // Assigned on purpose: left alone, the list would keep its default entry "44".
  session.drawerKeyCodes = {};
  session.serial = "99SIM000005";
  all.push_back(withVersions(session));

  return all;
}

}  // namespace

const std::vector<ModelProfile>& builtinProfiles() {
  // Built on the first call, thread-safe as a local static, and never changed, so references to it
  // stay valid.
  static const std::vector<ModelProfile> profiles = makeProfiles();
  return profiles;
}

std::optional<ModelProfile> findProfile(std::string_view name) {
  for (const ModelProfile& p : builtinProfiles()) {
    // Returns a copy, so the caller may alter its profile without touching the table.
    if (p.name == name) return p;
  }
  return std::nullopt;
}

}  // namespace ecrsim
