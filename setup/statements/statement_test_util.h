#pragma once
// Test bench for the statements: the interpreter's bench
// (interpreter_test_util.h) with the built statements added, as the
// program adds them.

#include <string>
#include <utility>
#include <vector>

#include "setup/interpreter/interpreter_test_util.h"
#include "setup/statements/built_statements.h"

namespace setup {

struct StatementBench : InterpreterBench {
  explicit StatementBench(std::vector<std::string> arguments = {})
      : InterpreterBench(std::move(arguments)) {
    addBuiltStatements(interpreter.handlers());
    // "Say" stays the bench's recording statement; the message statements'
    // own tests install the real "MessageBox" again.
    interpreter.handlers().set("MessageBox", [this](Statement& s) { said += s.expanded(1) + " "; });
  }

  /// Loads statements given as their name and parameters, for parameters
  /// that hold "|" (which the compact lines split at).
  void loadStatements(const std::vector<std::vector<std::string>>& statements) {
    std::string text;
    for (const std::vector<std::string>& statement : statements) {
      text += "statement " + statement.front() + "\n";
      for (std::size_t i = 1; i < statement.size(); ++i) text += "param " + statement[i] + "\n";
    }
    load({}, text);
  }
};

}  // namespace setup
