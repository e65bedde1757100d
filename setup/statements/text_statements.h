#pragma once
// The statements that rewrite text held in script variables: "Convert
// Case", "Replace String", "Parse String", "Extract Path" and "Convert
// Path". Only "Convert Path" asks the file system (the long or short form
// of an existing path). A selector or mode that is no integer fails the
// statement.

namespace setup {

class StatementHandlers;

/// "Convert Case": the variable of parameter 1 (its value normalised as a
/// path) upper-cased when parameter 2 is true, else lower-cased, by the
/// code page's table.
///
/// "Replace String": in the variable of parameter 1 (line breaks as
/// "$NEWLINE$"), parameter 2 replaced by parameter 3 (both expanded), the
/// first occurrence or with parameter 5 all of them, with parameter 4
/// ignoring case.
///
/// "Parse String": parameter 1 cut in two at parameter 2 (both expanded
/// and normalised) by the mode of parameter 5: 0 the first occurrence, 1
/// the last, 2 a count from the left, 3 a count from the right; the parts
/// into the variables of parameters 3 and 4, trimmed with parameter 6; with
/// parameter 7 the separator is found ignoring case.
///
/// "Extract Path": a part of the path in the variable of parameter 1 by the
/// selector of parameter 2: 0 file name, 1 file name without its (last)
/// extension, 2 extension, 3 folder, 4 parent folder, 5 drive or share,
/// 6 every "\\" made "\".
///
/// "Convert Path": the path in the variable of parameter 1 (environment
/// references expanded, relative to SETUPPATH when it has no drive, made
/// absolute) in its short form (parameter 2 true) or long form; "" when it
/// names nothing.
void addTextStatements(StatementHandlers& handlers);

}  // namespace setup
