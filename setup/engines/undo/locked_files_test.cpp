/*
 * Runs LockedFiles against the file system and registry of an EngineMachine and checks what is
 * left on disk, in the restart queue and in the pending flag. Real sharing locks cover files that
 * can be neither opened nor renamed; the small doubles below add what those locks cannot give: an
 * image that can only be renamed, a registry that refuses writes, and a record of the rights
 * calls. Each test builds its LockedFiles through the fixture after arranging the machine facts,
 * since the constructor takes its own copy of them. Variables can be changed later, as they are
 * looked up at each call.
 */
#include "setup/engines/undo/locked_files.h"

#include <gtest/gtest.h>

#include "platform/registry/memory_registry_store.h"
#include "setup/engines/system/engines_test_util.h"
#include "setup/system/restart_moves.h"

namespace setup {
namespace {

using platform::winpath::OpenMode;
using platform::winpath::ShareMode;

/// A file system on which one file behaves as a running program's image:
/// nobody can open it, yet it can be renamed.
class RunningImage : public platform::winpath::FileSystemWrapper {
 public:
  RunningImage(platform::winpath::FileSystem& inner, std::string path)
      : FileSystemWrapper(inner), path_(std::move(path)) {}
  // Only opening the exact path fails. Renames and existence checks go to the inner file system,
  // so the probe reports the file as held while the move aside still works. LockedFiles does not
  // look at the error number; a FileError of any kind counts as in use.
  std::unique_ptr<platform::winpath::OpenFile> openFile(std::string_view path, OpenMode mode,
                                                        ShareMode share) override {
    if (path == path_) throw platform::winpath::FileError(32, "open", path_);
    return inner().openFile(path, mode, share);
  }

 private:
  std::string path_;
};

/// A registry store that can be made to refuse every change.
class RefusingStore : public platform::registry::MemoryRegistryStore {
 public:
  void setValue(platform::registry::KeyId key, std::string_view name,
                platform::registry::DWORD type, std::string_view data) override {
    // Only writing a value fails, and only while the flag is set, so one test can watch the same
    // registry refuse a move and later accept it.
    if (refusing) throw platform::registry::RegistryStoreError("disk full");
    MemoryRegistryStore::setValue(key, name, type, data);
  }
  bool refusing = false;
};

// Touches no real rights. The saved text contains the path, so a test can tell whose rights it
// got, and openUp calls are listed in order.
class RecordingSecurity : public FileSecurity {
 public:
  std::optional<std::string> save(std::string_view path) override {
    return "rights of " + std::string(path);
  }
  void openUp(std::string_view path) override { openedUp.emplace_back(path); }
  void restore(std::string_view path, const std::string&) override { restored.emplace_back(path); }
  std::vector<std::string> openedUp, restored;
};

class LockedFilesTest : public ::testing::Test {
 protected:
  LockedFilesTest() {
    m.fs().createFolders("C:\\App");
    m.fs().createFolders("C:\\Source");
    // With ALLUSERS true, the move folder lies under C:\ProgramData\Cache and RunOnce values go to
    // HKLM; tests that need the per-user side switch it to FALSE.
    m.globals.variables.SetVariable("ALLUSERS", "TRUE", "test");
  }
  LockedFiles lockedFiles(platform::winpath::FileSystem& files,
                          platform::registry::Registry& registry,
                          FileSecurity* security = nullptr) {
    // The object has to be built in the return statement itself: its atomic flag makes it neither
    // copyable nor movable.
    return LockedFiles(files, registry, m.registryHelpers, m.globals.variables, m.cache, m.facts,
                       security);
  }
  std::vector<std::string> queue() { return pendingRestartMoves(*m.registry); }

  EngineMachine m;
};

TEST_F(LockedFilesTest, ReleasingFilesThatAreFreeMissingOrHeld) {
  LockedFiles files = lockedFiles(m.fs(), *m.registry);
  // Starts as true to show that the call resets it even when the file is missing and nothing is
  // done.
  bool moved = true;
  std::optional<std::string> security;
  EXPECT_FALSE(files.ReleaseBusyFile("C:\\App\\missing.dll", true, moved, security));
  EXPECT_FALSE(moved);

  m.fs().writeFile("C:\\App\\ro.dll", "old");
  m.fs().setAttributes("C:\\App\\ro.dll", platform::winpath::FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(files.ReleaseBusyFile("C:\\App\\ro.dll", false, moved, security));
  EXPECT_FALSE(m.fs().exists("C:\\App\\ro.dll")) << "a read-only file nobody uses is deleted";

  // Held by another with a sharing lock: it can be neither deleted nor
  // moved, whether renaming is allowed or not.
  m.fs().writeFile("C:\\App\\held.dll", "old");
  // DenyWrite still admits other readers, but the probe asks for no sharing and so fails against
  // both locks. The holder lives for one pass of the loop, which gives four cases: two locks, each
  // with renaming forbidden and allowed.
  for (ShareMode lock : {ShareMode::DenyWrite, ShareMode::Exclusive}) {
    auto holder = m.fs().openFile("C:\\App\\held.dll", OpenMode::Read, lock);
    for (bool rename : {false, true}) {
      EXPECT_TRUE(files.ReleaseBusyFile("C:\\App\\held.dll", rename, moved, security));
      EXPECT_FALSE(moved);
    }
  }
  EXPECT_TRUE(m.fs().exists("C:\\App\\held.dll"));
  // No aside copy, no queue entry and no pending flag: the refused rename left nothing behind.
  EXPECT_FALSE(m.fs().exists("C:\\App\\held.dll.0"));
  EXPECT_TRUE(queue().empty());
  EXPECT_FALSE(files.RebootPending());
}

TEST_F(LockedFilesTest, AFileThatCanOnlyBeRenamedIsMovedAsideAndDeletedAtTheRestart) {
  RunningImage image(m.fs(), "C:\\App\\run.exe");
  RecordingSecurity security;
  LockedFiles files = lockedFiles(image, *m.registry, &security);
  m.fs().writeFile("C:\\App\\run.exe", "image");
  // Takes number 0, so the move aside below has to choose run.exe.1 and leave the older copy
  // alone.
  m.fs().writeFile("C:\\App\\run.exe.0", "an older aside copy");
  bool moved = false;
  std::optional<std::string> saved;
  EXPECT_TRUE(files.ReleaseBusyFile("C:\\App\\run.exe", false, moved, saved));
  EXPECT_FALSE(moved);
  EXPECT_EQ("rights of C:\\App\\run.exe", saved.value_or(""));
  EXPECT_TRUE(security.openedUp.empty()) << "rights are opened up only when asked";

  // Lower case on purpose: the switch is compared without regard to case. The file is still in
  // place from the first call, so the same image is now tried with renaming allowed.
  m.globals.variables.SetVariable("NATIVE_OVERRIDE_PERMISSIONS", "true", "test");
  EXPECT_FALSE(files.ReleaseBusyFile("C:\\App\\run.exe", true, moved, saved));
  EXPECT_TRUE(moved);
  EXPECT_EQ(std::vector<std::string>{"C:\\App\\run.exe"}, security.openedUp);
  EXPECT_FALSE(m.fs().exists("C:\\App\\run.exe"));
  EXPECT_EQ("image", m.fs().readFile("C:\\App\\run.exe.1").value_or(""));
  // Queue entries come in pairs of source and destination; an empty destination means that the
  // source is deleted at the restart.
  EXPECT_EQ((std::vector<std::string>{"\\??\\C:\\App\\run.exe.1", ""}), queue());
}

TEST_F(LockedFilesTest, ABusyFileIsStagedAndQueuedForTheRestart) {
  LockedFiles files = lockedFiles(m.fs(), *m.registry);
  m.fs().writeFile("C:\\App\\lib.dll", "old");
  m.fs().writeFile("C:\\Source\\lib.dll", "new");
  // Held until the test ends, so lib.dll cannot be opened exclusively or renamed and staging is
  // the way left.
  auto holder = m.fs().openFile("C:\\App\\lib.dll", OpenMode::Read, ShareMode::DenyWrite);

  bool moved = false;
  std::optional<std::string> saved;
  ASSERT_TRUE(files.ReleaseBusyFile("C:\\App\\lib.dll", true, moved, saved));
  const std::string folder = "C:\\ProgramData\\Cache\\{REVISION}\\";
  m.fs().createFolders(folder);
  // Two markers taken beforehand make the staging file move.2, which shows that the number comes
  // from the disk and not from a counter.
  m.fs().writeFile(folder + "move.0", "");
  m.fs().writeFile(folder + "move.1", "");
  EXPECT_TRUE(files.StageForRestart("C:\\App\\lib.dll", "C:\\Source\\lib.dll"));
  EXPECT_EQ("new", m.fs().readFile(folder + "move.2").value_or(""));
  // The target keeps its old content; the exchange itself is left to the restart.
  EXPECT_EQ("old", m.fs().readFile("C:\\App\\lib.dll").value_or(""));
  EXPECT_TRUE(files.RebootPending());

  // The queue in the registry, in the form the system reads at its restart.
  EXPECT_EQ((std::vector<std::string>{"\\??\\" + folder + "move.2", "\\??\\C:\\App\\lib.dll"}),
            queue());
  // Reads the raw value as well, because the helper behind queue() would hide a wrong type or
  // missing terminators.
  platform::registry::HKEY key = 0;
  ASSERT_EQ(0, m.registry->RegOpenKeyExA(
                   platform::registry::HKEY_LOCAL_MACHINE, kSessionManagerKey, 0,
                   platform::registry::KEY_READ | platform::registry::KEY_WOW64_64KEY, &key));
  platform::registry::DWORD type = 0;
  char data[512];
  // Goes in as the capacity of the buffer and comes back as the number of bytes stored,
  // terminators included.
  platform::registry::DWORD size = sizeof data;
  ASSERT_EQ(0,
            m.registry->RegQueryValueExA(key, kPendingRenamesValue, &type,
                                         reinterpret_cast<platform::registry::BYTE*>(data), &size));
  m.registry->RegCloseKey(key);
  EXPECT_EQ(platform::registry::REG_MULTI_SZ, type);
  // A REG_MULTI_SZ ends each string with a zero and the list with one more. The zeros are added as
  // characters because a zero inside a literal would cut the text short.
  std::string expected =
      "\\??\\" + folder + "move.2" + '\0' + "\\??\\C:\\App\\lib.dll" + '\0' + '\0';
  EXPECT_EQ(expected, std::string(data, size));
}

TEST_F(LockedFilesTest, AMoveTheQueueRefusesIsNotCountedAsDone) {
  auto store = std::make_unique<RefusingStore>();
  // Taken before the store is moved into the registry, so the test can still flip the flag
  // afterwards.
  RefusingStore& refusing = *store;
  platform::registry::Registry registry(std::move(store), {true, true});
  LockedFiles files = lockedFiles(m.fs(), registry);
  m.fs().writeFile("C:\\Source\\lib.dll", "new");

  refusing.refusing = true;
  EXPECT_FALSE(files.ReplaceFileAtReboot("C:\\a", "C:\\b"));
  EXPECT_FALSE(files.StageForRestart("C:\\App\\lib.dll", "C:\\Source\\lib.dll"));
  EXPECT_FALSE(files.RebootPending());
  // The marker is created before the queue is asked, so its absence means that it was removed
  // again.
  EXPECT_FALSE(m.fs().exists("C:\\ProgramData\\Cache\\{REVISION}\\move.0"))
      << "the staging file goes with the refused move";

  refusing.refusing = false;
  EXPECT_TRUE(files.ReplaceFileAtReboot("C:\\a", "C:\\b"));
  EXPECT_TRUE(files.ReplaceFileAtReboot("C:\\c", ""));
  // Two accepted moves give four entries in the order of the calls, and the refused ones from
  // before have left no trace.
  EXPECT_EQ((std::vector<std::string>{"\\??\\C:\\a", "\\??\\C:\\b", "\\??\\C:\\c", ""}),
            pendingRestartMoves(registry));

  // Content that cannot be written: the error is raised, nothing is queued.
  EXPECT_THROW(files.StageForRestart("C:\\App\\lib.dll", "C:\\Source\\missing.dll"),
               platform::winpath::FileError);
  // The missing source fails the copy after move.0 was made; the marker is gone again and the
  // queue still holds its four entries.
  EXPECT_FALSE(m.fs().exists("C:\\ProgramData\\Cache\\{REVISION}\\move.0"));
  EXPECT_EQ(4u, pendingRestartMoves(registry).size());
}

TEST_F(LockedFilesTest, Windows9xQueuesInWininit) {
  // Has to come before the object is built, which copies the facts.
  m.facts.platformNt = false;
  LockedFiles files = lockedFiles(m.fs(), *m.registry);
  m.fs().createFolders("C:\\Windows");
  EXPECT_TRUE(files.ReplaceFileAtReboot("C:\\App\\new.dll", "C:\\App\\lib.dll"));
  EXPECT_TRUE(files.ReplaceFileAtReboot("C:\\App\\old.dll", ""));
  // The destination is the key and the source the value, so the deletion appears as
  // NUL=C:\App\old.dll.
  EXPECT_EQ("[Rename]\r\nC:\\App\\lib.dll=C:\\App\\new.dll\r\nNUL=C:\\App\\old.dll\r\n",
            m.fs().readFile("C:\\Windows\\wininit.ini").value_or(""));
  EXPECT_TRUE(queue().empty());
}

TEST_F(LockedFilesTest, MoveFolderAndStagingFileNames) {
  LockedFiles files = lockedFiles(m.fs(), *m.registry);
  EXPECT_EQ("C:\\ProgramData\\Cache\\{REVISION}\\", files.GetMoveFolder());
  EXPECT_TRUE(m.fs().isDirectory("C:\\ProgramData\\Cache\\{REVISION}"));
  EXPECT_EQ("C:\\ProgramData\\Cache\\{REVISION}\\move.0", files.NewMoveMarkerFile());
  // The first marker is still on disk, so the second call gets the next number.
  EXPECT_EQ("C:\\ProgramData\\Cache\\{REVISION}\\move.1", files.NewMoveMarkerFile());
  m.globals.variables.SetVariable("ALLUSERS", "FALSE", "test");
  // The other root has a folder of its own, so its numbering begins at 0 again.
  EXPECT_EQ("C:\\Users\\Me\\Cache\\{REVISION}\\move.0", files.NewMoveMarkerFile());

  // C:\Users\Me\Cache exists from the call before. With a file named File in it, the folder
  // File\Sub cannot be made; GetMoveFolder keeps quiet about that, and the error comes from
  // writing the marker.
  m.fs().writeFile("C:\\Users\\Me\\Cache\\File", "");  // a file where the folder should be
  m.globals.variables.SetVariable("REVISIONCODE", "File\\Sub", "test");
  EXPECT_THROW(files.NewMoveMarkerFile(), platform::winpath::FileError);
}

TEST_F(LockedFilesTest, RunOnceRegistrations) {
  LockedFiles files = lockedFiles(m.fs(), *m.registry);
  // The upper-case extension shows that programs are recognized without regard to case; the tool
  // is then left out of the command.
  files.AddRunOnceRegistration("C:\\Windows\\regsvr32.exe", "C:\\App\\a.EXE");
  files.AddRunOnceRegistration("C:\\Windows\\regsvr32.exe", "C:\\App\\b.ocx");
  m.globals.variables.SetVariable("ALLUSERS", "FALSE", "test");
  files.AddRunOnceRegistration("C:\\Windows\\regsvr32.exe", "C:\\App\\c.dll");

  // Value names are random, so the commands are found by listing the names under the key and
  // reading each one. The names arrive as one text separated by CR LF.
  auto values = [&](platform::registry::HKEY root) {
    std::vector<std::string> found;
    RegRead<std::string> names = m.registryHelpers.RegListValueNames(root, kRunOnceKey);
    std::string list = names.value;
    for (std::size_t at = 0; at < list.size();) {
      std::size_t end = list.find("\r\n", at);
      // Without a further separator, end is npos and the length is huge; substr cuts it to the
      // rest of the text, and the loop then ends.
      std::string name = list.substr(at, end - at);
      EXPECT_EQ(8u, name.size());
      found.push_back(m.registryHelpers.RegGetString(root, kRunOnceKey, name).value);
      at = end == std::string::npos ? list.size() : end + 2;
    }
    return found;
  };
  // The first two registrations were made with ALLUSERS true and the third after the switch, so
  // each root holds just its own.
  EXPECT_EQ((std::vector<std::string>{"\"C:\\App\\a.EXE\" /regserver",
                                      "C:\\Windows\\regsvr32.exe \"C:\\App\\b.ocx\" /s"}),
            values(platform::registry::HKEY_LOCAL_MACHINE));
  EXPECT_EQ(std::vector<std::string>{"C:\\Windows\\regsvr32.exe \"C:\\App\\c.dll\" /s"},
            values(platform::registry::HKEY_CURRENT_USER));
}

}  // namespace
}  // namespace setup
