/*
 * Leaves file security untouched: SavePermissions answers null whether or not the script asked for
 * an override, and the variable only decides whether a trace line is written.
 */
#include "setup/engines/standin_security.h"

#include <string>

#include "platform/text/casefold.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {

std::unique_ptr<SavedSecurity> SecurityLeftAsItIs::SavePermissions(std::string_view path, bool) {
  if (trace_ && platform::text::equalsNoCase(variables_.GetVariable("NATIVE_OVERRIDE_PERMISSIONS"),
                                             kTrueText)) {
    trace_("      <StandIn>no permission override: the security of " + std::string(path) +
           " is left as it is</StandIn>");
  }
  return nullptr;
}

}  // namespace setup
