#include "setup/statements/variable_statements.h"

#include <optional>
#include <string>

#include "platform/text/casefold.h"
#include "setup/interpreter/dialog_services.h"
#include "setup/interpreter/native_log_services.h"
#include "setup/interpreter/run_state.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/statement_table.h"
#include "setup/script/engine_globals.h"
#include "setup/script/statement_data.h"
#include "setup/variables/value_text.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

using platform::text::equalsNoCase;

/// Between the name and the persistence flag of "Set Variable"'s parameter 1.
constexpr std::string_view kPersistenceMarker = "$KOLV$KOLV$";
/// The context of the cancel flag set through ABORT, spelt as the engine
/// has always spelt it.
constexpr std::string_view kAbortContext = "Set Variable Tricke";
/// The page's progress range of the script's own PROGRESS.
constexpr std::int64_t kProgressMaximum = 100;

/// A new value of NATIVE_LOGGING, before it is stored: the value to store.
/// A log base must be complete, or be made complete in an existing folder;
/// the undo entries still pending then go to the base in force before the
/// change, as they do when the value is emptied. A base that cannot be
/// prepared is stored as "". "FALSE" only stops the recording (the engine
/// reads it).
std::string pointNativeLog(Statement& statement, const std::string& value) {
  ScriptVariables& vars = statement.variables();
  if (value == vars.GetVariable("NATIVE_LOGGING")) return value;
  if (equalsNoCase(value, kFalseText)) return value;
  NativeLogServices& log = statement.parts().nativeLog;
  if (!value.empty() && !log.EnsureNativeLogFiles(value, true)) return "";
  if (!statement.parts().globals.pendingUndo.inverseNames.empty())
    log.FlushNativeLog(log.GetNativeLogBase());
  return value;
}

void runSetVariable(Statement& statement) {
  ScriptVariables& vars = statement.variables();
  ScriptEngineGlobals& globals = statement.parts().globals;
  std::string value = statement.expandedText(2, statement.text(2, 1));

  std::string nameText = statement.param(1);
  bool persisted = false;
  if (std::size_t marker = nameText.find(kPersistenceMarker); marker != std::string::npos) {
    persisted = nameText.substr(marker + kPersistenceMarker.size()) == kTrueText;
    nameText.erase(marker);
  }
  std::string name = statement.assignedVariable(nameText);

  if (equalsNoCase(name, "NATIVE_LOGGING")) value = pointNativeLog(statement, value);
  vars.SetVariable(name, value, statement.actionContext());
  if (persisted && !name.empty() && !globals.savedVariableNames.contains(name))
    globals.savedVariableNames.add(name);
  if (equalsNoCase(name, "ABORT")) vars.SetVariable(kVarIsCancelled, value, kAbortContext);
  if (equalsNoCase(name, "KOLV_TIMEOUT"))
    globals.DownloadTimeout = parseInteger(value).value_or(kDefaultDownloadTimeout);

  JobRunningFlag running(statement.parts().view);
  if (equalsNoCase(name, "PROGRESS") || equalsNoCase(name, "PROGRESSTEXT")) {
    std::string number = vars.GetVariable("PROGRESS");
    std::optional<std::int32_t> position = parseInteger(number);
    if (!position) throw ConversionError(number);
    statement.parts().dialogs.PumpDialogProgress(vars.GetVariable("PROGRESSTEXT"), false, *position,
                                                 kProgressMaximum, 0);
  }
}

void runLocalizationVariable(Statement& statement) {
  ScriptVariables& vars = statement.variables();
  const ScriptEngineGlobals& globals = statement.parts().globals;
  std::string name = statement.assignedVariable(statement.param(1));
  std::string value = statement.param(2);
  if (!statement.run().currentLanguage.empty()) {
    value = LocalizeParam(globals.translations, globals.script.buildConstants, value,
                          "VELDRASH$" + name + "$VELDRASH", 1);
  }
  vars.SetVariable(name, statement.expandedText(2, value), statement.actionContext());
}

}  // namespace

void addVariableStatements(StatementHandlers& handlers) {
  handlers.set("Set Variable", runSetVariable);
  handlers.set("Localization Variable", runLocalizationVariable);
}

}  // namespace setup
