#pragma once
// The script variables of one run: the store (`VariableStore`, a
// TVariableManager with case-insensitive names and locked reads) and the
// access helpers every other part of setup reaches it through. The helpers add
// the rules the store does not know:
// - in a silent run a NAME=VALUE given on the command line wins over the
//   script: only the context kInjectOverrideContext can set such a name;
// - a variable set to its own reference ("$NAME$", any case) becomes empty,
//   so that expanding it ends;
// - references may be written with or without their "$" marks;
// - paths are normalised after expansion.
//
// One object per run, owned by the run's state and passed by reference; a
// test builds a fresh one. Every call may be made from any thread: each
// store access takes the store's lock for that access only, so SetVariable is
// not atomic as a whole (between its tests and its store another thread may
// change the variable, and the later store wins). The run-wide inputs
// (silent flag, overrides, support folder) are set by start-up and the
// interpreter and may be read from any thread.

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "setup/variables/variable_manager.h"

namespace setup {

/// The context of the interpreter's injection of the command-line values:
/// the only set that a protected name lets through in a silent run.
inline constexpr std::string_view kInjectOverrideContext = "Inject Override Command Line";
/// What GetVariableRefOrMissing gives for an undefined variable.
inline constexpr std::string_view kMissingVariableMarker = "$KOLVNX$";

/// A text whose expansion a bound stopped (kMaxExpansionReplacements
/// references, or a text longer than kMaxExpandedLength), where the whole
/// value is needed. what() says which bound.
struct ExpansionBoundError : std::runtime_error {
  ExpansionBoundError();
};

class ScriptVariables {
 public:
  /// An empty store, not silent, no overrides, no support folder.
  ScriptVariables();
  ScriptVariables(const ScriptVariables&) = delete;
  ScriptVariables& operator=(const ScriptVariables&) = delete;

  /// `VariableStore`: for the callers that lock it and use its table
  /// directly (job progress and cancel bookkeeping).
  TVariableManager& store() { return store_; }
  const TVariableManager& store() const { return store_; }

  // ---- Run-wide inputs ----

  /// `SilentMode`: true in a silent run; set at start-up from the switches
  /// and refreshed by the interpreter from the variable SILENT.
  bool silentMode() const { return silent_.load(); }
  void setSilentMode(bool silent) { silent_.store(silent); }
  /// `CommandLineOverrides`: the NAME=VALUE arguments as lines, each name
  /// (upper-cased by start-up) at an even position followed by its value.
  void setCommandLineOverrides(std::vector<std::string> lines);
  std::vector<std::string> commandLineOverrides() const;
  /// `SupportFolder`: the support folder with its trailing backslash.
  void setSupportFolder(std::string folder);
  std::string supportFolder() const;

  // ---- Setting and removing ----

  /// The checked set of statements, pages and engines. In a silent run the
  /// name is upper-cased, and a name that stands at an even position of the
  /// overrides (ignoring case) is left alone unless `context` is
  /// kInjectOverrideContext. Otherwise the variable is created or set; a
  /// value equal to "$" + name + "$" (ignoring case) is stored as "". The
  /// empty name stores nothing.
  void SetVariable(std::string_view name, std::string_view value, std::string_view context);
  /// The set that creates variables (defaults, results): a defined variable
  /// goes through SetVariable; an undefined one is created at once with the
  /// name as given and no silent-run check. The self-reference rule applies.
  void DefineVariable(std::string_view name, std::string_view value, std::string_view context);
  /// Removes the variable when the name is not empty and it is defined.
  void RemoveVariable(std::string_view name);
  /// Replaces the whole store by the name, value pairs of a comma text (the
  /// plug-in result): item 2i is a name, item 2i+1 its value; a last unpaired
  /// item and empty names are ignored; no silent-run or self-reference rule.
  /// One step under the store's lock: no reader sees half a store.
  void SetAllVariables(std::string_view commaText);
  /// The whole store as a comma text of name, value pairs in the store's
  /// enumeration order (the plug-in input).
  std::string GetAllVariables() const;
  /// Removes every variable.
  void ClearAllVariables();

  // ---- Reading ----

  /// `VariableDefined`: whether the store holds the name (ignoring case).
  bool VariableDefined(std::string_view name) const;
  /// The value as stored (not expanded), or "" when undefined.
  std::string GetVariable(std::string_view name) const;
  /// The value of the variable named by `reference` ("$NAME$" or "NAME"; see
  /// StripVariableMarks), expanded; "" when undefined.
  std::string GetVariableRef(std::string_view reference) const;
  /// As GetVariableRef, but kMissingVariableMarker when undefined, so a page
  /// can tell a missing variable from an empty one.
  std::string GetVariableRefOrMissing(std::string_view reference) const;
  /// TVariableManager::Expand on the store.
  std::string ExpandVariables(std::string_view text) const;
  /// TVariableManager::ExpandQuoted on the store: every value one quoted
  /// operand of the condition grammar.
  std::string ExpandVariablesQuoted(std::string_view text) const;
  /// Expands the path, then replaces each pair of backslashes by one in one
  /// left-to-right pass; a path whose expansion began with two backslashes
  /// (UNC) keeps its leading pair.
  std::string NormalizePath(std::string_view path) const;
  /// The three above where a value must be whole (a statement's parameter):
  /// throw ExpansionBoundError when a bound stopped the expansion, rather
  /// than give the text with references left in it.
  std::string ExpandVariablesWhole(std::string_view text) const;
  std::string ExpandVariablesQuotedWhole(std::string_view text) const;
  std::string NormalizePathWhole(std::string_view path) const;
  /// The file of a wizard page: SupportFolder + pageName + ".dfm".
  std::string FormFileName(std::string_view pageName) const;

 private:
  bool protectedInSilentRun(std::string_view upperName) const;
  std::optional<std::string> referencedValue(std::string_view reference) const;

  TVariableManager store_;
  std::atomic<bool> silent_{false};
  mutable std::mutex inputsMutex_;  // guards overrides_, supportFolder_
  std::vector<std::string> overrides_;
  std::string supportFolder_;
};

}  // namespace setup
