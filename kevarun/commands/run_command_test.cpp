/*
 * Runs single command lines against a scripted register and a bench clock, then checks the frames
 * sent, the recorded result and data, the flags and the time waited. A line whose frame has no
 * queued reply runs into its time-out, which is how the waits are measured. State is kept between
 * the runs inside one test, and many tests rely on that: they open a document and then time its
 * closing, or check that a flag of one command is gone after the next. Two tests walk the wait and
 * data tables themselves, so that new rows are covered without new cases.
 */
#include "kevarun/commands/run_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kevarun/commands/command_rules.h"
#include "kevarun/commands/run_command_test_bench.h"

namespace kevarun::testing {
namespace {

using Strings = std::vector<std::string>;

class RunCommand : public CommandBench {};

TEST_F(RunCommand, SuccessRecordsTheResultAndTheJoinedReply) {
  replies(frameOfLine("1302;10;30"), {reply("1302", "0", {"10", "30", "0015"})});
  const CampiComando fields = run("1302;10;30");
  EXPECT_TRUE(commands.ComandoEseguito);
  EXPECT_EQ("0", lineResult());
  // The joined reply starts with the code and the result, then the data fields, with " ; " between
  // them.
  EXPECT_EQ("1302 ; 0 ; 10 ; 30 ; 0015", lineData());
  EXPECT_EQ(0, fields.UltimoCampoComando);
  EXPECT_EQ(Strings{"$1302\"10\"30"}, driver.sent);
}

TEST_F(RunCommand, CodeZeroIsSentAsHash000AndWaitsSixSeconds) {
  // Only one reply is queued: "LEGGI" uses it, so the later run of "0" meets silence and shows the
  // full six seconds.
  replies("#000", {reply("000", "0", {"x"})});
  run("LEGGI");
  EXPECT_EQ(Strings{"#000"}, driver.sent);
  EXPECT_EQ("000 ; 0 ; x", lineData());
  EXPECT_EQ(1, state.FlagDatiRisposta1);

  EXPECT_EQ(6000, durationOf("0"));
  EXPECT_EQ("-1", lineResult());
  EXPECT_TRUE(commands.FlagNessunaRisposta);
  EXPECT_FALSE(commands.ComandoEseguito);
}

TEST_F(RunCommand, EnclosingQuotesAreStrippedAndEmptyFieldsTravelAsABlank) {
  const CampiComando fields = run("1022;\"ABC\";;2");
  // `#` is 32 + 3 for ABC, the blank is 32 + 0 for the empty field, and `!` is 32 + 1 for "2".
  EXPECT_EQ(Strings{"$1022#ABC !2"}, driver.sent);
  EXPECT_EQ("ABC", fields[1]);
}

// A client message split while the line waits for its reply has fields of
// its own: the running line is judged by its own code.
TEST_F(RunCommand, ClientMessageSplitDuringTheWaitLeavesTheLineAlone) {
  // The reply comes after 100 ms and the client's timer fires at 50, so the second split falls
  // inside the wait.
  replies(frameOfLine("122;1"), {reply("122", "2")}, 100);
  CampiComando client;
  platform::loop::Timer clientMessage{loop(), {}, 50, true};
  clientMessage.setHandler([&] {
    clientMessage.setEnabled(false);
    client = ASSEGNACOMANDO("1302;10;30", trace.fileOnlySink());
  });
  const CampiComando fields = run("122;1");
  EXPECT_EQ("1302", client[0]);
  EXPECT_EQ("122", fields[0]);
  EXPECT_TRUE(commands.ComandoEseguito);
  EXPECT_EQ("2", lineResult());
}

TEST_F(RunCommand, EmptyResultFieldCountsAsExecuted) {
  replies(frameOfLine("1302;10"), {reply("1302", "", {"10", "7"})});
  run("1302;10");
  EXPECT_TRUE(commands.ComandoEseguito);
  EXPECT_EQ("", lineResult());
  // The empty result leaves two blanks between its semicolons, and the data is stored as for a
  // "0".
  EXPECT_EQ("1302 ;  ; 10 ; 7", lineData());
}

TEST_F(RunCommand, DataCommandWithNonZeroResultIsRecordedNotJudged) {
  replies(frameOfLine("1302;10"), {reply("1302", "4")});
  const CampiComando fields = run("1302;10");
  EXPECT_TRUE(commands.ComandoEseguito);
  EXPECT_EQ("4", lineResult());
  EXPECT_EQ(0, fields.UltimoCampoComando);
  // The judgement's trace text must be absent: a refused data command does not get that far.
  EXPECT_TRUE(traced("NON previsto").empty());
}

TEST_F(RunCommand, NoReplyKeepsTheFieldCountAndEmptiesThePendingCode) {
  const CampiComando fields = run("1020;1;2");
  EXPECT_EQ("-1", lineResult());
  // Two fields follow the code and the count stays 2; after a normal end it would be 0.
  EXPECT_EQ(2, fields.UltimoCampoComando);
  EXPECT_EQ("", state.CodiceComandoInAttesa);
}

// `waitMs` is the whole wait: for an extended command five intervals, as in 5 x 50000 = 250000 for
// 1080.
struct TimeoutCase {
  const char* line;
  std::int64_t waitMs;
};

class RunCommandTimeout : public CommandBench, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(RunCommandTimeout, WaitsItsTimeOutWithoutReply) {
  EXPECT_EQ(GetParam().waitMs, durationOf(GetParam().line));
  EXPECT_EQ("-1", lineResult());
  // The exchange has to lower the extended flag when it times out as well, or the next command
  // would inherit it.
  EXPECT_FALSE(state.FlagAttesaEstesa);
}

// Several codes appear twice because a field changes the wait: "1030;4;1" is extended while
// "1030;4;0" keeps 10000 ms, and 1329 is extended for a field 2 of 42 but not of 40. 1087 is
// counted in minutes on its own timer.
INSTANTIATE_TEST_SUITE_P(
    Table, RunCommandTimeout,
    ::testing::Values(
        TimeoutCase{"1020;1", 30000}, TimeoutCase{"1021", 30000}, TimeoutCase{"1030;4;1", 250000},
        TimeoutCase{"1030;4;0", 10000}, TimeoutCase{"1030;1;1", 10000},
        TimeoutCase{"1062;1", 30000}, TimeoutCase{"1080;1", 250000},
        TimeoutCase{"1087", 16 * 60000}, TimeoutCase{"1093", 50000}, TimeoutCase{"1050", 10000},
        TimeoutCase{"1320;0;1", 10000}, TimeoutCase{"1329;1;42", 250000},
        TimeoutCase{"1329;1;40", 10000}, TimeoutCase{"5329;1;4", 250000},
        TimeoutCase{"1333", 250000}, TimeoutCase{"1335", 50000}, TimeoutCase{"1352;1;8", 10000},
        TimeoutCase{"1353", 45000}, TimeoutCase{"1387", 50000}, TimeoutCase{"5301;1", 250000},
        TimeoutCase{"5368;1", 30000}, TimeoutCase{"212", 6000}, TimeoutCase{"1300", 6000}));

// The closing waits by flags that earlier runs left, so the order of the lines matters. The slip
// alone gives 45000 ms. The invoice opened over it gives 20000, since it is tested first. A field
// 1 of 4 skips both and keeps 10000. At the end "1352;1;3" lowers the invoice flag and raises the
// slip flag, which brings 45000 back.
TEST_F(RunCommand, CloseOfADocumentWaitsByTheDocumentOpened) {
  run("1020;10");  // a slip document
  EXPECT_TRUE(commands.FlagDocumentoSlip);
  EXPECT_EQ(45000, durationOf("1030;1"));
  run("1020;25");  // an invoice: wins over the slip
  EXPECT_EQ(20000, durationOf("1030;1"));
  EXPECT_EQ(10000, durationOf("1030;4;0"));
  run("1352;1;7");
  EXPECT_EQ(20000, durationOf("1030;1"));
  run("1353");
  run("1352;1;3");
  EXPECT_EQ(45000, durationOf("1030;1"));
}

// A reply that ends an extended wait early must not leave the next command
// waiting several of its own intervals.
TEST_F(RunCommand, ExtendedWaitEndsWithItsOwnExchange) {
  // At 30000 ms the reply falls inside the first interval of 50000, before any expiry has been
  // counted.
  replies(frameOfLine("1080;1"), {reply("1080", "0")}, 30000);
  run("1080;1");
  EXPECT_EQ("0", lineResult());
  // Nobody answers 1050, so it must end after one interval of its own; a leftover extended flag
  // would stretch it to several.
  EXPECT_EQ(10000, durationOf("1050"));

  replies(frameOfLine("1080;1"), {reply("1080", "0")}, 130000);  // after the second expiry
  run("1080;1");
  EXPECT_EQ("0", lineResult());
  EXPECT_EQ(10000, durationOf("1050"));
}

TEST_F(RunCommand, EveryWaitOfCommand1087CountsItsFullSixteenMinutes) {
  // The reply comes after three and a half minutes, with three expiries counted. If the count were
  // kept, the second 1087 would end after 13 minutes instead of 16.
  replies("$1087", {reply("1087", "0")}, 3 * 60000 + 30000);
  run("1087");
  EXPECT_EQ("0", lineResult());
  EXPECT_EQ(1, state.FlagDatiRisposta2);
  EXPECT_TRUE(polls.FlagDocumento10xx);
  EXPECT_EQ(16 * 60000, durationOf("1087"));
}

// `kind` is the value expected in TipoCmdNonProcessato: 1, 2 or 3.
struct RefusalCase {
  const char* line;
  const char* slipPaper;
  int kind;
};

TEST_F(RunCommand, RefusedFamiliesAreNotSent) {
  // The two slip lines carry different paper states on purpose: whatever is not "OK" refuses them.
  const RefusalCase cases[] = {
      {"1380", "OK", 1},      {"1385;1", "OK", 1},    {"1391", "OK", 1},   {"1395", "OK", 1},
      {"1082;1", "OK", 3},    {"1083", "OK", 3},      {"1084;2", "OK", 3}, {"1389", "OK", 3},
      {"1020;10", "FINE", 2}, {"1352;1;3", "---", 2},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.line);
    status.StatoCartaSP = c.slipPaper;
    // Set to the accepted state before each case, so that the refusal seen is this line's and not
    // the previous one's.
    commands.ComandoEseguito = true;
    commands.TipoCmdNonProcessato = 0;
    trace.lines.clear();
    const CampiComando fields = run(c.line);
    EXPECT_EQ(c.kind, commands.TipoCmdNonProcessato);
    EXPECT_FALSE(commands.ComandoEseguito);
    EXPECT_TRUE(driver.sent.empty());
    // The frame that was held back is traced as it would have been sent.
    EXPECT_EQ(Strings{"--| CMD:" + frameOfLine(c.line)}, trace.lines);
    // A second split of the same line gives the original count, which a refusal must leave alone.
    EXPECT_EQ(ASSEGNACOMANDO(c.line, nullptr).UltimoCampoComando, fields.UltimoCampoComando);
  }
  // Planning raises this flag before the refusal is decided, so it is still up although nothing
  // was sent.
  EXPECT_TRUE(commands.FlagDocumentoSlip);
}

TEST_F(RunCommand, SlipDocumentWithPaperIsSent) {
  replies(frameOfLine("1020;10"), {reply("1020", "0")});
  // Cleared by hand because 1020 does not clear it: an accepted 1020 leaves whatever stood there.
  commands.TipoCmdNonProcessato = 0;
  run("1020;10");
  EXPECT_EQ(0, commands.TipoCmdNonProcessato);
  EXPECT_EQ(1u, driver.sent.size());
}

TEST_F(RunCommand, LocalOptionCommandsAreAnsweredWithoutSending) {
  run("9998;1");
  EXPECT_TRUE(commands.FlagOpzione9998);
  run("9999");
  EXPECT_TRUE(commands.FlagRichiesta9999);
  EXPECT_EQ(1, state.FlagDatiRisposta1);
  // Without a field 1 the option is switched off. The "9999" before it only reports the option,
  // hence the second ON in the trace.
  run("9998");
  EXPECT_FALSE(commands.FlagOpzione9998);
  EXPECT_TRUE(driver.sent.empty());
  EXPECT_EQ((Strings{"--|m266ON", "--|m266ON", "--|m266OFF"}), trace.lines);
  // No result is recorded for the local commands, so the line's entry stays empty.
  EXPECT_EQ("", lineResult());
  EXPECT_TRUE(commands.ComandoEseguito);

  // The request flag falls with the next command that goes on to be sent.
  run("212");
  EXPECT_FALSE(commands.FlagRichiesta9999);
}

TEST_F(RunCommand, PaymentOfAConvertedFileCarriesTheOption) {
  // The first payment runs before the file type is set and so carries no extra field. Afterwards
  // `!2` is added while the option is off and `!1` once "9998;1" has switched it on.
  run("1320;0;1");
  settings.TipoFileKEVA = 3;
  run("1320;0;1");
  run("9998;1");
  run("1322;0;2");
  EXPECT_EQ((Strings{"$1320!0!1", "$1320!0!1!2", "$1322!0!2!1"}), driver.sent);
  EXPECT_TRUE(commands.FlagPausaLunga);
  EXPECT_TRUE(commands.Flag1322Tipo2);
  EXPECT_TRUE(commands.FlagLeggiNumeroScontrino);
}

TEST_F(RunCommand, DocumentCommandsSetTheDocumentFlags) {
  run("1020;25");
  EXPECT_TRUE(polls.FlagDocumento10xx);
  EXPECT_TRUE(polls.FlagFatturaOrdinaria);
  EXPECT_EQ(0, commands.TipoDocumentoSpeciale);
  // A field 2 of 3 is below 7, so this slip lowers the invoice flag that "1020;25" raised.
  run("1352;1;3");
  EXPECT_FALSE(polls.FlagDocumento10xx);
  EXPECT_FALSE(polls.FlagFatturaOrdinaria);
  EXPECT_EQ(1, commands.TipoDocumentoSpeciale);
  // Field 3 is 1, which asks for the double status; the 212 that follows must find the flag
  // cleared by its own planning.
  run("1335;1;1;1");
  EXPECT_TRUE(commands.FlagDoppioStato);
  run("212");
  EXPECT_FALSE(commands.FlagDoppioStato);
}

// The reply-data flags of one command do not carry into the next.
TEST_F(RunCommand, DataFlagsAreSetForEachCommand) {
  replies(frameOfLine("1302;10"), {reply("1302", "0")});
  replies(frameOfLine("1090;4;1"), {reply("1090", "2")});
  run("1302;10");
  EXPECT_EQ(1, state.FlagDatiRisposta1);
  run("1090;4;1", 2);
  EXPECT_EQ(0, state.FlagDatiRisposta1);
  EXPECT_FALSE(commands.ComandoEseguito);  // its refusal is judged
  EXPECT_EQ("2", lineResult(2));

  // Three lines in a row, raising both flags, then only the second, then neither: each must undo
  // what the one before left.
  run("5300");
  EXPECT_EQ(1, state.FlagDatiRisposta1);
  EXPECT_EQ(1, state.FlagDatiRisposta2);
  run("1062;1");
  EXPECT_EQ(0, state.FlagDatiRisposta1);
  EXPECT_EQ(1, state.FlagDatiRisposta2);
  run("5301;1");
  EXPECT_EQ(0, state.FlagDatiRisposta1);
  EXPECT_EQ(0, state.FlagDatiRisposta2);
}

struct DataFlagCase {
  const char* line;
  int data;
  int extra;
};

TEST_F(RunCommand, DataFlagTable) {
  const DataFlagCase cases[] = {
      {"2;1", 1, 0},    {"1002;3", 1, 0}, {"3402;1", 1, 0}, {"4202", 1, 0},   {"3450", 0, 0},
      {"1713", 1, 0},   {"3313", 1, 0},   {"4213", 1, 0},   {"5301;4", 1, 1}, {"1064", 0, 1},
      {"1069;4", 0, 1}, {"5369;2", 0, 0}, {"1357;1", 1, 0}, {"1358;2", 0, 0}, {"1090;17", 1, 0},
      {"1090;1", 0, 0}, {"1020;1", 0, 0}, {"1087", 1, 1},
  };
  for (const DataFlagCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Both flags start raised, so a 0 in the table shows that the command itself wrote it.
    state.FlagDatiRisposta1 = 1;
    state.FlagDatiRisposta2 = 1;
    run(c.line);
    EXPECT_EQ(c.data, state.FlagDatiRisposta1);
    EXPECT_EQ(c.extra, state.FlagDatiRisposta2);
  }
}

// Every row of the wait table, checked on its first and last code run
// alone: the wait without a reply, the document flags, the waiting picture.
TEST_F(RunCommand, EachWaitRowHoldsForItsCommands) {
  for (const CommandWaitRule& rule : commandWaitRules()) {
    // A row for a single code has equal ends and is simply run twice.
    for (const int code : {rule.first, rule.last}) {
      SCOPED_TRACE(code);
      // The opposite of what the row does, so that its effect shows.
      polls.FlagDocumento10xx = rule.document != DocumentEffect::kOpens;
      commands.FlagLeggiNumeroScontrino = false;
      main.Picture8.setVisible(true);

      // The code travels without fields, so field rules see 0 everywhere and the row's own wait is
      // what gets measured.
      const std::int64_t waited = durationOf(std::to_string(code));
      const int period = replyWaitMs(rule.wait);
      if (code == 9998 || code == 9999) {
        EXPECT_EQ(0, waited) << "answered by the bridge itself";
      } else if (code == 1087) {
        EXPECT_EQ(period, main.RichiestaNome.interval()) << "its wait runs on Timer1085";
      } else {
        // An extended row lasts five of its periods, any other row one.
        EXPECT_EQ(rule.wait == ReplyWait::kLongExtended ? 5 * period : period, waited);
      }
      EXPECT_EQ(rule.document != DocumentEffect::kNoDocument, commands.FlagLeggiNumeroScontrino);
      if (rule.document == DocumentEffect::kOpens || code == 1087) {
        EXPECT_TRUE(polls.FlagDocumento10xx);
      } else if (rule.document == DocumentEffect::kCloses) {
        EXPECT_FALSE(polls.FlagDocumento10xx);
      }
      EXPECT_EQ(!rule.hidesWaitPicture, main.Picture8.visible());
    }
  }
  // A code no row holds waits the short time.
  EXPECT_EQ(replyWaitMs(ReplyWait::kOther), durationOf("1301"));
  EXPECT_EQ(commandWaitRule(1301), nullptr);
  // Between the whole codes only the 10xx row takes any number.
  EXPECT_EQ(commandWaitRule(1050.5), commandWaitRule(1050));
  // 1080.5 is not 1080: it falls to the general row that 1050 uses and misses the extended wait.
  EXPECT_EQ(commandWaitRule(1080.5), commandWaitRule(1050));
}

// Every row of the data table, checked on its first and last code with each
// field 1 it names and one it does not.
TEST_F(RunCommand, EachDataRowRaisesItsFlagsForItsCommands) {
  for (const DataFlagRule& rule : dataFlagRules()) {
    // Begins with 99, the field 1 meant to match no condition, and adds the values that both
    // conditions of the row name.
    std::vector<int> firstFields{99};
    for (const DataFlagWhen* when : {&rule.data, &rule.extra}) {
      firstFields.insert(firstFields.end(), when->field1.begin(), when->field1.end());
    }
    for (const int code : {rule.first, rule.last}) {
      for (const int f1 : firstFields) {
        const std::string line = std::to_string(code) + ";" + std::to_string(f1);
        SCOPED_TRACE(line);
        // Each flag starts at the opposite of what is expected, 0 where the row raises it and 1
        // where it does not, so a flag left untouched fails the check.
        state.FlagDatiRisposta1 = 1 - rule.data.raised(f1);
        state.FlagDatiRisposta2 = 1 - rule.extra.raised(f1);
        run(line);
        EXPECT_EQ(rule.data.raised(f1) ? 1 : 0, state.FlagDatiRisposta1);
        EXPECT_EQ(rule.extra.raised(f1) ? 1 : 0, state.FlagDatiRisposta2);
      }
    }
  }
  // Between the steps of a row, and outside every row, neither flag.
  for (const char* line : {"3052", "1802", "1902", "702", "1301"}) {
    SCOPED_TRACE(line);
    state.FlagDatiRisposta1 = 1;
    state.FlagDatiRisposta2 = 1;
    run(line);
    EXPECT_EQ(0, state.FlagDatiRisposta1);
    EXPECT_EQ(0, state.FlagDatiRisposta2);
  }
}

// `sent` is the number of frames that went out before the error: 0 when a field could not be
// encoded, 1 when recording the result failed.
struct ErrorCase {
  std::string line;
  int lineNumber;
  const char* traceLine;
  const char* lineResult;  // at line lineNumber when it has an entry
  std::size_t sent;
};

// A line that cannot be run as written is a failed line, never a success.
TEST_F(RunCommand, RunTimeErrorFailsTheLineWithItsOwnResult) {
  const ErrorCase cases[] = {
      {"1022;" + std::string(224, 'A'), 3, "-F| -----> Errore in routine RUNCMD  5", "-2", 0},
      {"1022;\"", 4, "-F| -----> Errore in routine RUNCMD  5", "-2", 0},
      // The blank placeholder builds a field too long from a short line.
      {"1022;CHRSPACENUM300 X", 5, "-F| -----> Errore in routine RUNCMD  5", "-2", 0},
      {"1022;1", 1001, "-F| -----> Errore in routine RUNCMD  9", nullptr, 1},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.line);
    commands.ComandoEseguito = true;
    trace.lines.clear();
    driver.sent.clear();
    // With a reply of 0 waiting, the last case gets past the exchange without a failure, so the
    // false flag checked below must come from the error handler.
    replies(frameOfLine("1022;1"), {reply("1022", "0")});
    run(c.line, c.lineNumber);
    EXPECT_FALSE(commands.ComandoEseguito);
    EXPECT_EQ(Strings{c.traceLine}, traced("Errore in routine"));
    if (c.lineResult) {
      EXPECT_EQ(c.lineResult, lineResult(c.lineNumber));
    }
    EXPECT_EQ(c.sent, driver.sent.size());
  }
}

TEST_F(RunCommand, FieldOf223CharactersIsSent) {
  run("1022;" + std::string(223, 'A'));
  ASSERT_EQ(1u, driver.sent.size());
  // The encoded code "$1022" takes positions 0 to 4, so position 5 holds the field's length
  // character: 32 + 223 = 255, the largest a byte can hold.
  EXPECT_EQ(static_cast<char>(255), driver.sent[0][5]);
}

TEST_F(RunCommand, TraceListIsKeptShortBeforeEachSend) {
  // 5001 is the first count above the limit of 5000. The list is emptied before the send, so only
  // the few lines of this command may remain.
  for (int i = 0; i < 5001; ++i) main.List1.addItem("line");
  run("212");
  EXPECT_LT(main.List1.listCount(), 5);
}

}  // namespace
}  // namespace kevarun::testing
