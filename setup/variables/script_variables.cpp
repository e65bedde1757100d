/*
 * Puts setup's own rules around the variable store. SetVariable applies the silent-run protection
 * and the own-reference rule before it writes; DefineVariable goes through it for names that exist
 * and writes new ones directly. On the way out GetVariable gives the stored text raw, while the
 * reference and path functions expand it at each call. The overrides and the support folder are
 * guarded by inputsMutex_, apart from the store's own lock.
 */
#include "setup/variables/script_variables.h"

#include <utility>

#include "platform/text/casefold.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/value_text.h"

namespace setup {

namespace {

// A value that is the variable's own reference would make its expansion
// endless; it is stored as the empty text.
bool isOwnReference(std::string_view name, std::string_view value) {
  // The length test comes first: it ensures at least two characters, so front, back and substr are
  // valid. For the name X, "$x$" passes (3 = 1 + 2) and "$X$ " with its blank does not.
  return value.size() == name.size() + 2 && value.front() == '$' && value.back() == '$' &&
         platform::text::equalsNoCase(value.substr(1, name.size()), name);
}

}  // namespace

ScriptVariables::ScriptVariables() : store_(false, true) {}

void ScriptVariables::setCommandLineOverrides(std::vector<std::string> lines) {
  std::lock_guard lock(inputsMutex_);
  overrides_ = std::move(lines);
}

std::vector<std::string> ScriptVariables::commandLineOverrides() const {
  std::lock_guard lock(inputsMutex_);
  // Copied while the lock is held, so a later setCommandLineOverrides does not touch the caller's
  // list.
  return overrides_;
}

void ScriptVariables::setSupportFolder(std::string folder) {
  std::lock_guard lock(inputsMutex_);
  supportFolder_ = std::move(folder);
}

std::string ScriptVariables::supportFolder() const {
  std::lock_guard lock(inputsMutex_);
  return supportFolder_;
}

bool ScriptVariables::protectedInSilentRun(std::string_view upperName) const {
  // A name is protected when some even position (a name, not a value) of the
  // overrides holds it.
  std::lock_guard lock(inputsMutex_);
  // With {"A", "B", "B", "C"} the names are at 0 and 2, so A and B are protected and C is not.
  for (std::size_t i = 0; i < overrides_.size(); i += 2) {
    if (platform::text::equalsNoCase(overrides_[i], upperName)) return true;
  }
  return false;
}

void ScriptVariables::SetVariable(std::string_view name, std::string_view value,
                                  std::string_view context) {
  std::string key(name);
  if (silentMode()) {
    // Only a silent run changes the spelling; in other runs a new variable keeps the name as
    // given.
    key = platform::text::upper(key);
    if (context != kInjectOverrideContext && protectedInSilentRun(key)) return;
  }
  if (key.empty()) return;
  store_.SetValue(key, isOwnReference(key, value) ? std::string_view() : value);
}

void ScriptVariables::DefineVariable(std::string_view name, std::string_view value,
                                     std::string_view context) {
  if (name.empty()) return;
  // Applied here because the StoreValue branch does not pass through SetVariable.
  std::string_view stored = isOwnReference(name, value) ? std::string_view() : value;
  if (VariableDefined(name)) {
    SetVariable(name, stored, context);
  } else {
    // The overrides are not consulted here, so on this path a command-line name is protected only
    // once its value has been injected.
    store_.StoreValue(name, stored);
  }
}

void ScriptVariables::RemoveVariable(std::string_view name) {
  if (!name.empty() && VariableDefined(name)) store_.Remove(name);
}

void ScriptVariables::SetAllVariables(std::string_view commaText) {
  // Parsed before the lock is taken, which keeps the locked step down to clearing and filling.
  std::vector<std::string> items = fromCommaText(commaText);
  LockedTable locked(store_, true);
  locked->Clear();
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) locked->Put(items[i], items[i + 1]);
}

std::string ScriptVariables::GetAllVariables() const {
  return toCommaText(store_.SaveToStrings());
}

void ScriptVariables::ClearAllVariables() {
  store_.Clear();
}

bool ScriptVariables::VariableDefined(std::string_view name) const {
  return store_.Exists(name);
}

std::string ScriptVariables::GetVariable(std::string_view name) const {
  return store_.GetValue(name);
}

std::optional<std::string> ScriptVariables::referencedValue(std::string_view reference) const {
  std::string name = StripVariableMarks(reference);
  // When stripping yields no name, the reference is looked up as written. The empty optional keeps
  // an undefined variable apart from one that is defined and empty; GetVariableRefOrMissing relies
  // on that.
  std::optional<std::string> value = store_.TryGetValue(name.empty() ? reference : name);
  if (!value) return std::nullopt;
  return ExpandVariables(*value);
}

std::string ScriptVariables::GetVariableRef(std::string_view reference) const {
  return referencedValue(reference).value_or(std::string());
}

std::string ScriptVariables::GetVariableRefOrMissing(std::string_view reference) const {
  return referencedValue(reference).value_or(std::string(kMissingVariableMarker));
}

std::string ScriptVariables::ExpandVariables(std::string_view text) const {
  return store_.Expand(text);
}

std::string ScriptVariables::ExpandVariablesQuoted(std::string_view text) const {
  return store_.ExpandQuoted(text);
}

namespace {

/// Each pair of backslashes of an expanded path made one, in one pass from
/// the left; a UNC path keeps its leading pair.
std::string collapsedPath(const std::string& expanded) {
  bool unc = expanded.starts_with("\\\\");
  std::string out;
  out.reserve(expanded.size() + 1);
  // The loop reduces the leading pair to one backslash, and this extra one restores it:
  // \\srv\\apps becomes \\srv\apps.
  if (unc) out.push_back('\\');
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    out.push_back(expanded[i]);
    // Skips the second of a pair and starts afresh behind it, so three in a row give two, and so
    // do four.
    if (expanded[i] == '\\' && i + 1 < expanded.size() && expanded[i + 1] == '\\') ++i;
  }
  return out;
}

std::string wholeOrThrow(Expansion expansion) {
  if (!expansion.complete) throw ExpansionBoundError();
  // The move has to be written out, since a member of a parameter would otherwise be copied into
  // the result.
  return std::move(expansion.text);
}

}  // namespace

ExpansionBoundError::ExpansionBoundError()
    : std::runtime_error("the value expands past its bound of " +
                         std::to_string(kMaxExpandedLength / (1024 * 1024)) + " MiB or " +
                         std::to_string(kMaxExpansionReplacements) +
                         " variable references (a variable that refers to itself?)") {}

std::string ScriptVariables::NormalizePath(std::string_view path) const {
  // Expansion comes first because it can create pairs: a folder value that ends in a backslash,
  // followed by \bin.
  return collapsedPath(ExpandVariables(path));
}

std::string ScriptVariables::ExpandVariablesWhole(std::string_view text) const {
  return wholeOrThrow(store_.ExpandWhole(text));
}

std::string ScriptVariables::ExpandVariablesQuotedWhole(std::string_view text) const {
  return wholeOrThrow(store_.ExpandQuotedWhole(text));
}

std::string ScriptVariables::NormalizePathWhole(std::string_view path) const {
  return collapsedPath(ExpandVariablesWhole(path));
}

std::string ScriptVariables::FormFileName(std::string_view pageName) const {
  // Nothing is put between folder and page name, so the folder has to bring its own backslash.
  return supportFolder() + std::string(pageName) + ".dfm";
}

}  // namespace setup
