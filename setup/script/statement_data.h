#pragma once
// Statement data: how the interpreter, the checker and the engines read the
// script payload: a statement's parameters, the build constants in a text,
// a statement's command header, the translated form of a parameter, and the
// tests on variable references. No state of their own.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "setup/script/engine_globals.h"
#include "setup/script/text_list.h"
#include "setup/variables/script_variables.h"

namespace setup {

/// `GetStatementParam`: parameter `n` of the statement `guid` (n = 0: the
/// record's GUID line as stored). The first list holding the GUID counts;
/// within it the GUID line is found ignoring case, the last one when it
/// repeats. A record ends where the next one starts, at the GUID line of
/// another statement (one of `statementGuids`): a number past the
/// statement's own parameters gives "", never a line of the next record.
/// "" too when no list holds the GUID, for a negative `n`, and past the
/// list's end.
std::string GetStatementParam(std::span<const TextList> parameterLists,
                              const TextList& statementGuids, std::string_view guid, long long n);
/// The same over the payload's parameter records and statement GUIDs.
std::string GetStatementParam(const ScriptPayload& script, std::string_view guid, long long n);

/// `ExpandBuildConstants`: every "#NAME#" (ignoring case) of a NAME of the
/// build-constant pairs (NAME, VALUE) replaced by its VALUE, pair by pair in
/// list order (a NAME that repeats keeps its first value), and again while
/// the text still holds a "#" and the last pass changed it. A reference to
/// an undefined constant stays. Bounded like variable expansion: at most
/// kMaxExpansionReplacements replacements, never a text longer than
/// kMaxExpandedLength; what is left then stays unexpanded.
std::string ExpandBuildConstants(const TextList& buildConstants, std::string_view text);

/// Statements whose command header the native engine still needs.
bool keepsCommandHeaderUnderNativeEngine(std::string_view statementName);

/// `GetCommandHeader`: the command header (8 hexadecimal digits) that the
/// command-header pairs give the statement at `statementIndex`, or "".
/// With the native engine on, "" at once for every statement but "Install
/// Files", "Install Assembly", "Install Service" and "Install ODBC Driver".
/// Throws StatementError "Unable to obtain command headers. Please rebuild
/// your project." when there is no header and the header-scan flag is clear.
std::string GetCommandHeader(const ScriptEngineGlobals& globals, std::size_t statementIndex);

/// `LocalizeParam`: the translation of `value`, parameter `n` of the
/// statement whose translations are filed under `key` (its GUID, or
/// "VELDRASH$" + variable name + "$VELDRASH" for a localization variable):
/// entry i + n - 1 of the translation lists, i being the FIRST entry whose
/// key equals `key` ignoring case, with build constants expanded. The value
/// stays when the key has no entry or that entry does not exist, when the
/// mode "#LOCMODE#" (default "NEWONLY") is "NEWONLY" and the value differs
/// from the source-language text, or when it is "VARSONLY" and the key is
/// not a localization-variable key.
std::string LocalizeParam(const TranslationLists& translations, const TextList& buildConstants,
                          std::string_view value, std::string_view key, long long n);

/// `TestVariableReference`: a text that is a name between two "$" is true
/// when that variable is defined. Any other text: true in marked mode (a
/// literal); in plain mode true when a variable of that exact text exists.
bool TestVariableReference(const ScriptVariables& variables, std::string_view text, bool marked);

}  // namespace setup
