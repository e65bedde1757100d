#pragma once
// The script's assignments: "Set Variable" and "Localization Variable".
// ("Comment" and "Ignore" do nothing; the statement table knows them.)

namespace setup {

class StatementHandlers;

/// "Set Variable": parameter 2 (translated when a language is current,
/// then expanded) into the variable that parameter 1 names (a name between
/// "$" marks, or as written), defined when missing. Parameter 1 may carry
/// the persistence marker "$KOLV$KOLV$": the text before it is the name,
/// and the variable is kept for later runs (the component state file) when
/// the text after it is exactly "TRUE". A few names act on the engines at
/// once: NATIVE_LOGGING (a log base that cannot be prepared is stored as
/// ""), ABORT (the cancel flag), KOLV_TIMEOUT (the download time-out, 10
/// when the value is no integer), PROGRESS and PROGRESSTEXT (the page's
/// progress; a PROGRESS that is no integer fails the statement after the
/// value is stored).
///
/// "Localization Variable": the same assignment, translated under the key
/// "VELDRASH$" + name + "$VELDRASH"; no marker, no engine effect.
void addVariableStatements(StatementHandlers& handlers);

}  // namespace setup
