// The bridge's main job end to end, in-process: one instance built as the
// program builds it, on a real clock, polling its input folder every 500 ms,
// against the register simulator `ecrsim` as its own process on loopback
// TCP. Command files go into the input folder (or the external IN folder),
// the answers are read from the output folders, and the simulator's own log
// and counters say what the register was asked to do. Every wait has a
// ceiling.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/bridge_e2e_support.h"

namespace e2e {
namespace {

constexpr int kBatchCeilingMs = 240000;
constexpr int kAnswerCeilingMs = 30000;

std::string fileName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "F%03d.txt", n);
  return name;
}
std::string tagOf(int n) {
  char tag[8];
  std::snprintf(tag, sizeof tag, "%03d", n);
  return tag;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

/// The published answers (the output folder also holds the unavailable
/// marker while the register is away).
std::vector<std::string> answers(const BridgeRig& rig,
                                 const std::string& folder = "drive_c/KR/KR_OUT") {
  std::vector<std::string> out;
  for (const std::string& name : rig.filesIn(folder)) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".out") == 0) out.push_back(name);
  }
  return out;
}

TEST(BridgeEndToEnd, HundredFilesDroppedAtOnceRunOnceAndAreAnswered) {
  BridgeRig rig;
  rig.start();
  const int receiptsBefore = rig.receiptCounter();

  constexpr int kFiles = 100;
  for (int n = 1; n <= kFiles; ++n) rig.dropCommandFile(fileName(n), receiptFile(tagOf(n), 2));

  ASSERT_TRUE(rig.runUntil(
      [&] { return answers(rig).size() >= kFiles && rig.filesIn("drive_c/KR/KR_IN").empty(); },
      kBatchCeilingMs))
      << answers(rig).size() << " answers; trace:\n"
      << rig.trace();

  EXPECT_EQ(answers(rig).size(), static_cast<std::size_t>(kFiles));
  std::set<std::string> numbers;
  for (int n = 1; n <= kFiles; ++n) {
    SCOPED_TRACE(fileName(n));
    const std::string reply = rig.read("drive_c/KR/KR_OUT/" + fileName(n).substr(0, 4) + ".out");
    EXPECT_TRUE(contains(reply, "\r\nESITO : OK.\r\n")) << reply;
    numbers.insert(receiptNumberOf(reply));
    // Each sale reached the register once: no file ran twice.
    EXPECT_EQ(rig.framesReceived("1301;ART " + tagOf(n) + " 1;"), 1);
    EXPECT_EQ(rig.framesReceived("1301;ART " + tagOf(n) + " 2;"), 1);
  }
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kFiles)) << "one receipt number per file";
  EXPECT_EQ(rig.receiptCounter() - receiptsBefore, kFiles);
  EXPECT_EQ(rig.framesReceived("1320;"), kFiles);
  EXPECT_TRUE(rig.bridge().state.StatoECR.Collegamento);
  EXPECT_EQ(rig.boxes(), "");
}

TEST(BridgeEndToEnd, FileWithFailingLineGetsTheKoHeader) {
  BridgeRig rig;
  rig.start();

  // Line 2 sells on a department the register does not have: it answers 2;
  // line 3 is never sent.
  rig.dropCommandFile("KO.txt",
                      "// vendita su reparto inesistente\r\n"
                      "1301;ART KO 1;100;1;99\r\n"
                      "1301;ART KO 2;100;1;1\r\n"
                      "1320;0;1\r\n");
  ASSERT_TRUE(
      rig.runUntil([&] { return rig.filesIn("drive_c/KR/KR_IN").empty() && !answers(rig).empty(); },
                   kAnswerCeilingMs))
      << rig.trace();
  const std::string reply = rig.read("drive_c/KR/KR_OUT/KO.out");
  EXPECT_EQ(reply.rfind("Numero Scontrino : -\r\nSTATO : FIS= ", 0), 0u) << reply;
  EXPECT_TRUE(contains(reply, "\r\nESITO : KO.\r\nL002   R = 2\r\n")) << reply;
  EXPECT_EQ(rig.framesReceived("1301;ART KO 1;"), 1);
  EXPECT_EQ(rig.framesReceived("1301;ART KO 2;"), 0);
  EXPECT_EQ(rig.framesReceived("1320;"), 0);

  // The register is free for the next file.
  rig.dropCommandFile("OK.txt", receiptFile("OK", 1));
  ASSERT_TRUE(rig.runUntil([&] { return answers(rig).size() == 2; }, kAnswerCeilingMs))
      << rig.trace();
  EXPECT_TRUE(contains(rig.read("drive_c/KR/KR_OUT/OK.out"), "\r\nESITO : OK.\r\n"));
}

/// How the register goes away in the middle of a file.
struct Outage {
  const char* name;
  /// Control line given before the file is dropped ("" for none).
  const char* before;
  /// The frame after which `during` is given ("" for none).
  const char* trigger;
  const char* during;
  /// How the register comes back once the file has its answer.
  const char* back;
  /// The operator connects again (after a switch-off); otherwise the
  /// bridge's own link retry does.
  bool operatorReconnects;
  /// The interrupted file's receipt was printed before the link went.
  bool receiptPrinted;
};

void PrintTo(const Outage& outage, std::ostream* os) {
  *os << outage.name;
}

class RegisterGoneMidFile : public ::testing::TestWithParam<Outage> {};

TEST_P(RegisterGoneMidFile, FileIsAnsweredAndNothingPrintsTwice) {
  const Outage& outage = GetParam();
  BridgeRig rig;
  rig.start();
  const int receiptsBefore = rig.receiptCounter();
  if (*outage.before) rig.sim().control(outage.before);

  rig.dropCommandFile("MID.txt",
                      "1301;ART MID 1;100;1;1\r\n"
                      "1301;ART MID 2;100;1;1\r\n"
                      "PAUSA;1500\r\n"
                      "1303;NOTA\r\n"
                      "1320;0;1\r\n");
  // The outage strikes from inside the run: this timer ticks in the run's
  // own waits.
  bool struck = !*outage.trigger;
  platform::loop::Timer watch(rig.loop(), {}, 10, true);
  watch.setHandler([&] {
    if (struck || rig.framesReceived(outage.trigger) == 0) return;
    struck = true;
    watch.setEnabled(false);
    rig.sim().control(outage.during, 30000);
  });
  // Looked at only between two ticks of the poll: the file's run is over.
  auto midGone = [&] { return rig.filesIn("drive_c/KR/KR_IN").empty(); };
  ASSERT_TRUE(rig.runUntil(midGone, 60000)) << rig.trace();
  ASSERT_TRUE(struck);

  // Answered, KO, and not kept for another run.
  ASSERT_EQ(answers(rig), std::vector<std::string>{"MID.out"}) << rig.trace();
  const std::string reply = rig.read("drive_c/KR/KR_OUT/MID.out");
  EXPECT_TRUE(contains(reply, "\r\nESITO : KO.\r\n")) << reply;
  EXPECT_EQ(rig.filesIn("drive_c/KR/KR_IN"), std::vector<std::string>{});

  // The register comes back; the bridge connects again.
  if (*outage.back) rig.sim().control(outage.back);
  if (outage.operatorReconnects) {
    ASSERT_FALSE(rig.bridge().state.StatoECR.Collegamento);
    ASSERT_TRUE(rig.bridge().Main.M2.click());
  }
  ASSERT_TRUE(rig.runUntil([&] { return rig.bridge().state.StatoECR.Collegamento; }, 60000))
      << rig.trace();

  rig.dropCommandFile("AFTER.txt", receiptFile("AFTER", 1));
  ASSERT_TRUE(rig.runUntil([&] { return answers(rig).size() == 2; }, 60000)) << rig.trace();
  const std::string after = rig.read("drive_c/KR/KR_OUT/AFTER.out");
  if (outage.receiptPrinted) {
    EXPECT_TRUE(contains(after, "\r\nESITO : OK.\r\n")) << after;
    EXPECT_EQ(rig.receiptCounter() - receiptsBefore, 2);
  } else {
    // The interrupted receipt is still open on the register: the next file
    // is refused rather than printed into it.
    EXPECT_TRUE(contains(after, "STATO : FIS=42 ")) << after;
    EXPECT_TRUE(contains(after, "\r\nESITO : NON PROCESSATO.\r\n")) << after;
    EXPECT_EQ(rig.receiptCounter() - receiptsBefore, 0);
  }

  // Nothing of the interrupted file reached the register twice.
  for (const char* sale : {"1301;ART MID 1;", "1301;ART MID 2;"}) {
    EXPECT_EQ(rig.framesReceived(sale), 1) << sale;
  }
  EXPECT_EQ(rig.framesReceived("1320;"), outage.receiptPrinted ? 2 : 0);
  EXPECT_EQ(rig.filesIn("drive_c/KR/KR_IN"), std::vector<std::string>{});
}

const Outage kOutages[] = {
    // The link goes at line 4, the register never answering it.
    {"LinkDroppedAtLine4", "drop-on 1303 once", "", "", "", false, false},
    // Switched off during the pause of line 3: the operator switches it on
    // and connects again.
    {"PowerOffDuringPause", "", "1301;ART MID 2;", "power off", "power on", true, false},
    // The payment prints the receipt, then the link goes before its answer.
    {"LinkDroppedAfterPayment", "delay 1320 2000 once", "1320;", "drop", "", false, true},
};
INSTANTIATE_TEST_SUITE_P(Outages, RegisterGoneMidFile, ::testing::ValuesIn(kOutages),
                         [](const auto& info) { return std::string(info.param.name); });

class ExternalFolder : public ::testing::Test {
 protected:
  ExternalFolder()
      : rig({.settings = {{"AbilitazioneFolder", "1"},
                          {"LetteraFolder", "U"},
                          {"DelayCopyFolder", "300"},
                          {"AbilitazioneOutput", "1"}}}) {
    rig.machine().mkdir("drive_u/IN");
    rig.machine().mkdir("drive_u/OUT");
  }

  BridgeRig rig;
};

TEST_F(ExternalFolder, FilesComeInAndAnswersGoOutDespiteCopyFailures) {
  rig.start();
  const int receiptsBefore = rig.receiptCounter();
  // The first copy of E2 in is refused, as is the first copy of an answer
  // to the external OUT folder.
  rig.files().failPath("U:\\IN\\E2.txt", 5, 1);
  rig.files().failPath("U:\\OUT", 32, 1);

  rig.dropCommandFile("SAME.txt", receiptFile("LOCAL", 1));
  for (const char* name : {"E1", "E2", "SAME"}) {
    rig.dropExternalFile("U", std::string(name) + ".txt",
                         receiptFile(std::string("EXT ") + name, 1));
  }
  // The external SAME waits on U: until the local one is gone; its answer
  // then takes the same name.
  const std::vector<std::string> expected{"E1.out", "E2.out", "SAME.out"};
  ASSERT_TRUE(rig.runUntil(
      [&] {
        return answers(rig) == expected && answers(rig, "drive_u/OUT") == expected &&
               rig.filesIn("drive_u/IN").empty() && rig.filesIn("drive_c/KR/KR_IN").empty();
      },
      60000))
      << rig.trace();

  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    const std::string reply = rig.read("drive_c/KR/KR_OUT/" + name);
    EXPECT_TRUE(contains(reply, "\r\nESITO : OK.\r\n")) << reply;
    EXPECT_EQ(rig.read("drive_u/OUT/" + name), reply);
  }
  // The local file and the external one of the same name both ran, once.
  for (const char* sale :
       {"1301;ART LOCAL 1;", "1301;ART EXT E1 1;", "1301;ART EXT E2 1;", "1301;ART EXT SAME 1;"}) {
    EXPECT_EQ(rig.framesReceived(sale), 1) << sale;
  }
  EXPECT_EQ(rig.receiptCounter() - receiptsBefore, 4);
  const std::string trace = rig.trace();
  EXPECT_TRUE(contains(trace, " -----> Errore in routine timer RICERCAFILEINFOLDER :  70 -  1"))
      << trace;
  EXPECT_TRUE(contains(trace, " COPIAESITOPROCESSO  0")) << trace;
}

TEST_F(ExternalFolder, UnreachableOutputFolderKeepsTheFileAsideNotRunAgain) {
  rig.start();
  rig.files().failPath("U:\\OUT", 3);

  rig.dropCommandFile("LOST.txt", receiptFile("LOST", 1));
  ASSERT_TRUE(rig.runUntil(
      [&] {
        return !rig.filesIn("drive_c/KR/KR_IN").empty() &&
               rig.filesIn("drive_c/KR/KR_IN")[0] != "LOST.txt";
      },
      60000))
      << rig.trace();
  // A few more ticks: the file kept aside is not listed again.
  rig.runFor(2000);

  EXPECT_EQ(rig.filesIn("drive_c/KR/KR_IN"), std::vector<std::string>{"LOST.txt.ERR"});
  EXPECT_EQ(rig.framesReceived("1301;ART LOST 1;"), 1);
  // The local copy of the answer went out before the external one gave up.
  EXPECT_EQ(answers(rig), std::vector<std::string>{"LOST.out"});
  EXPECT_TRUE(answers(rig, "drive_u/OUT").empty());
  const std::string trace = rig.trace();
  EXPECT_TRUE(contains(trace, " -----> Errore in routine COPIAESITOPROCESSO  76 - 2")) << trace;
  EXPECT_TRUE(rig.bridge().state.StatoECR.Collegamento);
}

}  // namespace
}  // namespace e2e
