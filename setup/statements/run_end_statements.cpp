#include "setup/core/run_end_statements.h"

#include "setup/core/startup_state.h"
#include "setup/core/statement_table.h"
#include "setup/core/value_text.h"

namespace setup {

void addRunEndingStatements(StatementHandlers& handlers) {
  handlers.set("Terminate Install", [](Statement& statement) { statement.leaveLoop(); });
  handlers.set("Terminate with Exit Code", [](Statement& statement) {
    std::int32_t code = parseInteger(statement.expanded(1)).value_or(0);
    statement.parts().startup.exitCode = static_cast<std::uint32_t>(code);
    statement.leaveLoop();
  });
}

}  // namespace setup
