#pragma once
// A statement failed: the error the interpreter shows in its error box and
// stores in the script's error variables. what() is the message text.

#include <stdexcept>

namespace setup {

struct StatementError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace setup
