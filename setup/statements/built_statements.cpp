/*
 * Gathers the statement families into one table of handlers. Each call below hands the same
 * StatementHandlers object to a family, which enters its functions under the statement names used
 * in scripts. Nothing is executed here; a handler runs later, when the interpreter reaches a
 * statement of that name.
 */
#include "setup/statements/built_statements.h"

#include "setup/statements/account_statements.h"
#include "setup/statements/apply_changes_statements.h"
#include "setup/statements/component_statements.h"
#include "setup/statements/deferred_statements.h"
#include "setup/statements/dialog_statements.h"
#include "setup/statements/dotnet_tool_statements.h"
#include "setup/statements/file_content_statements.h"
#include "setup/statements/file_query_statements.h"
#include "setup/statements/iis_query_statements.h"
#include "setup/statements/iis_site_statements.h"
#include "setup/statements/instance_statements.h"
#include "setup/statements/job_statements.h"
#include "setup/statements/mathematics_statement.h"
#include "setup/statements/message_statements.h"
#include "setup/statements/process_statements.h"
#include "setup/statements/registry_query_statements.h"
#include "setup/statements/registry_statements.h"
#include "setup/statements/run_end_statements.h"
#include "setup/statements/scheduled_task_statements.h"
#include "setup/statements/shortcut_statements.h"
#include "setup/statements/system_query_statements.h"
#include "setup/statements/system_registration_statements.h"
#include "setup/statements/text_statements.h"
#include "setup/statements/variable_statements.h"

namespace setup {

// A new family needs both its include above and its call here. Without the call the program still
// builds, but the family's statements have no handler.
void addBuiltStatements(StatementHandlers& handlers) {
  addRunEndingStatements(handlers);
  addVariableStatements(handlers);
  addTextStatements(handlers);
  addMathematicsStatement(handlers);
  addAccountStatements(handlers);
  addIisSiteStatements(handlers);
  addIisQueryStatements(handlers);
  // One call can enter several names: this one sets eight, from Define Component to Set Component
  // Visibility.
  addComponentStatements(handlers);
  addInstanceStatements(handlers);
  addDeferredStatements(handlers);
  addShortcutStatements(handlers);
  addFileContentStatements(handlers);
  addSystemRegistrationStatements(handlers);
  addScheduledTaskStatements(handlers);
  addRegistryStatements(handlers);
  addRegistryQueryStatements(handlers);
  addFileQueryStatements(handlers);
  addSystemQueryStatements(handlers);
  addJobStatements(handlers);
  addDotNetToolStatements(handlers);
  addProcessStatements(handlers);
  // Enters two names with one shared handler, which tells them apart by the statement's name.
  addApplyChangesStatements(handlers);
  addDialogStatements(handlers);
  addMessageStatements(handlers);
}

}  // namespace setup
