#pragma once
// The statements that end the run by the statement loop's normal exit:
// "Terminate Install" and "Terminate with Exit Code".

namespace setup {

class StatementHandlers;

/// "Terminate Install": the loop is left. "Terminate with Exit Code":
/// parameter 1 expanded and read as a 32-bit integer (0 when it is none)
/// becomes the process exit code, all 32 bits of it; the loop is left.
void addRunEndingStatements(StatementHandlers& handlers);

}  // namespace setup
