/*
 * Checks the exact text of the tail lines and how the traps treat each kind of exception. The
 * fixture's sink collects what would go to the trace, and a step counter shows how far a body ran.
 * Together they tell a completed body, a trapped error and a program end apart.
 */
#include "kevarun/basic/error_trap.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kevarun {
namespace {

TEST(ErrorTail, Shapes) {
  struct Case {
    std::string got;
    const char* want;
  };
  // The last two rows cover the sign: -1 takes the place of the blank that str() puts before 0 and
  // positive numbers, so only one blank precedes it.
  const Case cases[] = {
      {errorTailRoutine("LEGGIINIFILE", 13), " -----> Errore in routine LEGGIINIFILE  13"},
      {errorTailColon("CHECKLANADD", 5), " -----> Errore in CHECKLANADD :  5"},
      {errorTailTimer("RICHIESTANOME", 6), " -----> Errore in routine timer RICHIESTANOME :  6"},
      {ErrorTail::routineColon("ESTRAIINFODBCONV").text(52),
       " -----> Errore in routine ESTRAIINFODBCONV :  52"},
      {ErrorTail::routineColon("ZenC1 FRAMEMESSAGE").text(9),
       " -----> Errore in routine ZenC1 FRAMEMESSAGE :  9"},
      {errorTailRoutine("X", -1), " -----> Errore in routine X -1"},
      {errorTailColon("M2_CLICK", 0), " -----> Errore in M2_CLICK :  0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got);
}

// Stands for the program-end throwable, which is no std::exception.
struct ProgramEndLike {};

// The test framework builds a new fixture for each test, so lines and steps start out empty and
// zero.
class TrapErrorsTest : public ::testing::Test {
 protected:
  TraceSink sink() {
    // The sink captures the fixture by pointer, so it must not be used after the test ends.
    return [this](const std::string& line) { lines.push_back(line); };
  }
  std::vector<std::string> lines;
  int steps = 0;
};

TEST_F(TrapErrorsTest, CompletedBodyWritesNothing) {
  EXPECT_TRUE(trapErrors(sink(), ErrorTail::routine("ANALISIRISPOSTA"), [&] { ++steps; }));
  EXPECT_EQ(1, steps);
  EXPECT_TRUE(lines.empty());
}

TEST_F(TrapErrorsTest, VbErrorEndsBodyAndWritesTail) {
  bool done = trapErrors(sink(), ErrorTail::routine("ANALISIRISPOSTA"), [&] {
    ++steps;
    throw VbError(kErrSubscript);
    // Must not run: a count of 2 would mean the body went on after the error.
    ++steps;
  });
  EXPECT_FALSE(done);
  EXPECT_EQ(1, steps);
  EXPECT_EQ(std::vector<std::string>{" -----> Errore in routine ANALISIRISPOSTA  9"}, lines);
}

TEST_F(TrapErrorsTest, StandardExceptionGetsRuntimeNumber) {
  // No VbError is thrown here, so the numbers come from toVbError: 9 for out_of_range, 5 for a
  // plain runtime_error.
  EXPECT_FALSE(trapErrors(sink(), ErrorTail::handler("CmdPolling"),
                          [] { throw std::out_of_range("vector::at"); }));
  EXPECT_FALSE(trapErrors(sink(), ErrorTail::timer("TIMER1085"),
                          [] { throw std::runtime_error("anything"); }));
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ((std::vector<std::string>{" -----> Errore in CmdPolling :  9",
                                      " -----> Errore in routine timer TIMER1085 :  5"}),
            lines);
}

TEST_F(TrapErrorsTest, ProgramEndPassesThrough) {
  EXPECT_THROW(trapErrors(sink(), ErrorTail::routine("RUNCMD"), [] { throw ProgramEndLike{}; }),
               ProgramEndLike);
  // Even the trap that drops errors silently must let a program end through.
  EXPECT_THROW(resumeNext([] { throw ProgramEndLike{}; }), ProgramEndLike);
  EXPECT_TRUE(lines.empty());
}

TEST_F(TrapErrorsTest, CustomTailSeesDescription) {
  trapErrorsWith([] { throw VbError(kErrFileNotFound); },
                 [&](const VbError& e) {
                   lines.push_back(ErrorTail::routine("ATTIVACONNESSIONE").text(e.number()) +
                                   " --- " + e.description());
                 });
  EXPECT_EQ(std::vector<std::string>{" -----> Errore in routine ATTIVACONNESSIONE  53 --- File "
                                     "not found"},
            lines);
}

TEST_F(TrapErrorsTest, ResumeNextSkipsOneFailingStep) {
  for (int i = 0; i < 3; ++i) {
    resumeNext([&] {
      // Throws before the count, so only passes 0 and 2 add a step, and the loop itself carries
      // on.
      if (i == 1) throw VbError(kErrInvalidArgument);
      ++steps;
    });
  }
  EXPECT_EQ(2, steps);
}

}  // namespace
}  // namespace kevarun
