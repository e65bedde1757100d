#include "setup/statements/built_statements.h"

#include "setup/statements/run_end_statements.h"

namespace setup {

void addBuiltStatements(StatementHandlers& handlers) {
  addRunEndingStatements(handlers);
}

}  // namespace setup
