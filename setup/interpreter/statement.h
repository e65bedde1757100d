#pragma once
// What a statement sees of the run while it runs: its parameters (raw,
// translated, expanded, as a path), the result convention, the run state and
// the run's parts. The statements of setup are functions of a Statement,
// registered by name with the interpreter (StatementHandlers).
//
// Statement conventions:
// - parameter n is the n-th line after the GUID line of the statement's
//   record (n = 0: the GUID, the key of its translations);
// - a value is expanded (expanded), a path normalised (path), a text shown
//   to the user translated when a language is current (text);
// - a result goes to the variable named by the result parameter: none when
//   that is empty; an undefined variable is first defined empty under the
//   upper-cased name; both sets have the context "<name> Action";
// - a statement fails by throwing (a std::exception whose what() is the text
//   for the error box).
// Main thread only.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "setup/interpreter/interpreter_parts.h"

namespace setup {

struct RunState;
class ScriptVariables;

class Statement {
 public:
  /// `index` is the 0-based statement number.
  Statement(const InterpreterParts& parts, RunState& run, std::size_t index);

  const std::string& name() const { return name_; }
  std::size_t index() const { return index_; }
  const std::string& guid() const { return guid_; }

  /// Parameter n as stored (`GetStatementParam`).
  std::string param(int n) const;
  /// Parameter n translated (`LocalizeParam` with the statement's GUID and
  /// the text's number k among its translatable texts) when a language is
  /// current; else as stored. Not expanded.
  std::string text(int n, int k) const;
  /// Parameter n expanded (`ExpandVariables`).
  std::string expanded(int n) const;
  /// Parameter n as a path (`NormalizePath`).
  std::string path(int n) const;
  /// `text` (read from parameter n, translated or cut) expanded, or as a
  /// path. An expansion that its bound stops (kMaxExpandedLength,
  /// kMaxExpansionReplacements) is the statement's error, naming parameter
  /// n; so are expanded() and path().
  std::string expandedText(int n, std::string_view text) const;
  std::string pathText(int n, std::string_view text) const;
  /// Stores `value` in the variable named by parameter `resultParam` (the
  /// result convention above). A result longer than kMaxExpandedLength is
  /// the statement's error (checkResultLength).
  void storeResult(int resultParam, std::string_view value);
  /// The first half of storeResult alone: the result variable defined
  /// empty when it does not exist yet. Returns its name as written.
  std::string defineResult(int resultParam);
  /// Throws StatementError when a result of `length` bytes is longer than a
  /// result may be: kMaxExpandedLength, the bound of every expanded value.
  void checkResultLength(std::size_t length) const;
  /// The context of the statement's variable sets: name + " Action".
  std::string actionContext() const { return name_ + " Action"; }
  /// The variable an assignment names with `nameText`: the text between
  /// its "$" marks when it starts with "$" and its only other "$" is its
  /// last character, else the text as written. A variable of that name
  /// that does not exist is first defined empty under the upper-cased name
  /// (context actionContext()). Returns the name as read.
  std::string assignedVariable(std::string_view nameText);

  ScriptVariables& variables() const;
  RunState& run() const { return run_; }
  const InterpreterParts& parts() const { return parts_; }
  /// Leaves the statement loop by its normal exit after this statement.
  void leaveLoop();

 private:
  const InterpreterParts& parts_;
  RunState& run_;
  std::size_t index_;
  std::string name_;
  std::string guid_;
};

using StatementHandler = std::function<void(Statement&)>;

}  // namespace setup
