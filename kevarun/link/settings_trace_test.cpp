/*
 * Checks the settings block in two ways: once as a whole file, from a settings file through the
 * real loader, message table and trace writer to a golden file, and otherwise line by line against
 * the bench's recording trace. The recorded lines carry a prefix that tells list from file, and
 * the bench's messages appear as their number, such as m245, which makes a wrong message visible.
 */
#include "kevarun/link/settings_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kevarun/link/link_test_fixture.h"
#include "kevarun/settings/config_ini.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun {
namespace {

using Lines = std::vector<std::string>;

// The test data is found beside this source file, through the path the compiler was given.
const std::filesystem::path kHere = std::filesystem::path(__FILE__).parent_path();
const std::filesystem::path kTestData = kHere / "testdata";

// A file that cannot be read records a failure but does not stop the test: the caller gets an
// empty string. Binary mode keeps line ends as they are, which the exact comparison with the
// golden file needs.
std::string readHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Writes the two information lines of the data files, as the command-file
/// processing does.
class FakeDbConv : public DbConvInfoPort {
 public:
  explicit FakeDbConv(LinkTrace& trace) : trace_(trace) {}
  void ESTRAIINFODBCONV(const std::string&) override {
    trace_.fileLine(" DB CMD XML     : 0103    --- 5E21  (OK)");
    trace_.fileLine(" DB PAR XML     : 1.03 --- 2A10  (KO)");
  }

 private:
  LinkTrace& trace_;
};

class SettingsTraceTest : public testing::LinkBench {
 protected:
  // Base members are built first, so the inherited trace exists when this takes a reference to it.
  FakeDbConv dbConv{trace};
};

// The whole trace file of one connection's settings block: the settings file
// sets every key, the texts are the shipped Italian ones, and the trace
// writer is the program's own. Set KEVARUN_UPDATE_GOLDEN=1 to rewrite the
// golden file after a deliberate change.
TEST_F(SettingsTraceTest, GoldenTraceFileForASettingsFileWithEveryKey) {
  // Pins the zone so that local times cannot differ between machines.
  setenv("TZ", "UTC", 1);
  tzset();
  platform::winpath::TempMachine machine;
  machine.mkdir("drive_c/KR/Temp/OldTrace");
  machine.put("drive_c/KR/ConfigKR.ini", readHostFile(kTestData / "ConfigKR_every_key.ini"));

  platform::profile::WinPathProfileFiles profiles(machine.fs());
  SettingsState loaded;
  Lines loadErrors;
  LEGGIINIFILE(profiles, "C:\\KR\\ConfigKR.ini", loaded,
               [&](const std::string& line) { loadErrors.push_back(line); });
  // Stops on a load error, since the block would then not show the settings of the file.
  ASSERT_EQ(Lines{}, loadErrors);
  settings = loaded.parameters;

  LetturaDbInLingua(
      messages, 0,
      [](const std::string& relativePath) {
        EXPECT_EQ("\\Lingua\\Elenco_ITA.txt", relativePath);
        return readHostFile(kHere.parent_path() / "lingua" / "Elenco_ITA.txt");
      },
      [](const std::string& line) { ADD_FAILURE() << line; });

  TraceWriter writer(machine.fs(), forms.loop, "C:\\KR\\Trace.txt", "C:\\KR\\Temp\\OldTrace");
  TraceWriterLink traceLink(writer);
  writer.flags.FlagTraceLista = true;  // Monitorizza 1: still nothing reaches the list
  writer.flags.FlagTraceFile = false;  // Trace 0: the block is written all the same
  // Shares the bench's settings, messages and state but traces into the real writer; the fixture's
  // own dbConv writes to the recording trace, hence the second fake below.
  LinkContext fileContext{forms.loop, state, main, settings, messages, traceLink, console};
  FakeDbConv realTraceDbConv(traceLink);

  traceSettingsAtConnection(fileContext, realTraceDbConv);

  const std::string written = machine.hostRead("drive_c/KR/Trace.txt");
  const std::filesystem::path golden = kTestData / "settings_trace.golden";
  // The temporary stream is closed at the end of this statement, so in an update run the
  // comparison below already reads the new content.
  if (std::getenv("KEVARUN_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << written;
  EXPECT_EQ(readHostFile(golden), written);
  EXPECT_EQ(Lines{}, listItems());
}

TEST_F(SettingsTraceTest, FileLinesOnlyWithTheDataFileLinesBeforeTheLastSeparator) {
  trace.switches.FlagTraceLista = true;
  traceSettingsAtConnection(context, dbConv);

  // 43 lines of the block's own and the two of the fake.
  ASSERT_EQ(45u, trace.lines.size());
  for (const std::string& line : trace.lines) EXPECT_EQ("-F|", line.substr(0, 3)) << line;
  EXPECT_EQ((Lines{"-F| DB CMD XML     : 0103    --- 5E21  (OK)",
                   "-F| DB PAR XML     : 1.03 --- 2A10  (KO)", "-F|" + kSeparatorLine}),
            Lines(trace.lines.end() - 3, trace.lines.end()));
}

TEST_F(SettingsTraceTest, NumbersTakeTheirBlankOrSignAndTextsStayUntrimmed) {
  // Neither 20 nor 10 to 12, so the parameters line shows PortSettings; the minus sign takes the
  // place of the blank.
  settings.ComPort = -1;
  settings.PortSettings = " 9600,N,8,1 ";
  settings.FreqTimer = 500;
  settings.SettleTime = 1000;
  settings.Regola_04 = 0;
  settings.Regola_19 = 7;
  settings.EstensioneIN = " txt";
  settings.STCP_Porta = "1100 ";
  settings.LetteraFolder = "";
  traceSettingsAtConnection(context, dbConv);

  // Indices follow the block's order: 20 lines precede the rules, so Regola 01 to 15 stand at 20
  // to 34. Regola 20 comes next at 35, then a separator and the enable line put the folder letter
  // at 38.
  const Lines& t = trace.lines;
  EXPECT_EQ("-F|m245-1", t[2]);
  EXPECT_EQ("-F|m275 9600,N,8,1 ", t[3]);
  EXPECT_EQ("-F|m277 txt", t[5]);
  EXPECT_EQ("-F| Frequenza      : 500", t[7]);
  EXPECT_EQ("-F| SettleTime     : 1000 (ms senza modifiche prima di prendere un file)", t[8]);
  EXPECT_EQ("-F|m57     : 1100 ", t[17]);
  EXPECT_EQ("-F| Regola 04      : 0m283", t[23]);
  EXPECT_EQ("-F| Regola 15      : 0m294", t[34]);
  EXPECT_EQ("-F| Regola 20      : 0m295", t[35]);
  EXPECT_EQ("-F| FolderEXTLettera   :  (Lettera di mappatura cartella esterna)", t[38]);
  for (const std::string& line : t) EXPECT_EQ(std::string::npos, line.find("Regola 19")) << line;
}

TEST_F(SettingsTraceTest, ReconnectRuleForcedAtRunTimeShowsBesideTheFileValue) {
  struct Case {
    std::int16_t Regola_13;
    bool forced;
    const char* line;
  };
  const Case cases[] = {
      {0, false, "-F| Regola 13      : 0m292"},
      {0, true, "-F| Regola 13      : 0m292 -- in uso: 1 (forzata dopo collegamento perso)"},
      {1, true, "-F| Regola 13      : 1m292"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The recorder keeps adding, and the search below would otherwise find the first case's line
    // again.
    trace.lines.clear();
    settings.Regola_13 = c.Regola_13;
    settings.rule13Forced = c.forced;
    traceSettingsAtConnection(context, dbConv);
    const auto rule = std::find_if(
        trace.lines.begin(), trace.lines.end(),
        [](const std::string& l) { return l.find(" Regola 13 ") != std::string::npos; });
    ASSERT_NE(rule, trace.lines.end());
    EXPECT_EQ(c.line, *rule);
  }
}

TEST(ChannelParametersText, ByChannel) {
  struct Case {
    std::int16_t ComPort;
    const char* text;
  };
  // 9 and 13 lie just outside the USB range, and 21 just above the LAN channel; the blanks in the
  // LAN texts must survive.
  const Case cases[] = {
      {20, " 192.168.0.1 , 9100"}, {10, "6001"},      {11, "6001"},      {12, "6001"},
      {1, "9600,N,8,1"},           {9, "9600,N,8,1"}, {0, "9600,N,8,1"}, {13, "9600,N,8,1"},
      {21, "9600,N,8,1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ComPort);
    ParametriConfigurazione p;
    p.ComPort = c.ComPort;
    p.PID = "6001";
    p.PortSettings = "9600,N,8,1";
    p.LanAdd = " 192.168.0.1 ";
    p.LanPort = " 9100";
    EXPECT_EQ(c.text, channelParametersText(p));
  }
}

}  // namespace
}  // namespace kevarun
