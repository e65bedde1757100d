#pragma once
// What makes one register model different from another, as data: the texts
// the register identifies itself with and the hardware it has. The bridge's
// model table maps the identification text to its display name, so the
// simulator lets every text be set; the built-in profiles carry neutral
// names only.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ecrsim {

/// One version line of the version reads: the version text and its date.
struct VersionText {
  std::string version;
  std::string date;
};

struct ModelProfile {
  /// Key of the profile ("basic", "rt"...), for the `model` control command.
  std::string name;
  /// Answer to the model identification ("1302", "2"), reply field 4.
  std::string identification;
  /// Answer to the country read ("1302", "6"): "ITALIA" for the Italian variant.
  std::string country = "ITALIA";
  /// The register's language code, number 10161 of the value tables.
  int language = 0;
  /// Application release of the version read ("002", "7"); the bridge
  /// compares it with the model's minimum release.
  std::string firmwareRelease = "R1.2.0I V90";
  /// Other version reads ("002", n) by n: 1, 2, 4, 5, 6.
  std::map<int, VersionText> versions;
  /// Fiscal serial number, shown by the information reads.
  std::string serial = "99SIM000001";
  /// Answers the RT query ("1064") with "1".
  bool rt = false;
  /// Keeps an electronic journal (DGFE) instead of journal paper.
  bool electronicJournal = false;
  /// Reports a cartridge in position 12 of the printer status.
  bool cartridgeSensor = false;
  /// Reports a clam (second cover) with the cover.
  bool clamSensor = false;
  /// Has a slip printer ("Carta SP" paper, position 9).
  bool slipPrinter = false;
  /// Detail codes of the drawer-key event "414"; the first is sent by default.
  std::vector<std::string> drawerKeyCodes = {"44"};
  /// Field 3 of the session opening reply ("550", "1"): "1" means no session
  /// to close at the end, greater than 1 asks for the closing command.
  std::string session550 = "1";
  /// Departments programmed (the department table answers "end of table"
  /// past them).
  int departments = 20;
};

/// The built-in profiles, in a fixed order: "basic", "rt", "cartridge",
/// "intl", "session".
const std::vector<ModelProfile>& builtinProfiles();

/// The built-in profile of that name (exact), or nullopt.
std::optional<ModelProfile> findProfile(std::string_view name);

}  // namespace ecrsim
