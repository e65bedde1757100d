#pragma once
// The statements that change the machine in a way undone at removal do not
// act when the interpreter reaches them; each is handed over along one of
// two routes, chosen statement by statement from NATIVE_ENGINE:
//
//   Windows Installer route (NATIVE_ENGINE not "TRUE"): the setup's package
//     carries one action per statement, named by the statement's command
//     header; the statement switches it on (its enabled-command entry and
//     the property "A" + header := "TRUE") and hands run-time values over as
//     the properties "P" + header + "_" + k; every property is also queued
//     in ParameterList;
//   native route (NATIVE_ENGINE "TRUE", any case): the statement goes to the
//     native engine with its native value list; a failure ends the run.
//
// The members ("Write Registry", "Create Folder", "Install Files", "Install
// Assembly", "Install ODBC Driver", "Install Service", "Control Service",
// "Delete Files", "Copy/Move Local Files", "Edit INI File", "Set
// Environment", "Create ODBC DSN") are rows of one table; the shortcut and
// file-type statements use the same steps (DeferredStatement).

#include <string>
#include <string_view>
#include <vector>

namespace setup {

class Statement;
class StatementHandlers;

/// `SetMsiProperty`: the property queued for the Windows Installer run, line
/// breaks in its value as "$NEWLINE$".
void SetMsiProperty(const Statement& statement, std::string_view name, std::string_view value);

/// One statement's hand-over, on the route NATIVE_ENGINE chose when it was
/// made.
class DeferredStatement {
 public:
  /// Reads the route and the command header (GetCommandHeader: throws when
  /// the payload has none and the route needs one).
  explicit DeferredStatement(Statement& statement);

  bool native() const { return native_; }
  const std::string& header() const { return header_; }
  /// Windows Installer route: the statement's enabled-command entry
  /// "TRUE" and "A" + header := "TRUE", queued.
  void switchActionOn();
  /// Windows Installer route: "P" + header + "_" + k := value, queued. A
  /// `secret` value is named in MSIHIDDENPROPERTIES, so that no trace, file
  /// or list written from the properties shows it.
  void setRunTimeValue(int k, const std::string& value, bool secret = false);
  /// The native value list handed to the engine with the statement.
  std::vector<std::string>& nativeValues() { return nativeValues_; }
  /// Native route: `InstallNativeStatement`; a failure ends the run (false).
  bool handToNativeEngine();

 private:
  void queue(const std::string& name, const std::string& value);

  Statement& statement_;
  bool native_;
  std::string header_;
  std::vector<std::string> nativeValues_;
};

void addDeferredStatements(StatementHandlers& handlers);

}  // namespace setup
