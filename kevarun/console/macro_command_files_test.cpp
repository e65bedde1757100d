// Macro command files through the whole instance: the file dropped into the
// input folder, the macro's report in the output folder and the answer, with
// the register simulator behind the real driver, in virtual time.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kevarun/console/bridge_test_bench.h"
#include "platform/text/lines.h"

namespace kevarun::testing {
namespace {

class MacroCommandFilesTest : public BridgeBench {
 protected:
  /// Drops a command file of the macro line `line` and waits for its answer.
  std::string answerTo(const std::string& line) {
    dropCommandFile("MACRO.txt", "MACRO\r\n" + line + "\r\n");
    EXPECT_TRUE(
        runUntil([&] { return exists("KR_OUT/MACRO.out") && !exists("KR_IN/MACRO.txt"); }, 60000))
        << line;
    const std::string answer = read("KR_OUT/MACRO.out");
    std::filesystem::remove(machine.root() + "/drive_c/KR/KR_OUT/MACRO.out");
    return answer;
  }
};

TEST_F(MacroCommandFilesTest, ReportAndHourlyDataReachTheOutputFolder) {
  startConnected();
  endpoint.control("hour-total 12 2500 4");

  EXPECT_NE(std::string::npos, answerTo("SALVA_RAPPORTO_SU_FILE;1").find("ESITO : OK."));
  EXPECT_EQ(4u, platform::text::splitLines(read("KR_OUT/Rapporto_1.txt")).size());
  EXPECT_EQ(0u, reg.state().reports.count("1"));
  EXPECT_TRUE(traced(msg(274) + "C:\\KR\\KR_OUT\\Rapporto_1.txt"));

  EXPECT_NE(std::string::npos, answerTo("READDATI_ORA").find("ESITO : OK."));
  EXPECT_NE(std::string::npos,
            read("KR_OUT/DatiDelDbOrari.txt").find("Venduto               : 2500"));

  const std::string refused = answerTo("CANCELLA_RAPPORTO;1");
  EXPECT_NE(std::string::npos, refused.find("ESITO : KO.\r\nL002   R = 2\r\n")) << refused;
  EXPECT_TRUE(bridge().state.StatoECR.Collegamento);
}

}  // namespace
}  // namespace kevarun::testing
