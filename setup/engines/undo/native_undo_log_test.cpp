/*
 * Runs NativeUndoLog against the simulated machine of EngineMachine: entries are recorded into the
 * pending lists, flushed to the four files of a log base and read back with ReadNativeLogSet. The
 * fixture's log and the extra logs some tests build over a failing file system share one set of
 * pending lists, so entries recorded through one are seen by the other. The failure tests compare
 * the files' bytes and the pending count before and after a failed flush, then in one case flush
 * again without recording anew. The remaining tests cover the log base, the installed test, the
 * held copy and the takeover of an older revision's log.
 */
#include "setup/engines/undo/native_undo_log.h"

#include <gtest/gtest.h>

#include "platform/text/lines.h"
#include "platform/winpath/faulty_file_system.h"
#include "setup/engines/system/engines_test_util.h"
#include "setup/variables/comma_text.h"

namespace setup {
namespace {

using platform::registry::HKEY_LOCAL_MACHINE;
using platform::winpath::errorOf;

// Lies under neither of the two cache roots the machine uses (ProgramData and the user's own), so
// GetNativeLogBase gives it back only when NATIVE_LOGGING names it.
constexpr const char* kBase = "C:\\Cache\\{REVISION}\\{PRODUCT}";

/// The Windows Installer's answer for products the undo log does not know.
class FakeProducts : public InstallerProducts {
 public:
  // Differs from the 5 that an installed native log gives, so a test can tell which of the two
  // sources answered.
  int MsiQueryProductState(std::string_view) override { return 2; }  // absent
  bool SamePackageCode(std::string_view, std::string_view) override { return false; }
};

// Gives each test a fresh machine and a log over it, with helpers that show the pending entries
// and the files on disk in a form that compares as a whole.
class NativeUndoLogTest : public ::testing::Test {
 protected:
  // Makes the folder of kBase but none of its files. A flush to kBase therefore returns "" rather
  // than the name of a folder it made.
  NativeUndoLogTest() { m.fs().createFolders("C:\\Cache\\{REVISION}"); }

  // One pending entry across the four parallel lists, in the order of nativeLogFiles. The at()
  // calls throw if a list is shorter than the index asked for, so lists out of step fail the test.
  std::vector<std::string> pendingLine(std::size_t i) {
    const PendingUndoLists& p = m.globals.pendingUndo;
    return {p.inverseNames.at(i), p.data.at(i), p.weights.at(i), p.bitness.at(i)};
  }
  std::size_t pendingCount() { return m.globals.pendingUndo.inverseNames.size(); }
  /// The four files' bytes, "" for a missing one.
  std::vector<std::string> setBytes(const std::string& base = kBase) {
    std::vector<std::string> bytes;
    // A file that cannot be read shows as "<missing>", so an absent file and an empty one ("")
    // compare as different.
    for (const std::string& name : nativeLogFiles(base))
      bytes.push_back(m.fs().readFile(name).value_or("<missing>"));
    return bytes;
  }

  // Declaration order matters: the log is built over m and products, so both must be constructed
  // before it and destroyed after it.
  EngineMachine m;
  FakeProducts products;
  NativeUndoLog log{m.globals.variables,
                    m.globals.pendingUndo,
                    m.fs(),
                    m.registryHelpers,
                    m.wow64,
                    m.cache,
                    &products};
};

// Checks the entry of each action in the table: its undo name, data line, weight and platform.
// Nothing is carried out here; recording looks at the machine but does not change it, so no row
// creates a key or folder that a later row would find.
TEST_F(NativeUndoLogTest, EachForwardActionRecordsItsUndoEntry) {
  // Gives the first row a key that exists, so its entry lists no levels and keeps the base weight
  // of 512.
  m.registryHelpers.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kept", "v", "x");
  m.fs().createFolders("C:\\There");
  struct Case {
    const char* forward;
    std::string data;
    const char* inverse;  // nullptr: nothing recorded
    std::string dataLine;
    const char* weight;
  };
  const Case cases[] = {
      {"Write Registry", "-2147483646,SOFTWARE\\Kept,v,1", "Delete Registry",
       "-2147483646,SOFTWARE\\Kept,v", "512"},
      {"Write Registry", "-2147483646,SOFTWARE\\A\\B\\,name", "Delete Registry",
       "-2147483646,SOFTWARE\\A\\B\\,name,SOFTWARE\\A\\B,SOFTWARE\\A", "1536"},
      {"Create Folder", "C:\\There", nullptr, "", ""},
      {"Create Folder", "C:\\X\\Y\\", "Delete Folder", "C:\\X\\Y,C:\\X", "2048"},
      {"Create File", "C:\\Program Files\\a.dll", "Delete File", "\"C:\\Program Files\\a.dll\"",
       "1024"},
      {"Register File", "C:\\a.ocx", "Unregister File", "C:\\a.ocx", "102400"},
      {"Share File", "C:\\s.dll", "Unshare File", "C:\\s.dll", "512"},
      {"Share Self Registering File", "C:\\s.ocx", "Unshare Self Registering File", "C:\\s.ocx",
       "102400"},
      {"Install Assembly", "C:\\x.dll", "Remove Assembly", "C:\\x.dll", "102400"},
      {"Create Service", "svc", "Delete Service", "svc", "5120"},
      {"Install ODBC Driver", "Drv,d.dll,s.dll", "Delete ODBC Driver", "\"Drv,d.dll,s.dll\"",
       "10240"},
      {"Set Environment", "-2147483646,Environment,PATH,C:\\b,2,0", "Delete Environment",
       "\"-2147483646,Environment,PATH,C:\\b,2,0\"", "1024"},
      {"Edit INI File", "C:\\a.ini,S,K,V", "Remove INI Entry", "\"C:\\a.ini,S,K,V\"", "10240"},
      {"Create ODBC DSN", "Dsn,Drv,TRUE", "Remove ODBC DSN", "\"Dsn,Drv,TRUE\"", "5120"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.forward) + " " + c.data);
    std::size_t before = pendingCount();
    log.RecordNativeUndo(c.forward, c.data);
    if (!c.inverse) {
      EXPECT_EQ(before, pendingCount());
      continue;
    }
    // ASSERT rather than EXPECT, because pendingLine(before) would throw if no entry had been
    // added.
    ASSERT_EQ(before + 1, pendingCount());
    EXPECT_EQ((std::vector<std::string>{c.inverse, c.dataLine, c.weight, "Win32"}),
              pendingLine(before));
  }
  // The platform string is taken when the entry is recorded, so the switch shows in the next
  // entry.
  m.wow64.setPlatform("x64");
  log.RecordNativeUndo("Create Service", "svc64");
  EXPECT_EQ("x64", pendingLine(pendingCount() - 1)[3]);
}

TEST_F(NativeUndoLogTest, RecordingOffDropLastAndRefusedEntries) {
  log.RecordNativeUndo("Create File", "C:\\one");
  log.RecordNativeUndo("Create File", "C:\\two");
  log.DropLastNativeUndo();
  ASSERT_EQ(1u, pendingCount());
  EXPECT_EQ("C:\\one", pendingLine(0)[1]);

  // Lower case on purpose: the test for "FALSE" ignores case. While recording is off, dropping
  // does nothing either; otherwise the pair of calls below would remove the entry for C:\one,
  // which was recorded before the switch.
  m.globals.variables.SetVariable("NATIVE_LOGGING", "false", "test");
  log.RecordNativeUndo("Create File", "C:\\three");
  log.DropLastNativeUndo();
  EXPECT_EQ(1u, pendingCount());
  // An empty value turns recording on again, which the refusals below need: with recording off
  // they would not show that the entry itself is refused.
  m.globals.variables.SetVariable("NATIVE_LOGGING", "", "test");

  EXPECT_THROW(log.RecordNativeUndo("Format Disk", "C:"), std::invalid_argument);
  // A line break inside an entry would add a line to the data file alone and put the four files
  // out of step.
  EXPECT_THROW(log.RecordNativeUndo("Edit INI File", "C:\\a.ini,S,K,line\r\nbreak"),
               NativeLogError);
  EXPECT_EQ(1u, pendingCount()) << "a refused entry leaves the pending lists alone";
  log.DropLastNativeUndo();
  log.DropLastNativeUndo();  // nothing left to drop
  EXPECT_EQ(0u, pendingCount());
}

// Takes data with spaces, quotes and nested comma text through the files and back. The targets all
// differ and the set starts absent, so the merge has nothing to fold together and the files must
// hold exactly the pending lines in their order.
TEST_F(NativeUndoLogTest, AnEntryOfEveryKindRoundTripsThroughFlushAndRead) {
  const std::pair<const char*, const char*> forwards[] = {
      {"Write Registry", "-2147483647,Software\\New\\Key,Value name,data"},
      {"Create File", "C:\\Program Files\\App\\a \"quoted\" name.txt"},
      {"Register File", "C:\\App\\a.ocx"},
      {"Share File", "C:\\App\\s.dll"},
      {"Share Self Registering File", "C:\\App\\s.ocx"},
      {"Install Assembly", "C:\\App\\x.dll,1.0"},
      {"Create Service", "My Service"},
      {"Install ODBC Driver", "My Driver,C:\\d.dll,C:\\s.dll"},
      {"Set Environment", "-2147483646,Environment,PATH,C:\\b,2,0"},
      {"Edit INI File", "C:\\a.ini,Section,Key,\"quoted, value\""},
      {"Create ODBC DSN", "My Dsn,My Driver,TRUE"},
      {"Create Folder", "C:\\Program Files\\App\\Sub"},
  };
  for (const auto& [forward, data] : forwards) log.RecordNativeUndo(forward, data);
  // A copy, since the flush empties the pending lists that the files are compared with.
  const PendingUndoLists pending = m.globals.pendingUndo;
  ASSERT_EQ(std::size(forwards), pending.inverseNames.size());

  EXPECT_EQ("", log.FlushNativeLog(kBase));
  EXPECT_EQ(0u, pendingCount());
  NativeLogSet set = ReadNativeLogSet(m.fs(), kBase);
  EXPECT_EQ(pending.inverseNames.lines(), set.elements);
  EXPECT_EQ(pending.data.lines(), set.data);
  EXPECT_EQ(pending.weights.lines(), set.weights);
  EXPECT_EQ(pending.bitness.lines(), set.bitness);
  EXPECT_EQ(platform::text::joinLines(set.elements), *m.fs().readFile(nativeLogFiles(kBase)[0]))
      << "every line, the last one too, ends with CR LF";
  // The entries whose data is one comma text give its items back.
  EXPECT_EQ((std::vector<std::string>{"-2147483646", "Environment", "PATH", "C:\\b", "2", "0"}),
            UnwrapEntryItems(set.data[8]));
  // Index 9 is the INI entry. Its line first reads as one item, the whole comma text; read again,
  // that gives four items, and the inner quotes keep "quoted, value" together as one of them.
  EXPECT_EQ((std::vector<std::string>{"C:\\a.ini", "Section", "Key", "quoted, value"}),
            UnwrapEntryItems(set.data[9]));
  // Read once with fromCommaText, because this entry's data is a plain path and not itself a comma
  // text.
  EXPECT_EQ((std::vector<std::string>{"C:\\Program Files\\App\\a \"quoted\" name.txt"}),
            fromCommaText(set.data[1]));

  // A second flush appends.
  log.RecordNativeUndo("Create File", "C:\\later");
  // The new target is not in the log yet, so it adds a line: 12 entries become 13.
  log.FlushNativeLog(kBase);
  EXPECT_EQ(std::size(forwards) + 1, ReadNativeLogSet(m.fs(), kBase).size());
}

// Fails on the weight file, so the elements and data files must also end up unchanged. The round
// without a set checks that none is left behind; the round with a set checks that its bytes stay
// the same.
TEST_F(NativeUndoLogTest, AFlushWhoseThirdFileFailsLeavesTheSetAndThePendingEntries) {
  platform::winpath::FaultyFileSystem faulty(m.fs());
  NativeUndoLog faultyLog{
      m.globals.variables, m.globals.pendingUndo, faulty, m.registryHelpers, m.wow64, m.cache};
  // Each file is written whole beside the set first.
  const std::string weightFile = nativeLogFiles(kBase)[2] + ".new";
  for (bool existingSet : {false, true}) {
    SCOPED_TRACE(existingSet ? "appending to a set" : "creating the set");
    if (existingSet) {
      faultyLog.RecordNativeUndo("Create File", "C:\\first");
      faultyLog.FlushNativeLog(kBase);
    }
    std::vector<std::string> before = setBytes();
    faultyLog.RecordNativeUndo("Create File", "C:\\second");
    faultyLog.RecordNativeUndo("Create Service", "svc");
    // Set only now, after the first entry was flushed, so that the flush below is the one that
    // meets error 5.
    faulty.failPath(weightFile, 5);
    EXPECT_EQ(5u, errorOf([&] { faultyLog.FlushNativeLog(kBase); }));
    EXPECT_EQ(before, setBytes());
    EXPECT_EQ(2u, pendingCount());
    faulty.clearFaults();
    // The same two entries go in without being recorded again: 2 lines for a new set, 1 + 2 = 3
    // for the existing one.
    faultyLog.FlushNativeLog(kBase);
    EXPECT_EQ(existingSet ? 3u : 2u, ReadNativeLogSet(m.fs(), kBase).size());
    // Clears the set so that the second round starts from no files and its count of 3 holds.
    for (const std::string& name : nativeLogFiles(kBase)) m.fs().deleteFile(name);
  }
}

/// Fails every write to one file, after it was opened.
class FailingWrites : public platform::winpath::FileSystemWrapper {
 public:
  // The path is compared as an exact string, so it must be spelled just as the log will pass it.
  FailingWrites(platform::winpath::FileSystem& inner, std::string path)
      : FileSystemWrapper(inner), path_(std::move(path)) {}
  // Both this and writeFile are overridden, so the fault is met whether the log writes through an
  // open file or in a single call.
  std::unique_ptr<platform::winpath::OpenFile> openFile(
      std::string_view path, platform::winpath::OpenMode mode,
      platform::winpath::ShareMode share) override {
    // The file is really opened first, so opening succeeds and the failure comes with the first
    // write.
    auto file = inner().openFile(path, mode, share);
    if (path != path_) return file;
    struct DiskFull : platform::winpath::OpenFile {
      // Owns the real file. Inside this struct the name means this member and not the wrapper's
      // inner() function.
      std::unique_ptr<platform::winpath::OpenFile> inner;
      std::string read(std::size_t n) override { return inner->read(n); }
      void write(std::string_view bytes) override {
        inner->write(bytes.substr(0, bytes.size() / 2));  // half of it reached the disk
        throw platform::winpath::FileError(112, "write", "");
      }
      std::uint64_t position() const override { return inner->position(); }
      void seek(std::uint64_t p) override { inner->seek(p); }
      std::uint64_t size() const override { return inner->size(); }
    };
    auto failing = std::make_unique<DiskFull>();
    failing->inner = std::move(file);
    return failing;
  }
  void writeFile(std::string_view path, std::string_view bytes) override {
    if (path != path_) return inner().writeFile(path, bytes);
    // Leaves half of the bytes behind before throwing, as a disk that fills up would. Error 112 is
    // the Windows code for a full disk.
    inner().writeFile(path, bytes.substr(0, bytes.size() / 2));
    throw platform::winpath::FileError(112, "write", "");
  }

 private:
  std::string path_;
};

TEST_F(NativeUndoLogTest, AFlushThatRunsOutOfDiskCutsTheWrittenFilesBack) {
  log.RecordNativeUndo("Create File", "C:\\first");
  log.FlushNativeLog(kBase);
  std::vector<std::string> before = setBytes();
  // The log's files are each written whole beside it, then renamed in.
  FailingWrites full(m.fs(), nativeLogFiles(kBase)[3] + ".new");
  NativeUndoLog fullLog{
      m.globals.variables, m.globals.pendingUndo, full, m.registryHelpers, m.wow64, m.cache};
  // Goes into the pending lists that log also uses, which is why pendingCount() can check it
  // below.
  fullLog.RecordNativeUndo("Create File", "C:\\second");
  EXPECT_EQ(112u, errorOf([&] { fullLog.FlushNativeLog(kBase); }));
  EXPECT_EQ(before, setBytes());
  EXPECT_EQ(1u, pendingCount());
}

// Covers the three cases of the target folder: missing with nothing pending, missing with an entry
// to write, and present with nothing pending. A blocked file name follows.
TEST_F(NativeUndoLogTest, FlushFoldersAndEmptyFlushes) {
  const std::string newBase = "C:\\New\\Deep\\{PRODUCT}";
  EXPECT_EQ("", log.FlushNativeLog(newBase));
  EXPECT_FALSE(m.fs().exists("C:\\New")) << "nothing pending: no folder, no file";

  log.RecordNativeUndo("Create File", "C:\\a");
  EXPECT_EQ("C:\\New\\Deep\\", log.FlushNativeLog(newBase));
  EXPECT_EQ(1u, ReadNativeLogSet(m.fs(), newBase).size());

  // An existing folder and nothing pending: the missing files are made empty.
  EXPECT_EQ("", log.FlushNativeLog(kBase));
  // Four empty strings mean four empty files; absent ones would show as "<missing>".
  EXPECT_EQ((std::vector<std::string>{"", "", "", ""}), setBytes());

  // A folder where a log file should be: refused, and nothing else is made.
  const std::string blocked = "C:\\Cache\\{REVISION}\\blocked";
  // Makes a folder under the data file's name. The elements file comes before it in the set, so
  // its absence afterwards shows that the flush left no part of a set behind.
  m.fs().createFolders(nativeLogFiles(blocked)[1]);
  log.RecordNativeUndo("Create File", "C:\\b");
  EXPECT_NE(0u, errorOf([&] { log.FlushNativeLog(blocked); }));
  EXPECT_FALSE(m.fs().exists(nativeLogFiles(blocked)[0]));
  EXPECT_EQ(1u, pendingCount());
}

TEST_F(NativeUndoLogTest, ReadersRefuseSetsOutOfStepOrIncomplete) {
  log.RecordNativeUndo("Create File", "C:\\a");
  log.RecordNativeUndo("Create File", "C:\\b");
  log.FlushNativeLog(kBase);
  // Cuts the weight file to one line while the other three keep two, which gives the counts 2, 2,
  // 1 and 2 in the message.
  m.fs().writeFile(nativeLogFiles(kBase)[2], "1024\r\n");
  try {
    ReadNativeLogSet(m.fs(), kBase);
    FAIL() << "an out-of-step set was read";
  } catch (const NativeLogError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("2, 2, 1 and 2 lines")) << e.what();
  }
  m.fs().deleteFile(nativeLogFiles(kBase)[3]);
  EXPECT_THROW(ReadNativeLogSet(m.fs(), kBase), NativeLogError);
}

TEST(UnwrapEntryItems, Cases) {
  std::string nestedTenTimes = "a,b";
  // Each turn wraps the text so far as one quoted item, giving ten layers around a,b. The first
  // reading takes one layer off and the eight further passes take eight more, so one layer is left
  // and the expected item still has its quotes.
  for (int i = 0; i < 10; ++i) nestedTenTimes = toCommaText({nestedTenTimes});
  struct Case {
    std::string data;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"a,b", {"a", "b"}},
      {"\"a,b\"", {"a", "b"}},
      {"\"\"\"a,b\"\"\"", {"a", "b"}},  // nested twice
      {"abc", {"abc"}},                 // reads back as itself
      {"\"\"", {}},                     // one empty item: read again, no item
      {"", {}},
      // The bound: after the first reading, eight more passes and no further.
      {nestedTenTimes, {"\"a,b\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(c.items, UnwrapEntryItems(c.data));
  }
}

// Walks through the states of a set: no folder part, one file of four, none without leave to
// create, none with it, then complete. The last call passes false to show that the files already
// exist.
TEST_F(NativeUndoLogTest, EnsureNativeLogFiles) {
  EXPECT_FALSE(log.EnsureNativeLogFiles("NoFolder", true));
  m.fs().writeFile(nativeLogFiles(kBase)[0], "");
  EXPECT_FALSE(log.EnsureNativeLogFiles(kBase, true)) << "a partial set";
  EXPECT_FALSE(m.fs().exists(nativeLogFiles(kBase)[1])) << "nothing is made for a partial set";
  m.fs().deleteFile(nativeLogFiles(kBase)[0]);
  EXPECT_FALSE(log.EnsureNativeLogFiles(kBase, false));
  EXPECT_TRUE(log.EnsureNativeLogFiles(kBase, true));
  EXPECT_TRUE(log.EnsureNativeLogFiles(kBase, false));

  platform::winpath::FaultyFileSystem faulty(m.fs());
  NativeUndoLog faultyLog{
      m.globals.variables, m.globals.pendingUndo, faulty, m.registryHelpers, m.wow64, m.cache};
  const std::string other = "C:\\Cache\\other";
  // The fault is on the file's own name and not on a ".new" one, because an empty set is created
  // directly in place. The failure comes back as false, not as an exception.
  faulty.failPath(nativeLogFiles(other)[2], 5);
  EXPECT_FALSE(faultyLog.EnsureNativeLogFiles(other, true));
  for (const std::string& name : nativeLogFiles(other))
    EXPECT_FALSE(m.fs().exists(name)) << "all four or none: " << name;
}

TEST_F(NativeUndoLogTest, LogBaseInstalledTestAndProductState) {
  const std::string defaultBase = "C:\\ProgramData\\Cache\\{REVISION}\\{PRODUCT}";
  EXPECT_EQ(defaultBase, log.GetNativeLogBase());
  // Moves the default base from the all-users cache root to the user's own.
  m.cache.allUsers = false;
  EXPECT_EQ("C:\\Users\\Me\\Cache\\{REVISION}\\{PRODUCT}", log.GetNativeLogBase());

  m.globals.variables.SetVariable("NATIVE_LOGGING", kBase, "test");
  EXPECT_NE(kBase, log.GetNativeLogBase()) << "an incomplete set is not used";
  ASSERT_TRUE(log.EnsureNativeLogFiles(kBase, true));
  EXPECT_EQ(kBase, log.GetNativeLogBase());

  // Installed: a complete set and an identity key naming this revision's folder.
  const std::string identity = std::string(kIdentCacheKey) + "{PRODUCT}";
  // The set is complete at this point but no identity key exists, so the answer is false and the
  // product state comes from FakeProducts.
  EXPECT_FALSE(log.NativeLogInstalled());
  EXPECT_EQ(2, log.GetProductInstallState("{PRODUCT}"));
  // Written to the key's default value. The trailing backslash must not keep the last folder name
  // from matching the revision code.
  m.registryHelpers.RegPutString(platform::registry::HKEY_CURRENT_USER, identity, "",
                                 "C:\\Cache\\{REVISION}\\");
  EXPECT_TRUE(log.NativeLogInstalled());
  EXPECT_EQ(5, log.GetProductInstallState("{ANY}"));

  // The all-users key comes first; one naming a missing folder is passed by.
  m.cache.allUsers = true;
  m.registryHelpers.RegPutString(HKEY_LOCAL_MACHINE, identity, "", "C:\\Gone\\{REVISION}");
  EXPECT_TRUE(log.NativeLogInstalled());
  // This folder exists, so the all-users key is no longer passed by. Its last name is {OLD}, and
  // the user's key, which would still match, is not consulted.
  m.fs().createFolders("C:\\Older\\{OLD}");
  m.registryHelpers.RegPutString(HKEY_LOCAL_MACHINE, identity, "", "C:\\Older\\{OLD}");
  EXPECT_FALSE(log.NativeLogInstalled()) << "another revision's cache folder";
}

TEST_F(NativeUndoLogTest, TheHeldCopySurvivesTheCacheFolder) {
  // LoadNativeLog reads the current log base, so kBase has to be made current first; this takes
  // effect once the flush below has completed the set.
  m.globals.variables.SetVariable("NATIVE_LOGGING", kBase, "test");
  log.RecordNativeUndo("Create File", "C:\\a");
  log.RecordNativeUndo("Create Service", "svc");
  log.FlushNativeLog(kBase);
  std::vector<std::string> before = setBytes();
  log.LoadNativeLog();
  ASSERT_TRUE(log.heldNativeLog());
  EXPECT_EQ(kBase, log.heldNativeLog()->base);
  // Empties the folder and then removes it, so SaveNativeLog has to make it again before it can
  // write the held files back.
  for (const std::string& name : nativeLogFiles(kBase)) m.fs().deleteFile(name);
  m.fs().removeFolder("C:\\Cache\\{REVISION}");
  log.SaveNativeLog();
  EXPECT_FALSE(log.heldNativeLog());
  EXPECT_EQ(before, setBytes());
}

// Runs the takeover from start to end: an older log with two entries, and a run that touches one
// of the same files and makes a new one.
TEST_F(NativeUndoLogTest, AnInstallOverAnOlderRevisionTakesItsLogOver) {
  // Full codes in place of {PRODUCT} and {REVISION}, because an older log is accepted only from a
  // folder named by a revision code directly below a cache root.
  const std::string product = "{5D1C3E0A-7B2F-4C6D-9E8A-1F2B3C4D5E6F}";
  const std::string olderFolder = "C:\\ProgramData\\Cache\\{0D1E2F30-4152-4637-8899-AABBCCDDEEFF}";
  const std::string olderBase = olderFolder + "\\" + product;
  m.globals.variables.SetVariable("PRODUCTCODE", product, "test");
  m.globals.variables.SetVariable("REVISIONCODE", "{A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9}", "test");
  m.fs().createFolders(olderFolder);
  m.fs().createFolders("C:\\ProgramData\\Cache\\{A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9}");
  // The older version made C:\App\a and C:\App\old.
  log.RecordNativeUndo("Create File", "C:\\App\\a");
  log.RecordNativeUndo("Create File", "C:\\App\\old");
  log.FlushNativeLog(olderBase);
  // This run writes C:\App\a again and makes C:\App\new.
  log.RecordNativeUndo("Create File", "C:\\App\\a");
  log.RecordNativeUndo("Create File", "C:\\App\\new");

  {
    SCOPED_TRACE("no older log named: this run's entries alone");
    NativeUndoLog other{m.globals.variables,
                        m.globals.pendingUndo,
                        m.fs(),
                        m.registryHelpers,
                        m.wow64,
                        m.cache,
                        &products};
    // The first name is empty; the second has a well-formed folder name but does not lie below a
    // cache root. Only olderLogToJoin is asked here, so this run's two entries stay pending for
    // the flush below.
    for (const char* named : {"", "C:\\Elsewhere\\{0D1E2F30-4152-4637-8899-AABBCCDDEEFF}\\x"}) {
      m.globals.variables.SetVariable("NATIVE_OLDLOG", named, "test");
      EXPECT_FALSE(other.olderLogToJoin()) << named;
    }
  }
  m.globals.variables.SetVariable("NATIVE_OLDLOG", olderBase, "test");
  EXPECT_EQ(olderFolder + "\\", log.FlushInstalledNativeLog());
  NativeLogSet set = ReadNativeLogSet(m.fs(), log.GetNativeLogBase());
  std::vector<std::string> targets;
  // The first item of a file entry is its path, which is enough to check order and duplicates.
  for (const std::string& data : set.data) targets.push_back(fromCommaText(data).at(0));
  // The older log gives a and old, this run gives a and new. The second a is dropped in favour of
  // the older entry, so three lines remain.
  EXPECT_EQ((std::vector<std::string>{"C:\\App\\a", "C:\\App\\old", "C:\\App\\new"}), targets)
      << "the older entries first, each target once";
  for (const std::string& name : nativeLogFiles(olderBase))
    EXPECT_FALSE(m.fs().isFile(name)) << "taken over: " << name;
  EXPECT_EQ(0u, pendingCount());
}

}  // namespace
}  // namespace setup
