#pragma once
// A statement the script lists among its plug-in statements: the library
// is located (the support folder, or the statement's media location with
// its media fetched, and the user's original sources when it is not
// there), called as the plug-in job, and the variables it returns replace
// the script's. Main thread only.

namespace setup {

class Statement;

/// Runs the plug-in statement. Throws StatementError (runtime message 18,
/// sources not found, or 19, no result) when ABORTONERROR is true.
void runPluginStatement(Statement& statement);

}  // namespace setup
