/*
 * Drives a Register directly with encoded frames, without a transport, and compares its replies as
 * readable text. Commands are written as "code;field;..."; split() and the fixture's helpers turn
 * them into frames and the answers back into the same notation. Where no command is at hand to
 * bring about a condition, such as an open cover or a paper end, the tests set reg.state()
 * themselves. Within a test the register keeps its state from line to line, so the order of the
 * commands matters.
 */
#include "tools/ecrsim/register.h"

#include <gtest/gtest.h>

#include "tools/ecrsim/commands.h"

namespace ecrsim {
namespace {

/// "a;b;;c" -> {"a", "b", "", "c"}: empty fields kept.
Fields split(const std::string& text) {
  Fields out;
  std::size_t p = 0;
  // There is one field more than there are semicolons, so a trailing one adds an empty field:
  // "3213;0;;1;1;" gives six. An empty text gives a single empty field.
  while (true) {
    const std::size_t semi = text.find(';', p);
    out.push_back(text.substr(p, semi == std::string::npos ? std::string::npos : semi - p));
    if (semi == std::string::npos) return out;
    p = semi + 1;
  }
}

class RegisterTest : public ::testing::Test {
 protected:
  /// Sends the command written as "code;field;..." and returns its replies,
  /// each written the same way, joined by " | ".
  std::string ask(const std::string& command) {
    // An empty result means that the register gave no answer at all. Events are not included; they
    // stay queued until events() is called.
    std::string out;
    for (const std::string& frame : reg.receive(encodeFrame(split(command)))) {
      if (!out.empty()) out += " | ";
      out += describeFrame(frame);
    }
    return out;
  }
  /// Reply field `index` (0 the code) of the one reply to `command`.
  std::string field(const std::string& command, std::size_t index) {
    std::vector<std::string> replies = reg.receive(encodeFrame(split(command)));
    // Returned as text so that a failed comparison shows how many replies came in place of the
    // field.
    if (replies.size() != 1) return "<" + std::to_string(replies.size()) + " replies>";
    Fields f = *decodeFields(replies[0]);
    return index < f.size() ? f[index] : "<none>";
  }
  // Takes the events out of the queue, so a second call shows only what was sent in between.
  std::string events() {
    std::string out;
    for (const std::string& frame : reg.pullUnsolicited()) {
      if (!out.empty()) out += " | ";
      out += describeFrame(frame);
    }
    return out;
  }
  int fiscal() const { return reg.state().fiscalState; }

  // GoogleTest builds a new fixture for each test, so each one starts with a fresh "basic"
  // register.
  Register reg;
};

// A command and the whole reply expected for it. The test of the total limit declares its own type
// of the same name, which hides this one there.
struct Case {
  const char* command;
  const char* reply;
};

// What the bridge sends at connection, in its polls, version reads and
// status requests, and what a fresh "basic" register answers.
const Case kLinkCases[] = {
    {"550;1", "550;0;1"},
    {"550;2", "550;0"},
    {"1090;2;10064", "1090;0;2;10064;1"},
    {"1302;6", "1302;0;6;ITALIA"},
    {"713", "713;0"},
    {"1090;5;10161", "1090;0;5;10161;0"},
    {"1302;2", "1302;0;2;KV110"},
    {"1090;5;362", "1090;0;5;362;2"},
    {"1090;5;543", "1090;0;5;543;2"},
    {"1090;4;362;2", "1090;0;4;362;2"},
    {"002;1", "002;0;1;SIM 1.20;01/03/2024"},
    {"002;4", "002;0;4;FW 2.10.3;"},
    {"002;7", "002;0;7;R1.2.0I V90;"},
    {"1090;2;133", "1090;0;2;133;0"},
    {"1064", "1064;0;0"},
    {"5300;18;3", "5300;0;18;SERVIZIO 3;0"},
    {"5300;14", "5300;0;14;0"},
    {"1302;1", "1302;0;1;99SIM000001"},
    {"1002;3", "1002;0;3;99SIM000001"},
    {"1002;8", "1002;0;8;0"},
    {"1090;2;111", "1090;0;2;111;0"},
    {"102;18", "102;0;18;1"},
    {"1302;19;3", "1302;0;19;3;99"},
    {"1033", "1033;0;41;0;000000003000"},
    {"612;0;800;0;800;800", "612;0"},
    {"100", "100;0;0;0"},
    {"000", "000;0"},
    {"1302;10;30", "1302;0;10;30;0000"},
    {"5300;6;3", "5300;0;6;3;0001-0000"},
    {"1090;8;3", "1090;0;8;3;1"},
    {"1090;8;5", "1090;0;8;5;1"},
    {"1358;1;1", "1358;0;1;1;1"},
    {"1300", "1300;0;0;0"},
    {"1083", "1083;0"},
    {"212;1;2", "212;0"},
    {"1090", "1090;2"},
    {"9876;1", "9876;0"},
};

// All rows run in order on one register, so a new row that changes the state can affect those
// after it. The last two show the extremes: 1090 without arguments is refused with 2, while the
// unknown 9876 is accepted.
TEST_F(RegisterTest, AnswersTheLinkCommands) {
  for (const Case& c : kLinkCases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(c.reply, ask(c.command));
  }
  EXPECT_EQ("", events());
}

TEST_F(RegisterTest, ReadsTablesAtConnection) {
  EXPECT_EQ("1", field("3213;0;;1;1;", 12));
  EXPECT_EQ("REPARTO 17", field("3213;0;;17;1;", 7));
  // A number past the end of the table gets result 3 and no further fields.
  EXPECT_EQ("3213;3", ask("3213;0;;21;1;"));
  EXPECT_EQ("22.00", field("3413;0;1;1;1;", 9));
  EXPECT_EQ("17", field("3413;0;1;17;1;", 8));
  EXPECT_EQ("3413;3", ask("3413;0;1;18;1;"));
}

// The same register changes its profile between the questions, so the answers differ through the
// profile alone: 1302;2 gives KV700 here and KV110 on "basic", and 550;1 ends in 2 where "basic"
// gives 1.
TEST_F(RegisterTest, ModelProfileDecidesTheIdentity) {
  reg.setModel(*findProfile("rt"));
  EXPECT_EQ("1302;0;2;KV700", ask("1302;2"));
  EXPECT_EQ("1064;0;1", ask("1064"));
  EXPECT_EQ("102;0;18;0", ask("102;18"));
  reg.setModel(*findProfile("intl"));
  EXPECT_EQ("1302;0;6;ROMANIA", ask("1302;6"));
  EXPECT_EQ("5", field("1090;5;10161", 4));
  reg.setModel(*findProfile("session"));
  EXPECT_EQ("550;0;2", ask("550;1"));
}

TEST_F(RegisterTest, ReceiptFromSaleToClose) {
  // Set explicitly because the hourly totals read below depend on it.
  reg.state().currentHour = 10;
  // Two units at 250 cents in department 3, so the receipt comes to 500.
  EXPECT_EQ("1301;0", ask("1301;PANE;250;2;3"));
  EXPECT_EQ(kReceiptOpen, fiscal());
  EXPECT_EQ("1033;0;42;0;000000003000", ask("1033"));
  EXPECT_EQ("1300;0;1;1", ask("1300"));
  // Pays 200 of the 500, which leaves the receipt open and waiting for the other 300.
  EXPECT_EQ("1320;0", ask("1320;200;1"));
  EXPECT_EQ(kAwaitingPayment, fiscal());
  // An amount of 0 settles whatever is left, here 300, and so closes the receipt.
  EXPECT_EQ("1320;0", ask("1320;0;1"));
  EXPECT_EQ(kMonitor, fiscal());
  EXPECT_EQ("1302;0;10;30;0001", ask("1302;10;30"));
  // The fifth field picks the counter: 2 reads period 1, which a daily closing clears, and 3 reads
  // period 2, which it keeps. Fields 7 and 8 are the amount, 500, and the quantity, 2.
  EXPECT_EQ("500", field("3213;0;;3;2;", 7));
  EXPECT_EQ("2", field("3213;0;;3;2;", 8));
  // Hours are numbered from 1 in this table, so sales made in hour 10 appear under 11, and 25 lies
  // past the last one.
  EXPECT_EQ("500", field("3613;0;;11;2;", 7));
  EXPECT_EQ("1", field("3613;0;;11;2;", 8));
  EXPECT_EQ("3613;3", ask("3613;0;;25;2;"));

  // The daily closing raises the closing counter, restarts receipt numbers and clears period 1 and
  // the hours. The 500 must survive in period 2.
  EXPECT_EQ("1333;0", ask("1333"));
  EXPECT_EQ(1, reg.state().closingCounter);
  EXPECT_EQ("1302;0;10;30;0000", ask("1302;10;30"));
  EXPECT_EQ("0", field("3213;0;;3;2;", 7));
  EXPECT_EQ("500", field("3213;0;;3;3;", 7));
  EXPECT_EQ("0", field("3613;0;;11;2;", 7));
}

TEST_F(RegisterTest, DocumentCommandsFollowTheFiscalState) {
  EXPECT_EQ("1323;1", ask("1323"));
  // Department 99 does not exist. The refusal must come before a receipt is opened, hence the
  // Monitor check that follows.
  EXPECT_EQ("1301;2", ask("1301;X;100;1;99"));
  EXPECT_EQ(kMonitor, fiscal());

  ask("1301;X;100");
  // A voided receipt is not finished yet: it waits for 1323, and only that brings Monitor back.
  EXPECT_EQ("1324;0", ask("1324"));
  EXPECT_EQ(kAwaitingClose, fiscal());
  EXPECT_EQ("1323;0", ask("1323"));
  EXPECT_EQ(kMonitor, fiscal());
  EXPECT_EQ(0, reg.state().dailyTotal);  // voided

  EXPECT_EQ("1020;0", ask("1020;1"));
  EXPECT_EQ("1300;0;1;1", ask("1300"));
  // A document opened with 1020 takes its sales from 1022; the 1301 sale is refused with 1 and
  // adds nothing, so the daily total ends at 300.
  EXPECT_EQ("1301;1", ask("1301;X;100"));
  EXPECT_EQ("1022;0", ask("1022;X;300;1;1"));
  EXPECT_EQ("1030;0", ask("1030;1;1"));
  EXPECT_EQ(kMonitor, fiscal());
  EXPECT_EQ(300, reg.state().dailyTotal);

  EXPECT_EQ("1352;0", ask("1352;1;7"));
  EXPECT_EQ("1300;0;1;7", ask("1300"));
  // Unlike a receipt, a voided invoice stays in the document state until 1353 closes it, and it
  // still uses up an invoice number.
  EXPECT_EQ("1324;0", ask("1324"));
  EXPECT_EQ(kDocumentOpen, fiscal());
  EXPECT_EQ("1353;0", ask("1353;1"));
  EXPECT_EQ(1, reg.state().invoiceNumber);

  EXPECT_EQ("1303;0", ask("1303;CIAO"));
  EXPECT_EQ(kNonFiscalOpen, fiscal());
  EXPECT_EQ("1321;0", ask("1321"));

  // These states are set directly, each followed by the command that closes it.
  reg.setFiscalState(kSectionOpen);
  EXPECT_EQ("1349;0", ask("1349"));
  reg.setFiscalState(kAppendixOpen);
  EXPECT_EQ("1338;0", ask("1338"));
  reg.setFiscalState(kFiscalReportOpen);
  EXPECT_EQ("1334;0", ask("1334"));
  EXPECT_EQ(kMonitor, fiscal());
}

TEST_F(RegisterTest, SaleBeyondTheRegisterTotalsIsRefused) {
  struct Case {
    const char* sale;
    const char* reply;
  };
  // One receipt: the refused lines leave its total as it was.
  const Case cases[] = {
      {"1301;P;999999999999999;99999", "1301;2"},  // the product overflows 64 bits
      {"1301;P;100000000000;1", "1301;2"},         // one cent past the limit
      {"1301;P;99999999999;1", "1301;0"},          // exactly the limit
      {"1301;P;1;1", "1301;2"},                    // the total would pass it
  };
  // The order matters, since the third row fills the total to 99999999999 and only then is a
  // single cent too much. In the first row the product is about 1e20, while a signed 64-bit number
  // ends near 9.2e18.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sale);
    EXPECT_EQ(c.reply, ask(c.sale));
  }
  EXPECT_EQ(99999999999, reg.state().document.total);
  EXPECT_EQ(kReceiptOpen, fiscal());
}

TEST_F(RegisterTest, PrinterTroubleRefusesOrInterruptsPrints) {
  reg.state().printer.coverOpen = true;
  EXPECT_EQ("1301;6", ask("1301;X;100"));
  EXPECT_EQ("100;0;0;1", ask("100"));
  EXPECT_EQ("000100003000", field("1033", 4));
  EXPECT_EQ(kMonitor, fiscal());
  reg.state().printer.coverOpen = false;

  reg.state().printer.receiptPaper = kLevelEnd;
  // With no document open the sale is refused with 7 and nothing is begun.
  EXPECT_EQ("1301;7", ask("1301;X;100"));
  EXPECT_EQ("100;0;0;11", ask("100"));
  EXPECT_EQ("912;0", ask("912;1"));  // the drawer does not print
  reg.state().printer.receiptPaper = kLevelOk;

  // Now the paper ends inside a receipt, so the closing is carried out and answered 997, with the
  // rest of the print left to 1399. That command answers 5 and keeps waiting until there is paper
  // again.
  ask("1301;X;100");
  reg.state().printer.receiptPaper = kLevelEnd;
  EXPECT_EQ("1323;997", ask("1323"));
  EXPECT_TRUE(reg.state().printToResume);
  EXPECT_EQ("1399;5", ask("1399"));
  reg.state().printer.receiptPaper = kLevelOk;
  EXPECT_EQ("1399;0", ask("1399"));
  EXPECT_FALSE(reg.state().printToResume);

  reg.setFiscalState(kDocumentOpen, 0, 1, true);
  reg.state().printer.receiptPaper = kLevelEnd;
  // 1030 lies outside 1300 to 1399, so the same interruption is answered 998.
  EXPECT_EQ("1030;998", ask("1030;1;1"));
}

TEST_F(RegisterTest, CountsEveryDocumentPrinted) {
  ask("1301;X;100");
  ask("1324");
  ask("1323");
  ask("1323");  // nothing open: nothing printed
  ask("1303;CIAO");
  ask("1321");
  // The voided receipt and the non-fiscal one make two; the second 1323 finds nothing open and
  // must not count.
  EXPECT_EQ(2, reg.state().printedDocuments);
  EXPECT_EQ(1, reg.state().voidedDocuments);

  // A periodic receipt stopped by the paper end ends with its resume, once.
  reg.setFiscalState(kPeriodicOpen);
  // Set by hand in place of a real interruption. The first resume ends the receipt and raises the
  // count to 3; the second also answers 0 but must not count it again.
  reg.state().printToResume = true;
  EXPECT_EQ("1399;0", ask("1399"));
  EXPECT_EQ(kMonitor, fiscal());
  EXPECT_EQ("1399;0", ask("1399"));
  EXPECT_EQ(3, reg.state().printedDocuments);
  // Without a print waiting the resume leaves the receipt open.
  reg.setFiscalState(kPeriodicOpen);
  EXPECT_EQ("1099;0", ask("1099"));
  EXPECT_EQ(kPeriodicOpen, fiscal());
}

TEST_F(RegisterTest, KeyRotationAnswersAndTellsTheBridge) {
  EXPECT_EQ("512;0", ask("512;2"));
  EXPECT_EQ("514;2", events());
  // With the key turned away even the status request gets 999, yet 512 is still obeyed and turns
  // it back.
  EXPECT_EQ("1033;999", ask("1033"));
  EXPECT_EQ("512;0", ask("512;1"));
  EXPECT_EQ("514;1", events());
  EXPECT_EQ("41", field("1033", 2));
}

TEST_F(RegisterTest, DrawerTrainingAndBeeps) {
  EXPECT_EQ("912;0", ask("912;1"));
  EXPECT_TRUE(reg.state().drawerOpen);
  // Writing goes through 1090;1 and reading through 1090;2; both reach training mode as entry 133.
  EXPECT_EQ("1090;0;1;133;1", ask("1090;1;133;1"));
  EXPECT_TRUE(reg.state().trainingMode);
  EXPECT_EQ("1090;0;2;133;1", ask("1090;2;133"));
  ask("1301;X;100");
  ask("1323");
  EXPECT_EQ(0, reg.state().dailyTotal);  // training receipts are not fiscal
  // One 612 command counts as one beep, whatever its arguments.
  ask("612;0;3000;0;3000;1000");
  EXPECT_EQ(1, reg.state().beeps);
}

TEST_F(RegisterTest, ReportsAreReadLineByLineAndDeleted) {
  reg.state().reports["7"] = {"INTESTAZIONE", "AB", ""};
  // Blanks around the id are ignored. Naming an id starts at the first line, and 1082 without one
  // goes on to the next. The empty last line and a read past the end look the same.
  EXPECT_EQ("1082;0;1;INTESTAZIONE  ", ask("1082; 7 "));
  EXPECT_EQ("1082;0;1;AB  ", ask("1082"));
  EXPECT_EQ("1082;0;0;  ", ask("1082"));
  EXPECT_EQ("1082;0;0;  ", ask("1082"));  // past the end
  // 1389 with an id starts again at the first line, although the earlier reading had passed the
  // end.
  EXPECT_EQ("1389;0;1;INTESTAZIONE  ", ask("1389;7"));
  EXPECT_EQ("1084;0", ask("1084;7"));
  // Once deleted, the report is unknown to both commands, which answer 2.
  EXPECT_EQ("1082;2", ask("1082;7"));
  EXPECT_EQ("1084;2", ask("1084;7"));
}

TEST_F(RegisterTest, UnreadableFramesGetNoAnswer) {
  EXPECT_TRUE(reg.receive("$10").empty());
  EXPECT_TRUE(reg.receive("").empty());
  ASSERT_EQ(2u, reg.errors().size());
  EXPECT_EQ("unreadable frame: ?? 24 31 30", reg.errors()[0]);
  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ((std::vector<std::string>{"$10", ""}), reg.received());
}

TEST_F(RegisterTest, ScriptedAnswers) {
  // The rule covers a single command, so the second 1033 is answered as usual.
  reg.silent("1033", 1);
  EXPECT_EQ("", ask("1033"));
  EXPECT_EQ("1033;0;41;0;000000003000", ask("1033"));

  reg.twice("1302");
  EXPECT_EQ("1302;0;2;KV110 | 1302;0;2;KV110", ask("1302;2"));
  reg.clearRules("1302");
  EXPECT_EQ("1302;0;2;KV110", ask("1302;2"));

  reg.forceResult("1301", "7", 1);
  EXPECT_EQ("1301;7", ask("1301;X;100"));
  EXPECT_EQ(kMonitor, fiscal());  // a forced result does nothing
  // The empty extra field must keep its place, so 11 stays the fourth field of the reply.
  reg.forceResult("1082", "8", -1, {"", "11"});
  EXPECT_EQ("1082;8;;11", ask("1082;1"));

  reg.delay("all", 300);
  reg.delay("2", 5000);
  // respond() is used because receive() discards delays. 002 matches both rules and gets the 5000
  // of its own code; 713 matches only the general one and gets 300.
  Response r = reg.respond(encodeFrame({"002", "7"}));
  ASSERT_EQ(1u, r.frames.size());
  EXPECT_EQ(5000, r.frames[0].delayMs);
  EXPECT_EQ(300, reg.respond(encodeFrame({"713"})).frames[0].delayMs);

  reg.dropOn("1033", 1);
  r = reg.respond(encodeFrame({"1033"}));
  EXPECT_TRUE(r.dropLink);
  EXPECT_TRUE(r.frames.empty());
}

TEST_F(RegisterTest, SendsEventsOnItsOwn) {
  // Without a code the first drawer code of the "basic" profile is sent, 44.
  reg.drawerKey();
  reg.drawerKey("45");
  reg.channelEvent("10054");
  reg.notice(1215, "CARTA");
  EXPECT_EQ("414;44 | 414;45 | 514;10054 | 1215;CARTA", events());
  reg.setPowered(false);
  // The switch-off event still comes out although commands are no longer answered.
  EXPECT_EQ("514;99", events());
  EXPECT_EQ("", ask("1033"));
  reg.setPowered(true);
  EXPECT_EQ("41", field("1033", 2));
  reg.dropLink();
  EXPECT_TRUE(reg.takeDropRequest());
  // The request is cleared by the first read, so one dropLink() closes the link only once.
  EXPECT_FALSE(reg.takeDropRequest());
}

TEST(CommandTable, EveryCodeHasItsHandler) {
  for (int code : supportedCodes()) {
    SCOPED_TRACE(code);
    // ASSERT ends the test on a missing handler, because the next line dereferences the pointer.
    ASSERT_NE(nullptr, findCommand(code));
    EXPECT_EQ(code, findCommand(code)->code);
  }
  // A null result is what lets Register::execute() recognise an unknown code.
  EXPECT_EQ(nullptr, findCommand(4242));
}

}  // namespace
}  // namespace ecrsim
