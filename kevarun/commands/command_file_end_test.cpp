/*
 * Runs the end of a command file against a simulated register and checks the elapsed virtual time,
 * the frames sent and the lines published. The fixture prepares the state that the line loop would
 * leave, and each test changes just the flags or replies it is about. Most tests go through
 * finishTime, which also demands that the answer went out; the interrupted run and the bare pause
 * are called directly.
 */
#include "kevarun/commands/command_file_end.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kevarun/commands/command_file_test_bench.h"
#include "kevarun/link/model_table.h"

namespace kevarun {
namespace {

using Lines = std::vector<std::string>;

/// A model of the table with the two pause columns as given.
std::string modelWith(bool PausaComandoLunga, bool PausaDocumentoLunga) {
  // Looks a model up by its two pause columns, so the tests depend on no particular model name.
  // Without a match the test is marked failed but goes on with an empty name.
  for (const ModelAttributes& row : AttributiModello::rows()) {
    if (row.PausaComandoLunga == PausaComandoLunga &&
        row.PausaDocumentoLunga == PausaDocumentoLunga) {
      return row.NomeModello;
    }
  }
  ADD_FAILURE() << "no model with these pauses";
  return {};
}

/// The end of a file whose lines ran, called directly.
class CommandFileEndTest : public testing::CommandFileBench {
 protected:
  // One line has run with result "0", which adds no error line, and no receipt is known: finish
  // then gives a bare OK answer.
  CommandFileEndTest() {
    commands.NumeroLinea = 1;
    commands.EsitiLinee[1] = "0";
    polls.RigaNumeroScontrino = kUnknownReceiptLine;
  }

  /// Virtual milliseconds the end takes.
  std::int64_t finishTime() {
    // The clock is virtual, so differences are exact and can be compared for equality.
    const std::int64_t start = now();
    EXPECT_TRUE(fileEnd.finish(kWorkFile));
    return now() - start;
  }

  /// The published answer from its result line on.
  Lines fromResult() const {
    const Lines all = published();
    // Skips the receipt line and the status line; an answer too short to have a result line comes
    // back whole, so a failed comparison shows it.
    return all.size() < 3 ? all : Lines(all.begin() + 2, all.end());
  }

  static constexpr const char* kWorkFile = "C:\\KR\\Temp\\VENDITA.TXT";
};

TEST_F(CommandFileEndTest, ClosingPausesFollowTheFlagsAndTheModel) {
  // The cost of the status request alone, taken with both pause flags off, so that each case below
  // adds nothing but its pauses.
  const std::int64_t statusOnly = finishTime();
  struct Case {
    bool parametro111;
    bool FlagPausaLunga;
    std::string model;
    int pauses;
  };
  // Each flag is paired with a model whose long pause belongs to the other flag as well as with
  // its own: pause A on a model with only the long document pause must take 350, not 1100.
  const Case cases[] = {
      {true, false, modelWith(true, false), 800},       {true, false, modelWith(false, true), 350},
      {false, true, modelWith(false, true), 1100},      {false, true, modelWith(true, false), 350},
      {true, true, modelWith(false, true), 350 + 1100}, {false, false, modelWith(true, false), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    FlagParametro111 = c.parametro111;
    commands.FlagPausaLunga = c.FlagPausaLunga;
    state.ModelloECR = c.model;
    EXPECT_EQ(statusOnly + c.pauses, finishTime());
    EXPECT_FALSE(commands.FlagPausaLunga);
  }
  // One request from the baseline and one from each of the six cases.
  EXPECT_EQ(7, sentCount("$1033"));
}

TEST_F(CommandFileEndTest, SecondStatusRequestComesTwoSecondsLater) {
  const std::int64_t once = finishTime();
  commands.FlagDoppioStato = true;
  // 2000 ms, then the second request: its reply (50 ms) and 150 ms.
  EXPECT_EQ(once + 2000 + 50 + 150, finishTime());
  // One request in the first finish, two in the second.
  EXPECT_EQ(3, sentCount("$1033"));
}

TEST_F(CommandFileEndTest, ReceiptLineIsReadOnlyAfterADocument) {
  // A number left from before must not reach the answer of a file that closed no document.
  polls.RigaNumeroScontrino = "Numero Scontrino : 12";
  finishTime();
  EXPECT_EQ("Numero Scontrino : -", published().at(0));

  commands.FlagLeggiNumeroScontrino = true;
  always("$1302\"10\"30", reply("1302", "0", {"10", "30", "57"}));
  finishTime();
  EXPECT_EQ("Numero Scontrino : 57", published().at(0));
  EXPECT_EQ(Lines{"ESITO : OK."}, fromResult());
}

TEST_F(CommandFileEndTest, AnswerListsErrorLinesOrDataLines) {
  commands.NumeroLinea = 2;
  commands.DatiLinee[1] = "// nota";
  commands.EsitiLinee[2] = "5";
  finishTime();
  EXPECT_EQ((Lines{"ESITO : OK.", "L002   R = 5"}), fromResult());

  // The receipt number read last by "$5300!6!3" turns the data lines on.
  settings.Regola_20 = 1;
  polls.FlagRT = true;
  commands.FlagLeggiNumeroScontrino = true;
  always("$5300!6!3", reply("5300", "0", {"", "6", "3"}));
  finishTime();
  EXPECT_EQ(1, state.FlagDatiRisposta2);
  EXPECT_EQ((Lines{"ESITO : OK.", "L001   R = // nota", "L002   R = 5"}), fromResult());
}

TEST_F(CommandFileEndTest, FileEndingAfterAFailedStepIsAnsweredKo) {
  commands.ComandoEseguito = false;
  commands.EsitiLinee[1] = "-1";
  // The helper still expects true here: finish reports that the answer went out, not that the file
  // succeeded.
  finishTime();
  EXPECT_EQ((Lines{"ESITO : KO.", "L001   R = -1"}), fromResult());
  EXPECT_EQ(1, sentCount("$1033"));
}

// The register confirmed the closing: a KO would have the receipt sent again.
TEST_F(CommandFileEndTest, ConfirmedReceiptWithoutItsNumberIsAnsweredOkWithoutNumber) {
  struct Case {
    const char* name;
    const char* reply;  // nullptr: no reply
    const char* errorTrace;
  };
  const Case cases[] = {{"a reply that is not a number", "X",
                         "-F| -----> Errore in routine LETTURANUMEROSCONTRINO  13"},
                        {"no reply", nullptr, nullptr}};
  // An ordinary invoice: the register gives the next number.
  polls.FlagFatturaOrdinaria = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second case would count the first one's trace line as well and find 2
    // instead of 1.
    trace.lines.clear();
    commands.FlagLeggiNumeroScontrino = true;
    // An old number, so that the "-" expected below proves it was replaced.
    polls.RigaNumeroScontrino = "Numero Scontrino : 12";
    if (c.reply) {
      always("$1358!1!1", reply("1358", "0", {"", "", c.reply}));
    } else {
      silence("$1358!1!1");
    }
    finishTime();
    EXPECT_EQ("Numero Scontrino : -", published().at(0));
    EXPECT_EQ(Lines{"ESITO : OK."}, fromResult());
    EXPECT_EQ(1u, traced("-F| Numero scontrino non letto: risposta OK senza numero.").size());
    if (c.errorTrace) {
      EXPECT_EQ(1u, traced(c.errorTrace).size());
    }
  }
}

TEST_F(CommandFileEndTest, InterruptedFileIsAnsweredKoWithTheRegistersStateAndLastReceipt) {
  const std::string reason = "Esecuzione interrotta.";
  always("$1302\"10\"30", reply("1302", "0", {"10", "30", "57"}));
  always("$1033", statusOf("42"));
  EXPECT_TRUE(fileEnd.answerInterrupted(kWorkFile, reason));
  EXPECT_EQ((Lines{"Numero Scontrino : 57", "ESITO : KO.", reason}),
            (Lines{published().at(0), published().at(2), published().at(3)}));
  // A position of 0 means the line begins with this text; what follows the key label is left
  // unchecked.
  EXPECT_EQ(0u, published().at(1).find("STATO : FIS= 42  CHIAVE="));

  // A silent register: its state and the number are not known.
  silence("$1033");
  // Forgets the frames of the first call, which did read the receipt, so the count of 0 below
  // concerns the silent register alone.
  driver.sent.clear();
  EXPECT_TRUE(fileEnd.answerInterrupted(kWorkFile, reason));
  EXPECT_EQ("Numero Scontrino : -", published().at(0));
  EXPECT_EQ(0u, published().at(1).find("STATO : FIS= ?  CHIAVE="));
  // Without a status reply the receipt number is not even asked for.
  EXPECT_EQ(0, sentCount("$1302\"10\"30"));
}

TEST_F(CommandFileEndTest, PauseWaitEndsAtTheTickOfPausaCmd) {
  const std::int64_t start = now();
  waitPausaCmd(context, 250);
  EXPECT_EQ(250, now() - start);
  EXPECT_FALSE(main.PausaCmd.enabled());
  // "4 off" comes from the tick handler, as waitPausaCmd only switches the lamp on.
  EXPECT_EQ((Lines{"4 on", "4 off"}), console.lamps);
}

}  // namespace
}  // namespace kevarun
