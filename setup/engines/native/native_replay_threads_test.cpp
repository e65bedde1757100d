/*
 * Runs the native engine against a simulated machine: forward actions change files and registry
 * and record how to undo that, then an UNINSTALL or ROLLBACK job takes the changes back, newest
 * first. An uninstall works from the product's log, four parallel files in the cache folder, a
 * rollback from what the run itself recorded. The base fixture wires actions, undo log, prompts,
 * replay and spooler over one machine, so tests judge the state left behind. The derived fixture
 * adds targets that existed before the change, repairs, and killed runs that are finished with the
 * help of a journal.
 */
#include "setup/engines/native/native_replay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/forms/scripted_prompter.h"
#include "platform/loop/event_loop.h"
#include "platform/profile/private_profile.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/winpath/faulty_file_system.h"
#include "setup/engines/jobs/find_all_files.h"
#include "setup/engines/native/native_actions.h"
#include "setup/engines/native/native_engine.h"
#include "setup/engines/native/native_recovery.h"
#include "setup/engines/shell/shortcut_pinning.h"
#include "setup/engines/system/engines_test_util.h"
#include "setup/engines/system/self_registration.h"
#include "setup/engines/undo/locked_files.h"
#include "setup/engines/undo/native_run_journal.h"
#include "setup/engines/undo/native_undo_log.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/system/restart_moves.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

namespace fsw = platform::winpath;
namespace reg = platform::registry;
constexpr HKEY kReplayTestHklm = reg::HKEY_LOCAL_MACHINE;
constexpr HKEY kReplayTestHkcu = reg::HKEY_CURRENT_USER;
constexpr std::string_view kReplayTestSharedDlls =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
// A stem rather than a folder: endings such as ".native.elements.log", ".native.data.log" and
// ".kept.0" are put straight behind it. {PRODUCT} is therefore the start of the file names, and
// {REVISION} is the folder that writeLog has to make.
constexpr const char* kReplayTestBase = "C:\\ProgramData\\Cache\\{REVISION}\\{PRODUCT}";
// The signed 32-bit form of HKEY_LOCAL_MACHINE, as "Delete Registry" entries carry it: 0x80000002
// is 2147483650, and 2147483650 - 4294967296 = -2147483646. HKEY_CURRENT_USER is one lower,
// -2147483647.
constexpr const char* kHklmCode = "-2147483646";

class QuietTaskbarReplay : public TaskbarServices {
 public:
  void UpdateTaskbarProgressState(bool, bool) override {}
};

class NoPinningReplay : public ShortcutPinning {
 public:
  void SetShortcutAppUserModelId(const std::string&, const std::string&) override {}
  void SetShortcutExcludeFromNewInstall(const std::string&) override {}
  void SetShortcutPreventPinning(const std::string&) override {}
  void SetShortcutNoPinOnInstall(const std::string&) override {}
  void SetShortcutRunAsAdmin(const std::string&) override {}
  void PinShortcut(const std::string&, const std::string&, bool, bool, bool, bool,
                   const PinProgressCallback&, std::string& result) override {
    result.clear();
  }
};

// Serves both registration interfaces with one object, so a single list shows in order what was
// registered and unregistered, whichever route the engine took. DLLs, programs and tools all end
// in RegisterExeServer and leave the same kind of text, such as "unregister C:\Shared\lib.dll".
// Type libraries report success without leaving a line.
class RecordingRegistrarReplay : public SelfRegistrar, public NativeFileRegistration {
 public:
  bool RegisterTypeLibrary(std::string_view, bool) override { return true; }
  bool RegisterExeServer(std::string_view file, bool registering) override {
    calls.push_back((registering ? "register " : "unregister ") + std::string(file));
    return true;
  }
  bool RegisterDllServer(std::string_view file, bool registering) override {
    return RegisterExeServer(file, registering);
  }
  bool registerProgram(const std::string& target) override {
    return RegisterExeServer(target, true);
  }
  bool runRegistrationTool(const std::string&, const std::string& target) override {
    return RegisterExeServer(target, true);
  }
  std::vector<std::string> calls;
};

// Counts the announcements, so a test can show that a change and its reversal were both made
// known.
class CountingBroadcastReplay : public EnvironmentBroadcast {
 public:
  void environmentChanged() override { ++count; }
  int count = 0;
};

/// The error dialog answers `answer`; `onError` runs on the main thread
/// first. The overwrite dialog answers Yes.
class ScriptedReplayDialogs : public NativePromptDialogs {
 public:
  NativeDialogAnswer ShowNativeErrorDialog(const std::string& text, const std::string&) override {
    errors.push_back(text);
    // The hook runs while the failed step still waits for its answer, so it can act on the running
    // job, for instance ask it to terminate. `answer` is read afterwards, so the hook could change
    // that too.
    if (onError) onError();
    return answer;
  }
  NativeDialogAnswer ShowOverwriteDialog(const std::string&, const std::string&) override {
    return NativeDialogAnswer::Yes;
  }
  NativeDialogAnswer answer = NativeDialogAnswer::No;
  std::function<void()> onError;
  std::vector<std::string> errors;
};

/// A file system that refuses to remove one folder (access denied).
class RefusingFolderFileSystem : public fsw::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  void removeFolder(std::string_view path) override {
    // An empty `refused` refuses nothing. The comparison is exact, case included, so the path has
    // to be spelt as the engine passes it. The throw comes before the wrapped call, which leaves
    // the folder in place.
    if (!refused.empty() && path == refused)
      throw fsw::FileError(fsw::ERROR_ACCESS_DENIED, "remove", std::string(path));
    FileSystemWrapper::removeFolder(path);
  }
  std::string refused;
};

/// One entry of a log written by hand.
struct LogEntry {
  // The fields of an entry become line N of four separate files, so they belong together only by
  // position.
  std::string element;
  std::string data;
  // Text, because it goes into the log as it stands. The replay rejects a whole log when a weight
  // is not a number or does not fit in 32 bits.
  std::string weight = "1024";
  std::string bitness = "Win32";
};

// GoogleTest builds a new fixture object for each test, so tests do not share a machine. The cases
// of a table inside one test do, and they have to reset what the case before left.
class NativeReplayTest : public ::testing::Test {
 protected:
  // Settles the questions of overwriting and of errors beforehand. A test about prompts or aborts
  // sets NATIVE_ERROR again for itself.
  NativeReplayTest() {
    set("NATIVE_OVERWRITE", "ALWAYS");
    set("NATIVE_OVERWRITE_OLDER", "TRUE");
    set("NATIVE_ERROR", "IGNORE");
    set("ALLUSERS", "TRUE");
    m.machine.put("drive_c/Data/OFFLINE/1/a.txt", "alpha");
    m.machine.put("drive_c/Data/OFFLINE/1/tool.sh", "#!/bin/sh\n");
    m.machine.put("drive_c/Data/OFFLINE/2/lib.dll", "library");
    // A flat list: the header's key, the marker, then pairs of source file and target subfolder.
    // Header 00000001 therefore puts a.txt into the target folder itself and tool.sh into its
    // "bin". The sources are relative to C:\Data, the folder that the first callback given to
    // `actions` returns.
    m.globals.script.nativeFileHeaders =
        TextList(TextList::Lookup::Hashed,
                 {"00000001", "NEWHEADER", "OFFLINE\\1\\a.txt", "", "OFFLINE\\1\\tool.sh", "bin",
                  "00000002", "NEWHEADER", "OFFLINE\\2\\lib.dll", ""});
  }
  void set(std::string_view name, std::string_view value) {
    m.globals.variables.SetVariable(name, value, "test");
  }
  std::string var(std::string_view name) { return m.globals.variables.GetVariable(name); }
  /// Runs one forward action at once.
  bool run(const std::string& kind, std::vector<std::string> fields) {
    return spooler.Spool(kind, toCommaText(fields), false, 1);
  }
  /// "UNINSTALL" or "ROLLBACK"; the job's result.
  std::int32_t replayJob(const std::string& job) {
    // The verdict is read from the engine state right after Spool, so the job has to be over when
    // Spool returns. The tests below expect 1 for a finished job, 0 for one that was cancelled or
    // aborted, and -1 for a log that cannot be used.
    spooler.Spool(job, "", false, 0);
    return state.jobResult;
  }
  std::int32_t uninstall() { return replayJob("UNINSTALL"); }
  // Writes the log an uninstall reads, one line per entry in each of the four files. The replay
  // starts at the last entry, so what is to be taken back first goes last in `entries`. An empty
  // list still makes the folder and four files without lines.
  void writeLog(const std::vector<LogEntry>& entries) {
    std::array<std::string, 4> text;
    for (const LogEntry& e : entries) {
      text[0] += e.element + "\r\n";
      text[1] += e.data + "\r\n";
      text[2] += e.weight + "\r\n";
      text[3] += e.bitness + "\r\n";
    }
    m.fs().createFolders("C:\\ProgramData\\Cache\\{REVISION}");
    std::array<std::string, 4> names = nativeLogFiles(kReplayTestBase);
    // nativeLogFiles gives the names in the order of `text`: elements, data, weights, bitness. The
    // test of damaged logs relies on this order too, when it deletes index 3 as the bitness file.
    for (std::size_t i = 0; i < 4; ++i) m.fs().writeFile(names[i], text[i]);
  }
  /// The entries as this run's own (what a rollback takes back).
  void pend(const std::vector<LogEntry>& entries) {
    // The four lists are parallel like the log files, so an entry must add one line to each of
    // them; a list left out would shift all later entries against each other.
    for (const LogEntry& e : entries) {
      m.globals.pendingUndo.inverseNames.add(e.element);
      m.globals.pendingUndo.data.add(e.data);
      m.globals.pendingUndo.weights.add(e.weight);
      m.globals.pendingUndo.bitness.add(e.bitness);
    }
  }
  std::string read(const std::string& path) { return m.fs().readFile(path).value_or("<none>"); }
  bool exists(const std::string& path) { return m.fs().exists(path); }

  /// The files below the machine root (name and bytes) and both views of
  /// HKLM and HKCU as text.
  std::string snapshot() {
    std::string out;
    // The map sorts by name. A directory iterator promises no order, and two snapshots of an
    // unchanged machine could otherwise differ.
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m.machine.root())) {
      std::string name = std::filesystem::relative(entry.path(), m.machine.root()).string();
      // Folders get a line of their own, so an empty folder left behind makes the snapshots
      // differ. Attributes and times are not part of the text.
      tree[name] = "<folder>";
      if (!entry.is_directory()) {
        std::ifstream in(entry.path(), std::ios::binary);
        tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    for (const auto& [name, bytes] : tree) out += name + " = " + bytes + "\n";
    // Each view is read through a mask that holds only that view. A change undone in the wrong
    // view then shows up twice, as a value still there in one and missing in the other.
    for (DWORD view : {reg::KEY_WOW64_64KEY, reg::KEY_WOW64_32KEY}) {
      RegistryViewMask mask;
      mask.set(view);
      RegistryHelpers helpers(*m.registry, mask);
      for (HKEY root : {kReplayTestHklm, kReplayTestHkcu})
        dumpKey(helpers, root, "", std::to_string(view) + ":" + std::to_string(root), out);
    }
    return out;
  }
  // Writes the values of a key, then goes down into its subkeys. A subkey has its own line even
  // when it is empty, so a key level left behind is seen. The type stands beside the data, so a
  // plain string restored in place of an expandable one is a difference as well.
  void dumpKey(RegistryHelpers& helpers, HKEY root, const std::string& key,
               const std::string& shown, std::string& out) {
    RegRead<std::vector<std::string>> values = helpers.RegNameList(root, key, false);
    for (const std::string& value : values.value) {
      RegRead<DWORD> type = helpers.RegGetValueType(root, key, value);
      RegRead<std::string> data = helpers.RegGetValue(root, key, value, type.value);
      out += shown + " [" + value + "] " + std::to_string(type.value) + " " + data.value + "\n";
    }
    RegRead<std::vector<std::string>> keys = helpers.RegNameList(root, key, true);
    for (const std::string& sub : keys.value) {
      // The root itself has an empty path; joining it like the others would give "\SOFTWARE" with
      // a leading backslash.
      std::string path = key.empty() ? sub : key + "\\" + sub;
      out += shown + "\\" + sub + "\n";
      dumpKey(helpers, root, path, shown + "\\" + sub, out);
    }
  }

  // The members below refer to members above them. C++ builds them in the order of declaration and
  // destroys them in reverse, so moving a line can hand a constructor something that does not
  // exist yet.
  EngineMachine m;
  // File calls of the engine pass through `files`, then `faulty`, then the machine, so either
  // layer can make them fail. The tests prepare and check through m.fs(), below both layers, where
  // the planned faults do not reach them.
  fsw::FaultyFileSystem faulty{m.fs()};
  RefusingFolderFileSystem files{faulty};
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  LoopJobPump pump{loop, m.globals.variables};
  JobProtocol protocol{loop, m.globals.variables, pump};
  NativeEngineState state;
  FileSystemLister lister{files};
  NativeUndoLog undoLog{
      m.globals.variables, m.globals.pendingUndo, files, m.registryHelpers, m.wow64, m.cache};
  LockedFiles locked{files, *m.registry, m.registryHelpers, m.globals.variables, m.cache, m.facts};
  RecordingRegistrarReplay registrar;
  CountingBroadcastReplay broadcast;
  std::vector<std::string> traced;
  /// The number of lines of each write of several.
  std::vector<std::size_t> tracedWrites;
  NotBuiltNativeActions others{nullptr};
  NativeActions actions{{files, lister, m.wow64, m.registryHelpers, undoLog, locked, registrar,
                         broadcast, m.globals.variables, m.globals.script.nativeFileHeaders,
                         [] { return std::string("C:\\Data"); },
                         [] { return std::string("C:\\Windows\\System32\\"); }, others, nullptr,
                         [this](std::string_view line) { traced.emplace_back(line); }, true}};
  // Shares the undo log, locked files, registrar and broadcast with `actions`. What a forward
  // action recorded is what the replay finds, and the fakes collect the calls of both directions.
  NativeReplay replay{NativeReplayParts{files,
                                        m.fs(),
                                        undoLog,
                                        state,
                                        m.wow64,
                                        m.registryHelpers,
                                        locked,
                                        registrar,
                                        broadcast,
                                        m.globals.variables,
                                        nullptr,
                                        [this](std::string_view l) { traced.emplace_back(l); },
                                        {nullptr, m.registry.get()},
                                        nullptr,
                                        [this](const std::vector<std::string>& lines) {
                                          // Lines written together join the same list as lines
                                          // traced singly, so their order is kept. The size goes
                                          // to a second list, since the joined list no longer
                                          // shows which lines came in one write.
                                          traced.insert(traced.end(), lines.begin(), lines.end());
                                          tracedWrites.push_back(lines.size());
                                        }}};
  RuntimeMessages messages;
  ScriptedReplayDialogs dialogs;
  NativePrompts prompts{NativePromptParts{m.globals.variables, messages, files, dialogs, 0x0409,
                                          [this](std::string_view l) { traced.emplace_back(l); }}};
  platform::forms::ScriptedPrompter prompter;
  QuietTaskbarReplay taskbar;
  NoPinningReplay pinning;
  TextList created;
  // The entry point of `run` and `replayJob`. It ties actions, replay and prompts to the one job
  // state from which the result is read.
  NativeSpooler spooler{NativeSpoolerParts{
      protocol, state, actions, replay, prompts, m.wow64, files, lister, messages, prompter,
      taskbar, pinning, m.globals, [this]() -> const TextList& { return created; },
      [] { return std::string("Caption"); }, [](bool) {}, nullptr}};
};

TEST_F(NativeReplayTest, ARollbackTakesBackEveryChangeAndTheMachineIsAsBefore) {
  // What the machine had before: a key, a list in an INI file, a path.
  m.registryHelpers.RegPutString(kReplayTestHklm, "SOFTWARE", "Owner", "machine");
  m.machine.put("drive_c/Conf/app.ini", "[Main]\r\nList=a, b\r\n");
  // "C:\Apps" begins with the text that is added later. A plain search for ";C:\App" in
  // "X;C:\Apps;C:\App" would hit the wrong item first and leave "Xs;C:\App".
  m.registryHelpers.RegPutString(kReplayTestHkcu, "Environment", "Path", "X;C:\\Apps");
  // Another file's count, so the SharedDlls key is in use before the run and must survive the
  // rollback with this value unchanged.
  m.registryHelpers.RegPutDWord(kReplayTestHklm, kReplayTestSharedDlls, "C:\\Other.dll", 1);
  const std::string before = snapshot();

  ASSERT_TRUE(run("Create Folder", {"C:\\App\\logs"}));
  ASSERT_TRUE(run("Install Files", {"00000001", "C:\\App"}));
  ASSERT_TRUE(run("Install Files",
                  {"00000002", "C:\\Shared", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "TRUE"}));
  ASSERT_TRUE(
      run("Write Registry", {"FALSE", "2", "SOFTWARE\\Kv\\Sub", "Version", "1.0", "STRING"}));
  // The value goes into the parent of the key made just before. Newest first, Home is removed
  // before the entry for Version takes away Sub and then Kv. In the opposite order Kv would still
  // hold Home when its turn came, and would stay.
  ASSERT_TRUE(run("Write Registry", {"FALSE", "2", "SOFTWARE\\Kv", "Home", "C:\\App", "STRING"}));
  ASSERT_TRUE(run("Edit INI File", {"C:\\Conf\\app.ini", "Main", "List", "c", "3"}));
  ASSERT_TRUE(run("Set Environment", {"Path", ";C:\\App", "0", "1", "TRUE", "FALSE"}));
  // The list starts at offset 13: "[Main]" and its line end are 8 characters, "List=" is 5. "a, b,
  // c" is 7 long.
  EXPECT_EQ("a, b, c", read("C:\\Conf\\app.ini").substr(13, 7));
  EXPECT_EQ("X;C:\\Apps;C:\\App",
            m.registryHelpers.RegGetString(kReplayTestHkcu, "Environment", "Path").value);
  ASSERT_TRUE(exists("C:\\App\\bin\\tool.sh"));
  // Guards the comparison after the rollback, which would also succeed if the actions had changed
  // nothing.
  ASSERT_NE(before, snapshot());

  EXPECT_EQ(1, replayJob("ROLLBACK"));
  EXPECT_EQ(before, snapshot()) << "files, folders, values, key levels, INI and path";
  EXPECT_EQ(2, broadcast.count) << "the path's change was announced both ways";
  EXPECT_TRUE(m.globals.pendingUndo.inverseNames.empty()) << "flushed before the replay";
}

TEST_F(NativeReplayTest, AnUninstallTracesEachEntryAndRestoresProgressAndPlatform) {
  set("NATIVE_PROGRESS", "77");
  // Differs from the bitness of both entries, so the replay has to leave this platform for them
  // and come back to it at the end.
  m.wow64.setPlatform("x64");
  m.globals.script.progressTotal = 5;
  m.machine.put("drive_c/App/a.txt", "alpha");
  // The entry of unknown kind is the newer one and is met first. It must neither fail the job nor
  // keep the older file from being deleted.
  writeLog(
      {{"Delete File", "C:\\App\\a.txt", "1024", "Win32"}, {"Unknown Kind", "x", "10", "Win32"}});
  traced.clear();
  tracedWrites.clear();
  EXPECT_EQ(1, uninstall());
  EXPECT_FALSE(exists("C:\\App\\a.txt"));
  EXPECT_EQ("77", var("NATIVE_PROGRESS"));
  EXPECT_EQ("x64", m.wow64.platform());
  EXPECT_EQ(5, state.progressTotal);
  // The line with the deeper indent is the deletion itself; the others give an entry's name, data
  // and end. The unknown kind has no deeper line, because nothing was done for it. In writes, the
  // seven lines fall into name and data of the first entry (2), its end with name and data of the
  // second (3), and the deletion with the last end (2).
  EXPECT_EQ((std::vector<std::string>{"        <Unknown Kind>", "        < x >",
                                      "        </Unknown Kind>", "        <Delete File>",
                                      "        < C:\\App\\a.txt >", "          < C:\\App\\a.txt >",
                                      "        </Delete File>"}),
            traced);
  // An entry's name and items go in one write before its change, with the
  // end of the entry before; the file's line and the last entry's end in
  // one after it.
  EXPECT_EQ((std::vector<std::size_t>{2, 3, 2}), tracedWrites);
  EXPECT_TRUE(exists(std::string(kReplayTestBase) + ".native.data.log"))
      << "a log that was there stays";
}

TEST_F(NativeReplayTest, AReadOnlyHiddenOrSystemFileGoesToo) {
  // This local list hides the fixture's file system of the same name. Windows refuses to delete a
  // read-only file, so a plain delete would not be enough for the first one. The file without
  // attributes is there for comparison.
  const std::vector<std::pair<std::string, std::uint32_t>> files = {
      {"C:\\App\\ro.txt", fsw::FILE_ATTRIBUTE_READONLY},
      {"C:\\App\\hs.txt", fsw::FILE_ATTRIBUTE_HIDDEN | fsw::FILE_ATTRIBUTE_SYSTEM},
      {"C:\\App\\plain.txt", 0}};
  std::vector<LogEntry> entries;
  m.fs().createFolders("C:\\App");
  for (const auto& [path, attributes] : files) {
    m.fs().writeFile(path, "x");
    // Comes after the write, since a file that is already read-only could not be written.
    m.fs().setAttributes(path, attributes);
    entries.push_back({"Delete File", path, "1", "Win32"});
  }
  writeLog(entries);
  EXPECT_EQ(1, uninstall());
  for (const auto& file : files) EXPECT_FALSE(exists(file.first)) << file.first;
}

// What a killed copy left beside a file goes with the file: its part files
// ("~<name>.<N>.tmp", N below 4) and what was written whole beside it
// ("<name>.<pid>-<N>.new"), in any case; nothing of another name.
TEST_F(NativeReplayTest, AFilesLeftoversGoWithItAndOnlyItsOwn) {
  // "~A.TXT.0.tmp" and "a.txt.77-1.new" belong to a.txt, and "~c.txt.3.tmp" to c.txt with the
  // highest part number that counts. Three look alike and must stay: other.txt has no entry, part
  // 9 is out of range, and "c.txt.new" lacks the "<pid>-<N>" in the middle.
  for (const char* name : {"a.txt", "c.txt", "~A.TXT.0.tmp", "~c.txt.3.tmp", "a.txt.77-1.new",
                           "~other.txt.0.tmp", "~a.txt.9.tmp", "c.txt.new"})
    m.machine.put(std::string("drive_c/App/") + name, "x");
  // The second entry spells the name in capitals while the disk has c.txt, so both the file and
  // its part file have to be found without regard to case.
  writeLog({{"Delete File", "C:\\App\\a.txt", "1", "Win32"},
            {"Delete File", "C:\\App\\C.TXT", "1", "Win32"}});
  EXPECT_EQ(1, uninstall());
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(m.machine.root() + "/drive_c/App"))
    left.insert(entry.path().filename().string());
  EXPECT_EQ((std::set<std::string>{"c.txt.new", "~a.txt.9.tmp", "~other.txt.0.tmp"}), left);
}

TEST_F(NativeReplayTest, AnEmptyLogReplaysAtOnceAndTheFolderTheFlushMadeGoes) {
  set("NATIVE_PROGRESS", "12");
  // There is no log on disk yet, so writing this pending entry makes the cache folders. The file
  // it names does not exist; the job must still end with 1, leave the progress value alone and
  // remove the folders again.
  m.globals.pendingUndo.inverseNames.add("Delete File");
  m.globals.pendingUndo.data.add("C:\\Nothing.txt");
  m.globals.pendingUndo.weights.add("1024");
  m.globals.pendingUndo.bitness.add("Win32");
  EXPECT_EQ(1, uninstall());
  EXPECT_EQ("12", var("NATIVE_PROGRESS"));
  EXPECT_FALSE(exists("C:\\ProgramData")) << "the log folder and its parents were the flush's";
  // A rollback straight afterwards must succeed as well, and must not bring the log folder back.
  EXPECT_EQ(1, replayJob("ROLLBACK"));
  EXPECT_FALSE(exists("C:\\ProgramData"));
  EXPECT_EQ(1, uninstall()) << "no log at all: nothing to take back";
}

// The count decides whether the file goes. From 2 it drops to 1 and the file stays; at 1 the last
// user leaves, so value and file both go. Without a value, the file is kept.
TEST_F(NativeReplayTest, SharedDllsCounts) {
  struct Case {
    const char* name;
    bool value;
    bool dword;
    std::uint32_t count;
    int after;  // -1: no value
    bool fileStays;
  };
  // A value that is not a number is replaced: the string "x" becomes the DWORD 9999, and the file
  // stays. The check of the type further down makes sure that it really is a DWORD afterwards.
  const Case cases[] = {
      {"count 2", true, true, 2, 1, true},
      {"count 1", true, true, 1, -1, false},
      {"no value", false, true, 0, -1, true},
      {"unreadable", true, false, 0, 9999, true},
  };
  const std::string file = "C:\\Shared\\lib.dll";
  for (const Case& c : cases) {
    for (bool selfRegistering : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (selfRegistering ? " self-registering" : ""));
      registrar.calls.clear();
      m.machine.put("drive_c/Shared/lib.dll", "library");
      // The pass before may have left a count, and the "no value" case depends on there being
      // none.
      m.registryHelpers.RegRemoveValue(kReplayTestHklm, kReplayTestSharedDlls, file);
      if (c.value && c.dword)
        m.registryHelpers.RegPutDWord(kReplayTestHklm, kReplayTestSharedDlls, file, c.count);
      if (c.value && !c.dword)
        m.registryHelpers.RegPutString(kReplayTestHklm, kReplayTestSharedDlls, file, "x");
      writeLog({{selfRegistering ? "Unshare Self Registering File" : "Unshare File", file}});
      EXPECT_EQ(1, uninstall());
      RegRead<DWORD> type =
          m.registryHelpers.RegGetValueType(kReplayTestHklm, kReplayTestSharedDlls, file);
      RegRead<std::uint32_t> count =
          m.registryHelpers.RegGetDWord(kReplayTestHklm, kReplayTestSharedDlls, file);
      EXPECT_EQ(c.after, count ? static_cast<int>(count.value) : -1);
      if (count) EXPECT_EQ(4u, type.value);
      EXPECT_EQ(c.fileStays, exists(file));
      // A file is unregistered only when it is really about to go. While others still count on it,
      // its registration has to remain, so the list of calls is empty.
      EXPECT_EQ(selfRegistering && !c.fileStays ? std::vector<std::string>{"unregister " + file}
                                                : std::vector<std::string>{},
                registrar.calls);
    }
  }
}

TEST_F(NativeReplayTest, KeyLevelsGoDeepestFirstUntilOneHoldsSomething) {
  struct Case {
    const char* name;
    // Runs after the common keys are made and right before the job, so it can add to them or take
    // some away.
    std::function<void(RegistryHelpers&)> arrange;
    std::vector<std::string> left;  // of SOFTWARE\A, SOFTWARE\A\B, SOFTWARE\A\B\C
  };
  // With a value in B, C is removed, B is found in use and the walk ends there; A is kept as its
  // parent. A default value counts as content like a named one, and so does a subkey.
  const Case cases[] = {
      {"nothing else", [](RegistryHelpers&) {}, {}},
      {"a value in B",
       [](RegistryHelpers& r) { r.RegPutString(kReplayTestHklm, "SOFTWARE\\A\\B", "Other", "1"); },
       {"SOFTWARE\\A", "SOFTWARE\\A\\B"}},
      {"a default value in A",
       [](RegistryHelpers& r) { r.RegPutString(kReplayTestHklm, "SOFTWARE\\A", "", "1"); },
       {"SOFTWARE\\A"}},
      {"a subkey of A",
       [](RegistryHelpers& r) { r.RegPutString(kReplayTestHklm, "SOFTWARE\\A\\X", "V", "1"); },
       {"SOFTWARE\\A"}},
      {"C already gone",
       [](RegistryHelpers& r) {
         // A level that is missing must not end the walk: B and A are empty and still have to go.
         r.RegRemoveValue(kReplayTestHklm, "SOFTWARE\\A\\B\\C", "V");
         r.RegRemoveKey(kReplayTestHklm, "SOFTWARE\\A\\B\\C");
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.registryHelpers.RegRemoveKeyTree(kReplayTestHklm, "SOFTWARE\\A");
    // SOFTWARE is not among the levels named in the entry. It has to stay in all cases, whatever
    // happens to the keys below it.
    m.registryHelpers.RegPutString(kReplayTestHklm, "SOFTWARE", "Owner", "machine");
    m.registryHelpers.RegPutString(kReplayTestHklm, "SOFTWARE\\A\\B\\C", "V", "1");
    c.arrange(m.registryHelpers);
    // The data holds the root, the key and the value's name, then the key levels that may be
    // removed, deepest first. The order matters, since a parent is empty only once its child is
    // gone.
    writeLog({{"Delete Registry",
               toCommaText({kHklmCode, "SOFTWARE\\A\\B\\C", "V", "SOFTWARE\\A\\B\\C",
                            "SOFTWARE\\A\\B", "SOFTWARE\\A"}),
               "2048"}});
    EXPECT_EQ(1, uninstall());
    std::vector<std::string> left;
    for (const char* key : {"SOFTWARE\\A", "SOFTWARE\\A\\B", "SOFTWARE\\A\\B\\C"})
      if (m.registryHelpers.RegKeyExists(kReplayTestHklm, key)) left.push_back(key);
    EXPECT_EQ(c.left, left);
    EXPECT_TRUE(m.registryHelpers.RegKeyExists(kReplayTestHklm, "SOFTWARE"));
  }
}

TEST_F(NativeReplayTest, FolderLevelsGoWhenEmptyAndAMissingOneIsPassedOver) {
  struct Case {
    const char* name;
    // A path that ends in ".txt" becomes a file, anything else a folder with its parents.
    std::vector<const char*> make;  // below drive_c
    std::vector<std::string> left;
  };
  // With f.txt in Y, Z is empty and goes, but Y holds the file, so Y and its parent X stay. When Z
  // is already missing, it is passed over and the two empty levels above it still go.
  const Case cases[] = {
      {"all empty", {"X/Y/Z"}, {}},
      {"a file in Y", {"X/Y/Z", "X/Y/f.txt"}, {"C:\\X", "C:\\X\\Y"}},
      {"Z already gone", {"X/Y"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(m.machine.root() + "/drive_c/X");
    for (const char* path : c.make) {
      if (std::string_view(path).ends_with(".txt"))
        m.machine.put(std::string("drive_c/") + path, "x");
      else
        m.machine.mkdir(std::string("drive_c/") + path);
    }
    // Like the key levels, the folders are listed from the deepest up, so that a parent can be
    // empty when its turn comes.
    writeLog({{"Delete Folder", toCommaText({"C:\\X\\Y\\Z", "C:\\X\\Y", "C:\\X"}), "3072"}});
    EXPECT_EQ(1, uninstall());
    std::vector<std::string> left;
    for (const char* folder : {"C:\\X", "C:\\X\\Y", "C:\\X\\Y\\Z"})
      if (m.fs().isDirectory(folder)) left.push_back(folder);
    EXPECT_EQ(c.left, left);
  }
}

TEST_F(NativeReplayTest, IniAndEnvironmentCutsTakeOnlyTheWholeAddedItem) {
  struct Case {
    const char* name;
    bool ini;
    const char* before;
    const char* added;
    const char* after;  // "<none>": the key or value is gone
  };
  // "b" inside "bc" and "C:\App" inside "C:\Apps" are not whole items, so those two texts must
  // come back unchanged. If the only item is cut, the key goes too, where an empty one would be
  // left otherwise.
  const Case cases[] = {
      {"ini middle", true, "a, b, c", "b", "a, c"},
      {"ini alone", true, "b", "b", "<none>"},
      {"ini absent", true, "a, bc", "b", "a, bc"},
      {"path", false, "X;C:\\Apps;Y;C:\\App", ";C:\\App", "X;C:\\Apps;Y"},
      {"path, no whole item", false, "X;C:\\Apps", ";C:\\App", "X;C:\\Apps"},
  };
  platform::profile::WinPathProfileFiles profiles(m.fs());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string now;
    if (c.ini) {
      m.machine.put("drive_c/k.ini", std::string("[S]\r\nK=") + c.before + "\r\n");
      // Comma text in two layers: the inner call packs the fields of one change, the outer one
      // makes that a single item of a list of changes. Without the outer layer each field would be
      // read as a change of its own.
      writeLog({{"Remove INI Entry", toCommaText({toCommaText({"C:\\k.ini", "S", "K", c.added})}),
                 "10240"}});
      EXPECT_EQ(1, uninstall());
      // The default comes back only when the key is missing, which tells a removed key from one
      // with an empty value.
      now = platform::profile::getPrivateProfileString(profiles, "S", "K", "<none>", 1024,
                                                       "C:\\k.ini");
    } else {
      // Written as an expandable string and read back as one below, so the cut also has to keep
      // the value's type.
      m.registryHelpers.RegPutExpandString(kReplayTestHkcu, "Environment", "Path", c.before);
      writeLog(
          {{"Delete Environment", toCommaText({toCommaText({"-2147483647", "Environment", "Path",
                                                            c.added, "2", "FALSE"})})}});
      EXPECT_EQ(1, uninstall());
      RegRead<std::string> path =
          m.registryHelpers.RegGetExpandString(kReplayTestHkcu, "Environment", "Path");
      now = path ? path.value : "<none>";
    }
    EXPECT_EQ(c.after, now);
  }
}

// The key the product wrote was all its INI file held: the file goes with
// it. Anything else in the file (another key, a comment) keeps it.
TEST_F(NativeReplayTest, AnIniFileLeftWithNothingButSectionHeadersGoes) {
  struct Case {
    const char* name;
    const char* before;
    bool stays;
  };
  const Case cases[] = {
      {"the key alone", "[S]\r\nK=v\r\n", false},
      {"another key", "[S]\r\nK=v\r\nOther=1\r\n", true},
      {"another section's key", "[T]\r\nX=1\r\n[S]\r\nK=v\r\n", true},
      {"a comment", "; kept\r\n[S]\r\nK=v\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.machine.put("drive_c/k.ini", c.before);
    // The added text is empty here. No single item is cut then: the key goes as a whole, whatever
    // its value, and after that the replay looks at what the file still holds.
    writeLog(
        {{"Remove INI Entry", toCommaText({toCommaText({"C:\\k.ini", "S", "K", ""})}), "10240"}});
    EXPECT_EQ(1, uninstall());
    EXPECT_EQ(c.stays, m.fs().exists("C:\\k.ini"));
  }
}

TEST_F(NativeReplayTest, EachEntryRunsInTheViewOfItsOwnBitness) {
  RegistryViewMask view64;
  view64.set(reg::KEY_WOW64_64KEY);
  RegistryViewMask view32;
  view32.set(reg::KEY_WOW64_32KEY);
  RegistryHelpers in64(*m.registry, view64);
  RegistryHelpers in32(*m.registry, view32);
  // Both names are put into both views. An entry that ran in the wrong view would still find a
  // value to delete, and the four checks below would tell which copy it took.
  for (RegistryHelpers* r : {&in64, &in32}) {
    r->RegPutString(kReplayTestHklm, "SOFTWARE\\Kv", "Wide", "1");
    r->RegPutString(kReplayTestHklm, "SOFTWARE\\Kv", "Narrow", "1");
  }
  // Newest first, Narrow runs in the 32-bit view and Wide after it in the 64-bit view. The job
  // thus ends on an x64 entry, so the platform checked at the end is Win32 only if the replay put
  // it back.
  pend({{"Delete Registry", toCommaText({kHklmCode, "SOFTWARE\\Kv", "Wide"}), "512", "x64"},
        {"Delete Registry", toCommaText({kHklmCode, "SOFTWARE\\Kv", "Narrow"}), "512", "Win32"}});
  EXPECT_EQ(1, replayJob("ROLLBACK"));
  EXPECT_FALSE(in64.RegValueExists(kReplayTestHklm, "SOFTWARE\\Kv", "Wide"));
  EXPECT_TRUE(in32.RegValueExists(kReplayTestHklm, "SOFTWARE\\Kv", "Wide"));
  EXPECT_FALSE(in32.RegValueExists(kReplayTestHklm, "SOFTWARE\\Kv", "Narrow"));
  EXPECT_TRUE(in64.RegValueExists(kReplayTestHklm, "SOFTWARE\\Kv", "Narrow"));
  EXPECT_EQ("Win32", m.wow64.platform());
}

TEST_F(NativeReplayTest, ACancelStopsAnUninstallButNotARollbackAndAnAbortStopsBoth) {
  struct Case {
    const char* name;
    const char* job;
    bool abort;
    std::int32_t result;
    bool olderGone;
  };
  // The folder's entry is the newer one, so its failure comes first. Whether the older file is
  // gone afterwards shows if the job went on past that point.
  const Case cases[] = {
      {"cancelled uninstall", "UNINSTALL", false, 0, false},
      {"cancelled rollback", "ROLLBACK", false, 1, true},
      {"aborted uninstall", "UNINSTALL", true, 0, false},
      // A rollback goes on past an abort (what failed stays for the next run).
      {"aborted rollback", "ROLLBACK", true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set("NATIVE_ERROR", c.abort ? "ABORT" : "PROMPT");
    set(kVarIsCancelled, "FALSE");
    set("ABORTEDONERROR", "TRUE");  // no "Setup cancelled" box
    // Both targets are made again for each case, as a rollback in an earlier case has deleted the
    // file.
    m.machine.put("drive_c/App/old.txt", "1");
    m.machine.mkdir("drive_c/App/Refused");
    files.refused = "C:\\App\\Refused";
    // Ignored, and the user cancels the job meanwhile.
    dialogs.answer = NativeDialogAnswer::No;
    // Asks the job to stop from inside the error dialog, while it is still running. The dialog
    // answers No, so the error itself does not end the job and the cancel is tested by itself.
    dialogs.onError = [&] { protocol.current(JobKindId::Native)->requestTerminate(); };
    const std::vector<LogEntry> entries = {{"Delete File", "C:\\App\\old.txt"},
                                           {"Delete Folder", "C:\\App\\Refused"}};
    // An uninstall takes back the product's log, a rollback the run's own.
    if (std::string_view(c.job) == "ROLLBACK")
      pend(entries);
    else
      writeLog(entries);
    EXPECT_EQ(c.result, replayJob(c.job));
    EXPECT_EQ(!c.olderGone, exists("C:\\App\\old.txt"));
    EXPECT_TRUE(exists("C:\\App\\Refused"));
    // With NATIVE_ERROR at ABORT the answer is known and no dialog appears. With PROMPT there is
    // exactly one, for the refused folder.
    EXPECT_EQ(c.abort ? 0u : 1u, dialogs.errors.size());
    dialogs.errors.clear();
  }
}

TEST_F(NativeReplayTest, AFileStillInUseGoesAtTheNextRestart) {
  m.machine.put("drive_c/App/busy.exe", "running");
  // Deleting through the engine's layers now fails the way it does on Windows while another
  // process has the file open.
  faulty.failPath("C:\\App\\busy.exe", fsw::ERROR_SHARING_VIOLATION);
  writeLog({{"Delete File", "C:\\App\\busy.exe"}});
  EXPECT_EQ(1, uninstall());
  EXPECT_TRUE(locked.RebootPending());
  // The deletion is handed to the restart through the registry. That is why the job ends with 1
  // and no prompt, although the file could not be deleted now.
  std::vector<std::string> moves = pendingRestartMoves(*m.registry);
  ASSERT_FALSE(moves.empty());
  EXPECT_NE(std::string::npos, moves.front().find("busy.exe")) << moves.front();
  EXPECT_TRUE(dialogs.errors.empty()) << "no prompt: the restart takes it";
}

TEST_F(NativeReplayTest, AShortOrDamagedLogChangesNothing) {
  struct Case {
    const char* name;
    std::array<const char*, 4> files;
  };
  // One defect per case: a data line fewer than elements, no bitness line, a weight that is a
  // word, and 4294967296, which is one more than the largest unsigned 32-bit number. The other
  // columns are sound, so the replay has to find the one defect before its first change.
  const Case cases[] = {
      {"short data",
       {"Delete File\r\nDelete File\r\n", "C:\\a.txt\r\n", "1\r\n1\r\n", "Win32\r\nWin32\r\n"}},
      {"short bitness", {"Delete File\r\n", "C:\\a.txt\r\n", "1\r\n", ""}},
      {"bad weight", {"Delete File\r\n", "C:\\a.txt\r\n", "lots\r\n", "Win32\r\n"}},
      {"weight beyond 32 bits",
       {"Delete File\r\n", "C:\\a.txt\r\n", "4294967296\r\n", "Win32\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.machine.put("drive_c/a.txt", "keep");
    // Makes the cache folder and an empty set of files, which the loop below then fills with the
    // damaged texts.
    writeLog({});
    std::array<std::string, 4> names = nativeLogFiles(kReplayTestBase);
    for (std::size_t i = 0; i < 4; ++i) m.fs().writeFile(names[i], c.files[i]);
    set("NATIVE_PROGRESS", "3");
    EXPECT_EQ(-1, uninstall());
    // The rollback works on what this run recorded, which is nothing here. The product's unusable
    // log does not make it fail.
    EXPECT_EQ(1, replayJob("ROLLBACK"));
    EXPECT_TRUE(exists("C:\\a.txt"));
    EXPECT_EQ("3", var("NATIVE_PROGRESS"));
  }
  // The other three files are still there from the last case. A missing file must be treated as a
  // damaged set, not as an empty column.
  m.fs().deleteFile(nativeLogFiles(kReplayTestBase)[3]);
  EXPECT_EQ(-1, uninstall()) << "a set without its bitness file";
  EXPECT_TRUE(exists("C:\\a.txt"));
}

TEST_F(NativeReplayTest, AnOdbcDriverWhoseKeyIsGoneIsPassedOver) {
  m.machine.put("drive_c/Odbc/kv.dll", "driver");
  // The driver's key does not exist yet. Without it there is no count to lower, so the entry is
  // dropped and even the driver's file stays.
  writeLog({{"Delete ODBC Driver",
             toCommaText({toCommaText({"Kv Driver", "C:\\Odbc\\kv.dll", ""})}), "10240"}});
  EXPECT_EQ(1, uninstall());
  EXPECT_TRUE(exists("C:\\Odbc\\kv.dll"));
  EXPECT_FALSE(
      m.registryHelpers.RegKeyExists(kReplayTestHklm, "SOFTWARE\\ODBC\\ODBCINST.INI\\Kv Driver"));

  // With its key and a count of 2 the driver stays, counted once less; at
  // 1 it goes with its file and its entry in the driver list.
  const std::string key = "SOFTWARE\\ODBC\\ODBCINST.INI\\Kv Driver";
  m.registryHelpers.RegPutDWord(kReplayTestHklm, key, "UsageCount", 2);
  m.registryHelpers.RegPutString(kReplayTestHklm, "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers",
                                 "Kv Driver", "Installed");
  const std::vector<LogEntry> driver = {
      {"Delete ODBC Driver", toCommaText({toCommaText({"Kv Driver", "C:\\Odbc\\kv.dll", ""})}),
       "10240"}};
  writeLog(driver);
  EXPECT_EQ(1, uninstall());
  EXPECT_EQ(1u, m.registryHelpers.RegGetDWord(kReplayTestHklm, key, "UsageCount").value);
  EXPECT_EQ("", read(std::string(kReplayTestBase) + ".native.elements.log"))
      << "what was taken back leaves the log";
  // The uninstall before emptied the log, so the same entry is written again. The count is 1 by
  // now, and taking it back this time removes the driver.
  writeLog(driver);
  EXPECT_EQ(1, uninstall());
  EXPECT_FALSE(m.registryHelpers.RegKeyExists(kReplayTestHklm, key));
  EXPECT_FALSE(m.registryHelpers.RegValueExists(
      kReplayTestHklm, "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", "Kv Driver"));
  EXPECT_FALSE(exists("C:\\Odbc\\kv.dll"));
}

TEST_F(NativeReplayTest, AFolderMadeInPartBeforeTheFailureGoesWithTheRollback) {
  set("NATIVE_ERROR", "ABORT");
  set("ABORTEDONERROR", "TRUE");
  const std::string before = snapshot();
  // X and Y can be made, only the last level fails. The undo entry must exist by then, or the two
  // folders would never be taken back.
  faulty.failPath("C:\\X\\Y\\Z", fsw::ERROR_ACCESS_DENIED);
  // The return value is left unchecked, because the action is meant to fail; the job result on the
  // next line tells how.
  run("Create Folder", {"C:\\X\\Y\\Z"});
  EXPECT_EQ(0, state.jobResult) << "aborted";
  ASSERT_TRUE(m.fs().isDirectory("C:\\X\\Y")) << "made before the failure";
  // The fault is tied to the path and would also hit the calls the rollback makes for it.
  faulty.clearFaults();
  EXPECT_EQ(1, replayJob("ROLLBACK"));
  EXPECT_EQ(before, snapshot());
}

// ---- What stood there before ------------------------------------------------------

class NativeReplayExistingTest : public NativeReplayTest {
 public:
  using NativeReplayTest::m;
  using NativeReplayTest::run;

 protected:
  /// The product's log, as "Apply Changes" leaves it after a done install.
  void joinTheLog() { undoLog.FlushNativeLog(kReplayTestBase); }
  /// The installer cache goes with the removal (the interpreter's part).
  void removeTheCache() { std::filesystem::remove_all(m.fs().hostPath("C:\\ProgramData")); }
  /// Installs a shared file (its count then 2) and C:\App, and finishes an
  /// uninstall killed once it had taken back every entry but the oldest:
  /// its journal marks them all, or (`lostFileMarks`) all but the Delete
  /// File ones. The count must then be lowered once, and the rest go.
  void finishAKilledUninstall(bool lostFileMarks) {
    // Stands for another product that already uses the file. The install raises the count to 2,
    // and one correct uninstall brings it back to 1.
    m.registryHelpers.RegPutDWord(kReplayTestHklm, kReplayTestSharedDlls, "C:\\Shared\\lib.dll", 1);
    ASSERT_TRUE(run("Install Files",
                    {"00000002", "C:\\Shared", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "TRUE"}));
    ASSERT_TRUE(run("Install Files", {"00000001", "C:\\App"}));
    joinTheLog();
    EXPECT_EQ(2u, m.registryHelpers
                      .RegGetDWord(kReplayTestHklm, kReplayTestSharedDlls, "C:\\Shared\\lib.dll")
                      .value);
    // An uninstall that took back the newest entries and was killed: its
    // journal says which.
    NativeLogSet log = ReadNativeLogSet(m.fs(), kReplayTestBase);
    // The loop below leaves out index 0 alone. If the count entry were the oldest, it would not be
    // marked as taken back, and the test would prove nothing about it.
    ASSERT_EQ("Unshare File", log.elements[1]) << "the shared file's count entry";
    NativeRunJournal killed(m.fs());
    m.fs().writeFile(NativeRunJournal::pathFor(kReplayTestBase), "");
    killed.open(NativeRunJournal::pathFor(kReplayTestBase));
    // Goes in before the marks: it names the log to which the following indexes refer.
    killed.appendUninstallBegun(kReplayTestBase);
    // The test comes before the decrement, so a log of 4 entries gives 3, 2 and 1, and the oldest
    // entry stays unmarked. Running downwards matches the order in which an uninstall works.
    for (std::size_t i = log.size(); i-- > 1;)
      if (!lostFileMarks || log.elements[i] != "Delete File") killed.appendUninstalled(i);
    killed.close();
    // Those entries were taken back before the kill.
    m.registryHelpers.RegPutDWord(kReplayTestHklm, kReplayTestSharedDlls, "C:\\Shared\\lib.dll", 1);
    // Brings the disk in line with the journal: the files in C:\App were deleted before the kill.
    // Where their marks are lost, the entries run again and find nothing.
    std::filesystem::remove_all(m.fs().hostPath("C:\\App"));

    // Hands the marks to the replay, so that the next job leaves those entries out. The ROLLBACK
    // below then finishes the product's uninstall instead of undoing this run's own changes.
    replay.recoverNext(
        {true,
         kReplayTestBase,
         {},
         NativeRunJournal::read(m.fs(), NativeRunJournal::pathFor(kReplayTestBase))->uninstalled});
    EXPECT_EQ(1, replayJob("ROLLBACK"));
    // Had the entry been run a second time, a count of 1 would have been the last one, and both
    // the value and the shared file would be gone.
    EXPECT_EQ(1u, m.registryHelpers
                      .RegGetDWord(kReplayTestHklm, kReplayTestSharedDlls, "C:\\Shared\\lib.dll")
                      .value)
        << "the count was lowered once, before the kill";
    EXPECT_EQ("", read(std::string(kReplayTestBase) + ".native.elements.log"));
    EXPECT_FALSE(exists(NativeRunJournal::pathFor(kReplayTestBase)));
  }
};

/// A thing that stood on the machine before the product, and the product's
/// change over it.
struct ExistingTargetCase {
  const char* name;
  // Called once for each case, on top of what earlier cases left. The snapshot to compare with is
  // therefore taken after it.
  std::function<void(NativeReplayExistingTest&)> before;
  // Called twice for each case, once before the rollback and once before the uninstall. It must
  // work again on the restored state and return whether the action succeeded.
  std::function<bool(NativeReplayExistingTest&)> change;
};

TEST_F(NativeReplayExistingTest, WhatAChangeReplacedComesBackAfterARollbackAndAnUninstall) {
  const ExistingTargetCase cases[] = {
      {"a file Install Files replaces",
       [](NativeReplayExistingTest& t) { t.m.machine.put("drive_c/App/a.txt", "the shop's own"); },
       [](NativeReplayExistingTest& t) {
         return t.run("Install Files", {"00000001", "C:\\App"});
       }},
      {"a file Install Files replaces, its name spelt in other letters",
       [](NativeReplayExistingTest& t) { t.m.machine.put("drive_c/Own/A.TXT", "the shop's own"); },
       [](NativeReplayExistingTest& t) {
         const bool done = t.run("Install Files", {"00000001", "C:\\Own"});
         // Written over under the name it had, as a copy over it would.
         EXPECT_TRUE(std::filesystem::exists(t.m.machine.root() + "/drive_c/Own/A.TXT"));
         // The checks look at the host's own directory, because engine paths accept either
         // spelling and could not show under which name the file is stored.
         EXPECT_FALSE(std::filesystem::exists(t.m.machine.root() + "/drive_c/Own/a.txt"));
         return done;
       }},
      {"a registry value overwritten",
       [](NativeReplayExistingTest& t) {
         t.m.registryHelpers.RegPutString(kReplayTestHklm, "SOFTWARE\\Kv", "Home", "D:\\Old");
       },
       [](NativeReplayExistingTest& t) {
         return t.run("Write Registry",
                      {"FALSE", "2", "SOFTWARE\\Kv", "Home", "C:\\App", "STRING"});
       }},
      {"a multi-string given APPEND",
       [](NativeReplayExistingTest& t) {
         // The length is needed: without it the string would end at the first zero byte and hold
         // "a" alone, not the two items "a" and "b".
         t.m.registryHelpers.RegPutMultiString(kReplayTestHklm, "SOFTWARE\\Kv", "List",
                                               std::string("a\0b", 3));
       },
       [](NativeReplayExistingTest& t) {
         return t.run("Write Registry", {"FALSE", "2", "SOFTWARE\\Kv", "List", "c", "APPEND"});
       }},
      {"a multi-string given PREPEND",
       [](NativeReplayExistingTest& t) {
         t.m.registryHelpers.RegPutMultiString(kReplayTestHklm, "SOFTWARE\\Kv", "Pre", "z");
       },
       [](NativeReplayExistingTest& t) {
         return t.run("Write Registry", {"FALSE", "2", "SOFTWARE\\Kv", "Pre", "c", "PREPEND"});
       }},
      {"an INI key overwritten, alone in its file",
       [](NativeReplayExistingTest& t) {
         // After the change the product's key is all the file holds. Undoing must write 9000 back;
         // removing the key would empty the file and take it away too.
         t.m.machine.put("drive_c/Conf/own.ini", "[Main]\r\nPort=9000\r\n");
       },
       [](NativeReplayExistingTest& t) {
         return t.run("Edit INI File", {"C:\\Conf\\own.ini", "Main", "Port", "9100", "0"});
       }},
      {"an environment value replaced",
       [](NativeReplayExistingTest& t) {
         t.m.registryHelpers.RegPutExpandString(kReplayTestHkcu, "Environment", "KvHome", "%X%");
       },
       [](NativeReplayExistingTest& t) {
         return t.run("Set Environment", {"KvHome", "C:\\App", "0", "2", "TRUE", "FALSE"});
       }},
      {"an environment value removed",
       [](NativeReplayExistingTest& t) {
         t.m.registryHelpers.RegPutExpandString(kReplayTestHkcu, "Environment", "KvOld", "%Y%");
       },
       [](NativeReplayExistingTest& t) {
         return t.run("Set Environment", {"KvOld", "", "2", "0", "TRUE", "FALSE"});
       }},
      {"a file moved over another",
       [](NativeReplayExistingTest& t) {
         t.m.machine.put("drive_c/Src/m.txt", "moved");
         // Two things have to be undone here: the moved file returns to C:\Src, and the one it
         // replaced comes back in C:\Dst.
         t.m.machine.put("drive_c/Dst/m.txt", "was here");
       },
       [](NativeReplayExistingTest& t) {
         return t.run("Copy/Move Local Files",
                      {"C:\\Src", "m.txt", "C:\\Dst", "FALSE", "FALSE", ""});
       }},
      {"files Delete Files deletes",
       [](NativeReplayExistingTest& t) {
         t.m.machine.put("drive_c/Logs/x.log", "log one");
         t.m.machine.put("drive_c/Logs/y.log", "log two");
       },
       [](NativeReplayExistingTest& t) {
         return t.run("Delete Files", {"C:\\Logs", "*.log"});
       }},
  };
  for (const ExistingTargetCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.before(*this);
    const std::string before = snapshot();
    ASSERT_TRUE(c.change(*this));
    ASSERT_NE(before, snapshot());
    EXPECT_EQ(1, replayJob("ROLLBACK"));
    EXPECT_EQ(before, snapshot()) << "after the failed install";

    // The same change once more, this time kept in the product's log, so the old content must also
    // last through the log and not just through the run.
    ASSERT_TRUE(c.change(*this));
    joinTheLog();
    EXPECT_EQ(1, uninstall());
    // The log and the kept files lie below C:\ProgramData and were not there when the first
    // snapshot was taken.
    removeTheCache();
    EXPECT_EQ(before, snapshot()) << "after the install and its uninstall";
  }
}

TEST_F(NativeReplayExistingTest, TheKeyLevelsSetEnvironmentMadeGoWithItsValue) {
  const std::string key = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
  // Only this level exists beforehand. Control, Session Manager and Environment are made by the
  // action and must go again with the value.
  m.registryHelpers.RegPutString(kReplayTestHklm, "SYSTEM\\CurrentControlSet", "Owner", "machine");
  const std::string before = snapshot();
  // Hides the fixture's `set` inside this test.
  auto set = [&] { return run("Set Environment", {"KvSys", "C:\\App", "0", "2", "TRUE", "TRUE"}); };
  ASSERT_TRUE(set());
  ASSERT_TRUE(m.registryHelpers.RegKeyExists(kReplayTestHklm, key));
  EXPECT_EQ(1, replayJob("ROLLBACK"));
  EXPECT_EQ(before, snapshot()) << "after the failed install";

  ASSERT_TRUE(set());
  joinTheLog();
  EXPECT_EQ(1, uninstall());
  removeTheCache();
  EXPECT_EQ(before, snapshot()) << "after the install and its uninstall";

  // A value another product put there since keeps the key.
  ASSERT_TRUE(set());
  joinTheLog();
  // The deepest level now holds something foreign. Only KvSys may go, and the levels above stay
  // since their child does.
  m.registryHelpers.RegPutString(kReplayTestHklm, key, "Other", "theirs");
  EXPECT_EQ(1, uninstall());
  EXPECT_FALSE(m.registryHelpers.RegValueExists(kReplayTestHklm, key, "KvSys"));
  EXPECT_EQ("theirs", m.registryHelpers.RegGetString(kReplayTestHklm, key, "Other").value);
}

TEST_F(NativeReplayExistingTest, AnIniKeyTheRunRemovedComesBackWithItsValue) {
  platform::profile::WinPathProfileFiles profiles(m.fs());
  auto value = [&](const char* key) {
    return platform::profile::getPrivateProfileString(profiles, "S", key, "<none>", 64,
                                                      "C:\\Conf\\two.ini");
  };
  m.machine.put("drive_c/Conf/two.ini", "[S]\r\nK=v\r\nJ=w, x\r\n");
  // The last field picks the kind of edit, as the checks show: with "2" the whole key K goes, with
  // "4" one item is cut, so "w, x" without "x" leaves "w". The rollback has to bring back a
  // missing key in one case and the full old list in the other.
  ASSERT_TRUE(run("Edit INI File", {"C:\\Conf\\two.ini", "S", "K", "", "2"}));
  ASSERT_TRUE(run("Edit INI File", {"C:\\Conf\\two.ini", "S", "J", "x", "4"}));
  EXPECT_EQ("<none>", value("K"));
  EXPECT_EQ("w", value("J"));
  EXPECT_EQ(1, replayJob("ROLLBACK"));
  EXPECT_EQ("v", value("K"));
  EXPECT_EQ("w, x", value("J"));
}

TEST_F(NativeReplayExistingTest, WhatChangedSinceTheChangeStaysAndIsTraced) {
  m.machine.put("drive_c/App/a.txt", "the shop's own");
  m.registryHelpers.RegPutString(kReplayTestHklm, "SOFTWARE\\Kv", "Home", "D:\\Old");
  ASSERT_TRUE(run("Install Files", {"00000001", "C:\\App"}));
  ASSERT_TRUE(run("Write Registry", {"FALSE", "2", "SOFTWARE\\Kv", "Home", "C:\\App", "STRING"}));
  joinTheLog();
  // The file now holds neither what the product wrote nor what it replaced. Putting the old
  // content back would destroy a later edit, so the uninstall leaves the file, says so in the
  // trace and still ends with 1.
  m.machine.put("drive_c/App/a.txt", "the shop edited it since");
  m.registryHelpers.RegPutString(kReplayTestHklm, "SOFTWARE\\Kv", "Home", "E:\\Elsewhere");
  traced.clear();
  EXPECT_EQ(1, uninstall());
  EXPECT_EQ("the shop edited it since", read("C:\\App\\a.txt"));
  EXPECT_EQ("E:\\Elsewhere",
            m.registryHelpers.RegGetString(kReplayTestHklm, "SOFTWARE\\Kv", "Home").value);
  EXPECT_NE(std::find(traced.begin(), traced.end(),
                      "          < C:\\App\\a.txt: changed since the change, it stays >"),
            traced.end());
}

TEST_F(NativeReplayExistingTest, AFailedRepairTakesBackOnlyItsOwnChangesAndARepairKeepsTheLog) {
  ASSERT_TRUE(run("Install Files", {"00000001", "C:\\App"}));
  ASSERT_TRUE(run("Write Registry", {"FALSE", "2", "SOFTWARE\\Kv", "Home", "C:\\App", "STRING"}));
  joinTheLog();
  const std::string log = read(std::string(kReplayTestBase) + ".native.elements.log");
  m.machine.put("drive_c/App/a.txt", "damaged");
  // Taken while a.txt is damaged. A rollback of the repair has to bring back "damaged", the state
  // just before this run, and not the "alpha" of the first install.
  const std::string installed = snapshot();

  // The repair puts the file back, then fails: the product stays as it was.
  ASSERT_TRUE(run("Install Files", {"00000001", "C:\\App"}));
  // Overwrites a value the product itself had written. The rollback must return it to C:\App and
  // leave the product's own log entries alone.
  ASSERT_TRUE(run("Write Registry", {"FALSE", "2", "SOFTWARE\\Kv", "Home", "C:\\App2", "STRING"}));
  EXPECT_EQ(1, replayJob("ROLLBACK"));
  EXPECT_EQ(installed, snapshot()) << "the installed product is untouched by the rollback";

  // A repair that succeeds joins the log without a new entry.
  ASSERT_TRUE(run("Install Files", {"00000001", "C:\\App"}));
  joinTheLog();
  // A second entry for the same file would make a later uninstall take it back twice, so the list
  // of elements must be the same text as before the repair.
  EXPECT_EQ(log, read(std::string(kReplayTestBase) + ".native.elements.log"));
  EXPECT_EQ("alpha", read("C:\\App\\a.txt"));
  EXPECT_FALSE(exists(std::string(kReplayTestBase) + ".kept.0"))
      << "the product's own earlier file is not kept";
  EXPECT_EQ(1, uninstall());
  EXPECT_FALSE(exists("C:\\App"));
}

TEST_F(NativeReplayExistingTest, TheNextRunRollsBackWhatAKilledRunChanged) {
  set("PRODUCTCODE", "{11111111-2222-4333-8444-555555555555}");
  set("REVISIONCODE", "{66666666-7777-4888-8999-AAAAAAAAAAAA}");
  m.machine.put("drive_c/App/a.txt", "the shop's own");
  m.registryHelpers.RegPutString(kReplayTestHklm, "SOFTWARE\\Kv", "Home", "D:\\Old");
  const std::string before = snapshot();
  ASSERT_TRUE(run("Install Files", {"00000001", "C:\\App"}));
  ASSERT_TRUE(run("Write Registry", {"FALSE", "2", "SOFTWARE\\Kv", "Home", "C:\\App", "STRING"}));
  // Killed: what the run held in memory is gone, its journal is left.
  undoLog.journal().close();
  // The lists in memory are dropped as a dead process would lose them. The journal was closed just
  // before, since one still held could not be taken over.
  undoLog.clearPending();
  ASSERT_NE(before, snapshot());

  NativeRecovery recovery({undoLog, replay, spooler, files, m.cache, m.globals.variables,
                           [this](std::string_view l) { traced.emplace_back(l); }});
  recovery.finishKilledRuns();
  // The snapshot covers the cache folder too, so recovery also has to clear away the journal and
  // the kept copies.
  EXPECT_EQ(before, snapshot());
}

TEST_F(NativeReplayExistingTest, AJournalALiveRunHoldsIsLeftAlone) {
  set("PRODUCTCODE", "{11111111-2222-4333-8444-555555555555}");
  set("REVISIONCODE", "{66666666-7777-4888-8999-AAAAAAAAAAAA}");
  ASSERT_TRUE(run("Install Files", {"00000001", "C:\\App"}));
  // The journal is still held (by this "live run"): another run of the
  // product must not take it over.
  NativeRunJournal second(m.fs());
  // The exception is how another run learns that the owner is still alive. The journal must stay
  // with its holder, or a running install would be rolled back under its feet.
  EXPECT_THROW(second.takeOver(undoLog.journal().path()), fsw::FileError);
  EXPECT_EQ("alpha", read("C:\\App\\a.txt"));
}

TEST_F(NativeReplayExistingTest, AKilledUninstallIsFinishedAndNoEntryIsTakenBackTwice) {
  // The simple form: all marks but the oldest reached the journal, so one entry is left to do.
  finishAKilledUninstall(false);
}

TEST_F(NativeReplayExistingTest, HeldMarksGoOutInOrderWithTheNextLineAtCloseOrInKilobytes) {
  const std::string path = "C:\\journal.log";
  m.fs().writeFile(path, "");
  NativeRunJournal journal(m.fs());
  journal.open(path);
  // A held mark stays in memory, and the file is still empty after two of them. The next appended
  // line takes them along in front of itself, so the file keeps the order in which things
  // happened.
  journal.holdUninstalled(3);
  journal.holdRolledBack(2);
  EXPECT_EQ("", read(path));
  journal.appendUninstalled(1);
  EXPECT_EQ("U,3\r\nR,2\r\nU,1\r\n", read(path));
  journal.holdUninstalled(0);
  journal.close();
  EXPECT_EQ("U,3\r\nR,2\r\nU,1\r\nU,0\r\n", read(path));

  journal.open(path);
  // The marks from "U,0" to "U,1999" come to 14890 bytes with their line ends. More than 8000 must
  // be in the file before close, so held marks are also written out by amount.
  for (std::size_t i = 0; i < 2000; ++i) journal.holdUninstalled(i);
  EXPECT_GT(read(path).size(), 8000u) << "a long run of marks does not wait for the end";
  journal.close();
  // Indexes 0, 1 and 3 were marked earlier in this test too; the expected 2000 leaves no room for
  // counting them twice.
  EXPECT_EQ(2000u, NativeRunJournal::read(m.fs(), path)->uninstalled.size());
}

// The marks of deleted files wait to go out with the next line: a kill
// loses some, and those files are then taken back again, harmlessly.
TEST_F(NativeReplayExistingTest, AKilledUninstallThatLostTheMarksOfItsDeletedFilesIsFinished) {
  // Deleting a file that is gone changes nothing, so these marks may be lost. The mark of a count
  // entry may not, since a second run would lower the count again; the helper drops only the
  // "Delete File" marks.
  finishAKilledUninstall(true);
}

}  // namespace
}  // namespace setup
