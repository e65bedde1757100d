/*
 * Feeds control lines to a Register and checks the result from outside, through encoded reply
 * frames, queued events and the public state. The lines thus pass through the same parser and the
 * same command handlers that the simulator uses. Refusal messages are compared word for word, so
 * rewording one in the control code means changing it here as well.
 */
#include "tools/ecrsim/control.h"

#include <gtest/gtest.h>

namespace ecrsim {
namespace {

// GoogleTest builds a new fixture for every TEST_F, so each test starts with a fresh register and
// no rules, counters or events carry over.
class ControlTest : public ::testing::Test {
 protected:
  // EXPECT does not stop the test, so a refused line is reported with its reason and the later
  // lines still run.
  void apply(const std::string& line) {
    ControlOutcome o = applyControl(reg, line);
    EXPECT_TRUE(o.ok) << line << ": " << o.message;
  }
  std::string refused(const std::string& line) {
    ControlOutcome o = applyControl(reg, line);
    // A success usually has an empty message; the marker makes a line accepted by mistake stand
    // out in the failed comparison.
    return o.ok ? "<accepted>" : o.message;
  }
  // Returns only the first frame of the answer, and "" when the register stays silent.
  std::string reply(const Fields& command) {
    std::vector<std::string> r = reg.receive(encodeFrame(command));
    return r.empty() ? "" : describeFrame(r[0]);
  }
  Register reg;
};

TEST_F(ControlTest, SetsModelAndState) {
  apply("model rt");
  // The blanks around the text are dropped but the one inside is kept, as the reply to "1302" "2"
  // shows.
  apply("identification  MODELLO X  ");
  apply("firmware R1.1.0I V47");
  apply("fiscal 48 23 7");
  apply("paper out");
  apply("cover open");
  apply("# a comment");
  apply("");
  EXPECT_EQ("1302;0;2;MODELLO X", reply({"1302", "2"}));
  EXPECT_EQ("002;0;7;R1.1.0I V47;", reply({"002", "7"}));
  EXPECT_EQ("1033;0;48;23;000120003000", reply({"1033"}));
  EXPECT_EQ("1300;0;1;7", reply({"1300"}));
  apply("printer 001000000000");
  EXPECT_EQ("1033;0;48;23;001000000000", reply({"1033"}));
  // The quotes keep the leading blank, which would otherwise be skipped as a separator.
  apply("country \" italia\"");
  EXPECT_EQ("1302;0;6; italia", reply({"1302", "6"}));
  apply("printer auto");
  apply("fiscal 48 0 1 10xx");
  EXPECT_TRUE(reg.state().document.family10xx);
}

TEST_F(ControlTest, ScriptsAnswersWithCounts) {
  apply("result 1033 996 x2");
  apply("silent 713 once");
  apply("delay all 250");
  EXPECT_EQ("1033;996", reply({"1033"}));
  EXPECT_EQ("1033;996", reply({"1033"}));
  // The count x2 is used up by the two forced answers, so the third query gets the normal reply.
  EXPECT_EQ("1033;0;41;0;000000003000", reply({"1033"}));
  EXPECT_EQ("", reply({"713"}));
  // "silent" was good for one query only. The same command is now answered, with the 250 ms of
  // "delay all", which has no count and keeps applying.
  EXPECT_EQ(250, reg.respond(encodeFrame({"713"})).frames.at(0).delayMs);
  apply("clear");
  apply("drop-on 1302");
  EXPECT_TRUE(reg.respond(encodeFrame({"1302", "1"})).dropLink);
}

TEST_F(ControlTest, SendsEventsAndDrops) {
  apply("event 414");
  apply("event 514 10054");
  apply("event 1216 RETE \"\"");
  apply("key off");
  apply("drop");
  std::vector<std::string> events;
  for (const std::string& f : reg.pullUnsolicited()) events.push_back(describeFrame(f));
  // "key off" queues its 514 event behind the ones sent by hand, so the order is checked too.
  // "drop" adds no frame and is seen only through takeDropRequest().
  EXPECT_EQ((std::vector<std::string>{"414;44", "514;10054", "1216;RETE;", "514;2"}), events);
  EXPECT_TRUE(reg.takeDropRequest());
}

TEST_F(ControlTest, StoresTheDataTheMacrosRead) {
  apply("department-total 3 1 1250 4");
  apply("department-total 3 2 9999 7");
  apply("hour-total 24 480 3");
  apply("report 10 PRIMA|SECONDA");
  // Period 1 is read back as type 2 and period 2 as type 3. The first 21 characters end right
  // after the quantity, so the fields behind it are not compared.
  EXPECT_EQ("3213;0;0;;3;2;;1250;4", reply({"3213", "0", "", "3", "2", ""}).substr(0, 21));
  EXPECT_EQ("3213;0;0;;3;3;;9999;7", reply({"3213", "0", "", "3", "3", ""}).substr(0, 21));
  EXPECT_EQ("3613;0;0;;24;2;;480;3", reply({"3613", "0", "", "24", "2", ""}));
  EXPECT_EQ("1082;0;1;PRIMA  ", reply({"1082", "10"}));
  EXPECT_EQ("department-total N 1|2 AMOUNT-CENTS QUANTITY (N a programmed department)",
            refused("department-total 21 1 5 5"));
  EXPECT_EQ("department-total N 1|2 AMOUNT-CENTS QUANTITY (N a programmed department)",
            refused("department-total 1 3 5 5"));
  EXPECT_EQ("hour-total H SALES-CENTS CUSTOMERS (H 1..24: from H - 1 to H o'clock)",
            refused("hour-total 0 5 5"));
}

TEST_F(ControlTest, RefusesBadLinesWithoutChangingAnything) {
  EXPECT_EQ("unknown control command fly", refused("fly away"));
  EXPECT_EQ("fiscal state 40..49 expected", refused("fiscal 50"));
  EXPECT_EQ("unknown model nobody", refused("model nobody"));
  EXPECT_EQ("expected ok, near, out or none", refused("paper wet"));
  EXPECT_EQ("delay CODE|all MS [xN|once]", refused("delay 1033 soon"));
  EXPECT_EQ("after needs a running transport", refused("after 100 drop"));
  EXPECT_EQ("field longer than 223 characters", refused("event 1215 " + std::string(224, 'a')));
  // After all the refused lines the state is still the initial one: "fiscal 50" set nothing, the
  // bad delay left no rule and the overlong event was not queued.
  EXPECT_EQ(kMonitor, reg.state().fiscalState);
  EXPECT_TRUE(reg.rules().rules().empty());
  EXPECT_FALSE(reg.hasUnsolicited());
}

TEST_F(ControlTest, HelpListsEveryCommand) {
  const std::string help = controlHelp();
  for (const char* name :
       {"model", "fiscal", "printer", "delay", "silent", "twice", "result", "drop-on", "event",
        "drop", "after", "key", "power", "department-total", "hour-total"}) {
    // The blanks on both sides make the match exact: "drop" must have a line of its own and is not
    // satisfied by "drop-on".
    EXPECT_NE(std::string::npos, help.find(std::string("  ") + name + " ")) << name;
  }
}

}  // namespace
}  // namespace ecrsim
