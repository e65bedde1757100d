/*
 * Fills in state that later statements read: the run's download list and media names, the platform
 * for file work, the instance identity and the component selection. Each handler reads its
 * parameters, then writes to the run state or calls one of the interpreter's parts, keeping
 * nothing itself. addInstanceStatements ties the handlers to the statement names.
 */
#include "setup/statements/instance_statements.h"

#include <string>

#include "platform/text/lines.h"
#include "setup/interpreter/component_services.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/instance_services.h"
#include "setup/interpreter/run_state.h"
#include "setup/interpreter/statement_table.h"
#include "setup/script/engine_globals.h"
#include "setup/script/web_media.h"
#include "setup/system/file_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

/// The web media block whose descriptor serves a block the script does not
/// list.
constexpr std::string_view kOfflineBlock = "offline";

void webMediaBlock(Statement& s) {
  RunState& run = s.run();
  const ScriptPayload& script = s.parts().globals.script;
  // Emptied first, so a second block does not inherit the addresses of the first.
  run.downloadAddresses.clear();
  for (std::string& line : platform::text::splitLines(s.expanded(2)))
    run.downloadAddresses.add(std::move(line));
  std::string block = s.param(1);
  run.mediaArchiveName = s.parts().identity.dataFolder + block + ".7zip";
  run.mediaBlockDescriptor = SecretText();
  std::string scrambled = GetWebMediaBlockValue(script.webMediaBlocks, block);
  // The fallback replaces the descriptor alone: an unlisted "Nowhere" gets the offline descriptor,
  // but its archive is still "Nowhere.7zip".
  if (scrambled.empty()) scrambled = GetWebMediaBlockValue(script.webMediaBlocks, kOfflineBlock);
  run.mediaBlockDescriptor = DescrambleText(scrambled);
}

/// Each of parameters 1 to 3 that is exactly "TRUE" selects its platform;
/// the last one wins; none leaves the platform as it is.
void set64BitMode(Statement& s) {
  static constexpr std::string_view kPlatforms[] = {"Win32", "ia64", "x64"};
  // The loop does not stop at a match: FALSE, TRUE, TRUE sets "ia64" at n = 2, then "x64" at n =
  // 3.
  for (int n = 1; n <= 3; ++n) {
    if (s.param(n) == kTrueText) s.parts().wow64.setPlatform(std::string(kPlatforms[n - 1]));
  }
}

void transformInstance(Statement& s) {
  const InterpreterParts& parts = s.parts();
  if (!TextToBool(s.variables().GetVariable("NEWINSTANCE"))) return;
  // A patch changes the installed instance; it never makes a new one.
  if (parts.fileHelpers.FileExistsAnsi(withExtension(s.run().packagePath, ".msp"))) return;
  InstanceIdentity& identity = parts.identity;
  identity.productCode = parts.instance.NewGuidTextUpper();
  identity.revisionCode = parts.instance.NewGuidTextUpper();
  identity.newInstance = true;
  identity.componentsRenewed = false;
  // Called last, when the shared identity already holds the new codes and flags.
  parts.instance.Bootstrap(s.run().packagePath, s.run().ParameterList);
}

void saveFeatureSelections(Statement& s) {
  // Held until the handler returns, so the save itself runs under it.
  ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
  s.parts().components.SaveComponentState(s.expanded(1), true, true);
}

void loadFeatureSelections(Statement& s) {
  ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
  std::string file = s.expanded(1);
  // A missing file is no error: the selection stays as it was.
  if (s.parts().fileHelpers.FileExistsAnsi(file))
    s.parts().components.LoadComponentState(file, true, false);
}

}  // namespace

void addInstanceStatements(StatementHandlers& handlers) {
  handlers.set("Web Media Block", webMediaBlock);
  handlers.set("Set 64 Bit Mode", set64BitMode);
  handlers.set("Transform Instance", transformInstance);
  handlers.set("Save Feature Selections", saveFeatureSelections);
  handlers.set("Load Feature Selections", loadFeatureSelections);
}

}  // namespace setup
