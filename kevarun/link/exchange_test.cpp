/*
 * Runs exchanges against a scripted register and checks what the caller, the pending state, the
 * trace and the lamps show afterwards. A test first queues replies or unasked frames with a delay,
 * then starts an exchange. The wait inside it runs the loop, so replies, ticks and kept handlers
 * happen during that call, and the clock afterwards tells what ended the wait. Where a test
 * replaces the driver's FRAMEMESSAGE slot, it reacts to a frame in mid-wait and, where a reply
 * still matters, passes the others on to the frame handler. The later tests call advance() after
 * the exchange, because kept handlers are posted to the loop and need it to turn once more.
 */
#include "kevarun/link/exchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kevarun/link/link_test_fixture.h"

namespace kevarun {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Both trace switches are on so that a line's prefix depends only on the sender's own (Visualizza,
// SuFile): "LF|" for both, "-F|" for the file alone.
class ExchangeTest : public testing::LinkBench {
 protected:
  ExchangeTest() {
    trace.switches.FlagTraceLista = true;
    trace.switches.FlagTraceFile = true;
  }
};

// ---- How long a wait lasts and how it ends ----

struct TimingCase {
  const char* name;
  // Empty leaves the interval that RichiestaNome already has, which the test sets to 8000 before
  // each case.
  std::optional<int> timeout;
  bool extended;
  WaitTimer timer;
  int replyAfterMs;  // -1: the register stays silent
  bool answered;
  // Counted from the start of the case's own exchange, since the clock runs on from case to case.
  std::int64_t endsAtMs;
};

// The long cases follow from the tick counters. In the extended wait the first four ticks only
// count and the fifth ends it: 5 x 50000 = 250000. For 1087, fifteen ticks take ContatoreTimer1085
// from 15 to 0 and the sixteenth ends the wait: 960000 ms in all, or 60000 a tick.
const TimingCase kTimingCases[] = {
    {"reply in time", std::nullopt, false, WaitTimer::kRichiestaNome, 300, true, 300},
    {"no reply: the design interval", std::nullopt, false, WaitTimer::kRichiestaNome, -1, false,
     8000},
    {"no reply: the given time-out", 4500, false, WaitTimer::kRichiestaNome, -1, false, 4500},
    {"reply 1 ms before the time-out", 4500, false, WaitTimer::kRichiestaNome, 4499, true, 4499},
    {"reply 1 ms after the time-out", 4500, false, WaitTimer::kRichiestaNome, 4501, false, 4500},
    {"extended wait: five intervals", 50000, true, WaitTimer::kRichiestaNome, -1, false, 250000},
    {"extended wait: reply after two ticks", 50000, true, WaitTimer::kRichiestaNome, 120000, true,
     120000},
    {"1087: sixteen minutes", std::nullopt, false, WaitTimer::kTimer1085, -1, false, 960000},
    {"1087: reply after five minutes", std::nullopt, false, WaitTimer::kTimer1085, 300000, true,
     300000},
};

TEST_F(ExchangeTest, WaitEndsByReplyOrByItsTimer) {
  for (const TimingCase& c : kTimingCases) {
    SCOPED_TRACE(c.name);
    // A fresh state keeps a flag, pending code or count of one case from deciding the next.
    state = LinkState{};
    // A time-out given by one case stays on the timer, so the interval is put back for cases that
    // give none.
    main.RichiestaNome.setInterval(8000);
    driver.script.clear();
    if (c.replyAfterMs >= 0) answer("$1087", "$1087!0", c.replyAfterMs);
    state.FlagAttesaEstesa = c.extended;
    const std::int64_t start = now();

    const bool answered = exchange.INVIAEATTENDI(
        {.Trama = "$1087", .Codice = "1087", .Timeout = c.timeout, .timer = c.timer});

    EXPECT_EQ(c.answered, answered);
    EXPECT_EQ(c.answered, state.FlagStatusOperazione);
    EXPECT_EQ(c.endsAtMs, now() - start);
    EXPECT_FALSE(main.RichiestaNome.enabled());
    EXPECT_FALSE(main.Timer1085.enabled());
    EXPECT_FALSE(state.FlagAttesaEstesa);
    EXPECT_EQ(0, state.ContatoreAttesaEstesa);
    EXPECT_EQ(15, state.ContatoreTimer1085);
    // An answered exchange leaves its code in place; only a failed one empties it.
    EXPECT_EQ(c.answered ? "1087" : "", state.CodiceComandoInAttesa);
    EXPECT_FALSE(exchange.busy());
    advance(c.replyAfterMs + 1);  // let a late reply land before the next case
  }
}

// The "!" separates the fields, so "#550!0!1" gives 550, 0 and 1. The given time-out is still the
// timer's interval afterwards.
TEST_F(ExchangeTest, ReplyIsReadFromTheFieldsAndTraced) {
  answer("#550!1", "#550!0!1", 300);

  EXPECT_TRUE(send("#550!1", "550", 4000));

  EXPECT_EQ("550", fields()[0]);
  EXPECT_EQ("0", fields()[1]);
  EXPECT_EQ("1", fields()[2]);
  EXPECT_THAT(trace.lines, ElementsAre("LF| S:#550!1", "LF| R:#550!0!1"));
  EXPECT_THAT(driver.sent, ElementsAre("#550!1"));
  EXPECT_EQ(4000, main.RichiestaNome.interval());
}

// A failed exchange does not clear the fields: they still hold the 713 reply, so a caller must
// look at the result before it reads them.
TEST_F(ExchangeTest, TimeOutLeavesThePreviousFieldsAndEmptiesThePendingCode) {
  answer("#713", "#713!0!X", 100);
  ASSERT_TRUE(send("#713", "713"));

  EXPECT_FALSE(send("$1302!6", "1302", 4500));

  EXPECT_EQ("713", fields()[0]);
  EXPECT_EQ("X", fields()[2]);
  EXPECT_EQ("", state.CodiceComandoInAttesa);
  EXPECT_THAT(trace.lines, ElementsAre("LF| S:#713", "LF| R:#713!0!X", "LF| S:$1302!6"));
}

TEST_F(ExchangeTest, TimeOutWithoutIntervalKeepsTheLastOne) {
  EXPECT_FALSE(send("#713", "713", 4500));
  const std::int64_t start = now();

  EXPECT_FALSE(send("#713", "713"));

  EXPECT_EQ(4500, now() - start);
}

// The wait ends at 4500 and the reply lands at 5000, within the 600 ms advanced. The pending code
// is empty by then, so the frame matches nothing, gets no trace line and leaves the flag False.
TEST_F(ExchangeTest, LateReplyIsDiscardedAndDoesNotAnswerTheNextCommand) {
  answer("$1302!6", testing::frameOf({"1302", "0", "6", "IT"}), 5000);
  EXPECT_FALSE(send("$1302!6", "1302", 4500));
  advance(600);  // the late reply arrives between two exchanges

  EXPECT_FALSE(state.FlagStatusOperazione);
  EXPECT_EQ("IT", fields()[3]);  // decoded, but taken for nobody's reply
  answer("$1090!5%10161", "$1090!0", 200);
  EXPECT_TRUE(send("$1090!5%10161", "1090"));
  EXPECT_THAT(trace.lines, ElementsAre("LF| S:$1302!6", "LF| S:$1090!5%10161", "LF| R:$1090!0"));
}

// The foreign frame at 100 is left out of the trace and the wait goes on to the matching reply at
// 900.
TEST_F(ExchangeTest, FrameOfAnotherCodeIsDecodedButDoesNotEndTheWait) {
  answer("$1033", "$9999!7", 100);
  answer("$1033", testing::frameOf({"1033", "0", "41"}), 900);

  EXPECT_TRUE(send("$1033", "1033", 10000));

  EXPECT_EQ(900, now());
  EXPECT_EQ("41", fields()[2]);
  EXPECT_THAT(trace.lines, ElementsAre("LF| S:$1033", "LF| R:$1033!0\"41"));
}

// The pending code is still "1033" when the second copy arrives at 150, so a matching code alone
// must not be enough to take a frame: one reply line is expected, not two.
TEST_F(ExchangeTest, SecondCopyOfTheReplyIsNotTakenAgain) {
  answer("$1033", "$1033!0", 100);
  answer("$1033", "$1033!0", 150);

  EXPECT_TRUE(send("$1033", "1033"));
  advance(100);

  EXPECT_THAT(trace.lines, ElementsAre("LF| S:$1033", "LF| R:$1033!0"));
}

// No reply is scripted, so each exchange runs into its time-out; the last two inherit the 3200 of
// the first. The first gives no SendLine and leaves no line, and the suffix is appended to the
// frame unchanged.
TEST_F(ExchangeTest, SendLineFollowsTheSendersSwitches) {
  exchange.INVIAEATTENDI({.Trama = "#100", .Codice = "100", .Timeout = 3200});
  exchange.INVIAEATTENDI(
      {.Trama = "$1302!1", .Codice = "1302", .trace = SendLine::with(false, true)});
  exchange.INVIAEATTENDI(
      {.Trama = "#002!7", .Codice = "002", .trace = SendLine::with(true, true, "  (Man.)")});

  EXPECT_THAT(trace.lines, ElementsAre("-F| S:$1302!1", "LF| S:#002!7  (Man.)"));
}

TEST_F(ExchangeTest, LampsOfTheWaitTimer) {
  answer("#713", "#713!0", 100);
  send("#713", "713");
  exchange.INVIAEATTENDI({.Trama = "#713", .Codice = "713", .Timeout = 1000, .lampVerde = false});

  // Reply: green, red by the frame handler, red at the end; time-out: red by
  // the tick, red at the end, and no green when the caller skips it.
  EXPECT_THAT(console.lamps, ElementsAre("1 on", "1 off", "1 off", "1 off", "1 off"));
}

TEST_F(ExchangeTest, Timer1085CountsItsTicksAndShowsTheEnd) {
  EXPECT_FALSE(exchange.INVIAEATTENDI({.Trama = "$1087",
                                       .Codice = "1087",
                                       .trace = SendLine::none(),
                                       .timer = WaitTimer::kTimer1085}));

  // This first entry is painted by INVIAEATTENDI before the send; the ticks then paint the lamp
  // again, although it is already green.
  std::vector<std::string> expectedLamps = {"8 on"};
  for (int i = 0; i < 15; ++i) expectedLamps.push_back("8 on");  // ticks 1 to 15
  expectedLamps.push_back("8 off");                              // tick 16
  expectedLamps.push_back("8 off");                              // end of the wait
  EXPECT_EQ(expectedLamps, console.lamps);
  EXPECT_EQ("m182", main.Label8(0).caption());
  EXPECT_EQ("m183 da 15 min.. ", main.Label8(1).caption());
  EXPECT_EQ(palette::kBlue, main.Label8(0).foreColor());
  EXPECT_EQ(palette::kBlue, main.Label8(1).foreColor());
  EXPECT_THAT(trace.lines, ElementsAre("LF|m341(15m)! ", "LF|m183"));
}

// RichiestaNome gets the 1000 ms interval but is not switched on for this wait, which watches
// Timer1085 instead. The reply at 90000 ends it through the flag, after one tick of Timer1085.
TEST_F(ExchangeTest, Timer1085WaitIsNotEndedByTheReplyTimer) {
  main.RichiestaNome.setInterval(1000);
  answer("$1087", "$1087!0", 90000);

  EXPECT_TRUE(exchange.INVIAEATTENDI(
      {.Trama = "$1087", .Codice = "1087", .Timeout = 1000, .timer = WaitTimer::kTimer1085}));
  EXPECT_EQ(90000, now());
}

// The exception skips the clean-up after the wait, so the timer stays on until its tick at 4000.
// The wait itself is taken off the stack by its scope, which is why the exchange is not busy.
TEST_F(ExchangeTest, DriverErrorGoesToTheCallerAndTheTimerStopsAtItsTick) {
  driver.failSend = true;

  try {
    send("#550!1", "550", 4000);
    FAIL() << "no error";
  } catch (const VbError& e) {
    EXPECT_EQ(68, e.number());
  }

  EXPECT_FALSE(exchange.busy());
  EXPECT_TRUE(main.RichiestaNome.enabled());
  advance(4000);
  EXPECT_FALSE(main.RichiestaNome.enabled());
}

TEST_F(ExchangeTest, RefusedFrameEndsTheExchangeAtOnceAsFailed) {
  driver.refuse = true;
  // A code left from before must not survive: the exchange overwrites it with its own and empties
  // that when the frame is refused.
  state.CodiceComandoInAttesa = "713";

  EXPECT_FALSE(send("$1033", "1033", 5000));

  // The clock has not moved: the wait is marked abandoned before the loop is asked to run, so the
  // 5000 ms are not spent.
  EXPECT_EQ(0, now());
  EXPECT_EQ("", state.CodiceComandoInAttesa);
  EXPECT_FALSE(main.RichiestaNome.enabled());
  EXPECT_FALSE(exchange.busy());
  // Sent again once the channel takes it.
  driver.refuse = false;
  answer("$1033", "$1033!0", 100);
  EXPECT_TRUE(send("$1033", "1033"));
}

TEST_F(ExchangeTest, SequenceCheckRunsAfterEveryOutermostExchange) {
  std::vector<std::string> checks;
  answer("#713", "#713!0", 100);
  answer("#550!2", "#550!0", 100);
  registerSays("$9999", 1000);
  driver.FRAMEMESSAGE = [&](int, const std::string& frame) {
    // An exchange inside another's wait (the closing command of "Termina")
    // is not the checked sequence's own.
    if (frame == "$9999") {
      // Refusing the frame ends the inner exchange at once, still at 1000. Its start has already
      // marked the outer wait abandoned, so the outer one fails at 1000 instead of timing out at
      // 2100.
      driver.refuse = true;
      send("$1090", "1090");
      driver.refuse = false;
      return;
    }
    handler.ZenC1_FRAMEMESSAGE(0, frame);
  };
  {
    Exchange::SequenceCheck check(exchange, [&](bool answered) {
      checks.push_back(std::string(answered ? "answered" : "unanswered") + " at " +
                       std::to_string(now()));
    });
    EXPECT_TRUE(send("#713", "713"));
    EXPECT_FALSE(send("$1033", "1033", 2000));
    driver.refuse = true;
    EXPECT_FALSE(send("$1033", "1033", 2000));
    driver.refuse = false;
  }
  EXPECT_FALSE(send("$1033", "1033", 2000));

  // Checked: the answered one, the one the inner exchange ended (as failed)
  // at 1000 and the refused one; not the inner exchange, nor anything after
  // the scope.
  EXPECT_THAT(checks, ElementsAre("answered at 100", "unanswered at 1000", "unanswered at 1000"));
}

// The check runs after the timer is off and the wait is over, so its exception leaves nothing
// pending, unlike an error raised by the driver during the send.
TEST_F(ExchangeTest, SequenceCheckMayStopTheSequence) {
  driver.refuse = true;
  struct Stop {};
  Exchange::SequenceCheck check(exchange, [](bool) { throw Stop{}; });

  EXPECT_THROW(send("$1033", "1033", 2000), Stop);

  EXPECT_FALSE(exchange.busy());
  EXPECT_FALSE(main.RichiestaNome.enabled());
}

// ---- One exchange at a time ----

TEST_F(ExchangeTest, HandlerThatWouldExchangeRunsAfterTheWaitOnce) {
  std::vector<std::string> events;
  main.LanciaGetStatusGest.setInterval(300);
  // Ticks fall at 300, 600 and so on up to 1800. The first is kept and the others are dropped,
  // because a call of the same owner is already waiting.
  main.LanciaGetStatusGest.onTimer = exchange.whenIdle(main.LanciaGetStatusGest, [&] {
    // Switched off first, or the timer would tick on and add further events while the test
    // advances.
    main.LanciaGetStatusGest.setEnabled(false);
    events.push_back("status at " + std::to_string(now()));
    answer("$1033", "$1033!0", 50);
    EXPECT_TRUE(send("$1033", "1033"));
  });
  main.LanciaGetStatusGest.setEnabled(true);  // ticks many times in the wait
  answer("#713", "#713!0", 2000);

  EXPECT_TRUE(send("#713", "713"));
  // Reading 713 here shows that the kept handler's exchange has not yet overwritten the fields.
  events.push_back("caller reads " + fields()[0]);
  advance(1000);

  EXPECT_THAT(events, ElementsAre("caller reads 713", "status at 2000"));
  EXPECT_THAT(driver.sent, ElementsAre("#713", "$1033"));
}

TEST_F(ExchangeTest, KeptTickIsDroppedWhenItsTimerIsSwitchedOffMeanwhile) {
  int ticks = 0;
  main.RetrayConnessione.setInterval(100);
  main.RetrayConnessione.onTimer = exchange.whenIdle(main.RetrayConnessione, [&] { ++ticks; });
  main.RetrayConnessione.setEnabled(true);
  // Ticks come at 100 and 200, so one is already kept when the timer goes off at 250. When the
  // wait ends at 500 the kept call finds the timer disabled and does nothing.
  platform::loop::Timer switchOff(
      loop(), [&] { main.RetrayConnessione.setEnabled(false); }, 250, true);

  EXPECT_FALSE(send("#713", "713", 500));
  advance(1000);

  EXPECT_EQ(0, ticks);
}

TEST_F(ExchangeTest, HandlerRunsAtOnceWhenIdle) {
  int runs = 0;
  auto handler = exchange.whenIdle(nullptr, [&] { ++runs; });

  handler();

  EXPECT_EQ(1, runs);
}

// The first exchange ends at 200 and posts the kept handler, but the second starts before the loop
// turns. The posted call then runs inside the second wait, finds the link busy and is kept again.
TEST_F(ExchangeTest, KeptHandlerWaitsAlsoForTheNextExchangeOfTheSequence) {
  std::vector<std::string> events;
  answer("#713", "#713!0", 200);
  answer("#002!7", "#002!0", 200);
  main.Pausa.setInterval(100);
  // Passing the address picks the plain owner form, which runs the kept call without asking
  // whether the timer is still on.
  main.Pausa.onTimer = exchange.whenIdle(&main.Pausa, [&] {
    main.Pausa.setEnabled(false);
    events.push_back("handler, busy " + std::to_string(exchange.busy()));
  });
  main.Pausa.setEnabled(true);

  send("#713", "713");
  events.push_back("first done");
  send("#002!7", "002");
  events.push_back("second done");
  advance(10);

  EXPECT_THAT(events, ElementsAre("first done", "second done", "handler, busy 0"));
}

TEST_F(ExchangeTest, HoldKeepsHandlersOutOfASequence) {
  std::vector<std::string> events;
  {
    Exchange::Hold hold(exchange);
    exchange.runWhenIdle(nullptr, [&] { events.push_back("kept"); });
    // The loop turns here with no exchange waiting, so only the Hold keeps the handler back.
    advance(10);
    events.push_back("sequence done");
  }
  advance(10);

  EXPECT_THAT(events, ElementsAre("sequence done", "kept"));
}

TEST_F(ExchangeTest, EndingDropsKeptHandlersAndPostsTheEndWhenIdle) {
  std::vector<std::string> events;
  main.LanciaGetStatusGest.setInterval(300);
  main.LanciaGetStatusGest.onTimer =
      exchange.whenIdle(main.LanciaGetStatusGest, [&] { events.push_back("status tick"); });
  main.LanciaGetStatusGest.setEnabled(true);
  auto click = exchange.whenIdle(&main.M2, [&] { events.push_back("click"); });
  answer("#713", "#713!0", 1000);
  registerSays("$9999", 500);
  driver.FRAMEMESSAGE = [&](int, const std::string& frame) {
    if (frame != "$9999") return handler.ZenC1_FRAMEMESSAGE(0, frame);
    click();  // kept for the end of the wait
    // Clears the tick kept at 300 and the click just kept. The running exchange is not cut short:
    // its reply still arrives at 1000, and only then is the end posted, behind the caller's
    // reading.
    exchange.endWith([&] { events.push_back("end at " + std::to_string(now())); });
  };

  EXPECT_TRUE(send("#713", "713"));
  events.push_back("caller reads " + fields()[0]);
  advance(1000);  // ticks and clicks come to nothing now
  // Dropped although the link is idle, because ending is looked at before busy.
  click();

  EXPECT_THAT(events, ElementsAre("caller reads 713", "end at 1000"));
}

TEST_F(ExchangeTest, ExchangeStartedInsideAWaitEndsTheOuterAsFailed) {
  answer("$1033", "$1033!0", 3000);
  answer("#550!2", "#550!0", 100);
  bool inner = false;
  std::vector<int> depths;
  registerSays("$9999", 1000);
  driver.FRAMEMESSAGE = [&](int, const std::string& frame) {
    if (frame == "$9999") {
      depths.push_back(exchange.waitDepth());
      inner = send("#550!2", "550");
      depths.push_back(exchange.waitDepth());
      return;
    }
    handler.ZenC1_FRAMEMESSAGE(0, frame);
  };

  EXPECT_FALSE(send("$1033", "1033"));

  EXPECT_TRUE(inner);
  // The inner wait has left the stack when its send returns, so only the outer one is counted both
  // times.
  EXPECT_THAT(depths, ElementsAre(1, 1));
  // The inner exchange starts at 1000 and is answered 100 ms later; the outer one ends right then,
  // without waiting for its own reply at 3000.
  EXPECT_EQ(1100, now());
  // The inner reply had set the flag, and the outer exchange puts it back to False so that its
  // caller does not take that reply for its own.
  EXPECT_FALSE(state.FlagStatusOperazione);
  EXPECT_EQ("", state.CodiceComandoInAttesa);
}

TEST_F(ExchangeTest, AbandonedWaitEndsAtOnceAsFailed) {
  registerSays("$9999", 700);
  driver.FRAMEMESSAGE = [&](int, const std::string&) { exchange.abandonWaits(); };

  EXPECT_FALSE(send("$1033", "1033", 10000));

  EXPECT_EQ(700, now());
  EXPECT_FALSE(main.RichiestaNome.enabled());
}

}  // namespace
}  // namespace kevarun
