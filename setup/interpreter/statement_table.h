#pragma once
// The statements the interpreter knows, in its dispatch order, and the
// handlers of those that are carried out by a function of their own. The
// control flow statements are the interpreter's own (control_flow.h);
// "Comment" and "Ignore" do nothing; a statement of the table without a
// handler is not built yet: the run traces it and goes on. A name outside
// the table (also "Label", which only marks a position) does nothing.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "setup/interpreter/statement.h"
#include "setup/script/text_list.h"

namespace setup {

enum class StatementKind {
  ControlFlow,  // If, loops, labels, wizard loop, conditions
  Nothing,      // Comment, Ignore
  Action,       // carried out by its handler
};

struct DispatchRow {
  std::string_view name;
  StatementKind kind;
  /// How many parameters the statement reads: the highest number it reads
  /// (a statement that reads none has no parameter record). The script
  /// builder writes a record this long, and the checker refuses a shorter
  /// one.
  int params;
};

/// The 126 rows in dispatch order. "Else If" stands twice: first where it
/// ends a branch that ran, then where it is evaluated (control_flow.h says
/// which role a statement takes).
std::span<const DispatchRow> dispatchTable();
/// The row of a statement name (compared exactly), or null.
const DispatchRow* findDispatchRow(std::string_view name);

/// The plug-in step's parameters: its parameter text and its library.
inline constexpr int kPluginStatementParams = 2;
/// The parameters "Label" reads: its name.
inline constexpr int kLabelParams = 1;

/// How many parameters a statement named `name` reads: kPluginStatementParams
/// for a name of `plugInStatements` (the interpreter hands those to their
/// plug-in first), kLabelParams for "Label", its row's count for a name of
/// the table; nothing for any other name (a statement that does nothing).
std::optional<int> statementParameterCount(std::string_view name, const TextList& plugInStatements);

class StatementHandlers {
 public:
  /// Sets the handler of an Action statement of the table. Throws
  /// std::invalid_argument for any other name.
  void set(std::string_view name, StatementHandler handler);
  /// The handler, or null when the statement is not built.
  const StatementHandler* find(std::string_view name) const;

 private:
  std::unordered_map<std::string, StatementHandler> handlers_;
};

}  // namespace setup
