/*
 * Checks the message handler against boxes that only record, and beside it the helpers of the
 * installer run that produce text or look names up: command lines, hand-off records, busy dots,
 * reserved properties and paths. The handler tests send messages through the fixture and compare
 * the answers, the boxes shown and the progress state. That state builds up from one message to
 * the next, so the order of the sends matters within a test, while gtest makes a new fixture for
 * each test. The other tests call free functions and share nothing.
 */
#include "setup/engines/installer/msi_ui_handler.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "setup/engines/installer/local_windows_installer.h"
#include "setup/engines/installer/msi_package_edits.h"
#include "setup/engines/installer/windows_installer_api.h"
#include "setup/engines/installer/windows_installer_run.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

using platform::forms::Answer;
using platform::forms::MessageBoxRequest;

/// Records the boxes and answers each with `answer`.
class RecordingMsiBoxes : public MsiBoxes {
 public:
  // Flattens a box into "caption|text|style" plus the taskbar flag, so one string comparison
  // covers all that the handler passed on.
  Answer showBox(const MessageBoxRequest& box, bool pause, bool error) override {
    shown.push_back(box.caption + "|" + box.text + "|" + std::to_string(box.style()) +
                    (pause ? "|pause" : "") + (error ? "|error" : ""));
    return answer;
  }
  std::vector<std::string> shown;
  Answer answer = Answer::OK;
};

// The handler keeps references to boxes and messages, so both are declared before it: they are
// built first and destroyed last. send() passes an empty callback, which leaves the answer to the
// kind table alone.
class MsiUiHandlerTest : public ::testing::Test {
 protected:
  int send(std::uint32_t type, const std::string& text) { return handler.handle({}, type, text); }
  RecordingMsiBoxes boxes;
  RuntimeMessages messages;
  MsiUiHandler handler{boxes, messages};
};

TEST_F(MsiUiHandlerTest, ProgressArithmetic) {
  send(kMsiProgress, "1: 0 2: 1000 3: 0 4: 1 ");
  send(kMsiProgress, "1: 1 2: 10 3: 1 ");
  // Three action data messages at step 10 give 30, and the increment of 200 after them makes 230.
  for (int i = 0; i < 3; ++i) send(kMsiActionData, "file");
  send(kMsiProgress, "1: 2 2: 200 ");
  EXPECT_EQ(230, handler.position());
  EXPECT_EQ(1000, handler.total());
  EXPECT_EQ(0, handler.minimum());
  EXPECT_EQ("file", handler.actionText());

  // Adds to the total without touching the position: 1000 + 250 = 1250.
  send(kMsiProgress, "1: 3 2: 250 ");
  EXPECT_EQ(1250, handler.total());
  send(kMsiProgress, "1: 0 2: 0 3: 0 ");  // keeps the total
  EXPECT_EQ(1250, handler.total());
  EXPECT_EQ(0, handler.position());
  send(kMsiProgress, "1: 0 2: 1000 3: 1 ");  // backwards
  send(kMsiProgress, "1: 2 2: 50 ");
  EXPECT_EQ(-50, handler.position());
  // Guards the early return in progress(): parsed as zeros, this text would reset the position to
  // 0.
  send(kMsiProgress, "");  // changes nothing
  EXPECT_EQ(-50, handler.position());
}

TEST_F(MsiUiHandlerTest, ActionStartKeepsTheDescription) {
  // The colons in the time do no harm, since the handler looks for the first full stop, the one
  // after InstallFiles.
  send(kMsiActionStart, "Action 12:00:01: InstallFiles. Copying new files");
  EXPECT_EQ("Copying new files", handler.actionText());
  send(kMsiActionStart, "No full stop");
  EXPECT_EQ("No full stop", handler.actionText());
}

TEST_F(MsiUiHandlerTest, BoxesCarryPrefixIconAndTaskbarState) {
  handler.setCaption("Demo");
  boxes.answer = Answer::Retry;
  // The style 5 is joined with the error icon 16, hence the 21 in the recorded box below.
  EXPECT_EQ(4, send(kMsiError | 5, "Disk full"));  // retry/cancel asked, retry answered
  EXPECT_EQ(4, send(kMsiFatalExit, "Broken"));
  EXPECT_EQ(4, send(kMsiWarning, "Careful"));
  // A user message has no prefix; its style is 4 | 32 = 36.
  EXPECT_EQ(4, send(kMsiUser | 4, "Go on?"));
  EXPECT_EQ(1, send(kMsiInfo, "note"));
  EXPECT_EQ(0, send(kMsiResolveSource, ""));
  // This kind has no row in the table, so it gets 0 and shows no box.
  EXPECT_EQ(0, send(0x1F000000, "unknown kind"));
  EXPECT_EQ(
      (std::vector<std::string>{"Demo|Error\r\rDisk full|21", "Demo|Fatal Error\r\rBroken|16|error",
                                "Demo|Warning\r\rCareful|48|pause", "Demo|Go on?|36|pause"}),
      boxes.shown);
  // The warning and the question came later but do not replace the text; only fatal exits and
  // errors are kept.
  EXPECT_EQ("Broken", handler.lastMessageText());
}

TEST_F(MsiUiHandlerTest, SilentRunAnswersWithoutBoxes) {
  handler.setSilent(true);
  EXPECT_EQ(1, send(kMsiError, "bad"));
  // A fatal exit is the one kind with a box whose silent answer is 0.
  EXPECT_EQ(0, send(kMsiFatalExit, "worse"));
  EXPECT_EQ(1, send(kMsiOutOfDiskSpace, "full"));
  EXPECT_TRUE(boxes.shown.empty());
  // Silence does not stop the text from being kept, and the later disk space message leaves it
  // alone.
  EXPECT_EQ("worse", handler.lastMessageText());
}

TEST_F(MsiUiHandlerTest, CancelAnswersEveryKindWithCancel) {
  ScriptVariables variables;
  // The callback goes on only while this reads "FALSE", so it has to be set before the first
  // message.
  variables.store().SetValue(kVarJobCancelled, "FALSE");
  MsiProgressContext context = [&](const std::string& text, std::int64_t position,
                                   std::int64_t total, std::int64_t minimum) {
    return MsiProgressToVariables(variables, text, position, total, minimum);
  };
  handler.handle(context, kMsiProgress, "1: 0 2: 500 3: 0 ");
  EXPECT_EQ(1, handler.handle(context, kMsiInfo, "x"));
  EXPECT_EQ("500", variables.store().GetValue(kVarJobMax));
  EXPECT_EQ("0", variables.store().GetValue(kVarJobProgress));
  variables.store().SetValue(kVarJobCancelled, "TRUE");
  // The table's answer for this kind is 1, as seen above; the callback's false turns it into 2.
  // The variable is read again for each message, so a cancel takes effect at the next one.
  EXPECT_EQ(2, handler.handle(context, kMsiInfo, "x"));
}

TEST(ParseProgressFields, Cases) {
  struct Case {
    const char* text;
    std::array<std::int64_t, 4> fields;
  };
  // The cases cover a missing final blank, an unknown field number, a missing blank after the
  // colon, and a value too large for 32 bits.
  const Case cases[] = {
      {"1: 0 2: 1500 3: 0 4: 1 ", {0, 1500, 0, 1}},
      {"1: 2 2: 200", {2, 200, 0, 0}},
      {"2: 7 1: 3 ", {7, 3, 0, 0}},  // filled in the order they come
      {"x: 1", {0, 0, 0, 0}},
      {"1:5", {0, 0, 0, 0}},
      {"1: 9999999999 ", {9999999999, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.fields, ParseProgressFields(c.text));
  }
}

TEST(FormatMsiError, TrimsFullStopAndLineBreak) {
  EXPECT_EQ("Fatal error during installation", FormatMsiError(1603));
  // An unlisted code gives an empty text, not a general message.
  EXPECT_EQ("", FormatMsiError(123456));
}

TEST(MsiCommandLine, PerMode) {
  MsiCommandInputs first;
  first.allUsers = "TRUE";
  first.installLocation = "C:\\App\\";
  first.dataFolder = "C:\\Setup\\data\\";
  first.mediaFolder = "\\Setup\\";
  first.sourceList = "C:\\Setup\\data\\;C:\\Setup\\";
  EXPECT_EQ(
      "ADDLOCAL=ALL ALLUSERS=1 ARPSYSTEMCOMPONENT=1 ARPNOREMOVE=1 ARPNOMODIFY=1 ARPNOREPAIR=1 "
      "ARPINSTALLLOCATION=\"C:\\App\\\" SRCDIR=C:\\Setup\\data\\ "
      "SOURCELIST=C:\\Setup\\data\\;C:\\Setup\\ MEDIAPACKAGEPATH=\\Setup\\ REBOOT=R ",
      BuildMsiCommandLine(first));

  MsiCommandInputs repair = first;
  repair.installed = true;
  repair.allUsers = "true";  // not exactly TRUE
  // Finding the text at position 0 checks just the start of the line, so the properties after it
  // are left open.
  EXPECT_EQ(0u, BuildMsiCommandLine(repair).find(
                    "REINSTALL=ALL REINSTALLMODE=vomus ALLUSERS=\"\" ARPSYSTEMCOMPONENT=1"));
  // `installed` is still true here, yet the line changes from REINSTALL to ADDLOCAL=ALL with an
  // empty ADVERTISE.
  repair.advertisedInstall = true;
  EXPECT_EQ(0u, BuildMsiCommandLine(repair).find("ADDLOCAL=ALL ADVERTISE=\"\" ALLUSERS="));
  MsiCommandInputs advertise = first;
  advertise.advertise = true;
  EXPECT_EQ(0u, BuildMsiCommandLine(advertise).find("ADVERTISE=ALL ALLUSERS=1 "));

  // ALLUSERS=1 and REMOVE=ALL are each expected twice in this mode. With quoteData the folders are
  // quoted and inner quotes doubled, so "Setup" becomes ""Setup"", while a source list that
  // already has its outer quotes keeps a single pair.
  MsiCommandInputs removal = first;
  removal.mode = MsiCommandInputs::Mode::Remove;
  removal.disableRollback = true;
  removal.disableRestartManager = true;
  removal.quoteData = true;
  removal.dataFolder = "C:\\My \"Setup\"\\";
  removal.sourceList = "\"C:\\My Setup\\;C:\\P\\\"";
  EXPECT_EQ(
      "REMOVE=ALL ALLUSERS=1 DISABLEROLLBACK=1 MSIRESTARTMANAGERCONTROL=Disable ALLUSERS=1 "
      "REMOVE=ALL SRCDIR=\"C:\\My \"\"Setup\"\"\\\" SOURCELIST=\"C:\\My Setup\\;C:\\P\\\" "
      "MEDIAPACKAGEPATH=\"\\Setup\\\" REBOOT=R ",
      BuildMsiCommandLine(removal));

  // The one source folder is expected under both SRCDIR and SRCDIREX, and allUsers, left at its
  // default, gives an empty ALLUSERS.
  MsiCommandInputs patch;
  patch.mode = MsiCommandInputs::Mode::Patch;
  patch.patchSource = "C:\\Setup\\data\\";
  EXPECT_EQ("ADDLOCAL=ALL ALLUSERS=\"\" SRCDIR=C:\\Setup\\data\\ SRCDIREX=C:\\Setup\\data\\ ",
            BuildMsiCommandLine(patch));
}

TEST(MsiCommandLine, AValueNeverAddsAProperty) {
  // What the installer reads back: each value whole, and no property that
  // a quote in a value smuggled in.
  struct Case {
    const char* installLocation;
    const char* dataFolder;
  };
  // The first two values hold a quote followed by text that looks like a property; the third holds
  // a tab, which could pass for a separator.
  const Case cases[] = {
      {"C:\\App\" REMOVE=ALL X=\"", "C:\\Setup\\data\\"},
      {"C:\\App\\", "C:\\Set\"up\\ REMOVE=ALL\\"},
      {"C:\\App\\", "C:\\Set\tup\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installLocation + std::string(" | ") + c.dataFolder);
    MsiCommandInputs repair;
    repair.installed = true;
    repair.installLocation = c.installLocation;
    repair.dataFolder = c.dataFolder;
    repair.mediaFolder = "\\Setup\\";
    repair.sourceList = "C:\\Setup\\";
    std::map<std::string, std::string> read;
    // emplace reports false for a name already present, so a property that occurs twice fails the
    // test.
    for (const auto& [name, value] : parseMsiCommandLine(BuildMsiCommandLine(repair)))
      EXPECT_TRUE(read.emplace(name, value).second) << name << " twice";
    EXPECT_EQ(0u, read.count("REMOVE"));
    EXPECT_EQ(0u, read.count("X"));
    // A missing property would read as "" through the map's operator[] and fail the comparison.
    EXPECT_EQ(c.installLocation, read["ARPINSTALLLOCATION"]);
    EXPECT_EQ(c.dataFolder, read["SRCDIR"]);
    EXPECT_EQ("ALL", read["REINSTALL"]);
  }
}

TEST(MsiHandOffText, RecordsWithOneLineValues) {
  // A record is a name line, a value line and a closing $ex line. CR LF and a lone LF both become
  // one $NEWLINE$, which keeps the value on its line.
  EXPECT_EQ("A\r\n1\r\n$ex\r\nNOTE\r\nx$NEWLINE$y$NEWLINE$z\r\n$ex\r\n",
            MsiHandOffText({{"A", "1"}, {"NOTE", "x\r\ny\nz"}}));
}

TEST(MsiBusyDots, CycleOfThree) {
  EXPECT_EQ(".", nextBusyDots(""));
  EXPECT_EQ("..", nextBusyDots("."));
  EXPECT_EQ("...", nextBusyDots(".."));
  EXPECT_EQ(".", nextBusyDots("..."));
}

TEST(ReservedMsiProperties, ListAndLookup) {
  // Pins the size of the list, so adding or dropping a name means changing this number too.
  EXPECT_EQ(208u, reservedMsiProperties().size());
  EXPECT_TRUE(IsReservedMsiProperty("ProductName"));
  // The lower-case spelling shows that the lookup ignores case.
  EXPECT_TRUE(IsReservedMsiProperty("productcode"));
  EXPECT_TRUE(IsReservedMsiProperty("SourceDir"));
  EXPECT_TRUE(IsReservedMsiProperty("REDIRECTEDDLLSUPORT"));  // as the installer spells it
  EXPECT_FALSE(IsReservedMsiProperty("TARGETDIR"));
  EXPECT_FALSE(IsReservedMsiProperty("TITLE"));
}

TEST(ExpandMsiPath, CollapsesDoubledBackslashes) {
  ScriptVariables variables;
  // The leading pair of backslashes of a network path stays, while the doubled one before dir
  // collapses.
  EXPECT_EQ("\\\\server\\share\\dir", ExpandMsiPath(variables, "\\\\server\\share\\\\dir"));
  EXPECT_EQ("C:\\a", ExpandMsiPath(variables, "C:\\\\a"));
  EXPECT_EQ("C:\\App\\Sub", ExpandMsiPath(variables, "C:\\App\\\\Sub"));
}

}  // namespace
}  // namespace setup
