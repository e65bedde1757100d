#pragma once
// The statements built so far, family by family (one file each in this
// folder). The program adds them to its interpreter's handlers; a statement
// of the table without a handler is traced as not built.

namespace setup {

class StatementHandlers;

/// Adds the handlers of every statement family of this folder.
void addBuiltStatements(StatementHandlers& handlers);

}  // namespace setup
