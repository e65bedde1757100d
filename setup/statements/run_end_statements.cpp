#include "setup/statements/run_end_statements.h"

#include <string>

#include "platform/registry/registry_types.h"
#include "setup/interpreter/assembly_cache_tools.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/run_state.h"
#include "setup/interpreter/startup_state.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/system_helper_services.h"
#include "setup/script/engine_globals.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/shell_folders.h"
#include "setup/system/wow64.h"
#include "setup/variables/secret_values.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

/// The oldest framework's own assembly-cache tool, below the Windows folder.
constexpr std::string_view kOldestGacTool = "\\Microsoft.NET\\Framework\\v1.1.4322\\gacutil.exe";

void restartComputer(Statement& statement) {
  statement.parts().systemHelpers.ShutdownWindows(kExitWindowsReboot);
  statement.leaveLoop();
}

/// The command that starts this setup again: the program in double quotes,
/// then a blank and the command line when there is one. The value can be
/// read by every user of the machine (or of the account): a secret given on
/// the command line is not kept in it, and the next run goes without it.
std::string restartCommand(const Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  const ScriptVariables& vars = statement.variables();
  const std::string& selfExtractor = parts.globals.selfExtractorPath;
  std::string command =
      "\"" + (selfExtractor.empty() ? parts.startup.programPath : selfExtractor) + "\"";
  std::string commandLine = withoutSecretArguments(vars.GetVariable("CMDLINE"),
                                                   vars.GetVariable(kHiddenPropertiesVariable));
  if (!commandLine.empty()) command += " " + commandLine;
  return command;
}

void restartAndStartAgain(Statement& statement, std::string_view key) {
  const InterpreterParts& parts = statement.parts();
  const std::string& productCode = parts.identity.productCode;
  if (productCode.size() > 8) {
    auto root = TextToBool(statement.variables().GetVariable("ALLUSERS"))
                    ? platform::registry::HKEY_LOCAL_MACHINE
                    : platform::registry::HKEY_CURRENT_USER;
    RegistryHelpers registry(parts.registry, parts.viewMask);
    // A value that cannot be written does not stop the restart.
    registry.RegPutString(root, key, productCode.substr(1, 8), restartCommand(statement));
  }
  restartComputer(statement);
}

void registerLibrary(Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  ScopedScriptPlatform scriptPlatform(parts.wow64, true);
  bool registered =
      parts.systemHelpers.RegisterLibrary(statement.path(1), TextToBool(statement.param(2)));
  statement.storeResult(3, BoolToText(registered));
}

void removeAssemblies(Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  ScopedScriptPlatform scriptPlatform(parts.wow64, false);
  AssemblyCacheTools& tools = parts.assemblyTools;
  const std::string& package = statement.run().packagePath;
  if (tools.RemoveAssembliesWithGacTool(package, tools.WriteGacToolV4()) == 0) return;
  if (tools.RemoveAssembliesWithGacTool(package, tools.WriteGacTool()) == 0) return;
  tools.RemoveAssembliesWithGacTool(package,
                                    std::string(kWindowsFolder) + std::string(kOldestGacTool));
}

}  // namespace

void addRunEndingStatements(StatementHandlers& handlers) {
  handlers.set("Terminate Install", [](Statement& statement) { statement.leaveLoop(); });
  handlers.set("Terminate with Exit Code", [](Statement& statement) {
    std::int32_t code = parseInteger(statement.expanded(1)).value_or(0);
    statement.parts().startup.exitCode = static_cast<std::uint32_t>(code);
    statement.leaveLoop();
  });
  handlers.set("Reboot Computer", restartComputer);
  handlers.set("Reboot and Resume",
               [](Statement& statement) { restartAndStartAgain(statement, kRunOnceKey); });
  handlers.set("Reboot and Login",
               [](Statement& statement) { restartAndStartAgain(statement, kRunKey); });
  handlers.set("Register Library", registerLibrary);
  handlers.set("Remove Assemblies", removeAssemblies);
}

}  // namespace setup
