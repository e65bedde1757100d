/*
 * Carries out the statements that query, change, control or delete existing IIS sites and folders
 * by calls on `parts().iis`. The host is set before anything else, since the calls that follow
 * depend on it. Statements that parse numbers do so inside `runGuarded`, so text that is no number
 * ends them before IIS is called. Both property statements read their common parameters through
 * `propertyPlace`.
 */
#include "setup/statements/iis_query_statements.h"

#include <string>

#include "setup/interpreter/iis_services.h"
#include "setup/interpreter/statement_table.h"
#include "setup/statements/iis_site_statements.h"
#include "setup/statements/statement_support.h"
#include "setup/system/wow64.h"

namespace setup {
namespace {

constexpr std::string_view kPropertyError = "!ERROR!";

/// Where the property statements look: parameters 1, 3, 4 and 5.
struct PropertyPlace {
  std::int32_t site = 0;
  bool onSite = false;
  std::string folderPath;
  std::string property;
  bool extended = false;
};

/// Parameter 3 is split before it is expanded: the site number, then the
/// extended flag as written.
PropertyPlace propertyPlace(const Statement& s) {
  // With SITE set to 5, "$SITE$|TRUE" gives "$SITE$" and "TRUE"; only the first part is expanded
  // below, so a flag written as a variable does not count as true.
  auto [site, extended] = splitAtFirstBar(s.param(3));
  PropertyPlace place;
  place.property = s.path(5);
  place.folderPath = s.path(4);
  place.onSite = pathFlag(s, 1);
  // Raises when the text is no number, so callers must be inside `runGuarded`.
  place.site = wholeNumber(s.variables().NormalizePath(site));
  place.extended = TextToBool(extended);
  return place;
}

void getIisProperty(Statement& s) {
  setIisHost(s);
  ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
  // Set before the guarded part, so an error there leaves this text to be stored.
  std::string value(kPropertyError);
  runGuarded([&] {
    PropertyPlace place = propertyPlace(s);
    value = s.parts()
                .iis
                .GetIISProperty(place.site, place.onSite, place.folderPath, place.property,
                                place.extended)
                .text;
  });
  // Stands outside the guard so that the result variable is defined after a failure too.
  storeDefinedResult(s, 6, value);
}

void setIisProperty(Statement& s) {
  setIisHost(s);
  ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
  runGuarded([&] {
    PropertyPlace place = propertyPlace(s);
    s.parts().iis.SetIISProperty(place.site, place.onSite, place.folderPath, place.property,
                                 s.path(6), place.extended);
  });
}

}  // namespace

void addIisQueryStatements(StatementHandlers& handlers) {
  handlers.set("Get IIS Site List", [](Statement& s) {
    setIisHost(s);
    storeDefinedResult(s, 1, s.parts().iis.ListWebSites());
  });
  handlers.set("Get IIS Site Index", [](Statement& s) {
    setIisHost(s);
    std::int32_t site = s.parts().iis.FindWebSiteId(localizedPath(s, 1, 1));
    storeDefinedResult(s, 2, std::to_string(site));
  });
  handlers.set("Get IIS Property", getIisProperty);
  handlers.set("Set IIS Property", setIisProperty);
  handlers.set("Delete IIS Site", [](Statement& s) {
    setIisHost(s);
    runGuarded([&] { s.parts().iis.DeleteWebSite(wholeNumber(s.path(1))); });
  });
  handlers.set("Delete Virtual Folder", [](Statement& s) {
    setIisHost(s);
    ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
    runGuarded([&] { s.parts().iis.DeleteVirtualDirectory(wholeNumber(s.path(1)), s.path(2)); });
  });
  handlers.set("Control IIS Site", [](Statement& s) {
    setIisHost(s);
    // The operation is read unexpanded: "$OP$" is no number and ends the statement, even when OP
    // holds "1".
    runGuarded(
        [&] { s.parts().iis.ControlWebSite(wholeNumber(s.path(1)), wholeNumber(s.param(2))); });
  });
  handlers.set("IIS Anonymous User", [](Statement& s) {
    setIisHost(s);
    if (s.param(1).empty()) return;
    s.storeResult(1, s.parts().iis.GetIISAnonymousUser());
  });
}

}  // namespace setup
