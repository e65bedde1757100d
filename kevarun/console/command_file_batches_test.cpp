// The bridge's main job over many files and through outages: one instance
// built as the program builds it, unattended, polling its input folder every
// 500 ms, against the register simulated in-process, all in virtual time.
// Command files go into the input folder (or the external IN folder), the
// answers are read from the output folders, and the register's own log and
// counters say what it was asked to do. Every wait has a ceiling.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "kevarun/console/bridge_test_bench.h"
#include "kevarun/console/receipt_text_test_util.h"
#include "platform/machine/test_rounds_test_util.h"

namespace kevarun::testing {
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

class CommandFileBatches : public BridgeBench {
 protected:
  CommandFileBatches() { headless = true; }

  /// The published answers of a folder below the machine root (the output
  /// folder also holds the unavailable marker while the register is away).
  Lines answers(const std::string& folder = "drive_c/KR/KR_OUT") const {
    Lines out;
    for (const std::string& name : filesIn(folder)) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".out") == 0) out.push_back(name);
    }
    return out;
  }
  Lines inputFiles() const { return filesIn("drive_c/KR/KR_IN"); }
  std::string answer(const std::string& name) const {
    return machine.hostRead("drive_c/KR/KR_OUT/" + name);
  }
  std::string trace() const { return read("Trace.txt"); }
  int receipts() const { return reg.state().receiptNumber; }
  void control(const std::string& line) {
    const ecrsim::ControlOutcome outcome = endpoint.control(line);
    ASSERT_TRUE(outcome.ok) << line << ": " << outcome.message;
  }
};

TEST_F(CommandFileBatches, ManyFilesDroppedAtOnceRunOnceAndAreAnswered) {
  startConnected();
  const int receiptsBefore = receipts();

  // A hundred; a quarter of them in the sanitizer builds.
  const int kFiles = platform::machine::testRounds(100, 25);
  for (int n = 1; n <= kFiles; ++n) dropCommandFile(fileName(n), receiptFile(tagOf(n), 2));

  ASSERT_TRUE(
      runUntil([&] { return answers().size() >= kFiles && inputFiles().empty(); }, kBatchCeilingMs))
      << answers().size() << " answers; trace:\n"
      << trace();

  EXPECT_EQ(answers().size(), static_cast<std::size_t>(kFiles));
  std::set<std::string> numbers;
  for (int n = 1; n <= kFiles; ++n) {
    SCOPED_TRACE(fileName(n));
    const std::string reply = answer(fileName(n).substr(0, 4) + ".out");
    EXPECT_TRUE(contains(reply, "\r\nESITO : OK.\r\n")) << reply;
    numbers.insert(receiptNumberOf(reply));
    // Each sale reached the register once: no file ran twice.
    EXPECT_EQ(framesReceived("1301;ART " + tagOf(n) + " 1;"), 1);
    EXPECT_EQ(framesReceived("1301;ART " + tagOf(n) + " 2;"), 1);
  }
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kFiles)) << "one receipt number per file";
  EXPECT_EQ(receipts() - receiptsBefore, kFiles);
  EXPECT_EQ(framesReceived("1320;"), kFiles);
  EXPECT_TRUE(bridge().state.StatoECR.Collegamento);
  EXPECT_EQ(headlessLog.str(), "");
}

TEST_F(CommandFileBatches, FileWithFailingLineGetsTheKoHeader) {
  startConnected();

  // Line 2 sells on a department the register does not have: it answers 2;
  // line 3 is never sent.
  dropCommandFile("KO.txt",
                  "// vendita su reparto inesistente\r\n"
                  "1301;ART KO 1;100;1;99\r\n"
                  "1301;ART KO 2;100;1;1\r\n"
                  "1320;0;1\r\n");
  ASSERT_TRUE(
      runUntil([&] { return inputFiles().empty() && !answers().empty(); }, kAnswerCeilingMs))
      << trace();
  const std::string reply = answer("KO.out");
  EXPECT_EQ(reply.rfind("Numero Scontrino : -\r\nSTATO : FIS= ", 0), 0u) << reply;
  EXPECT_TRUE(contains(reply, "\r\nESITO : KO.\r\nL002   R = 2\r\n")) << reply;
  EXPECT_EQ(framesReceived("1301;ART KO 1;"), 1);
  EXPECT_EQ(framesReceived("1301;ART KO 2;"), 0);
  EXPECT_EQ(framesReceived("1320;"), 0);

  // The register is free for the next file.
  dropCommandFile("OK.txt", receiptFile("OK", 1));
  ASSERT_TRUE(runUntil([&] { return answers().size() == 2; }, kAnswerCeilingMs)) << trace();
  EXPECT_TRUE(contains(answer("OK.out"), "\r\nESITO : OK.\r\n"));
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

class RegisterGoneMidFile : public CommandFileBatches,
                            public ::testing::WithParamInterface<Outage> {};

TEST_P(RegisterGoneMidFile, FileIsAnsweredAndNothingPrintsTwice) {
  const Outage& outage = GetParam();
  startConnected();
  const int receiptsBefore = receipts();
  if (*outage.before) control(outage.before);

  dropCommandFile("MID.txt",
                  "1301;ART MID 1;100;1;1\r\n"
                  "1301;ART MID 2;100;1;1\r\n"
                  "PAUSA;1500\r\n"
                  "1303;NOTA\r\n"
                  "1320;0;1\r\n");
  // The outage strikes from inside the run: this timer ticks in the run's
  // own waits.
  bool struck = !*outage.trigger;
  platform::loop::Timer watch(forms.loop, {}, 10, true);
  watch.setHandler([&] {
    if (struck || framesReceived(outage.trigger) == 0) return;
    struck = true;
    watch.setEnabled(false);
    control(outage.during);
  });
  // Looked at only between two ticks of the poll: the file's run is over.
  ASSERT_TRUE(runUntil([&] { return inputFiles().empty(); }, 60000)) << trace();
  ASSERT_TRUE(struck);

  // Answered, KO, and not kept for another run.
  ASSERT_EQ(answers(), Lines{"MID.out"}) << trace();
  const std::string reply = answer("MID.out");
  EXPECT_TRUE(contains(reply, "\r\nESITO : KO.\r\n")) << reply;
  EXPECT_EQ(inputFiles(), Lines{});

  // The register comes back; the bridge connects again.
  if (*outage.back) control(outage.back);
  if (outage.operatorReconnects) {
    ASSERT_FALSE(bridge().state.StatoECR.Collegamento);
    ASSERT_TRUE(bridge().Main.M2.click());
  }
  ASSERT_TRUE(runUntil([&] { return bridge().state.StatoECR.Collegamento; }, 60000)) << trace();

  dropCommandFile("AFTER.txt", receiptFile("AFTER", 1));
  ASSERT_TRUE(runUntil([&] { return answers().size() == 2; }, 60000)) << trace();
  const std::string after = answer("AFTER.out");
  if (outage.receiptPrinted) {
    EXPECT_TRUE(contains(after, "\r\nESITO : OK.\r\n")) << after;
    EXPECT_EQ(receipts() - receiptsBefore, 2);
  } else {
    // The interrupted receipt is still open on the register: the next file
    // is refused rather than printed into it.
    EXPECT_TRUE(contains(after, "STATO : FIS=42 ")) << after;
    EXPECT_TRUE(contains(after, "\r\nESITO : NON PROCESSATO.\r\n")) << after;
    EXPECT_EQ(receipts() - receiptsBefore, 0);
  }

  // Nothing of the interrupted file reached the register twice.
  for (const char* sale : {"1301;ART MID 1;", "1301;ART MID 2;"}) {
    EXPECT_EQ(framesReceived(sale), 1) << sale;
  }
  EXPECT_EQ(framesReceived("1320;"), outage.receiptPrinted ? 2 : 0);
  EXPECT_EQ(inputFiles(), Lines{});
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

class ExternalFolder : public CommandFileBatches {
 protected:
  void SetUp() override {
    machine.mkdir("drive_u/IN");
    machine.mkdir("drive_u/OUT");
    startConnected({{"AbilitazioneFolder", "1"},
                    {"LetteraFolder", "U"},
                    {"DelayCopyFolder", "300"},
                    {"AbilitazioneOutput", "1"}});
  }
  void dropExternalFile(const std::string& name, const std::string& text) {
    machine.put("drive_u/IN/" + name, text);
  }
};

TEST_F(ExternalFolder, FilesComeInAndAnswersGoOutDespiteCopyFailures) {
  const int receiptsBefore = receipts();
  // The first copy of E2 in is refused, as is the first copy of an answer
  // to the external OUT folder.
  files.failPath("U:\\IN\\E2.txt", 5, 1);
  files.failPath("U:\\OUT", 32, 1);

  dropCommandFile("SAME.txt", receiptFile("LOCAL", 1));
  for (const char* name : {"E1", "E2", "SAME"}) {
    dropExternalFile(std::string(name) + ".txt", receiptFile(std::string("EXT ") + name, 1));
  }
  // The external SAME waits on U: until the local one is gone; its answer
  // then takes the same name.
  const Lines expected{"E1.out", "E2.out", "SAME.out"};
  ASSERT_TRUE(runUntil(
      [&] {
        return answers() == expected && answers("drive_u/OUT") == expected &&
               filesIn("drive_u/IN").empty() && inputFiles().empty();
      },
      60000))
      << trace();

  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    const std::string reply = answer(name);
    EXPECT_TRUE(contains(reply, "\r\nESITO : OK.\r\n")) << reply;
    EXPECT_EQ(machine.hostRead("drive_u/OUT/" + name), reply);
  }
  // The local file and the external one of the same name both ran, once.
  for (const char* sale :
       {"1301;ART LOCAL 1;", "1301;ART EXT E1 1;", "1301;ART EXT E2 1;", "1301;ART EXT SAME 1;"}) {
    EXPECT_EQ(framesReceived(sale), 1) << sale;
  }
  EXPECT_EQ(receipts() - receiptsBefore, 4);
  EXPECT_TRUE(contains(trace(), " -----> Errore in routine timer RICERCAFILEINFOLDER :  70 -  1"))
      << trace();
  EXPECT_TRUE(contains(trace(), " COPIAESITOPROCESSO  0")) << trace();
}

TEST_F(ExternalFolder, UnreachableOutputFolderKeepsTheFileAsideNotRunAgain) {
  files.failPath("U:\\OUT", 3);

  dropCommandFile("LOST.txt", receiptFile("LOST", 1));
  ASSERT_TRUE(
      runUntil([&] { return !inputFiles().empty() && inputFiles()[0] != "LOST.txt"; }, 60000))
      << trace();
  // A few more ticks: the file kept aside is not listed again.
  forms.advance(2000);

  EXPECT_EQ(inputFiles(), Lines{"LOST.txt.ERR"});
  EXPECT_EQ(framesReceived("1301;ART LOST 1;"), 1);
  // The local copy of the answer went out before the external one gave up.
  EXPECT_EQ(answers(), Lines{"LOST.out"});
  EXPECT_TRUE(answers("drive_u/OUT").empty());
  EXPECT_TRUE(contains(trace(), " -----> Errore in routine COPIAESITOPROCESSO  76 - 2")) << trace();
  EXPECT_TRUE(bridge().state.StatoECR.Collegamento);
}

}  // namespace
}  // namespace kevarun::testing
