/*
 * Carries out script statements that act on restore points, Media Center and Game Explorer
 * registrations and XML files. Each handler reads its parameters from the Statement, as written,
 * expanded or as a path, and passes them to a service from InterpreterParts; the Media Center pair
 * writes the registry itself. All but the restore handler hold a ScopedScriptPlatform until they
 * return, early returns included. The function at the end ties the handlers to their script names.
 */
#include "setup/statements/system_registration_statements.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry_types.h"
#include "platform/text/casefold.h"
#include "setup/interpreter/game_explorer_services.h"
#include "setup/interpreter/restore_points.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/xml_file_services.h"
#include "setup/statements/statement_support.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

using platform::registry::HKEY_LOCAL_MACHINE;

/// The restore point type of a script's kind.
std::uint32_t restorePointType(std::int32_t kind) {
  // Indexed by kind, so kind 1 gives 12 and kind 3 gives 10. The range check below keeps a
  // negative or larger kind from reading outside the array; kind 9 gives 0.
  constexpr std::uint32_t kTypes[] = {0, 12, 1, 10};
  return kind >= 0 && kind < 4 ? kTypes[kind] : 0;
}

void systemRestore(Statement& statement) {
  RestorePoints& points = statement.parts().restorePoints;
  if (TextToBool(statement.param(1))) {
    // The result variable exists even when the kind then fails the statement.
    statement.defineResult(3);
    // A kind that is no integer fails the statement here, before a restore point is opened.
    std::uint32_t type = restorePointType(wholeNumber(statement.param(5)));
    // Cut after translation and expansion, so the text of variables counts towards the limit; 70
    // characters come out as 64.
    std::string description = localizedExpanded(statement, 4, 1).substr(0, kRestoreDescriptionLimit);
    std::uint32_t sequence = points.BeginRestorePoint(description, type);
    // Asked after the begin call, whose outcome it reports: a non-empty keyword is stored in place
    // of the sequence number.
    std::string keyword = points.RestoreStatusKeyword();
    statement.storeResult(3, keyword.empty() ? std::to_string(sequence) : keyword);
    return;
  }
  // Unlike the kind above, a number that cannot be parsed ends the statement without an error.
  std::optional<std::int32_t> sequence = parseInteger(statement.expanded(6));
  if (!sequence) return;
  points.EndRestorePoint(static_cast<std::uint32_t>(*sequence), false);
  if (TextToBool(statement.param(7)))
    points.RemoveRestorePoint(static_cast<std::uint32_t>(*sequence));
}

void createMediaCenter(Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  ScopedScriptPlatform scriptPlatform(parts.wow64, true);
  std::string id = statement.expanded(4);
  // Both key constants end in a backslash, so an empty id would address the shared parent key.
  if (id.empty()) return;
  std::string title = localizedExpanded(statement, 5, 1);
  RegistryHelpers registry(parts.registry, parts.viewMask);
  if (!registry.RegPutString(HKEY_LOCAL_MACHINE, std::string(kMediaCenterApplications) + id,
                             "Title", title))
    return;
  std::string key = std::string(kMediaCenterStartMenu) + id;
  // The first write to each key doubles as the test that it can be written; the results of the
  // later writes are not looked at.
  if (!registry.RegPutString(HKEY_LOCAL_MACHINE, key, "AppId", id)) return;
  registry.RegPutString(HKEY_LOCAL_MACHINE, key, "Title", title);
  registry.RegPutString(HKEY_LOCAL_MACHINE, key, "Run", statement.path(1));
  std::string context = statement.expanded(2);
  if (!context.empty()) registry.RegPutString(HKEY_LOCAL_MACHINE, key, "Context", context);
  std::string image = statement.path(3);
  if (!image.empty()) registry.RegPutString(HKEY_LOCAL_MACHINE, key, "ImageUrl", image);
  registry.RegPutDWord(HKEY_LOCAL_MACHINE, key, "TimeStamp", kMediaCenterTimeStamp);
}

void deleteMediaCenter(Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  ScopedScriptPlatform scriptPlatform(parts.wow64, true);
  std::string id = statement.expanded(1);
  if (id.empty()) return;  // the id's keys, never their parents
  RegistryHelpers registry(parts.registry, parts.viewMask);
  // The reverse of creation: the Start Menu entry goes before the application it refers to.
  for (std::string_view parent : {kMediaCenterStartMenu, kMediaCenterApplications}) {
    std::string key = std::string(parent) + id;
    if (registry.RegKeyExists(HKEY_LOCAL_MACHINE, key))
      registry.RegRemoveKey(HKEY_LOCAL_MACHINE, key);
  }
}

/// The library written into the support folder once per run.
GameExplorerServices& preparedGameExplorer(const Statement& statement) {
  GameExplorerServices& games = statement.parts().gameExplorer;
  // Runs before each install and uninstall, so either statement can come first in a script.
  games.PrepareGameUXHelper(statement.variables().ExpandVariables("$SUPPORTDIR$"));
  return games;
}

void createGamesExplorer(Statement& statement) {
  ScopedScriptPlatform scriptPlatform(statement.parts().wow64, false);
  GameExplorerServices& games = preparedGameExplorer(statement);
  bool allUsers =
      platform::text::equalsNoCase(statement.variables().ExpandVariables("$ALLUSERS$"), kTrueText);
  games.InstallGameUX(statement.path(1), statement.path(2),
                      allUsers ? kGameScopeAllUsers : kGameScopeCurrentUser);
}

void deleteGamesExplorer(Statement& statement) {
  ScopedScriptPlatform scriptPlatform(statement.parts().wow64, false);
  preparedGameExplorer(statement).UninstallGameUX(statement.path(1));
}

/// The attribute list: a comma text whose items are "name,value" comma
/// texts; names and values expanded.
std::vector<std::pair<std::string, std::string>> attributeList(const Statement& statement, int n) {
  std::vector<std::pair<std::string, std::string>> attributes;
  const ScriptVariables& vars = statement.variables();
  // Both splits come before expansion, so a comma inside a variable's value does not break a pair.
  // With N set to port, the item $N$,80 becomes port and 80; an item solo gets an empty value, and
  // parts after the second are dropped.
  for (const std::string& item : fromCommaText(statement.param(n))) {
    std::vector<std::string> pair = fromCommaText(item);
    attributes.emplace_back(vars.ExpandVariables(pair.empty() ? "" : pair[0]),
                            vars.ExpandVariables(pair.size() < 2 ? "" : pair[1]));
  }
  return attributes;
}

void editXmlFile(Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  ScopedScriptPlatform scriptPlatform(parts.wow64, false);
  XmlEdit edit;
  edit.file = statement.path(1);
  // Passed on as written, so variable references in the encoding stay unexpanded.
  edit.newEncoding = statement.param(2);
  edit.saveFormat = wholeNumber(statement.param(3));
  edit.elementPath = statement.path(4);
  edit.value = statement.expanded(5);
  edit.attributes = attributeList(statement, 6);
  edit.operation = wholeNumber(statement.param(7));
  edit.everyMatch = TextToBool(statement.param(8));
  edit.preserveWhiteSpace = TextToBool(statement.param(9));
  edit.backup = TextToBool(statement.param(10));
  // Reached only when both integer parameters have parsed; a bad save format or operation stops
  // the statement before the edit starts.
  parts.xmlFiles.EditXmlFile(edit);
}

}  // namespace

void addSystemRegistrationStatements(StatementHandlers& handlers) {
  handlers.set("System Restore", systemRestore);
  handlers.set("Create Media Center", createMediaCenter);
  handlers.set("Delete Media Center", deleteMediaCenter);
  handlers.set("Create Games Explorer", createGamesExplorer);
  handlers.set("Delete Games Explorer", deleteGamesExplorer);
  handlers.set("Edit XML File", editXmlFile);
}

}  // namespace setup
