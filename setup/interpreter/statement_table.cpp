#include "setup/interpreter/statement_table.h"

#include <algorithm>
#include <stdexcept>

namespace setup {
namespace {

constexpr StatementKind ControlFlow = StatementKind::ControlFlow;
constexpr StatementKind Nothing = StatementKind::Nothing;
constexpr StatementKind Action = StatementKind::Action;

// clang-format off
constexpr DispatchRow kRows[] = {
    {"Web Media Block", Action},
    {"GoTo Label", ControlFlow},
    {"Create Group", Action},
    {"Create User", Action},
    {"Delete User", Action},
    {"Delete Group", Action},
    {"Create Media Center", Action},
    {"Delete Media Center", Action},
    {"Create Games Explorer", Action},
    {"Delete Games Explorer", Action},
    {"Create Share", Action},
    {"Set Access Control", Action},
    {"Delete Share", Action},
    {"Check Process", Action},
    {"System Restore", Action},
    {"Terminate Process", Action},
    {"Check Service", Action},
    {"Delete Registry", Action},
    {"Is MSI Setup Installed", Action},
    {"Write Registry", Action},
    {"Create File Type", Action},
    {"Advertised File Type", Action},
    {"Terminate Program", Action},
    {"Create Folder", Action},
    {"Create Shortcut", Action},
    {"Advertised Shortcut", Action},
    {"Copy/Move Local Files", Action},
    {"Delete Files", Action},
    {"Edit INI File", Action},
    {"Edit XML File", Action},
    {"Set Environment", Action},
    {"Delete Scheduled Task", Action},
    {"Schedule Task", Action},
    {"Install Files", Action},
    {"Install Assembly", Action},
    {"Control Service", Action},
    {"Create ODBC DSN", Action},
    {"Install ODBC Driver", Action},
    {"Install Service", Action},
    {"Generate Native Images", Action},
    {"Run .NET Installer Class", Action},
    {"Register Assembly", Action},
    {"Set 64 Bit Mode", Action},
    {"Transform Instance", Action},
    {"Save Feature Selections", Action},
    {"Load Feature Selections", Action},
    {"Apply Changes", Action},
    {"Apply Patch", Action},
    {"Comment", Nothing},
    {"Ignore", Nothing},
    {"Get Environment", Action},
    {"Get IIS Site List", Action},
    {"Get IIS Site Index", Action},
    {"Get File Version", Action},
    {"Get IIS Property", Action},
    {"Set IIS Property", Action},
    {"Get Temporary File", Action},
    {"Set Variable", Action},
    {"Localization Variable", Action},
    {"Does File/Folder Exist", Action},
    {"Run Program As", Action},
    {"Extract 7Zip Archive", Action},
    {"Run Light Mode Setup", Action},
    {"Run Program", Action},
    {"Convert Path", Action},
    {"Convert Case", Action},
    {"Replace String", Action},
    {"Check Disk Space", Action},
    {"Delete Files Recursive", Action},
    {"Find All Files", Action},
    {"Extract Path", Action},
    {"Get INI File Settings", Action},
    {"Get XML File Settings", Action},
    {"Evaluate XPath Query", Action},
    {"Create IIS Site", Action},
    {"Create Virtual Folder", Action},
    {"Delete IIS Site", Action},
    {"Delete Virtual Folder", Action},
    {"Control IIS Site", Action},
    {"Find All Registry", Action},
    {"Read Registry", Action},
    {"Check Registry", Action},
    {"Get OS or SP Level", Action},
    {"Get System Settings", Action},
    {"Check File Version", Action},
    {"Parse String", Action},
    {"Read from Text File", Action},
    {"Write to Text File", Action},
    {"Mathematics", Action},
    {"Get Folder Location", Action},
    {"End", ControlFlow},
    {"Else", ControlFlow},
    {"Else If", ControlFlow},
    {"Get Component Space", Action},
    {"Get Component State", Action},
    {"IIS Anonymous User", Action},
    {"Set Component State", Action},
    {"Set Component Space", Action},
    {"Set Component Choice", Action},
    {"Set Component Visibility", Action},
    {"Delete Component", Action},
    {"Define Component", Action},
    {"If", ControlFlow},
    {"Else If", ControlFlow},
    {"While", ControlFlow},
    {"Until", ControlFlow},
    {"Wend", ControlFlow},
    {"Repeat", ControlFlow},
    {"For Each", ControlFlow},
    {"Next", ControlFlow},
    {"Break", ControlFlow},
    {"Continue", ControlFlow},
    {"Wizard Loop", ControlFlow},
    {"Evaluate Expression", ControlFlow},
    {"Register Library", Action},
    {"System Tray", Action},
    {"MessageBox", Action},
    {"MessageBalloon", Action},
    {"Terminate Install", Action},
    {"Remove Assemblies", Action},
    {"Terminate with Exit Code", Action},
    {"Reboot Computer", Action},
    {"Reboot and Resume", Action},
    {"Reboot and Login", Action},
    {"Display Dialog", Action},
    {"Hide Dialog", Action},
};
// clang-format on

}  // namespace

std::span<const DispatchRow> dispatchTable() {
  return kRows;
}

const DispatchRow* findDispatchRow(std::string_view name) {
  const DispatchRow* row = std::find_if(std::begin(kRows), std::end(kRows),
                                        [&](const DispatchRow& r) { return r.name == name; });
  return row == std::end(kRows) ? nullptr : row;
}

void StatementHandlers::set(std::string_view name, StatementHandler handler) {
  const DispatchRow* row = findDispatchRow(name);
  if (!row || row->kind != StatementKind::Action) {
    throw std::invalid_argument("not a statement with a handler: " + std::string(name));
  }
  handlers_[std::string(name)] = std::move(handler);
}

const StatementHandler* StatementHandlers::find(std::string_view name) const {
  auto found = handlers_.find(std::string(name));
  return found == handlers_.end() ? nullptr : &found->second;
}

}  // namespace setup
