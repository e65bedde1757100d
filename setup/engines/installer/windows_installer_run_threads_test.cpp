/*
 * Runs WindowsInstallerEngine from start to end without a real installer: a scripted installer
 * API, recording fakes and a temporary machine stand where the system would be. A test sets up
 * `run` and the variables, scripts the installer's answers, calls runInstaller() and compares the
 * recorded calls, the hand-off file, the job variables and the result. What exists only during a
 * run is looked at from `api.onInstall`, which fires at the install call, before that step's
 * messages and result. Time comes from a virtual clock, so the waits for a busy installer cost
 * nothing and can be checked to the millisecond.
 */
#include "setup/engines/installer/windows_installer_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/forms/scripted_prompter.h"
#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/installer/msi_package_edits.h"
#include "setup/engines/installer/scripted_windows_installer_test_util.h"
#include "setup/engines/jobs/job_protocol.h"
#include "setup/engines/shell/shortcut_pinning.h"
#include "setup/engines/system/installer_cache.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/script/engine_globals.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

using test::ScriptedMsiStep;

// Writes down the package edits as text. The job's own thread makes these calls while the test
// reads them from the main thread, so the list is touched only under the mutex.
class RecordingMsiEdits : public MsiPackageEdits {
 public:
  void ClearTempPackages(std::string_view code) override {
    add("ClearTempPackages " + std::string(code));
  }
  void WritePackageProperties(const std::string& p) override { add("WritePackageProperties " + p); }
  void SetPackagePlatform(const std::string& p, std::string_view platform) override {
    add("SetPackagePlatform " + p + " " + std::string(platform));
  }
  void MarkPackageNoElevation(const std::string& p) override { add("MarkPackageNoElevation " + p); }
  // The first argument is left out of the record, so an expected entry holds just the package
  // folder, the data folder and the media folder.
  void RegisterSourceLists(std::string_view, std::string_view pkg, std::string_view data,
                           std::string_view media) override {
    add("RegisterSourceLists " + std::string(pkg) + " " + std::string(data) + " " +
        std::string(media));
  }
  // Hands out a copy made under the lock; a reference would let the caller read the list
  // unguarded.
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void add(std::string s) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(s));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

/// Pin calls, on the main thread only.
class MainThreadPinning : public ShortcutPinning {
 public:
  void SetShortcutAppUserModelId(const std::string& s, const std::string& id) override {
    calls.push_back("AppId " + s + " " + id);
  }
  void SetShortcutExcludeFromNewInstall(const std::string& s) override {
    calls.push_back("Exclude " + s);
  }
  void SetShortcutPreventPinning(const std::string& s) override { calls.push_back("Prevent " + s); }
  void SetShortcutNoPinOnInstall(const std::string& s) override { calls.push_back("NoPin " + s); }
  void SetShortcutRunAsAdmin(const std::string& s) override { calls.push_back("Admin " + s); }
  // The three flags are turned back into the letters used in the shortcut lists, so an entry
  // "a.lnk|7X|b.exe" that is pinned should come out as "Pin a.lnk b.exe 7X". The result text is
  // emptied, which reports no problem to the engine.
  void PinShortcut(const std::string& s, const std::string& fallback, bool taskbar, bool start,
                   bool option, bool pin, const PinProgressCallback&,
                   std::string& result) override {
    calls.push_back(std::string(pin ? "Pin " : "Unpin ") + s + " " + fallback + " " +
                    (taskbar ? "7" : "") + (start ? "X" : "") + (option ? "8" : ""));
    result.clear();
  }
  std::vector<std::string> calls;
};

class NoteTaskbar : public TaskbarServices {
 public:
  void UpdateTaskbarProgressState(bool paused, bool error) override {
    // With neither flag set the entry reads "restored"; with both set the two words are joined
    // without a blank.
    states.push_back(std::string(paused ? "paused" : "") + (error ? "error" : "") +
                     (!paused && !error ? "restored" : ""));
  }
  std::vector<std::string> states;
};

// Gives the cache a known root on the temporary machine, so that a test can place folders below
// drive_c/Cache for the engine to find.
class FixedCacheRoot : public InstallerCache {
 public:
  std::string GetInstallerCacheRoot(bool) override { return "C:\\Cache\\"; }
  bool CachedSetupDataIsAllUsers() override { return true; }
};

// Holds what the engine only refers to, since everything handed to it must outlive it. State kept
// here, such as variables, shortcut lists and recorded calls, carries over when one test runs the
// installer several times.
class WindowsInstallerRunTest : public ::testing::Test {
 protected:
  // Starting point is a first install for all users: ALLUSERS "TRUE" shows up as ALLUSERS=1 on the
  // command lines. The data folder is named but not created, because the run has to make it.
  WindowsInstallerRunTest() {
    identity.productCode = "{11111111-2222-3333-4444-555555555555}";
    identity.revisionCode = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
    identity.dataFolder = "C:\\Setup\\data\\";
    machine.mkdir("drive_c/Setup");
    machine.mkdir("drive_c/Temp");
    vars().SetVariable("ALLUSERS", "TRUE", "test");
    run.packagePath = "C:\\Setup\\demo.msi";
    run.productCode = identity.productCode;
    run.targetFolder = "C:\\App\\";
    run.install = true;
  }
  ScriptVariables& vars() { return globals.variables; }
  // `sleep` stays unset, so the waits go through the loop clock, which is virtual here. The
  // functions capture the fixture and must not be used after it is gone.
  MsiRunHost host() {
    MsiRunHost h;
    h.tempFolder = [] { return std::string("C:\\Temp\\"); };
    // A path containing "Long Name" is answered with the whole of `shortPathWithBlank`, whatever
    // follows in the path: "C:\Long Name\data\" becomes "C:\Long Name\". Other paths come back
    // unchanged.
    h.shortPath = [this](const std::string& folder) {
      return folder.find("Long Name") != std::string::npos ? shortPathWithBlank : folder;
    };
    h.platformText = [] { return std::string("Win32"); };
    h.traceLine = [this](std::string_view line) { trace.emplace_back(line); };
    h.wizardCaption = [] { return std::string("Demo Setup"); };
    h.nowText = [] { return std::string("1/1/2026 12:00:00 AM"); };
    h.accountName = [] { return std::string("HOST\\user"); };
    return h;
  }
  // Builds a new engine for each call, so the message handler starts afresh while the fixture's
  // state stays. The caption has to be fetched before the engine goes out of scope, as the handler
  // belongs to it.
  int runInstaller() {
    WindowsInstallerEngine engine({jobs, globals, identity, api, edits, pinning, prompter, taskbar,
                                   messages, machine.fs(), cache, nullptr, host()});
    int result = engine.RunWindowsInstaller(run, errorText);
    caption = captionOf(engine);
    return result;
  }
  static std::string captionOf(WindowsInstallerEngine& engine) {
    return engine.handler().caption();
  }
  // Keeps only the calls that start the actual work, in their order, so that a test can count the
  // tries without the logging and interface calls around them.
  std::vector<std::string> installCalls() {
    std::vector<std::string> out;
    for (const std::string& c : api.calls())
      if (c.rfind("MsiInstallProduct", 0) == 0 || c.rfind("MsiApplyPatch", 0) == 0 ||
          c.rfind("MsiDoAction", 0) == 0)
        out.push_back(c);
    return out;
  }

  // The order of declaration matters from here on: the loop is built on the clock, the pump on the
  // loop and the variables, and the jobs on all of these. Members are destroyed in reverse, so no
  // user outlasts what it refers to.
  platform::winpath::TempMachine machine;
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  ScriptEngineGlobals globals;
  LoopJobPump pump{loop, globals.variables};
  JobProtocol jobs{loop, globals.variables, pump};
  InstanceIdentity identity;
  test::ScriptedWindowsInstaller api;
  RecordingMsiEdits edits;
  MainThreadPinning pinning;
  platform::forms::ScriptedPrompter prompter;
  NoteTaskbar taskbar;
  RuntimeMessages messages;
  FixedCacheRoot cache;
  WindowsInstallerRun run;
  std::string errorText;
  std::string caption;
  std::string shortPathWithBlank = "C:\\Long Name\\";
  std::vector<std::string> trace;
};

// Fixes the order of the records: the two folder entries, then the parameters, then the variables.
// The doubled backslash in TARGETDIR is reduced to one, ProductName gets no record, and the line
// break in ZIP is encoded, so that its "REBOOT" remains part of the value instead of starting a
// line of its own.
TEST_F(WindowsInstallerRunTest, HandOffFileHoldsRecordsAndIsGoneAfterwards) {
  run.parameters = toCommaText({"TARGETDIR", "C:\\App\\\\Sub", "NOTE", "one\r\ntwo"});
  run.variables =
      toCommaText({"TITLE", "Demo", "ProductName", "Shop", "ZIP", "x\r\nREBOOT", "SILENT", "true"});
  std::string handOff;
  unsigned mode = 0;
  std::string host = machine.root() + "/drive_c/Temp/" + identity.productCode;
  // The file must be read while the installer is at work, because the run deletes it before
  // returning. lstat looks at the entry itself, not at the target of a link, and `mode` stays 0 if
  // there is no entry, which fails the 0600 check.
  api.onInstall = [&] {
    handOff = machine.hostRead("drive_c/Temp/" + identity.productCode);
    struct stat st;
    if (::lstat(host.c_str(), &st) == 0) mode = st.st_mode & 0777;
  };
  EXPECT_EQ(kRunDone, runInstaller());
  EXPECT_EQ(
      "SourceDir\r\nC:\\Setup\\data\\\r\n$ex\r\n"
      "MEDIAPACKAGEPATH\r\n\\Setup\\\r\n$ex\r\n"
      "TARGETDIR\r\nC:\\App\\Sub\r\n$ex\r\n"
      "NOTE\r\none$NEWLINE$two\r\n$ex\r\n"
      "TITLE\r\nDemo\r\n$ex\r\n"
      "ZIP\r\nx$NEWLINE$REBOOT\r\n$ex\r\n"
      "SILENT\r\ntrue\r\n$ex\r\n",
      handOff);
  EXPECT_EQ(0600u, mode);
  EXPECT_EQ("Demo", caption) << "TITLE is the caption of the installer's boxes";
  EXPECT_FALSE(machine.hostExists("drive_c/Temp/" + identity.productCode));
  EXPECT_TRUE(machine.hostExists("drive_c/Setup/data"));  // made for the run
}

// A link left under the property file's name is replaced, never written
// through: what it leads to stays as it was.
TEST_F(WindowsInstallerRunTest, ThePropertyFileIsNeverWrittenThroughALink) {
  machine.put("drive_c/Temp/victim.txt", "precious");
  std::string host = machine.root() + "/drive_c/Temp/" + identity.productCode;
  ASSERT_EQ(0, ::symlink((machine.root() + "/drive_c/Temp/victim.txt").c_str(), host.c_str()));
  bool regularFile = false;
  // lstat does not follow links, so S_ISREG holds only if the link itself has been replaced by a
  // real file by the time the installer is called.
  api.onInstall = [&] {
    struct stat st;
    regularFile = ::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  EXPECT_EQ(kRunDone, runInstaller());
  EXPECT_TRUE(regularFile);
  EXPECT_EQ("precious", machine.hostRead("drive_c/Temp/victim.txt"));
}

// On removal a parameter that is a path to something no longer there gets the data folder as its
// value. GONE is changed that way, HERE exists and is kept, and WORD is no path and passes
// through.
TEST_F(WindowsInstallerRunTest, RemovalPutsTheDataFolderForMissingPaths) {
  machine.mkdir("drive_c/There");
  run.install = false;
  run.parameters =
      toCommaText({"GONE", "D:\\Nowhere\\x.txt", "HERE", "C:\\There", "WORD", "plain"});
  std::string handOff;
  api.onInstall = [&] { handOff = machine.hostRead("drive_c/Temp/" + identity.productCode); };
  EXPECT_EQ(kRunDone, runInstaller());
  EXPECT_NE(std::string::npos, handOff.find("GONE\r\nC:\\Setup\\data\\\r\n"));
  EXPECT_NE(std::string::npos, handOff.find("HERE\r\nC:\\There\r\n"));
  EXPECT_NE(std::string::npos, handOff.find("WORD\r\nplain\r\n"));
  ASSERT_EQ(1u, installCalls().size());
  // REMOVE=ALL and ALLUSERS=1 each appear twice on a removal's line; the test pins this exact
  // text, so tidying the builder would change what is expected here.
  EXPECT_NE(std::string::npos,
            installCalls()[0].find("| REMOVE=ALL ALLUSERS=1 ALLUSERS=1 REMOVE=ALL "));
  // The media folder is the data folder's parent without the drive: "C:\Setup\data\" gives
  // "\Setup\". Registering the source lists is the last package edit of a removal; the first
  // install below has no such call.
  EXPECT_EQ("RegisterSourceLists C:\\Setup\\ C:\\Setup\\data\\ \\Setup\\", edits.taken().back());
}

// Pins the whole sequence of a first install: logging is switched on before the interface level is
// set and the product installed. The source list is the data folder, a semicolon and the package's
// folder. The final blank in the expected text is intended, since each property ends with one.
TEST_F(WindowsInstallerRunTest, FirstInstallCommandLineAndCalls) {
  globals.traceLogPath = "C:\\Logs\\setup.log";
  EXPECT_EQ(kRunDone, runInstaller());
  EXPECT_EQ((std::vector<std::string>{
                "MsiEnableLog 16351 C:\\Logs\\setup.log 3", "MsiSetInternalUI 258",
                "MsiInstallProduct C:\\Setup\\demo.msi | ADDLOCAL=ALL ALLUSERS=1 "
                "ARPSYSTEMCOMPONENT=1 ARPNOREMOVE=1 ARPNOMODIFY=1 ARPNOREPAIR=1 "
                "ARPINSTALLLOCATION=\"C:\\App\\\" SRCDIR=C:\\Setup\\data\\ "
                "SOURCELIST=C:\\Setup\\data\\;C:\\Setup\\ MEDIAPACKAGEPATH=\\Setup\\ REBOOT=R "}),
            api.calls());
  EXPECT_EQ((std::vector<std::string>{"ClearTempPackages " + identity.productCode,
                                      "WritePackageProperties C:\\Setup\\demo.msi",
                                      "SetPackagePlatform C:\\Setup\\demo.msi Win32",
                                      "MarkPackageNoElevation C:\\Setup\\demo.msi"}),
            edits.taken());
  // The fixture creates no such folder, so the run itself must have made the trace log's folder.
  EXPECT_TRUE(machine.hostExists("drive_c/Logs"));
}

// A setup run from a host folder: the media folder is the data folder's
// parent there too.
TEST_F(WindowsInstallerRunTest, AHostDataFolderHasItsParentAsTheMediaFolder) {
  // A host path has no drive to drop, so the media folder keeps its full path: "<root>/kit/data\"
  // gives "<root>/kit/".
  identity.dataFolder = machine.root() + "/kit/data\\";
  EXPECT_EQ(kRunDone, runInstaller());
  ASSERT_EQ(1u, installCalls().size());
  EXPECT_NE(std::string::npos,
            installCalls()[0].find(" MEDIAPACKAGEPATH=" + machine.root() + "/kit/ REBOOT=R "))
      << installCalls()[0];
}

// A blank that survives in the short form makes the data folder, source list and media folder all
// quoted. The short form here is "C:\Long Name\", so the media folder, its parent without the
// drive, is just "\".
TEST_F(WindowsInstallerRunTest, BlankInShortFormQuotesTheFolders) {
  identity.dataFolder = "C:\\Long Name\\data\\";
  machine.mkdir("drive_c/Long Name/data");
  EXPECT_EQ(kRunDone, runInstaller());
  ASSERT_EQ(1u, installCalls().size());
  EXPECT_NE(std::string::npos,
            installCalls()[0].find("SRCDIR=\"C:\\Long Name\\\" SOURCELIST=\"C:\\Long "
                                   "Name\\;C:\\Setup\\\" MEDIAPACKAGEPATH=\"\\\" REBOOT=R "));
}

// The text and the time are taken at each try. The dots grow by one per wait, and the tries fall
// at 0, 3141 and 2 x 3141 = 6282 ms, so nothing but the retry wait moves the clock.
TEST_F(WindowsInstallerRunTest, BusyTwiceThenDoneWithTheDots) {
  std::vector<std::string> texts;
  std::vector<std::int64_t> times;
  api.onInstall = [&] {
    texts.push_back(vars().store().GetValue(kVarJobProgressText));
    times.push_back(clock.nowMs());
  };
  api.script({{{}, kMsiInstallBusy}, {{}, kMsiInstallBusy}, {{}, kMsiSuccess}});
  EXPECT_EQ(kRunDone, runInstaller());
  EXPECT_EQ(
      (std::vector<std::string>{"Windows Installer", "Windows Installer.", "Windows Installer.."}),
      texts);
  EXPECT_EQ((std::vector<std::int64_t>{0, 3141, 6282}), times);
  EXPECT_EQ("", errorText);
}

// The cancel arrives during the first try, which still ends as busy. The retry loop must then
// stop, leaving the second scripted step unused, and the error text is that of the busy installer
// although the result is "cancelled".
TEST_F(WindowsInstallerRunTest, BusyThenCancelEndsAsCancelled) {
  api.script({{{}, kMsiInstallBusy}, {{}, kMsiInstallBusy}});
  api.onInstall = [&] { vars().store().SetValue(kVarJobCancelled, "TRUE"); };
  EXPECT_EQ(kRunCancelled, runInstaller());
  EXPECT_EQ(1u, installCalls().size());
  EXPECT_EQ(FormatMsiError(kMsiInstallBusy), errorText);
}

// Nobody can cancel a silent run: it waits ten minutes for another
// installation to end, then fails with the busy installer's text.
TEST_F(WindowsInstallerRunTest, ASilentRunGivesUpWaitingForAnotherInstallation) {
  vars().setSilentMode(true);
  // 400 busy answers cover 400 x 3141 = 1,256,400 ms, far beyond the limit of 600,000 ms, so the
  // script cannot run out before the engine gives up.
  std::vector<test::ScriptedMsiStep> busy(400, {{}, kMsiInstallBusy});
  api.script(busy);
  std::int64_t lastTry = 0;
  api.onInstall = [&] { lastTry = clock.nowMs(); };
  EXPECT_EQ(kRunFailed, runInstaller());
  EXPECT_EQ(FormatMsiError(kMsiInstallBusy), errorText);
  // The limit is noticed only after a try: 191 waits make 599,931 ms, still below it, and the
  // 192nd leads to a last try at 603,072 ms. That lies past the limit by less than one wait.
  EXPECT_GE(lastTry, kSilentInstallerBusyLimitMs);
  EXPECT_LT(lastTry, kSilentInstallerBusyLimitMs + kInstallerBusyRetryMs);
}

// Maps the installer's code and the cancel flag to the run's result. A cancel does not undo a
// finished installation, so success wins over the flag, and both reboot codes count as done. Code
// 9999 has no text of its own and falls back to the general message.
TEST_F(WindowsInstallerRunTest, ResultTable) {
  struct Case {
    std::uint32_t code;
    bool cancel;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {kMsiSuccess, false, kRunDone, ""},
      {kMsiRebootRequired, false, kRunDoneRebootNeeded, ""},
      {kMsiRebootInitiated, false, kRunDoneRebootNeeded, ""},
      {kMsiInstallFailure, false, kRunFailed, "Fatal error during installation"},
      {kMsiUserExit, true, kRunCancelled, "User cancelled installation"},
      {kMsiSuccess, true, kRunDone, ""},  // completed although cancelled late
      {9999, false, kRunFailed, "General setup failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    api.script({{{}, c.code}});
    api.onInstall = [&] {
      if (c.cancel) vars().store().SetValue(kVarJobCancelled, "TRUE");
    };
    EXPECT_EQ(c.result, runInstaller());
    EXPECT_EQ(c.text, errorText);
  }
}

// A language file whose "General setup failure" is empty leaves a failure
// without text, and nothing worse.
TEST_F(WindowsInstallerRunTest, AnEmptyFailureTextStaysEmpty) {
  std::string language;
  // The language text is read by line number, so unused numbers need their empty line too; leaving
  // one out would shift the messages after it. Only message 19, the general failure, is emptied on
  // purpose.
  for (int n = 1; n <= kRuntimeMessageCount; ++n)
    language +=
        (n == 19 || !isRuntimeMessage(n) ? std::string() : std::string(defaultRuntimeMessage(n))) +
        "\r\n";
  messages.loadLanguageText(language, "English");
  ASSERT_EQ("", messages.text(19));
  api.script({{{}, 9999}});
  EXPECT_EQ(kRunFailed, runInstaller());
  EXPECT_EQ("", errorText);
}

// The first progress message resets the bar with a total of 1000, the second moves it on by 250.
// From the action line only the description after the action's name is shown. The error goes to a
// box without its full stop, and each message is answered with 1 (OK).
TEST_F(WindowsInstallerRunTest, ProgressMessagesReachTheVariablesAndErrorsTheBoxes) {
  vars().SetVariable("TITLE", "Demo", "test");
  // The run gets a snapshot of the variables, so TITLE has to be set before this line.
  run.variables = vars().GetAllVariables();
  prompter.expectBox(platform::forms::Answer::OK, "Error\r\rDisk is full");
  api.script({{{{kMsiProgress, "1: 0 2: 1000 3: 0 4: 1 "},
                {kMsiActionStart, "Action 12:00:01: InstallFiles. Copying new files"},
                {kMsiProgress, "1: 2 2: 250 "},
                {kMsiError, "Disk is full."}},
               kMsiInstallFailure}});
  EXPECT_EQ(kRunFailed, runInstaller());
  EXPECT_EQ("250", vars().store().GetValue(kVarJobProgress));
  EXPECT_EQ("1000", vars().store().GetValue(kVarJobMax));
  EXPECT_EQ("Copying new files", vars().store().GetValue(kVarJobProgressText));
  EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), api.answers());
}

// A silent run shows no box, so the installer's last error message is kept and returned. It takes
// precedence over the general failure text that 9999 yields when no message came.
TEST_F(WindowsInstallerRunTest, FailureWithoutCodeTextTakesTheLastMessage) {
  vars().SetVariable("SILENT", "TRUE", "test");
  run.variables = vars().GetAllVariables();
  api.script({{{{kMsiError, "Disk is full."}}, 9999}});
  EXPECT_EQ(kRunFailed, runInstaller());
  EXPECT_EQ("Disk is full", errorText);  // its only full stop, at the end, cut
}

// The flag is already set when the first message arrives, so that one is answered with 2 (Cancel).
// A single answer for two scripted messages shows that the step ends there and its success code
// does not count.
TEST_F(WindowsInstallerRunTest, PageCancelAnswersCancel) {
  api.script({{{{kMsiInfo, "a"}, {kMsiProgress, "1: 2 2: 1 "}}, kMsiSuccess}});
  std::vector<int> seen;
  api.onInstall = [&] { vars().store().SetValue(kVarJobCancelled, "TRUE"); };
  EXPECT_EQ(kRunCancelled, runInstaller());
  EXPECT_EQ((std::vector<int>{2}), api.answers());
}

// Values whose names contain PASSWORD or PWD are starred in both lists, while USER and PORT stay
// readable. The closing loop searches the whole header, so a secret turning up in another section
// would fail as well.
TEST_F(WindowsInstallerRunTest, TraceHeaderMasksSecrets) {
  globals.traceLogPath = "C:\\Logs\\setup.log";
  run.variables = toCommaText({"DBPASSWORD", "hunter2", "USER", "bob"});
  run.parameters = toCommaText({"SERVICE_PWD", "s3cret", "PORT", "80"});
  EXPECT_EQ(kRunDone, runInstaller());
  ASSERT_GE(trace.size(), 6u);
  EXPECT_EQ("=== Demo Setup: Applying Changes @1/1/2026 12:00:00 AM ===", trace[0]);
  EXPECT_EQ("", trace[1]);
  EXPECT_EQ("*** Variables ***", trace[2]);
  EXPECT_EQ("DBPASSWORD,********,USER,bob", trace[3]);
  EXPECT_EQ("SERVICE_PWD,********,PORT,80", trace[6]);
  EXPECT_EQ("*** MSI Directory ***", trace[trace.size() - 4]);
  for (const std::string& line : trace) {
    EXPECT_EQ(std::string::npos, line.find("hunter2"));
    EXPECT_EQ(std::string::npos, line.find("s3cret"));
  }
}

// The exception is thrown on the job's thread and must not escape it. Even then the hand-off file
// has to be deleted and the finished variable set, because the job's state is read back only after
// that variable turns "TRUE".
TEST_F(WindowsInstallerRunTest, JobThatThrowsEndsWithItsText) {
  run.variables = toCommaText({"A", "1"});
  api.onInstall = [] { throw std::runtime_error("installer library missing"); };
  EXPECT_EQ(kRunFailed, runInstaller());
  EXPECT_EQ("installer library missing", errorText);
  EXPECT_FALSE(machine.hostExists("drive_c/Temp/" + identity.productCode));
  EXPECT_EQ("TRUE", vars().store().GetValue(kVarJobFinished));
}

// Before the run the pins of the installed shortcuts are taken away; after a successful install
// those of the created ones are set. The run-as-administrator option is applied again in each
// pass, ahead of the pins.
TEST_F(WindowsInstallerRunTest, ShortcutPassAroundTheRun) {
  globals.installedShortcuts.add("C:\\Links\\App.lnk|7X|C:\\App\\app.exe");
  globals.shortcutsCreated.add("C:\\Links\\New.lnk|7|C:\\App\\new.exe");
  globals.runAsAdministratorShortcuts.add("C:\\Links\\Admin.lnk");
  EXPECT_EQ(kRunDone, runInstaller());
  EXPECT_EQ((std::vector<std::string>{
                "Admin C:\\Links\\Admin.lnk", "Unpin C:\\Links\\App.lnk C:\\App\\app.exe 7X",
                "Admin C:\\Links\\Admin.lnk", "Pin C:\\Links\\New.lnk C:\\App\\new.exe 7"}),
            pinning.calls);

  pinning.calls.clear();
  api.script({{{}, kMsiInstallFailure}});
  EXPECT_EQ(kRunFailed, runInstaller());  // a failed install pins nothing
  EXPECT_EQ((std::vector<std::string>{"Admin C:\\Links\\Admin.lnk",
                                      "Unpin C:\\Links\\App.lnk C:\\App\\app.exe 7X"}),
            pinning.calls);

  pinning.calls.clear();
  // A failed removal leaves the program in place, so the second pass pins the previously installed
  // shortcut, App.lnk, and not the newly created one.
  run.install = false;
  api.script({{{}, kMsiInstallFailure}});
  EXPECT_EQ(kRunFailed, runInstaller());  // a failed removal pins the old ones again
  EXPECT_EQ((std::vector<std::string>{
                "Admin C:\\Links\\Admin.lnk", "Unpin C:\\Links\\App.lnk C:\\App\\app.exe 7X",
                "Admin C:\\Links\\Admin.lnk", "Pin C:\\Links\\App.lnk C:\\App\\app.exe 7X"}),
            pinning.calls);
}

TEST_F(WindowsInstallerRunTest, PatchAndInstalledProduct) {
  run.patch = true;
  run.install = false;
  run.packagePath = "C:\\Setup\\demo.msp";
  run.sourceFolder = "C:\\Setup\\data\\";
  EXPECT_EQ(kRunDone, runInstaller());
  auto calls = api.calls();
  // Without a trace log the first call is the interface level, so the source entries follow at 1
  // and 2. The first entry has an empty account, hence the two blanks; the second uses the host's
  // account name.
  EXPECT_EQ("MsiSourceListAddSource " + identity.productCode + "  C:\\Setup\\data\\", calls[1]);
  EXPECT_EQ("MsiSourceListAddSource " + identity.productCode + " HOST\\user C:\\Setup\\data\\",
            calls[2]);
  EXPECT_EQ(
      "MsiApplyPatch C:\\Setup\\demo.msp | ADDLOCAL=ALL ALLUSERS=1 SRCDIR=C:\\Setup\\data\\ "
      "SRCDIREX=C:\\Setup\\data\\ ",
      calls[3]);
  for (const std::string& e : edits.taken())
    EXPECT_EQ(std::string::npos, e.find("WritePackageProperties"));

  // Clears the patch settings before the run is reused as a normal package run; `patch` and
  // `sourceFolder` would otherwise remain set.
  run = {};
  run.packagePath = "C:\\Setup\\demo.msi";
  run.productCode = identity.productCode;
  api.productState = kInstallStateDefault;  // installed, advertise run
  run.advertise = true;
  EXPECT_EQ(kRunDone, runInstaller());
  EXPECT_NE(std::string::npos, installCalls().back().find("| REINSTALL=ALL REINSTALLMODE=vomus "));
  run.advertise = false;
  run.install = true;
  // The "__ad" folder below the cache root and the revision code is what turns this run's line
  // into ADVERTISE="". The product state is still "installed" from the step before.
  machine.mkdir("drive_c/Cache/" + identity.revisionCode + "/__ad");
  EXPECT_EQ(kRunDone, runInstaller());
  EXPECT_NE(std::string::npos, installCalls().back().find("| ADDLOCAL=ALL ADVERTISE=\"\" "));
}

// Without NT the removal opens the package and sets its properties one by one, unquoted, instead
// of passing a command line. When busy, only the INSTALL action is repeated; the package stays
// open and its handle is closed once, at the end. The action returns plain success, so the need to
// restart comes from the reboot mode asked of the installer.
TEST_F(WindowsInstallerRunTest, RemovalWithoutNtGoesThroughThePackage) {
  run.install = false;
  api.rebootMode = kMsiRunModeRebootAtEnd;
  api.script({{{}, kMsiInstallBusy}, {{}, kMsiSuccess}});
  WindowsInstallerEngine engine({jobs, globals, identity, api, edits, pinning, prompter, taskbar,
                                 messages, machine.fs(), cache, nullptr, [&] {
                                   // runInstaller() always uses the NT host, so this test builds
                                   // its own engine with a changed copy.
                                   MsiRunHost h = host();
                                   h.platformNt = false;
                                   return h;
                                 }()});
  EXPECT_EQ(kRunDoneRebootNeeded, engine.RunWindowsInstaller(run, errorText));
  EXPECT_EQ(
      (std::vector<std::string>{
          "MsiSetInternalUI 258", "MsiOpenPackage C:\\Setup\\demo.msi", "MsiSetProperty ALLUSERS=1",
          "MsiSetProperty REMOVE=ALL", "MsiSetProperty SRCDIR=C:\\Setup\\data\\",
          "MsiSetProperty SOURCELIST=C:\\Setup\\data\\;C:\\Setup\\",
          "MsiSetProperty MEDIAPACKAGEPATH=\\Setup\\", "MsiSetProperty REBOOT=R",
          "MsiDoAction INSTALL", "MsiDoAction INSTALL", "MsiCloseHandle"}),
      api.calls());
}

}  // namespace
}  // namespace setup
