/*
 * Runs whole command files through the bench with recorders in place of the real macros. A
 * recorder adds its name and arguments to calls and returns result, so a test chooses the macro's
 * answer by setting result before runFile. The tests then compare the published answer, the
 * recorded calls and the commands sent to the register. They cover accepted names, refusals,
 * failed macros, lines after a completed macro and a macro that is not built.
 */
#include "kevarun/commands/macro_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kevarun/commands/command_file_test_bench.h"

namespace kevarun {
namespace {

using Lines = std::vector<std::string>;

/// Every macro notes its call ("003 2|999|X") and answers `result`.
class MacroBlockTest : public testing::CommandFileBench {
 protected:
  MacroBlockTest() {
    // The recorders capture this and look at result when they are called, so a value set later in
    // a test still takes effect.
    macros.Macro_001 = [this](const std::string& id, const std::string& text) {
      return note("001 " + id + "|" + text);
    };
    macros.Macro_002 = [this](const std::string& id) { return note("002 " + id); };
    macros.Macro_003 = [this](const std::string& a, const std::string& b, const std::string& c) {
      return note("003 " + a + "|" + b + "|" + c);
    };
    macros.Macro_004 = [this](const std::string& text) { return note("004 " + text); };
    macros.Macro_007 = [this](int selector, const std::string& text) {
      return note("007 " + std::to_string(selector) + "|" + text);
    };
  }

  std::int16_t note(const std::string& call) {
    calls.push_back(call);
    return result;
  }
  /// The published answer after its header.
  Lines body() const {
    const Lines all = published();
    // The first three lines are skipped, the third being the result line. The size check keeps a
    // shorter answer from giving an iterator past its end.
    return all.size() <= 3 ? Lines{} : Lines(all.begin() + 3, all.end());
  }
  std::string resultLine() const {
    const Lines all = published();
    // A short answer gives "(none)", so the comparison fails with readable text instead of an
    // index out of range.
    return all.size() < 3 ? "(none)" : all[2];
  }

  Lines calls;
  std::int16_t result = 0;
};

TEST_F(MacroBlockTest, EachNameRunsItsMacroWithItsArguments) {
  struct Case {
    const char* line;
    const char* call;
  };
  // Blanks around the parameter and the name are dropped: "; 10 " reaches the macro as "10". The
  // 999 is the highest second parameter accepted.
  const Case cases[] = {{"SALVA_RAPPORTO_SU_FILE; 10 ", "001 10|"},
                        {"CANCELLA_RAPPORTO;7", "002 7"},
                        {"READDATI_REP;2;999;X", "003 2|999|X"},
                        {" READDATI_ORA ", "004 "},
                        {"READVALORI_FLAG", "007 1|"},
                        {"READVALORI_NUMERI", "007 2|"},
                        {"READVALORI_DESCRIZIONI", "007 3|"},
                        {"READVALORI_REGISTRI", "007 4|"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Without this the comparison below would also see the calls of the earlier cases.
    calls.clear();
    EXPECT_EQ(RunAnswer::published, runFile(std::string("MACRO\r\n") + c.line));
    EXPECT_EQ(Lines{c.call}, calls);
    EXPECT_EQ("ESITO : OK.", resultLine());
  }
}

TEST_F(MacroBlockTest, RefusedMacroLinesAreAnsweredKoWithTheReason) {
  const std::string missingId = "Manca il parametro con l'ID. del rapporto da eseguire.";
  struct Case {
    std::string text;
    std::string reason;
  };
  // The third case has a second line that is present but empty, so nothing follows the colon, and
  // the 1001 line after it is not sent. READDATI_REP;1;1000 is one above the limit and gets the
  // same message as a wrong type.
  const Case cases[] = {
      {"MACRO", "Manca la macro da eseguire."},
      {"MACRO\r\nVUOTA", "Manca la macro da eseguire."},
      {"MACRO\r\n\r\n1001;1", "Macro non definita :"},
      {"MACRO\r\n salva_rapporto_su_file;1", "Macro non definita : salva_rapporto_su_file;1"},
      {"MACRO\r\nSALVA_RAPPORTO_SU_FILE;2", "Estrazione rapporto 2 non gestita."},
      {"MACRO\r\nSALVA_RAPPORTO_SU_FILE", missingId},
      {"MACRO\r\nCANCELLA_RAPPORTO;", missingId},
      {"MACRO\r\nREADDATI_REP", "Manca il parametro con l'ID. del tipo di dati da estrarre."},
      {"MACRO\r\nREADDATI_REP;1;1000", "Tipo di dati 1 non gestita."},
      {"MACRO\r\nREADDATI_REP;4;1", "Tipo di dati 4 non gestita."},
      {"MACRO\r\nREADDATI_REP;1", "Tipo di dati 1 non gestita."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RunAnswer::published, runFile(c.text));
    EXPECT_EQ("ESITO : KO.", resultLine());
    EXPECT_EQ(Lines{c.reason}, body());
    EXPECT_EQ(Lines{}, commandsSent());
  }
  // The loop does not clear calls, so a macro run by any of the cases would still show here.
  EXPECT_EQ(Lines{}, calls);
}

TEST_F(MacroBlockTest, FailedMacroGivesTheErrorLineOfLine2) {
  struct Case {
    std::int16_t result;
    const char* line;
  };
  // 800 is the lower edge of the state range and loses its 800; 900 lies just above the range and
  // is printed whole, as is -1.
  const Case cases[] = {{812, "L002   R = 8 - 12"},
                        {800, "L002   R = 8 - 0"},
                        {-1, "L002   R = -1"},
                        {900, "L002   R = 900"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    result = c.result;
    EXPECT_EQ(RunAnswer::published, runFile("MACRO\r\nREADDATI_ORA\r\n1001;1"));
    EXPECT_EQ("ESITO : KO.", resultLine());
    EXPECT_EQ(Lines{c.line}, body());
    EXPECT_EQ(2, commands.NumeroLinea);
  }
}

TEST_F(MacroBlockTest, LinesAfterACompletedMacroAreCountedNotSent) {
  EXPECT_EQ(RunAnswer::published, runFile("MACRO\r\nREADDATI_ORA\r\n1001;1\r\nTRACE_ON\r\n"));
  EXPECT_EQ(Lines{"004 "}, calls);
  EXPECT_EQ(Lines{}, commandsSent());
  // The file has four lines, but the macro line is not counted: MACRO, 1001;1 and TRACE_ON make 3.
  EXPECT_EQ(3, commands.NumeroLinea);
  EXPECT_EQ("ESITO : OK.", resultLine());
}

TEST_F(MacroBlockTest, MacroNotBuiltIsAnsweredKoAndSendsNothing) {
  // Assigning nullptr empties the function, which choose turns into a choice with a name but no
  // call.
  macros.Macro_004 = nullptr;
  EXPECT_EQ(RunAnswer::published, runFile("MACRO\r\nREADDATI_ORA"));
  EXPECT_EQ("ESITO : KO.", resultLine());
  EXPECT_EQ(Lines{"Macro non disponibile : READDATI_ORA"}, body());
  EXPECT_EQ(Lines{}, commandsSent());
  EXPECT_FALSE(traced(" Macro READDATI_ORA non disponibile in questa versione.").empty());
  EXPECT_FALSE(main.RichiestaNome.enabled());
}

}  // namespace
}  // namespace kevarun
