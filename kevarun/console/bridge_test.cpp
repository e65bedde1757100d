// The instance wired as the program wires it: the example command files
// answered end to end, a register the program cannot drive, the headless
// operator and the language-file reader.

#include "kevarun/console/bridge.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kevarun/basic/vb_error.h"
#include "kevarun/console/bridge_test_bench.h"

namespace kevarun::testing {
namespace {

using platform::forms::Answer;

// Bridge tests here start a whole instance against the simulated register, let virtual time run
// until an answer file or an exit code appears, then check the files, the register and the
// instance's state. The order matters: settings, register model and expected boxes are set before
// the start, and command files are dropped once the link is up. The last two tests build no
// instance and call the prompter and the file reader directly.
class BridgeTest : public BridgeBench {
 protected:
  /// Drops an example command file and waits for its answer; the answer.
  std::string answerTo(const std::string& name) {
    dropCommandFile(name, readHostFile(sourceTree() / "examples" / "commands" / name));
    const std::string out = "KR_OUT/" + name.substr(0, name.find('.')) + ".out";
    // Waiting also for the input file to go keeps the next drop from overlapping a file still in
    // hand. A timeout is only recorded, so the read below still runs.
    EXPECT_TRUE(runUntil([&] { return exists(out) && !exists("KR_IN/" + name); }, 60000)) << name;
    return read(out);
  }
};

TEST_F(BridgeTest, ExampleCommandFilesAreAnswered) {
  startConnected();

  const std::string receipt = answerTo("scontrino.txt");
  EXPECT_NE(receipt.find("Numero Scontrino : 0001\r\n"), std::string::npos) << receipt;
  EXPECT_NE(receipt.find("ESITO : OK.\r\n"), std::string::npos) << receipt;
  EXPECT_NE(answerTo("scontrino_annullato.txt").find("ESITO : OK."), std::string::npos);
  EXPECT_NE(answerTo("chiusura_giornaliera.txt").find("ESITO : OK."), std::string::npos);
  const std::string failed = answerTo("riga_errata.txt");
  EXPECT_NE(failed.find("ESITO : KO.\r\nL002   R = 2\r\n"), std::string::npos) << failed;

  // Checked after the failing file, so it also covers what that file left on the register.
  EXPECT_EQ(reg.state().fiscalState, 41) << "no document left open";
  EXPECT_TRUE(bridge().state.StatoECR.Collegamento);
}

TEST_F(BridgeTest, RegisterThatCannotBeDrivenEndsTheProgram) {
  settings({{"AutoStart", "1"}});
  ecrsim::ModelProfile unknown = *ecrsim::findProfile("basic");
  // Only the identification differs from a known profile, so the refusal can come from nothing
  // else.
  unknown.identification = "ZZ999";
  reg.setModel(unknown);
  forms.prompter.expectBox(Answer::OK, "ZZ999");

  // No exit code here means the start-up passed; the End comes later, from the loop.
  ASSERT_FALSE(start("1"));
  EXPECT_EQ(runUntilEnd(10000), kExitRegisterRefused);

  // The Bridge still exists at this point, so its destructor cannot be what closed the channel.
  EXPECT_FALSE(bridge().ZenC1.ChannelOpen());
  EXPECT_TRUE(exists("KR_OUT/ECR_NU.TXT"));
}

TEST(HeadlessPrompterTest, AnswersTheDefaultButtonAndNotesTheBox) {
  std::ostringstream log;
  std::vector<std::string> traced;
  HeadlessPrompter prompter(log);
  prompter.setTrace([&](const std::string& text) { traced.push_back(text); });

  using platform::forms::MessageBoxRequest;
  // 4 asks Yes/No, 16 is the critical icon and 256 makes the second button the default, hence No.
  EXPECT_EQ(prompter.messageBox(
                MessageBoxRequest::fromStyle("Uscire ?\r\nSicuro", 4 + 16 + 256, "Uscita")),
            Answer::No);
  EXPECT_EQ(prompter.messageBox(MessageBoxRequest::fromStyle("Avviso", 16, "Kevarun")), Answer::OK);
  EXPECT_FALSE(prompter.chooseFolder({"Cartella", "C:\\"}));

  const std::string text = log.str();
  // The line break in the box text becomes a space, which keeps the note on one line.
  EXPECT_NE(text.find("kevarun: [Uscita] Uscire ? Sicuro"), std::string::npos) << text;
  EXPECT_NE(text.find("-> No"), std::string::npos) << text;
  EXPECT_NE(text.find("-> OK"), std::string::npos) << text;
  ASSERT_EQ(traced.size(), 3u);
  EXPECT_EQ(traced[0].find(" -----> "), 0u);
}

TEST(LanguageFileReaderTest, ReadsBelowTheProgramFolderWithFileErrors) {
  platform::winpath::TempMachine machine;
  machine.put("drive_c/KR/Lingua/Elenco_ITA.txt", "0000 uno\r\n");
  const LanguageFileReader read = languageFileReader(machine.fs(), "C:\\KR");

  EXPECT_EQ(read("\\Lingua\\Elenco_ITA.txt"), "0000 uno\r\n");
  struct Case {
    const char* path;
    int number;
  };
  // Lingua exists through the file put above, so only the file is missing (53); Nessuna does not
  // exist at all (76).
  for (const Case& c : {Case{"\\Lingua\\Elenco_ROM.txt", 53}, Case{"\\Nessuna\\X.txt", 76}}) {
    SCOPED_TRACE(c.path);
    try {
      read(c.path);
      ADD_FAILURE() << "no error";
    } catch (const VbError& e) {
      EXPECT_EQ(e.number(), c.number);
    }
  }
}

}  // namespace
}  // namespace kevarun::testing
