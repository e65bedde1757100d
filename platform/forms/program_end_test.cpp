/*
 * Checks that a program end passes through routines that trap their own errors, and through an
 * event loop's wait, up to runProgram(). A trace records what the traps caught and what ran
 * afterwards, so an entry that is absent proves the unwinding skipped that code.
 */
#include "platform/forms/program_end.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/forms/forms_test_util.h"
#include "platform/forms/timer_control.h"

namespace platform::forms {
namespace {

using ::testing::ElementsAre;

/// A program's own error type, as the routines trap it.
struct RoutineError {
  int number;
};

/// A routine in the programs' style: it traps its own errors (and, to be
/// sure, every standard exception) and traces them, then goes on.
void trappingRoutine(std::vector<std::string>& trace, const std::function<void()>& body) {
  // Two handlers are needed because RoutineError does not derive from std::exception. ProgramEnd
  // matches neither, so it leaves without a trace entry.
  try {
    body();
    trace.push_back("routine done");
  } catch (const RoutineError& e) {
    trace.push_back(" -----> Errore in routine : " + std::to_string(e.number));
  } catch (const std::exception& e) {
    trace.push_back(std::string(" -----> Errore in routine : ") + e.what());
  }
}

TEST(ProgramEnd, UnwindsThroughRoutinesThatTrapOrdinaryErrors) {
  std::vector<std::string> trace;
  int code = runProgram([&] {
    trappingRoutine(trace, [] { throw RoutineError{13}; });
    trappingRoutine(trace, [] { throw std::runtime_error("disk"); });
    trappingRoutine(trace, [&] {
      // The end is raised two traps deep; neither the inner nor the outer routine may log it or go
      // on.
      trappingRoutine(trace, [] { endProgram(2); });
      trace.push_back("after the inner routine");
    });
    trace.push_back("after End");
    return 0;
  });
  EXPECT_EQ(2, code);
  EXPECT_THAT(trace,
              ElementsAre(" -----> Errore in routine : 13", " -----> Errore in routine : disk"));
}

TEST(ProgramEnd, ReturnsTheBodysResultWhenNothingEnds) {
  EXPECT_EQ(7, runProgram([] { return 7; }));
  EXPECT_EQ(0, runProgram([] {
              endProgram();
              return 1;
            }));
  // Exceptions other than ProgramEnd are not turned into an exit code.
  EXPECT_THROW(runProgram([]() -> int { throw std::logic_error("other"); }), std::logic_error);
}

TEST(ProgramEnd, EndInATimerHandlerLeavesTheLoopsWait) {
  FormsBench bench;
  Form main(bench.desktop, "Main");
  auto& pause = main.add<TimerControl>("Pausa");
  std::vector<std::string> trace;
  pause.onTimer = [&] { trappingRoutine(trace, [] { endProgram(-1); }); };
  main.show();
  pause.setInterval(500);
  int code = runProgram([&] {
    // The condition never becomes true, so the exception from the timer handler is what ends this
    // wait, at 500 ms.
    bench.loop.waitUntil([] { return false; });
    return 0;
  });
  EXPECT_EQ(-1, code) << "exit codes keep their 32 bits";
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(500, bench.clock.nowMs());
}

}  // namespace
}  // namespace platform::forms
