// The start-up of an instance: names and folders per instance argument, the
// template, the banner, the single-instance check, the share batch, the
// checks that end the program, and the start-up pause.

#include "kevarun/console/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "kevarun/console/bridge_test_bench.h"
#include "platform/text/codepage.h"

namespace kevarun::testing {
namespace {

using platform::forms::Answer;
using platform::forms::WindowState;

// The tests rely on the bench: start() gives an optional exit code, empty while the instance runs
// on, so success is checked with ASSERT_FALSE, and bridges keeps the started instances alive until
// it is cleared.
class StartupTest : public BridgeBench {};

// ---- Instance arguments ----

struct InstanceCase {
  const char* name;
  const char* argument;
  const char* number;
  const char* input;
  const char* output;
  const char* temp;
  const char* ini;
  const char* trace;
  // True where the trace must hold message 319. It tells the empty argument from an explicit "1",
  // whose other expected values are the same; for the other cases the message must be absent.
  bool missing;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case's name in
// failure messages; without it the struct would be printed as raw bytes.
void PrintTo(const InstanceCase& c, std::ostream* os) {
  *os << c.name;
}

class InstanceArgumentTest : public StartupTest,
                             public ::testing::WithParamInterface<InstanceCase> {};

// No settings file yet: each instance with a template starts from it.
TEST_P(InstanceArgumentTest, NamesFoldersTemplateAndBanner) {
  const InstanceCase& c = GetParam();
  machine.fs().deleteFile("C:\\KR\\ConfigKR.ini");

  ASSERT_FALSE(start(c.argument));

  Bridge& b = bridge();
  EXPECT_EQ(b.instance.NumeroIstanza, c.number);
  EXPECT_EQ(b.Main.caption(), std::string(" BELVORNO    Kevarun  ( Istanza ") + c.number + " )");
  for (const std::string& folder : {std::string(c.input), std::string(c.output),
                                    std::string(c.temp), std::string(c.temp) + "/OldTrace"}) {
    EXPECT_TRUE(exists(folder)) << folder;
  }
  EXPECT_EQ(read(c.ini), read("ConfigKR.rel")) << "the template is copied";

  const Lines trace = traceTexts(c.trace);
  const Lines banner{std::string(" ") + std::string(60, '-'),
                     " Start BELVORNO Kevarun",
                     " Platform ID  : 2",
                     " MajorVersion : 10",
                     " Kevarun " + msg(43) + " : 1.0.0_00",
                     " Local IP : 10.0.0.7",
                     std::string(" ") + std::string(60, '-')};
  // The banner must stand as one unbroken run, but lines before and after it are allowed, so its
  // place in the trace is left open.
  const auto at = std::search(trace.begin(), trace.end(), banner.begin(), banner.end());
  ASSERT_NE(at, trace.end()) << "banner";
  EXPECT_EQ(c.missing, traced(msg(319), c.trace));
  EXPECT_TRUE(traced(" C:\\KR", c.trace));

  // Idle: nothing connects before the pause, which is armed.
  EXPECT_TRUE(b.Main.Pausa.enabled());
  EXPECT_EQ(b.Main.Pausa.interval(), 500);
  EXPECT_FALSE(b.ZenC1.ChannelOpen());
  EXPECT_EQ(b.status.StatoFiscaleNumerico, 41);
}

// Above instance 1 the folders and files carry the number less one: 3 gives KR_IN_2, Temp2 and
// Trace2.txt, and 5 gives KR_IN_4. Only KR_IN and KR_OUT have an underscore before it. The row
// ThreeWithBlanks also proves that the argument is trimmed.
const InstanceCase kInstances[] = {
    {"Missing", "", "1", "KR_IN", "KR_OUT", "Temp", "ConfigKR.ini", "Trace.txt", true},
    {"One", "1", "1", "KR_IN", "KR_OUT", "Temp", "ConfigKR.ini", "Trace.txt", false},
    {"ThreeWithBlanks", "  3 ", "3", "KR_IN_2", "KR_OUT_2", "Temp2", "ConfigKR2.ini", "Trace2.txt",
     false},
    {"Five", "5", "5", "KR_IN_4", "KR_OUT_4", "Temp4", "ConfigKR4.ini", "Trace4.txt", false},
};

INSTANTIATE_TEST_SUITE_P(Instances, InstanceArgumentTest, ::testing::ValuesIn(kInstances),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, InstanceZeroHasNoTemplateAndEndsWithoutItsSettings) {
  machine.fs().deleteFile("C:\\KR\\ConfigKR.ini");

  EXPECT_EQ(start("0"), kExitMissingFiles);

  EXPECT_FALSE(exists("ConfigKR.ini"));
  const Lines trace = traceTexts();
  const Lines tail{std::string(" ") + std::string(60, '-'), msg(303), msg(324),
                   std::string(" ") + std::string(60, '-'), " "};
  // The size is checked first because the next line steps back five lines from the end, which
  // would be undefined on a shorter trace.
  ASSERT_GE(trace.size(), tail.size());
  EXPECT_EQ(Lines(trace.end() - static_cast<long>(tail.size()), trace.end()), tail);
  EXPECT_TRUE(forms.prompter.boxTexts().empty()) << "no box";
  EXPECT_EQ(failureLines, Lines{"the settings file " + machine.root() +
                                "/drive_c/KR/ConfigKR.ini is missing (instance 0 makes none "
                                "from a template)"});
}

TEST_F(StartupTest, BadArgumentShowsMessage12AndCreatesNothing) {
  // A number above 5, a word and two numbers in one argument. Blanks around a number are accepted,
  // as "  3 " shows in the instance table, but a blank between two numbers is not.
  for (const char* argument : {"6", "x", "1 2"}) {
    SCOPED_TRACE(argument);
    forms.prompter.expectBox(Answer::OK, "Istanza non valida");
    EXPECT_EQ(runKevarun(environment(), argument), kExitBadInstance);
  }
  EXPECT_FALSE(exists("KR_IN"));
  EXPECT_FALSE(exists("Trace.txt"));
  EXPECT_EQ(failureLines.back(), "bad instance \"1 2\" on the command line: give 0 to 5 (none: 1)");
  for (const platform::forms::ShownPrompt& shown : forms.prompter.shown()) {
    EXPECT_EQ(shown.box.icon, platform::forms::MsgIcon::Critical);
  }
}

// ---- One copy per instance ----

TEST_F(StartupTest, SecondCopyOfAnInstanceIsRefused) {
  // The first copy stays alive in bridges and goes on holding its locks while the others try to
  // start.
  ASSERT_FALSE(start("1"));
  const Lines firstTrace = traceTexts();

  const std::string caption = instanceCaption("1");
  forms.prompter.expectBox(Answer::OK, msg(10) + "\r\n" + msg(11));
  EXPECT_EQ(start("1"), kExitAlreadyRunning);
  ASSERT_EQ(forms.prompter.shown().size(), 1u);
  EXPECT_EQ(forms.prompter.shown()[0].box.caption, caption);
  EXPECT_EQ(forms.prompter.shown()[0].box.icon, platform::forms::MsgIcon::Critical);
  EXPECT_EQ(traceTexts(), firstTrace) << "the refused copy writes no trace";
  const std::string locks = machine.root() + "/drive_c/KR/Lock/";
  ASSERT_EQ(failureLines.size(), 1u);
  // Both copies live in this test process, so the holder named is the test's own process id. The
  // lock must therefore refuse a second taker inside one process; a plain fcntl record lock, which
  // belongs to the process as a whole, would let it through.
  EXPECT_EQ(failureLines[0], "instance 1 is already running (process " +
                                 std::to_string(::getpid()) + "; lock " + locks +
                                 "BELVORNO-Kevarun-Istanza-1.lock)");

  // "0" shares the settings file, folders and trace of "1".
  forms.prompter.expectBox(Answer::OK, msg(10));
  // The caption of instance 0 is its own, so the clash comes from the second lock, which is named
  // after the settings file: both instances use ConfigKR.ini and so configkr.ini.lock.
  EXPECT_EQ(start("0"), kExitAlreadyRunning);
  EXPECT_EQ(forms.prompter.shown()[1].box.caption, instanceCaption("0"));
  EXPECT_EQ(failureLines.back(),
            "instance 0 cannot start: its settings file " + machine.root() +
                "/drive_c/KR/ConfigKR.ini is in use by another copy (process " +
                std::to_string(::getpid()) + "; lock " + locks + "configkr.ini.lock)");

  // Instance 2 reads ConfigKR1.ini, so neither its caption lock nor its settings lock meets those
  // of instance 1.
  settings({}, "ConfigKR1.ini");
  EXPECT_FALSE(start("2")) << "another instance runs beside it";

  // Once the first copy has gone, the instance starts again.
  bridges.clear();
  // Starting as "0" succeeds only if the first copy gave back the settings lock and the refused
  // copies kept none.
  EXPECT_FALSE(start("0"));
}

// A signal that reaches a refused copy while its box is up (the technician's
// Ctrl+C) ends it as refused: no exit steps, nothing written into the
// running copy's files.
TEST_F(StartupTest, SecondCopyStoppedBySignalWhileItsBoxIsUpChangesNothing) {
  startConnected();
  // ECR_NU.TXT is absent while the running copy is connected, so if it turns up below, the refused
  // copy wrote it.
  ASSERT_FALSE(exists("KR_OUT/ECR_NU.TXT"));
  const Lines firstTrace = traceTexts();
  const bool statusBefore = exists("Status.ini");

  watchSignals = true;
  forms.prompter.expectBox(
      [&](const platform::forms::MessageBoxRequest&) {
        ::raise(SIGTERM);
        // Running the loop lets the raised signal take effect. Control is not expected to come
        // back here, so the lines after it record a failure and only satisfy the return type.
        forms.loop.doEvents();
        ADD_FAILURE() << "the signal did not end the copy";
        return Answer::OK;
      },
      msg(10));
  EXPECT_EQ(start("1"), kExitAlreadyRunning);

  EXPECT_FALSE(exists("KR_OUT/ECR_NU.TXT"));
  // Compared with the state noted before, since the running copy may or may not have made the file
  // already.
  EXPECT_EQ(exists("Status.ini"), statusBefore);
  EXPECT_EQ(traceTexts(), firstTrace);
  ASSERT_EQ(failureLines.size(), 1u) << "the reason goes out before the box";
  EXPECT_NE(failureLines[0].find("instance 1 is already running"), std::string::npos);
}

// Each language's texts are shown in its own code page (Romanian 1250,
// Italian 1252), whatever the machine's; an instance that goes puts back
// what was shown before it.
TEST_F(StartupTest, TextsAreShownInTheCodePageOfTheirLanguage) {
  platform::text::setDisplayCodePage(0);
  settings({{"LinguaSel", "5"}});
  ASSERT_FALSE(start("1"));
  EXPECT_EQ(platform::text::displayCodePage(), 1250);
  EXPECT_EQ(platform::text::systemCodePage(), 1252) << "paths stay in the machine's";
  // The message is held as bytes of its language's code page and decoded for the check: byte 0xFE
  // is a t with cedilla in 1250 but a thorn in 1252, so the wrong page would give other letters.
  EXPECT_EQ(platform::text::shownUtf8(bridge().messages.msg(12)),
            "Instan\u0163\u0103 nevalid\u0103: indica\u0163i un num\u0103r de la 0 la 5.");
  EXPECT_TRUE(bridge().Main.Command18(0).click());  // Italian
  EXPECT_EQ(platform::text::displayCodePage(), 1252);
  // Goes back to Romanian before the instance is destroyed. Italian shares 1252 with the system,
  // so from there the last check would pass even if nothing were put back.
  EXPECT_TRUE(bridge().Main.Command18(1).click());
  EXPECT_EQ(platform::text::displayCodePage(), 1250);
  bridges.clear();
  EXPECT_EQ(platform::text::displayCodePage(), 1252) << "the system's again";
}

TEST(InstanceLockTest, OneHolderPerKeyUntilReleased) {
  std::string folder = ::testing::TempDir() + "kevarun-locks-XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  std::optional<InstanceLock> first = InstanceLock::take(folder, captionLockKey(" A "));
  ASSERT_TRUE(first);
  EXPECT_EQ(InstanceLock::holder(first->path()), std::to_string(::getpid()));
  // The result is a temporary, destroyed at the end of the statement. A lock taken this way is
  // released at once, so the checks on " B " and on the second " A " leave nothing held.
  EXPECT_FALSE(InstanceLock::take(folder, captionLockKey(" A ")));
  EXPECT_TRUE(InstanceLock::take(folder, captionLockKey(" B ")));
  first.reset();
  EXPECT_TRUE(InstanceLock::take(folder, captionLockKey(" A ")));
  // The key is the last part of the path in lower case, so two spellings of one path give one
  // lock; a backslash also ends a folder name.
  EXPECT_EQ(settingsLockKey("/M/drive_c/KR/ConfigKR.ini"),
            settingsLockKey("/m/DRIVE_C/kr/configkr.INI"));
  EXPECT_EQ(settingsLockKey("\\ConfigKR2.ini"), "configkr2.ini");
  EXPECT_EQ(captionLockKey(instanceCaption("3")), "BELVORNO-Kevarun-Istanza-3");
  first.reset();
  std::filesystem::remove_all(folder);
}

// Whatever stands in the way of a lock, the start-up ends before it has
// read, traced or created anything (not even the settings file from its
// template).
TEST_F(StartupTest, LockThatCannotBeTakenEndsTheStartUpFirst) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string line;
  };
  const std::string folder = machine.root() + "/drive_c/KR";
  const std::string locks = "cannot take the instance lock " + folder + "/Lock/";
  // The endings are the system's own texts: a lock file cannot be opened beneath a plain file (Not
  // a directory), nor opened for writing where a folder stands (Is a directory). The settings case
  // leaves the caption lock free and must still fail.
  const Case cases[] = {
      {"LockFolderIsAFile", [&] { machine.put("drive_c/KR/Lock"); },
       locks + "BELVORNO-Kevarun-Istanza-1.lock: Not a directory"},
      {"CaptionLockIsAFolder",
       [&] { machine.mkdir("drive_c/KR/Lock/BELVORNO-Kevarun-Istanza-1.lock"); },
       locks + "BELVORNO-Kevarun-Istanza-1.lock: Is a directory"},
      {"SettingsLockIsAFolder", [&] { machine.mkdir("drive_c/KR/Lock/configkr.ini.lock"); },
       locks + "configkr.ini.lock: Is a directory"},
      {"ProgramFolderIsAFile",
       [&] {
         // Has to be the last case: it replaces the whole program folder by a file, and the loop
         // clears only Lock between cases, so later cases would have no folder to start in.
         std::filesystem::remove_all(folder);
         machine.put("drive_c/KR");
       },
       "the program folder " + folder + " is not a folder"},
  };
  // With the settings file gone, a ConfigKR.ini found after a case could only be a copy of the
  // template, which would show that the start-up went on too far.
  machine.fs().deleteFile("C:\\KR\\ConfigKR.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    std::filesystem::remove_all(folder + "/Lock", ignored);
    failureLines.clear();
    c.arrange();

    EXPECT_EQ(start("1"), kExitMissingFiles);

    EXPECT_EQ(failureLines, Lines{c.line});
    for (const char* made : {"KR_IN", "Temp", "Trace.txt", "ConfigKR.ini"}) {
      EXPECT_FALSE(exists(made)) << made;
    }
    bridges.clear();
  }
  EXPECT_TRUE(forms.prompter.shown().empty());
}

// ---- Start-ups that end the program say what to fix ----

TEST_F(StartupTest, FatalCausesSayInOneLineWhatToFix) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool withoutOperator;
    std::optional<int> code;
    const char* line;         // "@" stands for the program folder's host path
    const char* notice = "";  // a line of a start-up that runs on
  };
  // The example settings (LAN to 127.0.0.1:9100) with AutoStart on and `overrides`.
  const auto unattended = [this](std::map<std::string, std::string> overrides) {
    // emplace() leaves a key that is there already, so a case that sets AutoStart to "yes", "2" or
    // "0" keeps its value and the others get "1".
    overrides.emplace("AutoStart", "1");
    return [this, overrides] { settings(overrides); };
  };
  // The channel and AutoStart rows run without an operator, where a bad value ends the start-up.
  // OperatorFixesTheChannelHimself gives ComPort=abc with a window and must start without a line.
  const Case cases[] = {
      {"MissingDataFile", [&] { machine.fs().deleteFile("C:\\KR\\DbParKM.dat"); }, false,
       kExitMissingFiles, "the conversion data file @/DbParKM.dat is missing"},
      {"MissingLanguageFolder",
       [&] { std::filesystem::remove_all(machine.root() + "/drive_c/KR/Lingua"); }, false,
       kExitMissingFiles,
       "cannot read the language file @/Lingua/Elenco_ITA.txt ([PARAMETRI] LinguaSel=0): "
       "Path not found"},
      {"SettingsFileIsAFolder",
       [&] {
         machine.fs().deleteFile("C:\\KR\\ConfigKR.ini");
         machine.mkdir("drive_c/KR/ConfigKR.ini");
       },
       false, kExitMissingFiles, "cannot read the settings file @/ConfigKR.ini: it is a folder"},
      {"NoSettingsNorTemplate",
       [&] {
         machine.fs().deleteFile("C:\\KR\\ConfigKR.ini");
         machine.fs().deleteFile("C:\\KR\\ConfigKR.rel");
       },
       false, kExitMissingFiles,
       "the settings file @/ConfigKR.ini is missing, and so is its template @/ConfigKR.rel"},
      {"ComPortNotANumber", unattended({{"ComPort", "abc"}}), true, kExitMissingFiles,
       "[PORTA] ComPort=abc in @/ConfigKR.ini: not a channel; use 1 to 9 (serial port COMn), "
       "10 to 12 (USB) or 20 (LAN)"},
      {"SerialSettings", unattended({{"ComPort", "1"}, {"PortSettings", "9600,X,8,1"}}), true,
       kExitMissingFiles,
       "[PORTA] PortSettings=9600,X,8,1 in @/ConfigKR.ini: serial line settings are "
       "\"baud,parity,data bits,stop bits\", such as 9600,N,8,1"},
      {"UsbProductId", unattended({{"ComPort", "10"}, {"PID", "12345"}}), true, kExitMissingFiles,
       "[PORTA] PID=12345 in @/ConfigKR.ini: the register's USB product id is 1 to 4 "
       "hexadecimal digits"},
      {"LanPort", unattended({{"LanPort", "99999"}}), true, kExitMissingFiles,
       "[PORTA] LanAdd=127.0.0.1 LanPort=99999 in @/ConfigKR.ini: the register's address and "
       "its TCP port (1 to 65535)"},
      {"AutoStartWord", unattended({{"AutoStart", "yes"}}), true, kExitMissingFiles,
       "[PARAMETRI] AutoStart=yes in @/ConfigKR.ini: use 1 (connect at start) or 0 (wait for "
       "the operator: kevarun --click M2 1)"},
      {"AutoStartTwo", unattended({{"AutoStart", "2"}}), true, kExitMissingFiles,
       "[PARAMETRI] AutoStart=2 in @/ConfigKR.ini: use 1 (connect at start) or 0 (wait for "
       "the operator: kevarun --click M2 1)"},
      // The control channel connects it: the start-up runs on and says how.
      {"AutoStartOffWaitsForTheOperator", unattended({{"AutoStart", "0"}}), true, std::nullopt, "",
       "[PARAMETRI] AutoStart=0 in @/ConfigKR.ini: the register waits for the operator; "
       "connect it with: kevarun --click M2 1"},
      {"OperatorFixesTheChannelHimself",
       [this] {
         settings({{"ComPort", "abc"}, {"AutoStart", "0"}});
       },
       false, std::nullopt, ""},
      {"UnattendedWithAWorkingChannel", unattended({}), true, std::nullopt, ""},
  };
  const std::string folder = machine.root() + "/drive_c/KR";
  const std::string installed = machine.root() + "/installed";
  // An untouched copy of the program folder is kept outside it. Each case starts from that copy,
  // so deleted files, folders put in their place and altered settings do not reach the next case.
  std::filesystem::copy(folder, installed, std::filesystem::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::copy(installed, folder, std::filesystem::copy_options::recursive);
    failureLines.clear();
    noticeLines.clear();
    headless = c.withoutOperator;
    c.arrange();

    EXPECT_EQ(start("1"), c.code);

    const auto withFolder = [&](std::string line) {
      for (std::size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, folder);
      return line;
    };
    EXPECT_EQ(failureLines, *c.line ? Lines{withFolder(c.line)} : Lines{});
    EXPECT_EQ(noticeLines, *c.notice ? Lines{withFolder(c.notice)} : Lines{});
    if (c.code) {
      EXPECT_EQ(traceTexts().back(), " ") << "the trace ends as for a missing file";
    }
    bridges.clear();
  }
}

// ---- Files the program cannot run without ----

TEST_F(StartupTest, MissingDataFileEndsTheStartUp) {
  struct Case {
    const char* file;
    int message;
  };
  for (const Case& c : {Case{"DbParKM.dat", 322}, Case{"DbCmdKM.dat", 323}}) {
    SCOPED_TRACE(c.file);
    const std::string kept = read(c.file);
    machine.fs().deleteFile(std::string("C:\\KR\\") + c.file);
    EXPECT_EQ(start("1"), kExitMissingFiles);
    EXPECT_TRUE(traced(msg(320) + msg(c.message)));
    EXPECT_FALSE(bridge().Main.Pausa.enabled());
    bridges.clear();
    // Puts the file back with its own content, or the second pass would find two files missing and
    // could stop at the wrong one.
    machine.put(std::string("drive_c/KR/") + c.file, kept);
  }
}

// ---- Share batch and scratch file ----

TEST_F(StartupTest, ShareBatchFollowsTheOsVersionAndMapShare) {
  struct Case {
    const char* name;
    unsigned major;
    std::optional<std::string> mapShare;
    // Three results in one field: empty for no batch, false for a batch without the grant, true
    // for one with it.
    std::optional<bool> grant;  // none: no batch
    bool mapShareMissingTraced;
  };
  // Version 5 gets a batch with no MapShare.txt at all. Version 10 goes by that file: its first
  // line "  si " is enough despite the blanks, the lower case and the NO below it; with NO or no
  // file there is no batch.
  const Case cases[] = {
      {"OldWindows", 5, std::nullopt, false, false},
      {"SiInLowerCase", 10, std::string("  si \r\nNO\r\n"), true, false},
      {"No", 10, std::string("NO\r\n"), std::nullopt, false},
      {"NoSwitchFile", 10, std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridges.clear();
    if (exists("Trace.txt")) machine.fs().deleteFile("C:\\KR\\Trace.txt");
    if (exists("ShareDir.bat")) machine.fs().deleteFile("C:\\KR\\ShareDir.bat");
    if (exists("MapShare.txt")) machine.fs().deleteFile("C:\\KR\\MapShare.txt");
    if (c.mapShare) machine.put("drive_c/KR/MapShare.txt", *c.mapShare);
    osFacts.majorVersion = c.major;

    ASSERT_FALSE(start("1"));

    // Tests whether a value is there, not the value: OldWindows holds false and still expects a
    // batch.
    if (c.grant) {
      EXPECT_EQ(read("ShareDir.bat"), shareBatchText("C:\\KR", bridge().instance.names, *c.grant));
    } else {
      EXPECT_FALSE(exists("ShareDir.bat"));
    }
    EXPECT_EQ(c.mapShareMissingTraced,
              traced(" -----> Non trovato il file per abilitare la mappatura delle cartelle. "));
  }
  // The exact text fixes the order too: each old share is deleted before a new one is made under
  // its name, and each line ends with CR LF.
  EXPECT_EQ(shareBatchText("C:\\KR", *instanceNames("1"), true),
            "@ECHO OFF\r\n\r\nNet share KR_INPUT /DELETE\r\nNet share KR_OUTPUT /DELETE\r\n\r\n"
            "Net share KR_INPUT=\"C:\\KR\\KR_IN\" /GRANT:Everyone,FULL\r\n"
            "Net share KR_OUTPUT=\"C:\\KR\\KR_OUT\" /GRANT:Everyone,FULL\r\n\r\nEXIT\r\n");
}

TEST_F(StartupTest, ScratchFileIsKeptUpTo100000Bytes) {
  for (std::size_t size : {100000u, 100001u}) {
    SCOPED_TRACE(size);
    bridges.clear();
    machine.put("drive_c/tmp/Belbel_01.txt", std::string(size, 'x'));
    ASSERT_FALSE(start("1"));
    EXPECT_EQ(machine.hostExists("drive_c/tmp/Belbel_01.txt"), size == 100000u);
  }
}

// ---- Rules at start-up ----

TEST_F(StartupTest, Rule04EmptiesTheFoldersAndKeepsTheToolMenusForAConnection) {
  // Each folder is emptied by its own extension setting, so b.dat and r.out stay.
  settings({{"Regola_04", "1"}, {"EstensioneIN", "txt"}, {"EstensioneOUT", "txt"}});
  for (const char* file :
       {"KR_IN/a.txt", "KR_IN/b.dat", "KR_OUT/r.txt", "KR_OUT/rtxt", "KR_OUT/r.out"}) {
    machine.put(std::string("drive_c/KR/") + file, "x");
  }

  ASSERT_FALSE(start("1"));

  EXPECT_FALSE(exists("KR_IN/a.txt"));
  EXPECT_TRUE(exists("KR_IN/b.dat"));
  EXPECT_FALSE(exists("KR_OUT/r.txt"));
  EXPECT_FALSE(exists("KR_OUT/rtxt")) << "no dot before the extension";
  EXPECT_TRUE(exists("KR_OUT/r.out"));
  const MainWindow& m = bridge().Main;
  // These states are the reverse of those in the next test, where Regola_04 is off and nothing
  // connects.
  EXPECT_FALSE(m.M67.enabled());
  EXPECT_FALSE(m.M6.enabled());
  EXPECT_TRUE(m.M61.enabled());
  EXPECT_TRUE(m.M69.enabled());
}

TEST_F(StartupTest, WithoutAutoStartTheToolMenusAreIdle) {
  settings({{"AutoStart", "0"}, {"Regola_04", "0"}});
  ASSERT_FALSE(start("1"));
  // Four times the 500 ms pause, so a connection attempt would have been made by now if one were
  // due.
  forms.advance(2000);

  const MainWindow& m = bridge().Main;
  for (const auto* menu : {&m.M67, &m.M75, &m.M6}) EXPECT_TRUE(menu->enabled());
  for (const auto* menu : {&m.M61, &m.M62, &m.M69}) EXPECT_FALSE(menu->enabled());
  EXPECT_TRUE(m.M2.enabled());
  EXPECT_TRUE(m.M4.enabled());
  EXPECT_FALSE(bridge().ZenC1.ChannelOpen()) << "no connection without AutoStart";
  EXPECT_TRUE(reg.received().empty());
}

TEST_F(StartupTest, AutoStartConnectsAfterThePauseAndStartsPolling) {
  settings({{"AutoStart", "1"}, {"RunMinimize", "1"}});
  ASSERT_FALSE(start("1"));
  // 400 ms is short of the pause; the wait below then covers its last 100 ms and the set-up.
  forms.advance(400);
  EXPECT_TRUE(reg.received().empty()) << "nothing before the 500 ms pause";

  ASSERT_TRUE(runUntil([&] { return bridge().state.StatoECR.Collegamento; }));
  forms.advance(100);
  const Bridge& b = bridge();
  EXPECT_TRUE(b.Main.RicercaFileInFolder.enabled());
  EXPECT_EQ(b.Main.RicercaFileInFolder.interval(), 500);
  EXPECT_EQ(b.Main.windowState(), WindowState::Minimized);
  EXPECT_FALSE(b.state.ModelloECR.empty());
  EXPECT_FALSE(exists("KR_OUT/ECR_NU.TXT"));
}

}  // namespace
}  // namespace kevarun::testing
