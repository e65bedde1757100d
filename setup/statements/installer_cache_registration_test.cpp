/*
 * Runs whole setup scripts on a test machine and checks what an install, advertise or remove run
 * leaves in the installer cache folder and in the registry. A test sets up a CacheBench, gives it
 * statement lines ending in "Apply Changes", then reads the cache through the host file system and
 * the registrations through registry helpers. Successive runs on one bench share its disk,
 * registry and recorded engine calls, which is how a removal or a refresh meets the result of an
 * earlier install. Failures are provoked by path in a file system laid between the interpreter and
 * the machine, so the checks can still read the files underneath.
 */
#include "setup/statements/installer_cache_registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry_types.h"
#include "platform/winpath/faulty_file_system.h"
#include "setup/statements/statement_test_util.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/restart_moves.h"

namespace setup {
namespace {

using platform::registry::HKEY_CURRENT_USER;
using platform::registry::HKEY_LOCAL_MACHINE;

// The cache folder as the test machine's host path, relative to its root; kCacheFolder below is
// the same folder as the installed program sees it. The GUID in both has to agree with
// kBenchRevisionCode, because the revision code names the folder. Both end in a separator, so a
// file name can be appended directly.
constexpr const char* kCache = "drive_c/ProgramData/{0C0C0C0C-1111-4222-8333-444455556666}/";
constexpr const char* kCacheFolder = "C:\\ProgramData\\{0C0C0C0C-1111-4222-8333-444455556666}\\";
// Uninstall entry keyed by the product title. It matches only while the description passed to
// run() says "title Demo", as the default fields do.
const std::string kTitleKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo";
const std::string kProductKey =
    std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kBenchProductCode;
// The identity entry: its unnamed value holds the cache folder, and its version numbers are stored
// beside it.
const std::string kIdentityKey =
    std::string("SOFTWARE\\Tavoren\\Vorelant\\Ident.Cache\\") + kBenchProductCode;

/// The statement bench over a file system that can fail chosen paths, with
/// the setup's files beside its program.
struct CacheBench {
  // Members are built in declaration order and each takes references to earlier ones: faulty wraps
  // the machine's file system, helpers and parts use faulty, and the interpreter uses parts.
  // Moving a member up would hand out references to something not yet constructed.
  StatementBench b;
  platform::winpath::FaultyFileSystem faulty{b.machine.fs()};
  FileHelpers helpers{faulty, b.paths};
  // The interpreter gets faulty instead of the machine's own file system, so a path failed there
  // also fails for the statements. The one engines object stands in for many of the interfaces and
  // records their calls in one list.
  InterpreterParts parts{
      b.globals,     b.startup,       b.identity,     b.forms.desktop, faulty,     helpers,
      *b.registry,   b.wow64,         b.viewMask,     b.messages,      b.view,     b.wizard,
      b.dialogs,     b.engines,       b.engines,      b.engines,       b.engines,  b.engines,
      b.engines,     b.engines,       b.engines,      b.engines,       b.engines,  b.actions,
      b.actions,     b.actions,       b.actions,      b.actions,       b.xmlFiles, b.taskScheduler,
      b.permissions, b.restorePoints, b.gameExplorer, b.engines,       b.engines,  b.jobs,
      b.jobs,        b.plugins,       b.engines};
  Interpreter interpreter{parts};
  // Opened on the same registry and view mask as the interpreter, so the tests look at the keys in
  // the view the run wrote them to.
  RegistryHelpers registry{*b.registry, b.viewMask};
  std::vector<std::string> reported;

  CacheBench() {
    addBuiltStatements(interpreter.handlers());
    // Each setup file contains its own name, so reading a cached copy shows both that it was
    // copied and from which source.
    for (const char* file : {"setup.exe", "setup.msi", "setup.res", "kiv.lib", "setup.bmp"})
      b.machine.put(std::string("drive_c/Setup/") + file, file);
    b.machine.mkdir("drive_c/ProgramData");
    // The product and revision codes are set while a run bootstraps. A test that replaces this
    // hook has to set the codes itself; leaving out the revision code gives a run that has no
    // cache folder name.
    b.engines.onBootstrap = [this] {
      b.identity.productCode = kBenchProductCode;
      b.identity.revisionCode = kBenchRevisionCode;
    };
    b.startup.report = [this](std::string_view line) { reported.emplace_back(line); };
  }

  /// Runs the statements after "Set|SILENT|TRUE" and "Set|ALLUSERS|TRUE";
  /// the exit code when the run ended the program, else nothing.
  std::optional<int> run(std::vector<std::string> lines,
                         const std::string& fields = "title Demo\nversion 2.5\n") {
    // Put in front of the test's own lines so that both settings already hold when "Apply Changes"
    // is reached.
    lines.insert(lines.begin(), {"Set|SILENT|TRUE", "Set|ALLUSERS|TRUE"});
    b.globals.script = scriptbuild::parseDescription(describe(lines, fields), "test.kiv");
    try {
      // A script that reaches its end returns normally, and the caller gets nullopt. A run that
      // ends the program throws ProgramEnd, whose exit code is returned instead, so asserting
      // nullopt also proves that the run was not cut short.
      interpreter.RunScript(InterpreterBench::kPackage);
    } catch (const platform::forms::ProgramEnd& end) {
      return end.exitCode();
    }
    return std::nullopt;
  }
  bool cached(const std::string& name) { return b.machine.hostExists(kCache + name); }
  std::string cacheText(const std::string& name) { return b.machine.hostRead(kCache + name); }
  std::string value(const std::string& key, const std::string& name) {
    auto read = registry.RegGetString(HKEY_LOCAL_MACHINE, key, name);
    return read ? read.value : "<none>";
  }
  std::string number(const std::string& key, const std::string& name) {
    auto read = registry.RegGetDWord(HKEY_LOCAL_MACHINE, key, name);
    return read ? std::to_string(read.value) : "<none>";
  }
};

// The last two fields choose the run: TRUE and FALSE install, FALSE and TRUE remove, FALSE and
// FALSE advertise. The outcome is left in the script variable R as COMPLETE or ERROR.
const std::string kInstall = "Apply Changes|P|R|TRUE|FALSE";
const std::string kRemove = "Apply Changes|P|R|FALSE|TRUE";
const std::string kAdvertise = "Apply Changes|P|R|FALSE|FALSE";

// Follows one product from install to removal on the same bench, so that the second half removes
// exactly what the first half was seen to write.
TEST(InstallerCacheTest, AnInstallFillsTheCacheAndRegisters) {
  CacheBench c;
  c.b.engines.onBootstrap = [&c] {
    c.b.identity.productCode = kBenchProductCode;
    c.b.identity.revisionCode = kBenchRevisionCode;
    // ParameterList is a flat list in which a name is followed by its value, so entries have to be
    // added in pairs.
    c.interpreter.runState().ParameterList.add("DB_PASSWORD");
    c.interpreter.runState().ParameterList.add("hunter2");
    c.interpreter.runState().shortcutList.add("C:\\Links\\App.lnk|0|C:\\App\\app.exe");
  };
  ASSERT_EQ(std::nullopt, c.run({"Set|LANGUAGE|Italian", "Set|TARGETDIR|C:\\App", kInstall},
                                "title Demo\nversion 2.5\nmedia-mode 2\ncompany Shop Tools\n"));
  EXPECT_EQ("COMPLETE", c.b.var("R"));
  for (const char* file : {"setup.exe", "setup.msi", "setup.res", "kiv.lib", "setup.bmp"})
    EXPECT_EQ(file, c.cacheText(file)) << file;
  EXPECT_TRUE(c.cached(kBenchProductCode)) << "media mode 2 marks the cache";
  // The file keeps the same pairs, one line each: the secret's value becomes an empty line so that
  // the following name stays in its place. MSINTEMP and its folder are written although the test
  // did not queue them.
  EXPECT_EQ("DB_PASSWORD\r\n\r\nMSINTEMP\r\nC:\\Temp\\\r\n", c.cacheText("setup.par"))
      << "a secret keeps its name, not its value";
  EXPECT_EQ("C:\\Links\\App.lnk|0|C:\\App\\app.exe\r\n", c.cacheText("setup.lnk"));
  EXPECT_EQ("Italian\r\n", c.cacheText("setup.lan"));
  EXPECT_EQ(std::string(kBenchProductCode) + "\r\n" + kBenchRevisionCode + "\r\nDemo\r\n",
            c.cacheText("instance.dat"));
  EXPECT_FALSE(c.cached("__ad"));
  // A reference to the live list, so the search after the removal also sees the calls which that
  // second run added.
  std::vector<std::string>& calls = c.b.engines.calls;
  EXPECT_NE(calls.end(),
            std::find(calls.begin(), calls.end(),
                      std::string("SaveComponentState ") + kCacheFolder + "setup.dat full"));
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "WriteSwidTags all users"));
  EXPECT_TRUE(c.interpreter.runState().StateWritten);
  EXPECT_FALSE(c.interpreter.runState().CacheRemoved);

  std::string program = std::string(kCacheFolder) + "setup.exe";
  EXPECT_EQ(program, c.value(kTitleKey, "DisplayIcon"));
  EXPECT_EQ("Demo", c.value(kTitleKey, "DisplayName"));
  EXPECT_EQ("\"" + program + "\" REMOVE=TRUE MODIFY=FALSE", c.value(kTitleKey, "UninstallString"));
  EXPECT_EQ(program, c.value(kTitleKey, "ModifyPath"));
  EXPECT_EQ("Shop Tools", c.value(kTitleKey, "Publisher"));
  EXPECT_EQ("2.5", c.value(kTitleKey, "DisplayVersion"));
  EXPECT_EQ("C:\\App", c.value(kTitleKey, "InstallLocation"));
  // The title entry carries a quoted command line with the removal arguments, while the product
  // code entry holds just the bare program path.
  EXPECT_EQ(std::string(kCacheFolder) + "setup.exe", c.value(kProductKey, "UninstallString"));
  EXPECT_EQ(kCacheFolder, c.value(kIdentityKey, ""));
  EXPECT_EQ("2", c.number(kIdentityKey, "VersionMajor"));
  EXPECT_EQ("5", c.number(kIdentityKey, "VersionMinor"));

  // The removal takes both: the cache and every registration.
  ASSERT_EQ(std::nullopt, c.run({kRemove}, "title Demo\nversion 2.5\nmedia-mode 2\n"));
  EXPECT_EQ("COMPLETE", c.b.var("R"));
  EXPECT_FALSE(c.b.machine.hostExists(std::string(kCache)));
  EXPECT_TRUE(c.interpreter.runState().CacheRemoved);
  // The last key is a parent of the identity entry: once the entry is gone, parents left empty
  // have to go as well.
  for (const std::string& key :
       {kTitleKey, kProductKey, kIdentityKey, std::string("SOFTWARE\\Tavoren")})
    EXPECT_FALSE(c.registry.RegKeyExists(HKEY_LOCAL_MACHINE, key)) << key;
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "DeleteSwidTags"));
}

TEST(InstallerCacheTest, VersionFields) {
  struct Case {
    std::string version, major, minor;
  };
  // The first two parts of the version become numbers, and a missing or non-numeric part counts as
  // 0. "x.7.1" gives major 0 and minor 7, and its third part is not used; an empty version gives 0
  // and 0. DisplayVersion keeps the text as written, so for the empty version the value exists and
  // is empty.
  for (const Case& v : {Case{"2.5", "2", "5"}, Case{"", "0", "0"}, Case{"x.7.1", "0", "7"}}) {
    SCOPED_TRACE(v.version);
    CacheBench c;
    ASSERT_EQ(std::nullopt, c.run({kInstall}, "title Demo\nversion " + v.version + "\n"));
    EXPECT_EQ(v.version, c.value(kTitleKey, "DisplayVersion"));
    EXPECT_EQ(v.major, c.number(kTitleKey, "VersionMajor"));
    EXPECT_EQ(v.minor, c.number(kTitleKey, "VersionMinor"));
    EXPECT_EQ(v.major, c.number(kIdentityKey, "VersionMajor"));
  }
}

// The second run works on the cache the first one filled. With the language emptied and the
// product really installed, the files that spoke for the earlier state have to be deleted, not
// merely left unwritten.
TEST(InstallerCacheTest, LanguageFileAndAdvertiseMarkerFollowTheLastRun) {
  CacheBench c;
  ASSERT_EQ(std::nullopt, c.run({"Set|LANGUAGE|Italian", kAdvertise}));
  EXPECT_TRUE(c.cached("setup.lan"));
  EXPECT_TRUE(c.cached("__ad"));
  ASSERT_EQ(std::nullopt, c.run({"Set|LANGUAGE|", kInstall}));
  EXPECT_FALSE(c.cached("setup.lan"));
  EXPECT_FALSE(c.cached("__ad"));
  EXPECT_TRUE(c.cached("instance.dat"));
}

// With SAVEDATA set, a removal drops the uninstall and identity entries but leaves the cache
// folder, and CacheRemoved stays false to say so.
TEST(InstallerCacheTest, SavedDataKeepsTheCacheButNotTheRegistration) {
  CacheBench c;
  ASSERT_EQ(std::nullopt, c.run({kInstall}));
  ASSERT_EQ(std::nullopt, c.run({"Set|SAVEDATA|true", kRemove}));
  EXPECT_TRUE(c.cached("setup.exe"));
  EXPECT_FALSE(c.interpreter.runState().CacheRemoved);
  EXPECT_FALSE(c.registry.RegKeyExists(HKEY_LOCAL_MACHINE, kTitleKey));
  EXPECT_FALSE(c.registry.RegKeyExists(HKEY_LOCAL_MACHINE, kIdentityKey));
}

TEST(InstallerCacheTest, AFolderInUseIsMovedAsideAndGoesAtTheRestart) {
  CacheBench c;
  // No restart happens between the rounds, so the folder moved aside as ~0 is still there in the
  // second round and the next free name, ~1, has to be taken.
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    // The faults of the first round name paths that the second install has to write again.
    c.faulty.clearFaults();
    ASSERT_EQ(std::nullopt, c.run({kInstall}));
    // Two files refuse while the others can be deleted, so the folder cannot simply go. It is
    // renamed, which frees the cache path at once, and the stubborn files are queued under their
    // new paths.
    c.faulty.failPath(std::string(kCacheFolder) + "setup.exe", 32);
    c.faulty.failPath(std::string(kCacheFolder) + "setup.par", 5);
    ASSERT_EQ(std::nullopt, c.run({kRemove}));
    std::string aside = "drive_c/ProgramData/~" + std::to_string(n);
    EXPECT_FALSE(c.b.machine.hostExists(kCache));
    EXPECT_TRUE(c.b.machine.hostExists(aside + "/setup.exe"));
    EXPECT_FALSE(c.b.machine.hostExists(aside + "/setup.res")) << "the rest was deleted";
    std::string moves;
    for (const std::string& line : pendingRestartMoves(*c.b.registry)) moves += line + "|";
    for (const std::string& queued : {"C:\\ProgramData\\~" + std::to_string(n) + "\\setup.exe",
                                      "C:\\ProgramData\\~" + std::to_string(n) + "\\setup.par",
                                      "C:\\ProgramData\\~" + std::to_string(n)})
      EXPECT_NE(std::string::npos, moves.find(queued)) << moves;
    EXPECT_FALSE(c.registry.RegKeyExists(HKEY_LOCAL_MACHINE, kTitleKey));
  }
}

TEST(InstallerCacheTest, ForeignNativeLogLosesOnlyItsFiles) {
  for (bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "alone in its folder" : "in a shared folder");
    CacheBench c;
    // The log the run is told to use lies outside the cache folder. The removal may take the log's
    // own files there, and the folder itself only if nothing else is left in it: other.txt keeps
    // C:\Shared alive in the first round, and in the second the folder goes.
    c.b.engines.preparedLogBases = {"C:\\Shared\\p"};
    for (const char* suffix :
         {".native.elements.log", ".native.data.log", ".native.weight.log", ".native.bitness.log"})
      c.b.machine.put(std::string("drive_c/Shared/p") + suffix);
    if (!alone) c.b.machine.put("drive_c/Shared/other.txt", "kept");
    ASSERT_EQ(std::nullopt, c.run({"Set|NATIVE_ENGINE|TRUE", "Set|NATIVE_LOGGING|C:\\Shared\\p",
                                   "Set|NATIVE_OLDLOG|C:\\Shared\\q", kRemove}));
    EXPECT_EQ("COMPLETE", c.b.var("R"));
    EXPECT_FALSE(c.b.machine.hostExists("drive_c/Shared/p.native.data.log"));
    EXPECT_EQ(!alone, c.b.machine.hostExists("drive_c/Shared"));
    if (!alone) {
      EXPECT_EQ("kept", c.b.machine.hostRead("drive_c/Shared/other.txt"));
    }
  }
}

TEST(InstallerCacheTest, RemovalsHarmNothingOutsideTheCacheFolder) {
  {
    SCOPED_TRACE("no revision code");
    CacheBench c;
    // Replaces the bench's hook to leave the revision code unset. A path built without it would
    // come down to the folder that holds the caches, so a neighbour's file there has to survive.
    c.b.engines.onBootstrap = [&c] { c.b.identity.productCode = kBenchProductCode; };
    c.b.machine.put("drive_c/ProgramData/other/keep.txt", "kept");
    ASSERT_EQ(std::nullopt, c.run({kRemove}));
    EXPECT_EQ("kept", c.b.machine.hostRead("drive_c/ProgramData/other/keep.txt"));
  }
  {
    SCOPED_TRACE("a linked cache folder");
    CacheBench c;
    c.b.machine.put("drive_c/Elsewhere/keep.txt", "kept");
    std::string link = c.b.machine.root() + "/" + kCache;
    // The trailing slash has to go because the path must name the link itself, not something
    // inside the folder it leads to.
    link.pop_back();
    std::filesystem::create_directory_symlink(c.b.machine.root() + "/drive_c/Elsewhere", link);
    ASSERT_EQ(std::nullopt, c.run({kRemove}));
    // symlink_status looks at the link without following it, so a link left behind would be
    // noticed even if its target had vanished.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << "the link went";
    EXPECT_EQ("kept", c.b.machine.hostRead("drive_c/Elsewhere/keep.txt"));
  }
}

TEST(InstallerCacheTest, TheProductsOwnKeyLeftEmptyGoesWithTheRegistration) {
  CacheBench c;
  // Writing a value creates the key and removing the value again leaves the key empty. The removal
  // therefore meets a key with no entry in it, without any install before.
  c.registry.RegPutString(HKEY_LOCAL_MACHINE, kProductKey, "UninstallString", "x");
  c.registry.RegRemoveValue(HKEY_LOCAL_MACHINE, kProductKey, "UninstallString");
  ASSERT_TRUE(c.registry.RegKeyExists(HKEY_LOCAL_MACHINE, kProductKey));
  ASSERT_EQ(std::nullopt, c.run({kRemove}));
  EXPECT_FALSE(c.registry.RegKeyExists(HKEY_LOCAL_MACHINE, kProductKey));
}

// On a first install nothing earlier is worth keeping, so a failed copy takes away the whole
// folder and both entries. The native rollback is expected exactly when the native engine did the
// install.
TEST(InstallerCacheTest, ACacheFileThatCannotBeWrittenUndoesTheInstall) {
  for (bool native : {false, true}) {
    SCOPED_TRACE(native ? "native engine" : "installer");
    CacheBench c;
    c.faulty.failPath(std::string(kCacheFolder) + "kiv.lib", 5);
    std::vector<std::string> lines = {kInstall};
    if (native) lines.insert(lines.begin(), "Set|NATIVE_ENGINE|TRUE");
    // The result is not checked here because the failure is read from the startup exit code and
    // from R.
    c.run(lines);
    EXPECT_EQ(12u, c.b.startup.exitCode) << "the run ends as after a failed statement";
    EXPECT_EQ("ERROR", c.b.var("R"));
    EXPECT_FALSE(c.b.machine.hostExists(kCache));
    EXPECT_FALSE(c.registry.RegKeyExists(HKEY_LOCAL_MACHINE, kTitleKey));
    EXPECT_FALSE(c.registry.RegKeyExists(HKEY_LOCAL_MACHINE, kIdentityKey));
    std::vector<std::string>& calls = c.b.engines.calls;
    EXPECT_EQ(native, calls.end() != std::find(calls.begin(), calls.end(), "RunNativeRollback"));
  }
}

TEST(InstallerCacheTest, ARunFromTheCacheRefreshesItAndAFailedRefreshKeepsTheEarlierInstall) {
  {
    SCOPED_TRACE("started from the cache");
    CacheBench c;
    for (const char* file : {"setup.exe", "setup.res", "kiv.lib"})
      c.b.machine.put(std::string(kCache) + file, std::string("cached ") + file);
    // The running program is now the cached one, so source and target of the copy are the same
    // file. The differing contents show that the copy in C:\Setup did not replace it either.
    c.b.startup.programPath = std::string(kCacheFolder) + "setup.exe";
    c.run({kInstall});
    EXPECT_EQ("COMPLETE", c.b.var("R"));
    EXPECT_EQ("cached setup.exe", c.cacheText("setup.exe"))
        << "the program is not copied over itself";
    EXPECT_EQ(kCacheFolder, c.value(kIdentityKey, ""));
  }
  {
    SCOPED_TRACE("a failed refresh");
    CacheBench c;
    // An instance.dat and an identity entry already in place stand for an earlier install. The
    // same failure that clears a first install's cache must then leave both untouched.
    c.b.machine.put(std::string(kCache) + "instance.dat", "earlier");
    ASSERT_TRUE(c.registry.RegPutString(HKEY_LOCAL_MACHINE, kIdentityKey, "", kCacheFolder));
    c.faulty.failPath(std::string(kCacheFolder) + "kiv.lib", 5);
    c.run({kInstall});
    EXPECT_EQ(12u, c.b.startup.exitCode);
    EXPECT_EQ("ERROR", c.b.var("R"));
    EXPECT_EQ("earlier", c.cacheText("instance.dat"));
    EXPECT_EQ(kCacheFolder, c.value(kIdentityKey, ""));
  }
}

TEST(InstallerCacheTest, AFailedRefreshLeavesTheCacheFilesAndTheRegistrationAsTheyWere) {
  // The last write of the refresh fails: what it replaced before comes back.
  CacheBench c;
  // The first run provides a shortcut and a language, so that setup.lnk and setup.lan exist and
  // the failed refresh has something to put back.
  c.b.engines.onBootstrap = [&c] {
    c.b.identity.productCode = kBenchProductCode;
    c.b.identity.revisionCode = kBenchRevisionCode;
    c.interpreter.runState().shortcutList.add("C:\\Links\\App.lnk|0|C:\\App\\app.exe");
  };
  ASSERT_EQ(std::nullopt, c.run({"Set|NATIVE_ENGINE|TRUE", "Set|LANGUAGE|Italian", kInstall}));
  const std::vector<std::string> names = {"setup.par", "setup.lnk", "setup.lan", "instance.dat"};
  std::vector<std::string> before;
  for (const std::string& name : names) before.push_back(c.cacheText(name));

  // The second run changes the shortcut list and the parameters, and its script empties the
  // language and raises the version to 3.1. Without a restore, setup.par and setup.lnk would
  // differ from the first run and setup.lan would be gone.
  c.b.engines.onBootstrap = [&c] {
    c.b.identity.productCode = kBenchProductCode;
    c.b.identity.revisionCode = kBenchRevisionCode;
    c.interpreter.runState().shortcutList.add("C:\\Links\\Other.lnk|0|C:\\App\\app.exe");
    c.interpreter.runState().ParameterList.add("EXTRA");
    c.interpreter.runState().ParameterList.add("1");
  };
  c.faulty.failPath(std::string(kCacheFolder) + "instance.dat", 5);
  c.run({"Set|NATIVE_ENGINE|TRUE", "Set|LANGUAGE|", kInstall}, "title Demo\nversion 3.1\n");
  EXPECT_EQ(12u, c.b.startup.exitCode);
  EXPECT_EQ("ERROR", c.b.var("R"));
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(before[i], c.cacheText(names[i])) << names[i];
  // The registry has to match the files: version 2.5 and minor 5 from the first run, not 3.1 and 1
  // from the failed one.
  EXPECT_EQ("2.5", c.value(kTitleKey, "DisplayVersion"));
  EXPECT_EQ("5", c.number(kIdentityKey, "VersionMinor"));
  // No file with ".kept" in its name may stay behind in the cache once the earlier files are back.
  for (const auto& entry : std::filesystem::directory_iterator(c.b.machine.root() + "/" + kCache))
    EXPECT_EQ(std::string::npos, entry.path().string().find(".kept")) << entry.path();
}

TEST(InstallerCacheTest, MaintenanceRunsDoNotGrowTheCacheFiles) {
  // A maintenance run queues the properties the cache file gave it again:
  // each name stays once, with its last value; a shortcut stays once.
  CacheBench c;
  c.b.engines.onBootstrap = [&c] {
    c.b.identity.productCode = kBenchProductCode;
    c.b.identity.revisionCode = kBenchRevisionCode;
    // Queues PORT twice, as 1 and then 2, and the same shortcut twice. The file must hold PORT
    // once with the later value 2, and one shortcut line; otherwise both files would grow with
    // each maintenance run.
    for (const char* value : {"1", "2"}) {
      c.interpreter.runState().ParameterList.add("PORT");
      c.interpreter.runState().ParameterList.add(value);
      c.interpreter.runState().shortcutList.add("C:\\Links\\App.lnk|0|C:\\App\\app.exe");
    }
  };
  ASSERT_EQ(std::nullopt, c.run({kInstall}));
  EXPECT_EQ("PORT\r\n2\r\nMSINTEMP\r\nC:\\Temp\\\r\n", c.cacheText("setup.par"));
  EXPECT_EQ("C:\\Links\\App.lnk|0|C:\\App\\app.exe\r\n", c.cacheText("setup.lnk"));
}

}  // namespace
}  // namespace setup
