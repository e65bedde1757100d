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
  }
};

}  // namespace setup
