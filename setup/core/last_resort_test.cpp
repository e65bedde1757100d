/*
 * Runs bodies that return, end the program or throw, and checks the exit code each one gives.
 */
#include "setup/core/last_resort.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/forms/program_end.h"
#include "setup/core/exit_codes.h"

namespace setup {
namespace {

TEST(LastResortHandler, UncaughtErrorsEndWith217) {
  EXPECT_EQ(3, runWithLastResortHandler([] { return 3; }));
  EXPECT_EQ(5, runWithLastResortHandler([]() -> int { platform::forms::endProgram(5); }));
  EXPECT_EQ(217, runWithLastResortHandler([]() -> int { throw std::runtime_error("x"); }));
  // An int has no common base with std::exception, so this needs the catch of every type.
  EXPECT_EQ(217, runWithLastResortHandler([]() -> int { throw 42; }));
  EXPECT_EQ(217u, kExitUncaughtError);
}

}  // namespace
}  // namespace setup
