/*
 * Checks the version reads first against scripted replies and then against the register simulator.
 * The fixture puts trace lines and calls to the exit services into one list, the latter marked
 * "**", so a test can check their order against each other. runEnds turns the ProgramEnd exception
 * into a true result, which lets a test go on after the program has ended. Expected boxes are
 * announced to the prompter before the run, and an empty pending list at the end shows that they
 * appeared.
 */
#include "kevarun/link/version_reads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kevarun/driver/zen_c.h"
#include "kevarun/link/link_test_fixture.h"
#include "kevarun/link/simulated_register_test_util.h"
#include "platform/forms/program_end.h"
#include "tools/ecrsim/register.h"

namespace kevarun {
namespace {

using platform::forms::Answer;
using platform::forms::MessageBoxRequest;
using platform::forms::ProgramEnd;
using ::testing::ElementsAre;
using testing::frameOf;

const std::string kSeparator = " " + std::string(60, '-');
const std::string kCrLf = "\r\n";

struct ThresholdCase {
  const char* release;
  const char* threshold;
  bool passes;
};

const ThresholdCase kThresholdCases[] = {
    {"R1.1.0I V47", "R1.1.0I V47", false},  // equal
    {"R1.1.0I V48", "R1.1.0I V47", true},
    {"R1.1.0I V5", "R1.1.0I V47", true},     // "5" sorts after "4"
    {"R1.1.0I V400", "R1.1.0I V47", false},  // "0" sorts before "7"
    {"R1.1.0I V4", "R1.1.0I V47", false},    // a beginning sorts first
    {"", "R1.1.0I V22", false},
    {"r1.1.0I V22", "R1.1.0I V22", true},    // no case folding: "r" is above "R"
    {"R1.1.0I V\xE9", "R1.1.0I V47", true},  // byte codes, unsigned
};

TEST(FirmwareThreshold, ComparesByteCodes) {
  for (const ThresholdCase& c : kThresholdCases) {
    SCOPED_TRACE(c.release);
    EXPECT_EQ(c.passes, firmwareAboveThreshold(c.release, c.threshold));
  }
}

/// The set-up where it reads the versions: model identified, file tracing
/// on, the 5000 ms time-out in force, a register answering the version reads.
class VersionReadsTest : public testing::LinkBench {
 public:
  VersionReadsTest() {
    trace.switches.FlagTraceFile = true;
    main.RichiestaNome.setInterval(5000);
    // Switching the timer off is what ends pause(); without this handler the condition it waits
    // for would not come true.
    main.PausaCmd.onTimer = [this] {
      main.PausaCmd.setEnabled(false);
      console.timerLampChanged(MainWindow::kLampPausaCmd, false);
    };
    // Logged so that a test can show that ending the program runs no closing handler.
    main.onUnload = [this](int&) { log("unload"); };
    // This model has no minimum release, so tests that are not about firmware run to the end.
    state.ModelloECR = "KV-110";
  }

  void version(const char* n, const char* text, const char* date) {
    answer(frameOf({"002", n}), frameOf({"002", "0", n, text, date}), 30);
  }
  void training(const char* value) {
    answer(frameOf({"1090", "2", "133"}), frameOf({"1090", "0", "2", "133", value}), 30);
  }
  void release(const char* result, const char* text) {
    // The result stands at index 1: "0" prints the release, another number such as "2" prints
    // dashes.
    answer(frameOf({"002", "7"}), frameOf({"002", result, "7", text, ""}), 30);
  }
  // The default release beats both minimums at the byte after "R1.", 2 against 1, so its V part
  // does not count.
  void fullRegister(const char* app = "R1.2.0I V90") {
    version("1", "SIM 1.20", "01/03/2024");
    version("2", "SIM FIS 1.04", "02/03/2024");
    version("5", "SIM GES 1.11", "03/03/2024");
    version("6", "SIM DB 1.02", "04/03/2024");
    answer(frameOf({"002", "4"}), frameOf({"002", "0", "4", "FW 2.10.3", ""}), 30);
    training("0");
    release("0", app);
  }

  /// Runs the step; true when it ended the program.
  bool runEnds() {
    try {
      reads.run();
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(0, end.exitCode());
      return true;
    }
    return false;
  }
  /// The trace lines other than the frames sent and received.
  std::vector<std::string> textLines() const {
    std::vector<std::string> out;
    for (const std::string& line : trace.lines) {
      if (line.find("| S:") == std::string::npos && line.find("| R:") == std::string::npos) {
        out.push_back(line);
      }
    }
    return out;
  }
  void log(const std::string& what) { trace.lines.push_back("**" + what); }

  // The closing time goes into the log line, which lets a test measure the pause before it.
  ExitServices exits{[this] { log("close channel at " + std::to_string(now())); },
                     [this](int action) { log("marker " + std::to_string(action)); },
                     [this] { log("save"); }};
  VersionReads reads{context, exchange, exits};
};

TEST_F(VersionReadsTest, VersionLinesGoToTheFileAfterTheReads) {
  fullRegister();
  ASSERT_FALSE(runEnds());

  EXPECT_THAT(driver.sent,
              ElementsAre(frameOf({"002", "1"}), frameOf({"002", "2"}), frameOf({"002", "5"}),
                          frameOf({"002", "6"}), frameOf({"002", "4"}),
                          frameOf({"1090", "2", "133"}), frameOf({"002", "7"})));
  EXPECT_THAT(reads.lines(), ElementsAre(" Versione Keva         : SIM 1.20  (01/03/2024)",
                                         " Versione Keva FIS     : SIM FIS 1.04  (02/03/2024)",
                                         " Versione Keva GES     : SIM GES 1.11  (03/03/2024)",
                                         " Versione Keva DB      : SIM DB 1.02  (04/03/2024)",
                                         " Versione REL SW (FW) : FW 2.10.3",
                                         " Versione REL SW (APP): R1.2.0I V90"));
  // The first separator closes the first five reads, message 299 follows the training read, and
  // the block of six lines comes only after the release check.
  std::vector<std::string> expected = {"-F|" + kSeparator, "-F|m299", "-F| ", "-F|" + kSeparator,
                                       "-F| "};
  for (const std::string& line : reads.lines()) expected.push_back("-F|" + line);
  expected.push_back("-F| ");
  EXPECT_EQ(expected, textLines());
  // Every request's " S:" line goes to the file only.
  EXPECT_EQ("-F| S:" + frameOf({"002", "1"}), trace.lines.front());
  EXPECT_THAT(listItems(), ElementsAre("..."));
  EXPECT_FALSE(main.Picture10.visible());
  // Seven replies after 30 ms each and six 200 ms pauses.
  EXPECT_EQ(7 * 30 + 6 * 200, now());
}

struct TrainingCase {
  const char* name;
  std::optional<const char*> value;  // none: the register does not answer
  bool badge;
};

const TrainingCase kTrainingCases[] = {
    {"on", "1", true},
    {"off", "0", false},
    {"empty", "", false},
    {"not exactly 1", " 1", false},
    {"no reply", std::nullopt, false},
};

TEST_F(VersionReadsTest, TrainingBadgeFollowsTheTrainingSetting) {
  for (const TrainingCase& c : kTrainingCases) {
    SCOPED_TRACE(c.name);
    driver.script.clear();
    trace.lines.clear();
    // The badge starts in the opposite state, so a pass means that the run set it.
    main.Picture10.setVisible(!c.badge);
    version("1", "A", "B");
    // Silence is played with a frame of another code, 1214: it does not end the wait for 1090, yet
    // it puts "1" at index 4, which a read without the reply check would take for training on.
    if (c.value) {
      training(*c.value);
    } else {
      // An event during the wait leaves "1" where the answer would have it.
      answer(frameOf({"1090", "2", "133"}), frameOf({"1214", "0", "2", "133", "1"}), 30);
    }
    ASSERT_FALSE(runEnds());
    EXPECT_EQ(c.badge, main.Picture10.visible());
    EXPECT_THAT(textLines(), ::testing::Contains(c.badge ? "-F|m298" : "-F|m299"));
  }
}

TEST_F(VersionReadsTest, SilentRegisterTracesEmptyValuesNotThePreviousFrame) {
  // The last frame decoded before the step: an unrelated reply.
  registerSays(frameOf({"002", "0", "9", "STALE", "OLD DATE"}), 1);
  // Lets the stale frame arrive and be decoded before the run; these 5 ms count in the total
  // below.
  advance(5);
  ASSERT_EQ("STALE", fields()[3]);

  ASSERT_FALSE(runEnds());  // a model without threshold never ends here
  EXPECT_THAT(reads.lines(),
              ElementsAre(" Versione Keva         :   ()", " Versione Keva FIS     :   ()",
                          " Versione Keva GES     :   ()", " Versione Keva DB      :   ()",
                          " Versione REL SW (FW) : ", " Versione REL SW (APP): "));
  EXPECT_FALSE(main.Picture10.visible());
  // Seven time-outs of 5000 ms and six pauses.
  EXPECT_EQ(5 + 7 * 5000 + 6 * 200, now());
}

TEST_F(VersionReadsTest, ReleaseReadFailedStillComparesItsField) {
  state.ModelloECR = "KV-500";
  fullRegister();
  // fullRegister has scripted this read already; its reply goes before the failing one is added.
  driver.script.erase(frameOf({"002", "7"}));
  // Result "2" yields the dashes, while V48 is above the V47 minimum of this model, so the program
  // goes on.
  release("2", "R1.1.0I V48");
  ASSERT_FALSE(runEnds());
  EXPECT_EQ(" Versione REL SW (APP): ----------", reads.lines()[5]);
}

struct FirmwareCase {
  const char* name;
  const char* model;
  std::optional<const char*> release;  // none: no reply
  bool ends;
};

// KV-500 and KV-510 are held to V47 and KV-520 to V22; a release equal to the minimum ends the
// program just as a lower one does.
const FirmwareCase kFirmwareCases[] = {
    {"at the threshold", "KV-500", "R1.1.0I V47", true},
    {"above", "KV-510", "R1.1.0I V48", false},
    {"V5 above V47", "KV-500", "R1.1.0I V5", false},
    {"V400 below V47", "KV-500", "R1.1.0I V400", true},
    {"empty release", "KV-520", "", true},
    {"no reply: the empty release", "KV-530", std::nullopt, true},
    {"below V22", "KV-530", "R1.1.0I V21", true},
    {"model without threshold, old release", "KV-110", "R0.0.0", false},
    {"model without threshold, no reply", "KV-110", std::nullopt, false},
    {"unknown model kept by the test flag", "whatever", "", false},
    {"display name kept by the test flag", "KV-500", "R1.1.0I V46", true},
};

TEST_F(VersionReadsTest, FirmwareThresholdOfTheModel) {
  for (const FirmwareCase& c : kFirmwareCases) {
    SCOPED_TRACE(c.name);
    driver.script.clear();
    trace.lines.clear();
    state.ModelloECR = c.model;
    fullRegister();
    driver.script.erase(frameOf({"002", "7"}));
    if (c.release) {
      release("0", *c.release);
    } else {
      // An event during the wait leaves a release that would pass.
      answer(frameOf({"002", "7"}), frameOf({"1214", "0", "7", "R9.9.9I V99", ""}), 30);
    }
    // Announced only where the program should end; the check after the loop shows that each such
    // box came up.
    if (c.ends) {
      forms.prompter.expectBox(Answer::OK,
                               "m5" + std::string(c.model) + std::string(14, ' ') + kCrLf);
    }
    EXPECT_EQ(c.ends, runEnds());
    EXPECT_EQ(c.ends, std::count(trace.lines.begin(), trace.lines.end(), "**marker 1") == 1);
  }
  EXPECT_TRUE(forms.prompter.pending().empty());
}

TEST_F(VersionReadsTest, FirmwareExitWithBlankLines) {
  state.ModelloECR = "KV-510";
  // With this flag the exit sends the closing command; the flag is False again afterwards.
  state.FlagChiusura550 = true;
  fullRegister("R1.1.0I V47");
  answer(frameOf({"550", "2"}), frameOf({"550", "0"}), 40);
  // Blanks around the texts tell trimmed from untrimmed: the box keeps " m8 ", the file line joins
  // "m7 m8".
  messages.set(7, "  m7  ");
  messages.set(8, " m8 ");
  forms.prompter.expectBox(Answer::OK);

  ASSERT_TRUE(runEnds());
  const MessageBoxRequest& box = forms.prompter.shown().back().box;
  EXPECT_EQ(kCrLf + "m5KV-510" + std::string(14, ' ') + kCrLf + kCrLf + "m6" + kCrLf + kCrLf +
                " Versione FW     R1.1.0I V47 m8 " + kCrLf + kCrLf + "m4" + kCrLf + kCrLf,
            box.text);
  EXPECT_EQ("Kevarun", box.caption);
  EXPECT_EQ(platform::forms::MsgIcon::Critical, box.icon);

  // This minimum has no pause at the exit and the steps after closing take no time, so the present
  // time is still the time of closing.
  const std::int64_t closedAt = now();
  // The closing command, traced nowhere, then the exit's lines; the version
  // lines are never written.
  const std::vector<std::string> tail(trace.lines.end() - 8, trace.lines.end());
  EXPECT_THAT(tail, ElementsAre("--| S:" + frameOf({"550", "2"}), "--| R:" + frameOf({"550", "0"}),
                                "**close channel at " + std::to_string(closedAt), "-F| ",
                                "-F|m1KV-510  m7 m8", "-F|m297", "-F| ", "**marker 1"));
  EXPECT_FALSE(state.FlagChiusura550);
  // The closing command was traced nowhere, so the flag has to be True again for the lines after
  // it.
  EXPECT_TRUE(trace.switches.FlagTraceFile);
  EXPECT_THAT(trace.lines, ::testing::Not(::testing::Contains("**unload")));
  EXPECT_TRUE(main.loaded());
}

TEST_F(VersionReadsTest, FirmwareExitOfTheOlderGroupPausesWithoutBlankLines) {
  state.ModelloECR = "KV-520";
  fullRegister("R1.1.0I V22");
  std::int64_t boxClosedAt = 0;
  // The time is taken inside the answer, since the 100 ms pause starts once the box is closed.
  forms.prompter.expectBox([&](const MessageBoxRequest&) {
    boxClosedAt = now();
    return Answer::OK;
  });

  ASSERT_TRUE(runEnds());
  // No closing command (the register did not ask for it): only the pause.
  EXPECT_NE(frameOf({"550", "2"}), driver.sent.back());
  const std::vector<std::string> tail(trace.lines.end() - 4, trace.lines.end());
  EXPECT_THAT(tail, ElementsAre("**close channel at " + std::to_string(boxClosedAt + 100),
                                "-F|m1KV-520  m7 m8", "-F|m297", "**marker 1"));
}

// ---- Against the register simulator, through the real driver ----

class VersionReadsWithSimulator : public VersionReadsTest {
 public:
  // The simulator takes the bench itself, so these runs keep the same fixture with its log and
  // exit services.
  testing::SimulatedRegister sim{*this};
  ecrsim::Register& reg = sim.reg;
};

TEST_F(VersionReadsWithSimulator, ReadsTheSimulatorsVersionsAndTraining) {
  state.ModelloECR = "KV-500";
  reg.state().trainingMode = true;
  ASSERT_FALSE(runEnds());
  EXPECT_THAT(reg.receivedCodes(), ElementsAre("002", "002", "002", "002", "002", "1090", "002"));
  EXPECT_EQ(" Versione REL SW (APP): R1.2.0I V90", reads.lines()[5]);
  EXPECT_TRUE(main.Picture10.visible());
}

TEST_F(VersionReadsWithSimulator, OldFirmwareOrASilentReleaseReadEndsTheProgram) {
  state.ModelloECR = "KV-500";
  reg.state().model.firmwareRelease = "R1.1.0I V47";
  // Message 8 follows the release with no blank between, hence "V47m8".
  forms.prompter.expectBox(Answer::OK, " Versione FW     R1.1.0I V47m8");
  EXPECT_TRUE(runEnds());

  // This release would pass, so the second ending is due to the missing reply alone, which the
  // check takes as an empty release.
  reg.state().model.firmwareRelease = "R1.2.0I V90";
  reg.silent("002", -1);
  forms.prompter.expectBox(Answer::OK, " Versione FW     m8");
  EXPECT_TRUE(runEnds());
  EXPECT_TRUE(forms.prompter.pending().empty());
}

}  // namespace
}  // namespace kevarun
