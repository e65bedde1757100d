/*
 * Checks the exit code for a plain return, a program end and uncaught errors, and that the report
 * callback hears of the errors alone.
 */
#include "setup/startup/last_resort.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/forms/program_end.h"
#include "setup/interpreter/exit_codes.h"

namespace setup {
namespace {

TEST(LastResortHandler, UncaughtErrorsEndWith217) {
  EXPECT_EQ(3, runWithLastResortHandler([] { return 3; }));
  // The explicit return type is needed: without a return statement the lambda would deduce void
  // and not convert to a function giving int.
  EXPECT_EQ(5, runWithLastResortHandler([]() -> int { platform::forms::endProgram(5); }));
  EXPECT_EQ(217, runWithLastResortHandler([]() -> int { throw std::runtime_error("x"); }));
  EXPECT_EQ(217, runWithLastResortHandler([]() -> int { throw 42; }));
  EXPECT_EQ(217u, kExitUncaughtError);

  std::vector<std::string> reported;
  auto report = [&](std::string_view what) { reported.emplace_back(what); };
  EXPECT_EQ(217,
            runWithLastResortHandler([]() -> int { throw std::runtime_error("log"); }, report));
  EXPECT_EQ(217, runWithLastResortHandler([]() -> int { throw 42; }, report));
  // A program end is no error, so it adds nothing to the two texts compared below.
  EXPECT_EQ(5, runWithLastResortHandler([]() -> int { platform::forms::endProgram(5); }, report));
  EXPECT_EQ((std::vector<std::string>{"log", "an unknown error"}), reported);
}

}  // namespace
}  // namespace setup
