/*
 * Holds the fixed list of built-in statements and the handlers registered for them. A row gives a
 * statement's name, its kind and its parameter count. The lookups by name share findDispatchRow,
 * which serves both the parameter count and the check made when a handler is registered. Handlers
 * are kept apart from the rows, so a name can have a row and still have no handler.
 */
#include "setup/interpreter/statement_table.h"

#include <algorithm>
#include <stdexcept>

namespace setup {
namespace {

// Short names for the kinds, so that a row below fits on one line as name, kind and parameter
// count. {"If", ControlFlow, 4} is a statement with four parameters that StatementHandlers::set
// refuses, while {"Create Folder", Action, 1} may be given a handler. When a row changes, its
// count has to keep matching the parameter lines of the statement's record, since
// statementParameterCount returns it as it stands.
constexpr StatementKind ControlFlow = StatementKind::ControlFlow;
constexpr StatementKind Nothing = StatementKind::Nothing;
constexpr StatementKind Action = StatementKind::Action;

// clang-format off
constexpr DispatchRow kRows[] = {
    {"Web Media Block", Action, 2},
    {"GoTo Label", ControlFlow, 1},
    {"Create Group", Action, 3},
    {"Create User", Action, 9},
    {"Delete User", Action, 2},
    {"Delete Group", Action, 2},
    {"Create Media Center", Action, 5},
    {"Delete Media Center", Action, 1},
    {"Create Games Explorer", Action, 2},
    {"Delete Games Explorer", Action, 1},
    {"Create Share", Action, 3},
    {"Set Access Control", Action, 16},
    {"Delete Share", Action, 1},
    {"Check Process", Action, 2},
    {"System Restore", Action, 7},
    {"Terminate Process", Action, 2},
    {"Check Service", Action, 3},
    {"Delete Registry", Action, 4},
    {"Is MSI Setup Installed", Action, 2},
    {"Write Registry", Action, 7},
    {"Create File Type", Action, 7},
    {"Advertised File Type", Action, 3},
    {"Terminate Program", Action, 2},
    {"Create Folder", Action, 1},
    {"Create Shortcut", Action, 9},
    {"Advertised Shortcut", Action, 9},
    {"Copy/Move Local Files", Action, 6},
    {"Delete Files", Action, 4},
    {"Edit INI File", Action, 6},
    {"Edit XML File", Action, 10},
    {"Set Environment", Action, 6},
    {"Delete Scheduled Task", Action, 2},
    {"Schedule Task", Action, 14},
    {"Install Files", Action, 12},
    {"Install Assembly", Action, 3},
    {"Control Service", Action, 4},
    {"Create ODBC DSN", Action, 4},
    {"Install ODBC Driver", Action, 6},
    {"Install Service", Action, 15},
    {"Generate Native Images", Action, 1},
    {"Run .NET Installer Class", Action, 2},
    {"Register Assembly", Action, 1},
    {"Set 64 Bit Mode", Action, 3},
    {"Transform Instance", Action, 0},
    {"Save Feature Selections", Action, 1},
    {"Load Feature Selections", Action, 1},
    {"Apply Changes", Action, 4},
    {"Apply Patch", Action, 1},
    {"Comment", Nothing, 0},
    {"Ignore", Nothing, 0},
    {"Get Environment", Action, 2},
    {"Get IIS Site List", Action, 1},
    {"Get IIS Site Index", Action, 2},
    {"Get File Version", Action, 2},
    {"Get IIS Property", Action, 6},
    {"Set IIS Property", Action, 6},
    {"Get Temporary File", Action, 1},
    {"Set Variable", Action, 2},
    {"Localization Variable", Action, 2},
    {"Does File/Folder Exist", Action, 3},
    {"Run Program As", Action, 10},
    {"Extract 7Zip Archive", Action, 6},
    {"Run Light Mode Setup", Action, 4},
    {"Run Program", Action, 5},
    {"Convert Path", Action, 2},
    {"Convert Case", Action, 2},
    {"Replace String", Action, 5},
    {"Check Disk Space", Action, 3},
    {"Delete Files Recursive", Action, 1},
    {"Find All Files", Action, 4},
    {"Extract Path", Action, 2},
    {"Get INI File Settings", Action, 4},
    {"Get XML File Settings", Action, 4},
    {"Evaluate XPath Query", Action, 4},
    {"Create IIS Site", Action, 15},
    {"Create Virtual Folder", Action, 18},
    {"Delete IIS Site", Action, 1},
    {"Delete Virtual Folder", Action, 2},
    {"Control IIS Site", Action, 2},
    {"Find All Registry", Action, 4},
    {"Read Registry", Action, 4},
    {"Check Registry", Action, 4},
    {"Get OS or SP Level", Action, 2},
    {"Get System Settings", Action, 2},
    {"Check File Version", Action, 5},
    {"Parse String", Action, 7},
    {"Read from Text File", Action, 3},
    {"Write to Text File", Action, 3},
    {"Mathematics", Action, 4},
    {"Get Folder Location", Action, 3},
    {"End", ControlFlow, 0},
    {"Else", ControlFlow, 0},
    {"Else If", ControlFlow, 4},
    {"Get Component Space", Action, 2},
    {"Get Component State", Action, 2},
    {"IIS Anonymous User", Action, 1},
    {"Set Component State", Action, 2},
    {"Set Component Space", Action, 2},
    {"Set Component Choice", Action, 2},
    {"Set Component Visibility", Action, 2},
    {"Delete Component", Action, 1},
    {"Define Component", Action, 3},
    {"If", ControlFlow, 4},
    {"Else If", ControlFlow, 4},
    {"While", ControlFlow, 4},
    {"Until", ControlFlow, 4},
    {"Wend", ControlFlow, 0},
    {"Repeat", ControlFlow, 0},
    {"For Each", ControlFlow, 3},
    {"Next", ControlFlow, 0},
    {"Break", ControlFlow, 0},
    {"Continue", ControlFlow, 0},
    {"Wizard Loop", ControlFlow, 0},
    {"Evaluate Expression", ControlFlow, 2},
    {"Register Library", Action, 3},
    {"System Tray", Action, 4},
    {"MessageBox", Action, 5},
    {"MessageBalloon", Action, 4},
    {"Terminate Install", Action, 0},
    {"Remove Assemblies", Action, 0},
    {"Terminate with Exit Code", Action, 1},
    {"Reboot Computer", Action, 0},
    {"Reboot and Resume", Action, 0},
    {"Reboot and Login", Action, 0},
    {"Display Dialog", Action, 6},
    {"Hide Dialog", Action, 0},
};
// clang-format on

}  // namespace

// The span refers to the constant table itself, so it stays valid for the whole run and nothing is
// copied.
std::span<const DispatchRow> dispatchTable() {
  return kRows;
}

// Compares names exactly, including case and spaces, so "if" does not find "If". The first
// matching row wins; "Else If" is listed twice with the same kind and count, so either row gives
// the same answer. The pointer refers to the constant table and is not owned by the caller.
const DispatchRow* findDispatchRow(std::string_view name) {
  const DispatchRow* row = std::find_if(std::begin(kRows), std::end(kRows),
                                        [&](const DispatchRow& r) { return r.name == name; });
  // The end of the array is not a row, so an unknown name is turned into nullptr here for callers
  // to test.
  return row == std::end(kRows) ? nullptr : row;
}

// Distinguishes an unknown name from a statement without parameters: "Wend" gives 0, while a name
// found nowhere gives nullopt. Callers must therefore test whether there is a value, not whether
// the count is zero.
std::optional<int> statementParameterCount(std::string_view name,
                                           const TextList& plugInStatements) {
  // Plug-ins are asked first, so a plug-in statement that shares its name with a built-in one gets
  // the plug-in count instead of the row's.
  if (plugInStatements.contains(name)) return kPluginStatementParams;
  // "Label" has no row of its own, only "GoTo Label" does, so without this test it would count as
  // unknown.
  if (name == "Label") return kLabelParams;
  if (const DispatchRow* row = findDispatchRow(name)) return row->params;
  return std::nullopt;
}

void StatementHandlers::set(std::string_view name, StatementHandler handler) {
  const DispatchRow* row = findDispatchRow(name);
  // Registration fails early for a misspelt name and for the kinds that take no handler: "While"
  // and "Comment" throw, and so does "Label", which has no row. The handler table is unchanged
  // after the throw.
  if (!row || row->kind != StatementKind::Action) {
    throw std::invalid_argument("not a statement with a handler: " + std::string(name));
  }
  // Setting the same name again replaces the earlier handler.
  handlers_[std::string(name)] = std::move(handler);
}

// Returns nullptr when no handler was set, which includes the ControlFlow and Nothing statements
// because set refuses them. The pointer leads into this object's own table, so it must not outlive
// the object, and a later set for the same name changes the handler it points to.
const StatementHandler* StatementHandlers::find(std::string_view name) const {
  auto found = handlers_.find(std::string(name));
  return found == handlers_.end() ? nullptr : &found->second;
}

}  // namespace setup
