#pragma once
// The statements that show and hide the wizard's pages: "Display Dialog"
// and "Hide Dialog". The pages themselves belong to the dialog runtime
// (WizardPort); these statements keep the interpreter's side: which page is
// current, which waits to be released, the page window the script sees as
// WINDOWHANDLE, and the answer stored for the script.

namespace setup {

class StatementHandlers;

/// "Display Dialog": skipped when the variable named by parameter 4 reads
/// as the same flag as parameter 6; else the page waiting to be released
/// is released, the page of this statement prepared and shown (modal inside
/// a wizard loop or when parameter 3 is true) and its answer ("NEXT",
/// "BACK", "CANCEL", "NOTMODAL" or the clicked control's name) stored in
/// the variable of parameter 2; inside a wizard loop the answer steers it.
///
/// "Hide Dialog": hides the page being shown, which then waits to be
/// released, and clears the page window.
void addDialogStatements(StatementHandlers& handlers);

}  // namespace setup
