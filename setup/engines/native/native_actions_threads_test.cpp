/*
 * Runs native actions end to end against a scratch machine and checks what they leave behind. A
 * test hands a kind and its fields to the spooler, which passes them to the real `NativeActions`;
 * files, registry, undo log and restart moves are real implementations over the machine, while
 * dialogs, registration, taskbar and broadcast are small recording or silent doubles. Failures are
 * injected by two file system layers between the engine and the machine, and results are read from
 * beneath those layers. The undo names and trace lines are compared in order, since that order is
 * part of the behaviour being held fixed.
 */
#include "setup/engines/native/native_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/forms/scripted_prompter.h"
#include "platform/loop/event_loop.h"
#include "platform/profile/private_profile.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/winpath/faulty_file_system.h"
#include "setup/engines/jobs/find_all_files.h"
#include "setup/engines/native/native_engine.h"
#include "setup/engines/shell/shortcut_pinning.h"
#include "setup/engines/system/engines_test_util.h"
#include "setup/engines/undo/locked_files.h"
#include "setup/engines/undo/native_undo_log.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/system/fs_redirection.h"
#include "setup/system/restart_moves.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/runtime_messages.h"

namespace setup {
namespace {

namespace fsw = platform::winpath;
// The undo log stores a root as the signed decimal of this handle: 0x80000002 appears there as
// -2147483646 and 0x80000001 as -2147483647. `SetEnvironmentModes` compares against those texts.
constexpr HKEY kTestHklm = static_cast<HKEY>(0x80000002u);
constexpr HKEY kTestHkcu = static_cast<HKEY>(0x80000001u);
constexpr HKEY kTestHkcr = static_cast<HKEY>(0x80000000u);
// Value names under this key are full target paths and the data is the share count, so a test
// reads a count by passing the installed path as the value name.
constexpr std::string_view kSharedDllsTestKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

// Stands in for the taskbar so the spooler can report progress without a shell; nothing is
// recorded, so no test can assert on it.
class QuietTaskbarActions : public TaskbarServices {
 public:
  void UpdateTaskbarProgressState(bool, bool) override {}
};

class NoPinningActions : public ShortcutPinning {
 public:
  void SetShortcutAppUserModelId(const std::string&, const std::string&) override {}
  void SetShortcutExcludeFromNewInstall(const std::string&) override {}
  void SetShortcutPreventPinning(const std::string&) override {}
  void SetShortcutNoPinOnInstall(const std::string&) override {}
  void SetShortcutRunAsAdmin(const std::string&) override {}
  void PinShortcut(const std::string&, const std::string&, bool, bool, bool, bool,
                   const PinProgressCallback&, std::string& result) override {
    // `result` belongs to the caller and may hold older text; emptying it makes the outcome
    // independent of what was there before.
    result.clear();
  }
};

// Both routes append to one list, so a test sees which route was taken and in what order. Program
// calls start with "program ", tool calls with the tool's own path, and both report success.
class RecordingRegistration : public NativeFileRegistration {
 public:
  bool registerProgram(const std::string& target) override {
    calls.push_back("program " + target);
    return true;
  }
  bool runRegistrationTool(const std::string& tool, const std::string& target) override {
    calls.push_back(tool + " " + target);
    return true;
  }
  std::vector<std::string> calls;
};

class CountingBroadcast : public EnvironmentBroadcast {
 public:
  void environmentChanged() override {
    ++count;
    // Called from inside the action, after the count has gone up and before the action restores
    // its settings. That makes it the place to look at state that is gone once the action returns.
    if (onChange) onChange();
  }
  int count = 0;
  std::function<void()> onChange;  // on the job's thread, inside the action
};

/// The error dialog's answers in turn (Cancel when they run out); the
/// overwrite dialog always answers Yes.
class ScriptedNativeDialogs : public NativePromptDialogs {
 public:
  NativeDialogAnswer ShowNativeErrorDialog(const std::string& text, const std::string&) override {
    // The text is stored before an answer is looked up, so `errors` counts each prompt shown,
    // including one that finds no answer left.
    errors.push_back(text);
    if (answers.empty()) return NativeDialogAnswer::Cancel;
    // The answer is copied out first, because erasing the front element ends the life of what
    // `front()` refers to.
    NativeDialogAnswer next = answers.front();
    answers.erase(answers.begin());
    return next;
  }
  NativeDialogAnswer ShowOverwriteDialog(const std::string&, const std::string&) override {
    return NativeDialogAnswer::Yes;
  }
  std::vector<NativeDialogAnswer> answers;
  std::vector<std::string> errors;
};

/// A file system whose writes to files with `marker` in their name fail
/// once `limit` bytes were written to them (a disk that fills up).
class FillingFileSystem : public fsw::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::unique_ptr<fsw::OpenFile> openFile(std::string_view path, fsw::OpenMode mode,
                                          fsw::ShareMode share) override {
    auto inner = FileSystemWrapper::openFile(path, mode, share);
    // An empty marker must be tested for, since an empty string is found in every path and would
    // put a limit on every file. The match is case-sensitive and covers the whole path, so a
    // source with the same name is wrapped too; reading it is unaffected.
    if (marker.empty() || path.find(marker) == std::string_view::npos) return inner;
    // The limit is handed over by value, so each opened handle starts with its own full allowance
    // and changing `limit` later does not affect handles already open.
    return std::make_unique<Filling>(std::move(inner), limit);
  }
  std::string marker;
  std::size_t limit = 0;

 private:
  struct Filling : fsw::OpenFile {
    Filling(std::unique_ptr<fsw::OpenFile> f, std::size_t l) : inner(std::move(f)), left(l) {}
    std::string read(std::size_t n) override { return inner->read(n); }
    void write(std::string_view b) override {
      // The check comes before any byte is passed on, so a chunk that does not fit fails whole.
      // With a limit of 4 and chunks of 4, "alpha" writes "alph", leaves 0, and the last "a"
      // raises the disk-full error.
      if (b.size() > left) throw fsw::FileError(fsw::ERROR_DISK_FULL, "write", "disk");
      left -= b.size();
      inner->write(b);
    }
    std::uint64_t position() const override { return inner->position(); }
    void seek(std::uint64_t p) override { inner->seek(p); }
    std::uint64_t size() const override { return inner->size(); }
    std::unique_ptr<fsw::OpenFile> inner;
    std::size_t left;
  };
};

// Holds one machine and one engine per test. The engine works through `files`, then `faulty`, then
// the machine's own file system. The helpers and most checks use `m.fs()` directly, so an injected
// fault does not disturb the assertions. The variables set in the constructor make overwriting
// silent and failures ignored; a test that wants the error dialog has to clear `NATIVE_ERROR`
// first.
class NativeActionsTest : public ::testing::Test {
 protected:
  NativeActionsTest() {
    set("NATIVE_OVERWRITE", "ALWAYS");
    set("NATIVE_OVERWRITE_OLDER", "TRUE");
    set("NATIVE_ERROR", "IGNORE");
    set("ALLUSERS", "TRUE");
    m.machine.mkdir("drive_c/Data/OFFLINE/1/2");
    m.machine.put("drive_c/Data/OFFLINE/1/2/a.txt", "alpha");
    m.machine.put("drive_c/Data/OFFLINE/1/2/tool.sh", "#!/bin/sh\necho hi\n");
    // The execute bit is set on the real file beneath the machine, because it has no counterpart
    // among the Windows attributes the wrapped file system offers.
    std::filesystem::permissions(m.machine.root() + "/drive_c/Data/OFFLINE/1/2/tool.sh",
                                 std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    m.machine.put("drive_c/Data/OFFLINE/1/3/lib.dll", "MZ-not-a-pe");
    // A flat list: a block number and "NEWHEADER" open a block, then come pairs of a path below
    // the data folder and a subfolder of the target, up to the next header. An empty subfolder
    // puts the file straight into the target, so block 00000001 yields a.txt and bin\tool.sh.
    m.globals.script.nativeFileHeaders =
        TextList(TextList::Lookup::Hashed,
                 {"00000001", "NEWHEADER", "OFFLINE\\1\\2\\a.txt", "", "OFFLINE\\1\\2\\tool.sh",
                  "bin", "00000002", "NEWHEADER", "OFFLINE\\1\\3\\lib.dll", ""});
  }
  void set(std::string_view name, std::string_view value) {
    m.globals.variables.SetVariable(name, value, "test");
  }
  /// Runs one action at once, as a statement does with the delay off.
  bool run(const std::string& kind, std::vector<std::string> fields) {
    // The `false` asks for immediate execution; the queued route passes `true` and needs a later
    // "DELAYEDINSTALL" call.
    return spooler.Spool(kind, toCommaText(fields), false, 1);
  }
  std::vector<std::string> undo() { return m.globals.pendingUndo.inverseNames.lines(); }
  std::vector<std::string> undoData() { return m.globals.pendingUndo.data.lines(); }
  // The placeholder keeps a missing file apart from an empty one in a failed comparison.
  std::string read(const std::string& path) { return m.fs().readFile(path).value_or("<none>"); }
  /// The "Install Files" fields: header, target, then the eight flags.
  static std::vector<std::string> installFields(const std::string& header, std::string flags) {
    // Each character of `flags` becomes one field, so its position matters: read-only, hidden,
    // system, required, self-register, shared, permanent, only when absent. "00001000" therefore
    // asks for self-registration alone.
    std::vector<std::string> f = {header, "C:\\App"};
    for (char c : flags) f.push_back(c == '1' ? "TRUE" : "FALSE");
    return f;
  }

  // Declared first because the members below keep references into it; members are built in this
  // order and destroyed in reverse, so the machine outlives its users.
  EngineMachine m;
  fsw::FaultyFileSystem faulty{m.fs()};
  // Sits on top of `faulty`, so a path may carry both kinds of fault. It passes everything through
  // until a test sets `marker`.
  FillingFileSystem files{faulty};
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  LoopJobPump pump{loop, m.globals.variables};
  JobProtocol protocol{loop, m.globals.variables, pump};
  NativeEngineState state;
  FileSystemLister lister{files};
  NativeUndoLog undoLog{
      m.globals.variables, m.globals.pendingUndo, files, m.registryHelpers, m.wow64, m.cache};
  LockedFiles locked{files, *m.registry, m.registryHelpers, m.globals.variables, m.cache, m.facts};
  RecordingRegistration registration;
  CountingBroadcast broadcast;
  std::vector<std::string> traced;
  // Shares `traced` with the executor under test, so lines from both stand in one list in the
  // order they happened.
  NotBuiltNativeActions others{[this](std::string_view line) { traced.emplace_back(line); }};
  // The file header list goes in by reference, which is why a test may assign a new list to the
  // script and have it used at once. The null pointer leaves file security alone, and no stores
  // are given. The chunk size of 4 makes even the five bytes of "alpha" take two chunks, so
  // progress and half-way failures can be tested with tiny files.
  NativeActions actions{{files, lister, m.wow64, m.registryHelpers, undoLog, locked, registration,
                         broadcast, m.globals.variables, m.globals.script.nativeFileHeaders,
                         [] { return std::string("C:\\Data"); },
                         [] { return std::string("C:\\Windows\\System32\\"); }, others, nullptr,
                         [this](std::string_view line) { traced.emplace_back(line); }, true,
                         /*chunkSize=*/4}};
  struct NoReplay : NativeLogReplay {
    std::int32_t ReplayNativeLog(TNativeThread&, bool) override { return 1; }
  } replay;
  RuntimeMessages messages;
  ScriptedNativeDialogs dialogs;
  NativePrompts prompts{NativePromptParts{m.globals.variables, messages, files, dialogs, 0x0409,
                                          [this](std::string_view l) { traced.emplace_back(l); }}};
  platform::forms::ScriptedPrompter prompter;
  QuietTaskbarActions taskbar;
  NoPinningActions pinning;
  TextList created;
  // Built last, since it takes references to nearly all the objects above; a new dependency has to
  // be declared before it.
  NativeSpooler spooler{NativeSpoolerParts{
      protocol, state, actions, replay, prompts, m.wow64, files, lister, messages, prompter,
      taskbar, pinning, m.globals, [this]() -> const TextList& { return created; },
      [] { return std::string("Caption"); }, [](bool) {}, nullptr}};
};

TEST_F(NativeActionsTest, InstallFilesCopiesTheBlockKeepingTimesAndExecuteBits) {
  m.machine.mkdir("drive_c/App");
  // Taken before the run, so the comparison below shows the copy kept the source's time and did
  // not get the time of writing.
  fsw::FileTimePoint old = m.fs().lastWriteTime("C:\\Data\\OFFLINE\\1\\2\\tool.sh");
  ASSERT_TRUE(run("Install Files", installFields("00000001", "00000000")));
  EXPECT_EQ("alpha", read("C:\\App\\a.txt"));
  EXPECT_EQ("#!/bin/sh\necho hi\n", read("C:\\App\\bin\\tool.sh"));
  EXPECT_EQ(old, m.fs().lastWriteTime("C:\\App\\bin\\tool.sh"));
  auto perms = std::filesystem::status(m.machine.root() + "/drive_c/App/bin/tool.sh").permissions();
  EXPECT_NE(std::filesystem::perms::none, perms & std::filesystem::perms::owner_exec);
  EXPECT_FALSE(m.fs().exists("C:\\App\\lib.dll")) << "another block's file";
  EXPECT_EQ((std::vector<std::string>{"Delete File", "Delete Folder", "Delete File"}), undo())
      << "the missing subfolder was made by a nested Create Folder";
  // The folder's lines stand inside the outer action and before tool.sh, because the folder is
  // made only when a file needs it. The target folder itself already exists and gets no such
  // lines.
  EXPECT_EQ((std::vector<std::string>{
                "        <Install Files>", "        < C:\\App\\a.txt >", "        <Create Folder>",
                "        < C:\\App\\bin\\ >", "        </Create Folder>",
                "        < C:\\App\\bin\\tool.sh >", "        </Install Files>"}),
            traced);
  for (const auto& entry : m.fs().findFiles("C:\\App\\*"))
    EXPECT_EQ(std::string::npos, entry.name.find(".tmp")) << "no temporary file is left";
}

TEST_F(NativeActionsTest, AQueuedInstallFilesWeighsItsFilesSoTheBarMovesWithTheCopy) {
  m.machine.mkdir("drive_c/App");
  ASSERT_TRUE(
      spooler.Spool("Install Files", toCommaText(installFields("00000001", "00000000")), true, 1));
  // "alpha" has 5 bytes; the script has 10 in its first line and 8 in its second, line ends
  // included, giving 23.
  const std::int64_t files = 5 + 18;  // a.txt and tool.sh, not the other block's lib.dll
  EXPECT_EQ(files, state.queuedWeight);
  // Queueing only adds up the weight; this call carries the queue out, so the progress value can
  // be read only after it.
  ASSERT_TRUE(spooler.Spool("DELAYEDINSTALL", "", false, 0));
  EXPECT_EQ(1, state.jobResult);
  EXPECT_EQ(std::to_string(files), m.globals.variables.GetVariable("NATIVE_PROGRESS"))
      << "the copy's bytes add up to the whole";
}

TEST_F(NativeActionsTest, InstallFilesFlags) {
  struct Case {
    const char* name;
    const char* flags;  // read-only hidden system required self-reg shared permanent absent
    bool present;       // the target exists before
    int sharedCount;    // the SharedDlls value before (0: none)
    std::vector<std::string> undo;
    int countAfter;  // -1: no value
    std::uint32_t attributes;
    std::string content;
  };
  // Sharing counts a file that was already there without a count as one user: no file gives 1, an
  // uncounted file gives 2, and a count of 3 gives 4. A shared file is undone by "Unshare File" in
  // place of "Delete File", and a permanent one records nothing although its count still rises.
  // Read-only, hidden and system add up to 1 + 2 + 4 = 7.
  const Case cases[] = {
      {"only when absent over a file", "00000001", true, 0, {}, -1, 0, "old"},
      {"only when absent, no file", "00000001", false, 0, {"Delete File"}, -1, 0, "alpha"},
      {"shared, new file", "00000100", false, 0, {"Unshare File"}, 1, 0, "alpha"},
      {"shared over a file", "00000100", true, 0, {"Unshare File"}, 2, 0, "alpha"},
      {"shared with a count", "00000100", true, 3, {"Unshare File"}, 4, 0, "alpha"},
      {"shared and permanent", "00000110", false, 0, {}, 1, 0, "alpha"},
      {"permanent", "00000010", false, 0, {}, -1, 0, "alpha"},
      {"attributes", "11100000", false, 0, {"Delete File"}, -1, 7, "alpha"},
  };
  const std::string target = "C:\\App\\a.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one machine, so the folder, the share count and the undo log are reset each
    // time; otherwise a count left by one case would raise the next. `remove_all` works on the
    // real directory, so a read-only attribute from an earlier case is not asked about through the
    // engine.
    std::filesystem::remove_all(m.machine.root() + "/drive_c/App");
    m.machine.mkdir("drive_c/App");
    m.registryHelpers.RegRemoveValue(kTestHklm, kSharedDllsTestKey, target);
    if (c.present) m.machine.put("drive_c/App/a.txt", "old");
    if (c.sharedCount) m.registryHelpers.RegPutDWord(kTestHklm, kSharedDllsTestKey, target, 3);
    m.globals.pendingUndo = {};
    // Narrowed to one file, so the undo list holds that file's entries alone, without those of the
    // script and its subfolder.
    m.globals.script.nativeFileHeaders =
        TextList(TextList::Lookup::Hashed, {"00000001", "NEWHEADER", "OFFLINE\\1\\2\\a.txt", ""});
    ASSERT_TRUE(run("Install Files", installFields("00000001", c.flags)));
    EXPECT_EQ(c.content, read(target));
    EXPECT_EQ(c.undo, undo());
    RegRead<std::uint32_t> count =
        m.registryHelpers.RegGetDWord(kTestHklm, kSharedDllsTestKey, target);
    // -1 means no value at all, which a stored count of 0 would not be.
    EXPECT_EQ(c.countAfter, count ? static_cast<int>(count.value) : -1);
    // The mask keeps the three attributes under test and drops others a file may carry.
    EXPECT_EQ(c.attributes, m.fs().attributes(target) & 7u);
  }
}

TEST_F(NativeActionsTest, SelfRegistrationPicksTheToolAndAStagedFileRegistersAtTheRestart) {
  m.machine.mkdir("drive_c/App");
  // A library goes to the registration tool. Its path is the system folder from the fixture joined
  // to the file name without a separator, which is why that folder must end in a backslash.
  ASSERT_TRUE(run("Install Files", installFields("00000002", "00001000")));
  EXPECT_EQ((std::vector<std::string>{"C:\\Windows\\System32\\regsvr32.exe C:\\App\\lib.dll"}),
            registration.calls);
  EXPECT_EQ((std::vector<std::string>{"Delete File", "Unregister File"}), undo());
  EXPECT_EQ("Win32", m.wow64.platform()) << "the platform string is put back";

  // A target that cannot be freed: staged in the cache, registered by RunOnce.
  registration.calls.clear();
  // The target now exists from the first run and can be neither replaced nor moved aside, which
  // forces the staging route.
  faulty.failPath("C:\\App\\lib.dll", fsw::ERROR_SHARING_VIOLATION);
  ASSERT_TRUE(run("Install Files", installFields("00000002", "00001000")));
  EXPECT_TRUE(locked.RebootPending());
  EXPECT_TRUE(registration.calls.empty()) << "nothing registered now";
  std::vector<std::string> moves = pendingRestartMoves(*m.registry);
  // One postponed move takes two entries, the staged source and then its target.
  ASSERT_EQ(2u, moves.size());
  EXPECT_NE(std::string::npos, moves[0].find("move.0"));
  // The first four characters are a prefix of the stored form; without them the rest is a path the
  // file system can read.
  EXPECT_EQ("MZ-not-a-pe", read(moves[0].substr(4))) << "the staging file holds the new file";
  RegRead<std::string> runOnce = m.registryHelpers.RegListValueNames(
      kTestHklm, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
  EXPECT_FALSE(runOnce.value.empty());
}

TEST_F(NativeActionsTest, TheAttemptLoopRetriesIgnoresAndCancels) {
  m.machine.mkdir("drive_c/App");
  set("NATIVE_ERROR", "");
  // Retry, then success (each attempt tries the copy with progress, then
  // the plain copy).
  faulty.failPath("C:\\App\\a.txt", fsw::ERROR_ACCESS_DENIED, 2);
  // In the error dialog Yes means retry, No means ignore and Cancel stops the action.
  dialogs.answers = {NativeDialogAnswer::Yes};
  ASSERT_TRUE(run("Install Files", installFields("00000001", "00000000")));
  EXPECT_EQ("alpha", read("C:\\App\\a.txt"));
  ASSERT_EQ(1u, dialogs.errors.size());
  // Comparing with 0 checks that the text starts this way: the system's message, then the path,
  // separated by two carriage returns. What follows is left open.
  EXPECT_EQ(0u, dialogs.errors[0].find("Access is denied.\r\rC:\\App\\a.txt\r\r"));
  // The retried file has one entry, not two: the entry belongs to the write as a whole and is not
  // repeated per attempt.
  EXPECT_EQ((std::vector<std::string>{"Delete File", "Delete Folder", "Delete File"}), undo());

  // Ignore: the action goes on, the undo entry of the failed copy goes.
  m.globals.pendingUndo = {};
  std::filesystem::remove_all(m.machine.root() + "/drive_c/App");
  m.machine.mkdir("drive_c/App");
  faulty.failPath("C:\\App\\a.txt", fsw::ERROR_SHARING_VIOLATION, 2);
  dialogs.answers = {NativeDialogAnswer::No};
  ASSERT_TRUE(run("Install Files", installFields("00000001", "00000000")));
  EXPECT_FALSE(m.fs().exists("C:\\App\\a.txt"));
  EXPECT_EQ((std::vector<std::string>{"Delete Folder", "Delete File"}), undo())
      << "the tool's folder and tool only";

  // Cancel stops the action.
  faulty.clearFaults();
  m.globals.pendingUndo = {};
  std::filesystem::remove_all(m.machine.root() + "/drive_c/App");
  m.machine.mkdir("drive_c/App");
  faulty.failPath("C:\\App\\a.txt", fsw::ERROR_ACCESS_DENIED);
  dialogs.answers = {NativeDialogAnswer::Cancel};
  prompter.expectBox(platform::forms::Answer::OK, "Setup cancelled");
  // A cancelled immediate action still returns true here; the stop shows in `jobResult` and in the
  // cancel variable.
  EXPECT_TRUE(run("Install Files", installFields("00000001", "00000000")));
  EXPECT_EQ(0, state.jobResult) << "stopped";
  EXPECT_EQ("TRUE", m.globals.variables.GetVariable("KOLV_IsCancelled"));
  EXPECT_FALSE(m.fs().exists("C:\\App\\bin")) << "nothing after the cancel";
  // The file that failed was the first one, and its entry was dropped with it, so nothing is left
  // to undo.
  EXPECT_TRUE(undo().empty());
}

TEST_F(NativeActionsTest, ARequiredFileThatFailsStopsTheAction) {
  m.machine.mkdir("drive_c/App");
  faulty.failPath("C:\\App\\a.txt", fsw::ERROR_ACCESS_DENIED);
  // The fixture's `NATIVE_ERROR` is "IGNORE", yet a required file does not let its failure pass:
  // the call returns false and the script that follows in the block is not copied.
  EXPECT_FALSE(run("Install Files", installFields("00000001", "00010000")));
  EXPECT_FALSE(m.fs().exists("C:\\App\\bin\\tool.sh"));
}

TEST_F(NativeActionsTest, ACopyFailingHalfWayLeavesNoPartialFile) {
  m.machine.mkdir("drive_c/App");
  m.machine.put("drive_c/App/a.txt", "previous");
  files.marker = "a.txt";
  // The limit equals one chunk, so the copy has really begun when it fails, unlike a fault at
  // opening.
  files.limit = 4;  // the second chunk finds the disk full
  ASSERT_TRUE(run("Install Files", installFields("00000001", "00000000")));
  EXPECT_EQ("previous", m.fs().readFile("C:\\App\\a.txt").value_or("<none>"))
      << "no partial file, and the old one stays until a new one is whole";
  for (const auto& entry : m.fs().findFiles("C:\\App\\*"))
    EXPECT_EQ(std::string::npos, entry.name.find(".tmp"));
  // Only the subfolder and the script remain; the entry for the unchanged a.txt would otherwise
  // have an undo touch a file this run did not replace.
  EXPECT_EQ((std::vector<std::string>{"Delete Folder", "Delete File"}), undo());
}

TEST_F(NativeActionsTest, ANewFileFailingHalfWayIsRemovedWithItsUndoEntry) {
  m.machine.mkdir("drive_c/App");
  files.marker = "a.txt";
  // Same failure as over an existing file, but here nothing stood at the target, so the copy
  // writes under the final name and has to remove its own partial file.
  files.limit = 4;  // the second chunk finds the disk full
  ASSERT_TRUE(run("Install Files", installFields("00000001", "00000000")));
  EXPECT_FALSE(m.fs().exists("C:\\App\\a.txt")) << "no part of the new file stays";
  EXPECT_EQ("#!/bin/sh\necho hi\n", read("C:\\App\\bin\\tool.sh"));
  for (const auto& entry : m.fs().findFiles("C:\\App\\*"))
    EXPECT_EQ(std::string::npos, entry.name.find(".tmp"));
  EXPECT_EQ((std::vector<std::string>{"Delete Folder", "Delete File"}), undo())
      << "the failed file's entry is dropped";
}

TEST_F(NativeActionsTest, CopyMoveLocalFiles) {
  m.machine.put("drive_c/Src/x.txt", "x");
  m.machine.put("drive_c/Src/sub/y.txt", "y");
  m.machine.put("drive_c/Src/z.dat", "z");
  // A wildcard mask ignores the new name; subfolders land in subfolders.
  ASSERT_TRUE(
      run("Copy/Move Local Files", {"C:\\Src", "*.txt", "C:\\Dst", "TRUE", "TRUE", "n.txt"}));
  EXPECT_EQ("x", read("C:\\Dst\\x.txt"));
  EXPECT_EQ("y", read("C:\\Dst\\sub\\y.txt"));
  EXPECT_FALSE(m.fs().exists("C:\\Dst\\n.txt"));
  EXPECT_EQ("x", read("C:\\Src\\x.txt")) << "copied, not moved";
  // One file under a new name, moved.
  ASSERT_TRUE(
      run("Copy/Move Local Files", {"C:\\Src", "z.dat", "C:\\Dst", "FALSE", "FALSE", "n.dat"}));
  EXPECT_EQ("z", read("C:\\Dst\\n.dat"));
  EXPECT_FALSE(m.fs().exists("C:\\Src\\z.dat"));
  // A target in use that cannot be moved aside: the file waits in the
  // cache for the restart.
  m.machine.put("drive_c/Src/w.dat", "w");
  m.machine.put("drive_c/Dst/w.dat", "old");
  faulty.failPath("C:\\Dst\\w.dat", fsw::ERROR_SHARING_VIOLATION);
  // The source leaves its folder at once although the target has to wait, so until the restart the
  // staged copy in the cache is what holds the new content.
  ASSERT_TRUE(run("Copy/Move Local Files", {"C:\\Src", "w.dat", "C:\\Dst", "FALSE", "FALSE", ""}));
  faulty.clearFaults();
  EXPECT_EQ("old", read("C:\\Dst\\w.dat"));
  EXPECT_FALSE(m.fs().exists("C:\\Src\\w.dat"));
  EXPECT_TRUE(locked.RebootPending());
  EXPECT_EQ(2u, pendingRestartMoves(*m.registry).size());
}

TEST_F(NativeActionsTest, CreateFolderAndDeleteFiles) {
  m.machine.mkdir("drive_c/There");
  ASSERT_TRUE(run("Create Folder", {"C:\\There"}));
  EXPECT_TRUE(undo().empty()) << "an existing folder records nothing";
  ASSERT_TRUE(run("Create Folder", {"C:\\New\\Deep"}));
  EXPECT_TRUE(m.fs().isDirectory("C:\\New\\Deep"));
  // Two folder levels were created, New and Deep, but the action records a single entry.
  EXPECT_EQ((std::vector<std::string>{"Delete Folder"}), undo());

  m.machine.put("drive_c/There/r.log", "r");
  m.machine.put("drive_c/There/k.txt", "k");
  // Attribute 1 is read-only, which blocks a plain delete on Windows.
  m.fs().setAttributes("C:\\There\\r.log", 1);
  ASSERT_TRUE(run("Delete Files", {"C:\\There", "*.log"}));
  EXPECT_FALSE(m.fs().exists("C:\\There\\r.log")) << "read-only files go too";
  EXPECT_TRUE(m.fs().exists("C:\\There\\k.txt"));
  // A failure is never reported.
  m.machine.put("drive_c/There/s.log", "s");
  faulty.failPath("C:\\There\\s.log", fsw::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(run("Delete Files", {"C:\\There", "*.log"}));
  EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(NativeActionsTest, WriteRegistryKinds) {
  // The fields are the permanent flag, the root digit, key, value name, data and kind. Digit 2 is
  // the machine root and 1 the user root.
  auto write = [&](const std::string& name, const std::string& data, const std::string& kind,
                   const std::string& root = "2") {
    return run("Write Registry", {"FALSE", root, "SOFTWARE\\T", name, data, kind});
  };
  m.registryHelpers.RegPutMultiString(kTestHklm, "SOFTWARE\\T", "M", std::string("a\0b", 3));
  ASSERT_TRUE(write("M", "c", "APPEND"));
  // The stored list "a", "b" has no final terminator; the write ends each item with a zero byte,
  // so a, b and c come to 6 bytes.
  EXPECT_EQ(std::string("a\0b\0c\0", 6),
            m.registryHelpers.RegGetMultiString(kTestHklm, "SOFTWARE\\T", "M").value);
  m.registryHelpers.RegPutMultiString(kTestHklm, "SOFTWARE\\T", "P", std::string("a\0b", 3));
  ASSERT_TRUE(write("P", "c", "PREPEND"));
  EXPECT_EQ(std::string("c\0a\0b\0", 6),
            m.registryHelpers.RegGetMultiString(kTestHklm, "SOFTWARE\\T", "P").value);
  // The value does not exist yet, so appending creates a list holding just the new item.
  ASSERT_TRUE(write("N", "c", "APPEND"));
  EXPECT_EQ(std::string("c\0", 2),
            m.registryHelpers.RegGetMultiString(kTestHklm, "SOFTWARE\\T", "N").value);
  ASSERT_TRUE(write("B", "0AFF1", "BINARY"));
  // Digits are taken in pairs from the left, and the odd one at the end stands alone: 0A, FF, then
  // 1 as 0x01.
  EXPECT_EQ(std::string("\x0a\xff\x01", 3),
            m.registryHelpers.RegGetBinaryByPath(kTestHklm, "SOFTWARE\\T\\B").value);
  ASSERT_TRUE(write("I", "-2", "INTEGER"));
  // A negative number wraps to its 32-bit form: 4294967296 - 2 is 0xFFFFFFFE.
  EXPECT_EQ(0xFFFFFFFEu, m.registryHelpers.RegGetDWord(kTestHklm, "SOFTWARE\\T", "I").value);
  // One for each write through an action (M, P, N, B, I); the values prepared through the helpers
  // bypass the undo log.
  EXPECT_EQ(5u, undo().size());

  set("NATIVE_ERROR", "");
  // One answer is prepared per failing write, but only two are used, as the middle write shows no
  // dialog.
  dialogs.answers = {NativeDialogAnswer::No, NativeDialogAnswer::No, NativeDialogAnswer::No};
  ASSERT_TRUE(write("J", "ten", "INTEGER"));
  ASSERT_TRUE(write("K", "x", "SOMETHING"));
  ASSERT_TRUE(write("L", "x", "STRING", "7"));
  ASSERT_EQ(2u, dialogs.errors.size()) << "the unknown kind fails silently (code 0)";
  EXPECT_EQ(0u, dialogs.errors[0].find("System error 1700."));
  EXPECT_EQ(0u, dialogs.errors[1].find("The parameter is incorrect."));
  EXPECT_FALSE(m.registryHelpers.RegValueExists(kTestHklm, "SOFTWARE\\T", "J"));
  EXPECT_FALSE(m.registryHelpers.RegValueExists(kTestHklm, "SOFTWARE\\T", "K"));
  EXPECT_EQ(5u, undo().size()) << "the ignored writes dropped their entries";

  traced.clear();
  ASSERT_TRUE(
      run("Write Registry", {"TRUE", "1", "Software\\S", "DbPassword", "hunter2", "STRING"}));
  EXPECT_EQ(5u, undo().size()) << "permanent";
  // Index 0 is the action's opening line. For this value name the trace shows asterisks in place
  // of the data, while the registry below still receives the real text.
  EXPECT_EQ("        < HKEY_CURRENT_USER\\Software\\S\\DbPassword******** >", traced.at(1));
  EXPECT_EQ("hunter2",
            m.registryHelpers.RegGetString(kTestHkcu, "Software\\S", "DbPassword").value);
}

TEST_F(NativeActionsTest, SetEnvironmentModes) {
  const std::string key = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
  m.registryHelpers.RegPutExpandString(kTestHklm, key, "PATH", "C:\\old");
  ASSERT_TRUE(run("Set Environment", {"PATH", "C:\\new;", "0", "0", "TRUE", "TRUE"}));
  // With position 0 the new text goes in front and with 1 behind, joined exactly as given; the
  // separator has to be part of the text, as in "C:\new;" and ";C:\end".
  EXPECT_EQ("C:\\new;C:\\old", m.registryHelpers.RegGetExpandString(kTestHklm, key, "PATH").value);
  ASSERT_TRUE(run("Set Environment", {"PATH", ";C:\\end", "0", "1", "TRUE", "TRUE"}));
  EXPECT_EQ("C:\\new;C:\\old;C:\\end",
            m.registryHelpers.RegGetExpandString(kTestHklm, key, "PATH").value);
  ASSERT_TRUE(run("Set Environment", {"PATH", "only", "1", "0", "TRUE", "TRUE"}));
  EXPECT_EQ("C:\\new;C:\\old;C:\\end",
            m.registryHelpers.RegGetExpandString(kTestHklm, key, "PATH").value)
      << "mode 1 over an existing value";
  ASSERT_TRUE(run("Set Environment", {"MINE", "v", "0", "2", "TRUE", "FALSE"}));
  EXPECT_EQ("v", m.registryHelpers.RegGetString(kTestHkcu, "Environment", "MINE").value);
  // Four calls were made, but the one with mode 1 found a value and changed nothing, so it neither
  // announced a change nor recorded an undo entry.
  EXPECT_EQ(3, broadcast.count);
  ASSERT_EQ(3u, undo().size());
  // The comma text is nested twice: the outer list holds the single entry, the inner one its
  // fields. Near its end stand the text before the write, "C:\old", and after it, "C:\new;C:\old".
  EXPECT_EQ(toCommaText({toCommaText({"-2147483646", key, "PATH", "C:\\new;", "2", "FALSE", "TRUE",
                                      "2", "C:\\old", "C:\\new;C:\\old", "FALSE"})}),
            undoData()[0])
      << "the value as it was, and as the run left it";
  ASSERT_TRUE(run("Set Environment", {"MINE", "", "2", "0", "TRUE", "FALSE"}));
  EXPECT_FALSE(m.registryHelpers.RegValueExists(kTestHkcu, "Environment", "MINE"));
  ASSERT_EQ(4u, undo().size());
  EXPECT_EQ(toCommaText({toCommaText({"-2147483647", "Environment", "MINE", "", "1", "TRUE", "TRUE",
                                      "1", "v", "", "TRUE"})}),
            undoData()[3])
      << "a removal keeps the value it removed";
  ASSERT_TRUE(run("Set Environment", {"MINE", "", "2", "0", "TRUE", "FALSE"}));
  EXPECT_EQ(4u, undo().size()) << "removing a value that is not there changes nothing";
}

// The environment is written in the script's registry view, with the
// file-system redirection left on.
TEST_F(NativeActionsTest, SetEnvironmentWritesInTheScriptsViewWithRedirectionOn) {
  m.wow64.setPlatform("x64");
  platform::registry::REGSAM view = 0;
  // Starts at the opposite of the expected result, as `view` starts at 0, so the test fails if the
  // callback is never reached.
  bool redirectionOff = true;
  broadcast.onChange = [&] {
    view = m.viewMask.get();
    redirectionOff = fsRedirectionDisabled();
  };
  ASSERT_TRUE(run("Set Environment", {"MINE", "v", "0", "2", "TRUE", "FALSE"}));
  EXPECT_EQ(platform::registry::KEY_WOW64_64KEY, view);
  EXPECT_FALSE(redirectionOff);
  EXPECT_EQ(platform::registry::KEY_WOW64_32KEY, m.viewMask.get()) << "put back";
}

TEST_F(NativeActionsTest, EditIniFileOperations) {
  platform::profile::WinPathProfileFiles profiles(m.fs());
  const std::string ini = "C:\\App\\a.ini";
  m.machine.mkdir("drive_c/App");
  auto value = [&](const std::string& key) {
    return platform::profile::getPrivateProfileString(profiles, "S", key, "<none>", 1024, ini);
  };
  auto edit = [&](const std::string& key, const std::string& v, int op) {
    return run("Edit INI File", {ini, "S", key, v, std::to_string(op)});
  };
  ASSERT_TRUE(edit("K", "a, b, c", 0));
  EXPECT_EQ("a, b, c", value("K"));
  ASSERT_TRUE(edit("K", "z", 1));
  EXPECT_EQ("a, b, c", value("K")) << "operation 1 keeps a value";
  ASSERT_TRUE(edit("K", "d", 3));
  EXPECT_EQ("a, b, c, d", value("K"));
  ASSERT_TRUE(edit("N", "d", 3));
  EXPECT_EQ("d", value("N"));
  ASSERT_TRUE(edit("K", "b", 4));
  EXPECT_EQ("a, c, d", value("K"));
  ASSERT_TRUE(edit("N", "D", 4));
  EXPECT_EQ("<none>", value("N")) << "the last item removes the key";
  ASSERT_TRUE(edit("K", "x", 2));
  EXPECT_EQ("<none>", value("K"));
  // Seven edits leave six entries: the operation 1 call kept the existing value and adds none,
  // while both appends, both item removals, the first write and the final removal add one each.
  EXPECT_EQ(std::vector<std::string>(6, "Remove INI Entry"), undo())
      << "operation 1 over a value changes and records nothing; 2 and 4 keep what they remove";
}

// An empty result and no result differ: "" says the last item was taken out, which makes the edit
// remove the key, while `nullopt` says nothing matched. "ab, c" without "b" gives `nullopt`,
// because items are compared whole.
TEST(RemoveIniListItem, WholeItemsOnly) {
  struct Case {
    const char* current;
    const char* item;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {"a, b, c", "b", "a, c"},     {"a", "a", ""},    {"a, b", "z", std::nullopt},
      {"ab, c", "b", std::nullopt}, {"A,b", "a", "b"}, {" x ", "X", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " - " + c.item);
    EXPECT_EQ(c.result, removeIniListItem(c.current, c.item));
  }
}

TEST_F(NativeActionsTest, CreateFileTypeWithDde) {
  ASSERT_TRUE(run("Create File Type",
                  {"kv.doc", "C:\\App\\kv.exe", "Kevarun document", "C:\\App\\kv.ico", "1",
                   toCommaText({".kvd", ".kvx"}),
                   toCommaText({toCommaText({"open", "\"%1\"", "[open(\"%1\")]", "kv", "System"}),
                                toCommaText({"print", "/p \"%1\"", "", "", ""})})}));
  auto def = [&](const std::string& key) {
    return m.registryHelpers.RegGetString(kTestHkcr, key, "").value;
  };
  EXPECT_EQ("Kevarun document", def("kv.doc"));
  EXPECT_EQ("C:\\App\\kv.ico,1", def("kv.doc\\DefaultIcon"));
  EXPECT_EQ("kv.doc", def(".kvx"));
  // The program path is quoted and the verb's parameters follow unchanged, so a verb has to bring
  // its own quotes around %1.
  EXPECT_EQ("\"C:\\App\\kv.exe\" \"%1\"", def("kv.doc\\Shell\\open\\Command"));
  EXPECT_EQ("[open(\"%1\")]", def("kv.doc\\Shell\\open\\ddeexec"));
  EXPECT_EQ("kv", def("kv.doc\\Shell\\open\\ddeexec\\application"));
  EXPECT_EQ("System", def("kv.doc\\Shell\\open\\ddeexec\\topic"));
  // The print verb has an empty DDE command, so no DDE key is made for it at all, not even an
  // empty one.
  EXPECT_FALSE(m.registryHelpers.RegKeyExists(kTestHkcr, "kv.doc\\Shell\\print\\ddeexec"));
  // These are the description, the icon, two extensions, two verb commands, and the DDE command,
  // application and topic of the open verb.
  EXPECT_EQ(9u, undo().size()) << "one per nested write";
}

TEST_F(NativeActionsTest, OtherKindsGoToTheirOwnExecutorAndUnknownOnesAreDone) {
  traced.clear();
  EXPECT_TRUE(run("Frobnicate", {"x"}));
  // A kind nobody knows counts as done: it gets its opening and closing lines with nothing between
  // and returns true.
  EXPECT_EQ((std::vector<std::string>{"        <Frobnicate>", "        </Frobnicate>"}), traced);
  set("NATIVE_ERROR", "IGNORE");
  // The fixture supplies no shortcut store, so this kind is passed to `others`; its failure is let
  // through by the setting above.
  EXPECT_TRUE(run("Create Shortcut", {"x"})) << "not built, ignored";
  for (const std::string& line : traced)
    EXPECT_EQ(std::string::npos, line.find("<Create Shortcut>")) << "not this executor's";
  // The native engine has no advertising: an advertised shortcut is made
  // as a shortcut, by the same executor.
  traced.clear();
  EXPECT_TRUE(run("Advertised Shortcut", {"x"}));
  EXPECT_NE(std::find_if(traced.begin(), traced.end(),
                         [](const std::string& line) {
                           return line.find("ExecuteNativeAction: Create Shortcut") !=
                                  std::string::npos;
                         }),
            traced.end());
  // Both names must weigh the same in the queue, since the same work is done for either.
  EXPECT_EQ(nativeQueueWeight("Create Shortcut"), nativeQueueWeight("Advertised Shortcut"));
}

}  // namespace
}  // namespace setup
