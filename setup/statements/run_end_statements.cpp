/*
 * Registers two handlers that end a script by leaving the statement loop, one of them storing the
 * process exit code first.
 */
#include "setup/statements/run_end_statements.h"

#include "setup/interpreter/startup_state.h"
#include "setup/interpreter/statement_table.h"
#include "setup/variables/value_text.h"

namespace setup {

void addRunEndingStatements(StatementHandlers& handlers) {
  handlers.set("Terminate Install", [](Statement& statement) { statement.leaveLoop(); });
  handlers.set("Terminate with Exit Code", [](Statement& statement) {
    std::int32_t code = parseInteger(statement.expanded(1)).value_or(0);
    // The cast keeps the bit pattern: -1 becomes 0xFFFFFFFF.
    statement.parts().startup.exitCode = static_cast<std::uint32_t>(code);
    statement.leaveLoop();
  });
}

}  // namespace setup
