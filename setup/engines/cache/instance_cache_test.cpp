// The installer cache: where it lies, Bootstrap over small machines (each row
// checks every variable Bootstrap defines), the relocation of the cache data
// and the copy of a file into the cache.
#include "setup/engines/cache/instance_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "setup/engines/cache/instance_test_util.h"
#include "setup/engines/cache/standin_services.h"

namespace setup {
namespace {

using platform::registry::HKEY_CURRENT_USER;
using platform::registry::HKEY_LOCAL_MACHINE;

const std::string kProduct = kTestProduct;
const std::string kRevision = kTestRevision;
// Built from `kRevision`, which must stay above it: constants at this level are initialised in the
// order they are written.
const std::string kCache = "C:\\ProgramData\\" + kRevision + "\\";
const std::string kOlder = "C:\\ProgramData\\" + std::string(kOlderRevision) + "\\";
const std::string kUserCache = "C:\\Users\\Pat\\AppData\\Local\\" + kRevision + "\\";

/// A state file with components (name, state, size), the three values and
/// a kept variable KEPT.
std::string stateFileText(const std::vector<std::array<std::string, 3>>& components,
                          const std::string& target, const std::string& allUsers,
                          const std::string& kept) {
  // "$" closes a section. One component {"Program", "TRUE", "3000"} gives Program, $, TRUE, then
  // four "$" with nothing between them, then the pair Program and 3000, and one more "$" before
  // the values.
  std::vector<std::string> lines;
  for (const auto& c : components) lines.push_back(c[0]);
  lines.push_back("$");
  for (const auto& c : components) lines.push_back(c[1]);
  lines.insert(lines.end(), {"$", "$", "$", "$"});
  for (const auto& c : components) lines.insert(lines.end(), {c[0], c[2]});
  // "Acme Tools" is fixed here, which is why each row that loads a state file expects it as
  // STARTMENU in place of the title "Acme". After an empty line the variables follow as name and
  // value pairs.
  lines.insert(lines.end(), {"$", target, allUsers, "Acme Tools", "", "KEPT", kept, "KOLV64WOW",
                             "Win32", "OVERRIDECACHE", "", "NATIVE_ENGINE", "FALSE"});
  return crlfLines(lines);
}

/// The files of a complete cached setup named "setup" in `folder`.
void putCachedSetup(InstanceBench& b, const std::string& folder) {
  // The files are empty because a complete setup is recognised by their presence. The state file
  // is not among them, so a caller adds its own.
  b.fs().createFolders(folder);
  for (const char* name : {"setup.exe", "setup.res", "setup.par", "kiv.lib"})
    b.fs().writeFile(folder + name, "");
}

// One machine and what Bootstrap must make of it. `machine` prepares a new bench before the run,
// `variables` is compared in full, and `more` checks what variables do not show.
struct BootstrapRow {
  const char* name;
  std::function<void(InstanceBench&)> machine;
  /// Every variable Bootstrap defines; "<undefined>" for one it leaves out.
  std::map<std::string, std::string> variables;
  // May be null, for rows whose variables say enough.
  std::function<void(InstanceBench&)> more;
};

/// The variables of a fresh install for an administrator.
std::map<std::string, std::string> freshInstall() {
  // The base of the rows: each states only what differs from it, by way of `with`. All thirteen
  // names must be present, as the test compares the count.
  return {{"PRODUCTCODE", kProduct},
          {"REVISIONCODE", kRevision},
          {"UNINSTALLLINK", kCache + "setup.exe"},
          {"ENGINECACHE", kCache},
          {"DATADIR", "C:\\Setup\\data\\"},
          {"NEEDSUPGRADE", "FALSE"},
          {"MAINTENANCE", "FALSE"},
          {"TARGETDIR", "C:\\Program Files (x86)\\Acme\\"},
          {"STARTMENU", "Acme"},
          {"ALLUSERS", "TRUE"},
          {"NATIVE_OLDLOG", ""},
          {"RECOMMENDEDUPGRADE", "FALSE"},
          {"NEWINSTANCE", "FALSE"}};
}

// Lays `changes` over a copy of `base`, so the shared maps stay as they are. Calls can be nested:
// the inner one adjusts `kMaintenance` and the outer one lays the result over a fresh install.
std::map<std::string, std::string> with(std::map<std::string, std::string> base,
                                        const std::map<std::string, std::string>& changes) {
  for (const auto& [name, value] : changes) base[name] = value;
  return base;
}

/// An installed instance of this revision: the identity key, the undo logs
/// and its cached files with a state file.
void installed(InstanceBench& b, platform::registry::HKEY root, const std::string& cache) {
  // All three parts are needed for an installed instance: the key leads to the folder, the undo
  // logs belong to the product, and the setup files make the cache complete.
  b.putIdentityKey(root, cache);
  b.putUndoLogs(cache);
  putCachedSetup(b, cache);
  // Only "Program" is selected, so 3000 is the installed size to expect and the 500 of "Help" must
  // not count. The all-users value follows the registry root.
  b.fs().writeFile(cache + "setup.dat",
                   stateFileText({{"Program", "TRUE", "3000"}, {"Help", "FALSE", "500"}},
                                 "D:\\Acme\\", root == HKEY_LOCAL_MACHINE ? "TRUE" : "FALSE",
                                 "42"));
  b.fs().writeFile(cache + "setup.lnk", "C:\\Users\\Public\\Desktop\\Acme.lnk\r\n");
  b.fs().writeFile(cache + "setup.par", "PROP\r\nvalue\r\n");
}

/// An older version in kOlder: its undo logs, instance.dat and its state
/// file alone.
void olderVersion(InstanceBench& b) {
  b.putIdentityKey(HKEY_LOCAL_MACHINE, kOlder);
  b.putUndoLogs(kOlder);
  // Lies beside acme.dat so that the rows prove it is not taken for a state file. With it left
  // out, acme.dat is the only candidate and needs no complete setup around it.
  b.fs().writeFile(kOlder + "instance.dat", crlfLines({kProduct, kOlderRevision, "Acme"}));
  b.fs().writeFile(kOlder + "acme.dat",
                   stateFileText({{"Old", "TRUE", "100"}}, "D:\\OldAcme\\", "TRUE", "7"));
}

void loadOldData(InstanceBench& b) {
  // Build constants are name and value in turn. The lower-case "true" also shows that the
  // comparison ignores case.
  b.globals.script.buildConstants.add("LOADOLDDATA");
  b.globals.script.buildConstants.add("true");
}

// What an installed instance changes against a fresh install. NEWINSTANCE is TRUE because the
// bench starts the program outside the cache; the target folder and the start menu name come from
// the state file.
const std::map<std::string, std::string> kMaintenance = {
    {"MAINTENANCE", "TRUE"}, {"NEWINSTANCE", "TRUE"},   {"TARGETDIR", "D:\\Acme\\"},
    {"STARTMENU", "Acme Tools"}};

const BootstrapRow kRows[] = {
    {"fresh", [](InstanceBench& b) { b.parameterList.add("left over"); }, freshInstall(),
     [](InstanceBench& b) {
       // The left-over parameter must be gone, and the table holds the predefined component alone.
       EXPECT_EQ((std::vector<std::string>{std::string(kPredefinedComponent)}),
                 b.globals.componentNames.lines());
       EXPECT_TRUE(b.parameterList.empty());
       EXPECT_EQ(0u, b.identity.installedSize);
       EXPECT_EQ("C:\\Setup\\data\\", b.identity.publishedDataFolder);
     }},
    {"fresh, with the state file an earlier run left",
     [](InstanceBench& b) {
       b.fs().createFolders(kCache);
       b.fs().writeFile(kCache + "setup.dat",
                        stateFileText({{"Program", "FALSE", "3000"}}, "D:\\Kept\\", "TRUE", "42"));
     },
     with(freshInstall(), {{"TARGETDIR", "D:\\Kept\\"}, {"STARTMENU", "Acme Tools"}}),
     [](InstanceBench& b) {
       // The state file counts although this is no maintenance run: KEPT is restored, and
       // "Program" joins the table behind the predefined component.
       EXPECT_EQ("42", b.vars().GetVariable("KEPT"));
       EXPECT_EQ((std::vector<std::string>{std::string(kPredefinedComponent), "Program"}),
                 b.globals.componentNames.lines());
     }},
    {"maintenance",
     [](InstanceBench& b) {
       installed(b, HKEY_LOCAL_MACHINE, kCache);
       // A user's key to a folder without undo logs does not win.
       b.putIdentityKey(HKEY_CURRENT_USER, kUserCache);
       b.fs().createFolders(kUserCache);
     },
     with(freshInstall(), kMaintenance),
     [](InstanceBench& b) {
       // No predefined component here: a maintenance run does not define it, so the table is just
       // what the file lists.
       EXPECT_EQ((std::vector<std::string>{"Program", "Help"}), b.globals.componentNames.lines());
       EXPECT_EQ(3000u, b.identity.installedSize);
       EXPECT_EQ("42", b.vars().GetVariable("KEPT"));
       EXPECT_EQ((std::vector<std::string>{"C:\\Users\\Public\\Desktop\\Acme.lnk"}),
                 b.globals.installedShortcuts.lines());
       EXPECT_EQ((std::vector<std::string>{"PROP", "value"}), b.parameterList.lines());
     }},
    {"started from the cache with instance.dat",
     [](InstanceBench& b) {
       installed(b, HKEY_LOCAL_MACHINE, kCache);
       b.fs().writeFile(kCache + "instance.dat", crlfLines({kProduct, kRevision, "Acme Installed"}));
       // This code differs from the one in instance.dat. The expected variables still name
       // `kRevision`, which proves that instance.dat replaced it before any path was made.
       b.identity.revisionCode = "{11111111-2222-4333-8444-555555555555}";  // the media's
       // With the program itself in the cache, NEWINSTANCE turns FALSE and DATADIR follows the
       // startup data folder.
       b.startup.programPath = kCache + "setup.exe";
       b.startup.programFolder = kCache;
       b.startup.dataFolder = kCache + "data\\";
     },
     with(freshInstall(),
          with(kMaintenance, {{"NEWINSTANCE", "FALSE"}, {"DATADIR", kCache + "data\\"}})),
     [](InstanceBench& b) { EXPECT_EQ("Acme Installed", b.identity.title); }},
    {"an older native version, its data loaded",
     [](InstanceBench& b) {
       // NEEDSUPGRADE stays FALSE in this row, so the old data arrives by the recommended upgrade:
       // undo logs under another revision, plus the constant set next.
       olderVersion(b);
       loadOldData(b);
     },
     with(freshInstall(), {{"TARGETDIR", "D:\\OldAcme\\"},
                           {"STARTMENU", "Acme Tools"},
                           {"NATIVE_OLDLOG", kOlder + kProduct},
                           {"RECOMMENDEDUPGRADE", "TRUE"}}),
     [](InstanceBench& b) {
       // The older component is added to the fresh table and does not replace the predefined one.
       EXPECT_EQ((std::vector<std::string>{std::string(kPredefinedComponent), "Old"}),
                 b.globals.componentNames.lines());
       EXPECT_FALSE(b.globals.script.componentSizes.contains("Old")) << "its sizes stay behind";
     }},
    {"an older native version, its data left", olderVersion,
     with(freshInstall(), {{"NATIVE_OLDLOG", kOlder + kProduct}, {"RECOMMENDEDUPGRADE", "TRUE"}}),
     [](InstanceBench& b) { EXPECT_EQ(1u, b.globals.componentNames.size()); }},
    {"a Windows Installer upgrade",
     [](InstanceBench& b) {
       // The package codes differ on this bench unless a row says otherwise, so an installed
       // product means an upgrade is needed. The older folder gets no undo logs, hence an empty
       // NATIVE_OLDLOG and no recommended upgrade, yet its state is loaded.
       b.products.state = kInstallStateDefault;
       b.putIdentityKey(HKEY_LOCAL_MACHINE, kOlder);
       putCachedSetup(b, kOlder);
       b.fs().writeFile(kOlder + "instance.dat", "");
       // Makes two candidates besides instance.dat, so the choice depends on a complete setup.
       // That passes over aaa.dat and takes setup.dat, and setup.lnk with it.
       b.fs().writeFile(kOlder + "aaa.dat", "");  // no complete setup of that name
       b.fs().writeFile(kOlder + "setup.dat",
                        stateFileText({{"Old", "TRUE", "100"}}, "D:\\OldAcme\\", "TRUE", "7"));
       b.fs().writeFile(kOlder + "setup.lnk", "C:\\Old.lnk\r\n");
       loadOldData(b);
     },
     with(freshInstall(), {{"NEEDSUPGRADE", "TRUE"},
                           {"NEWINSTANCE", "TRUE"},
                           {"TARGETDIR", "D:\\OldAcme\\"},
                           {"STARTMENU", "Acme Tools"}}),
     [](InstanceBench& b) {
       EXPECT_EQ((std::vector<std::string>{"C:\\Old.lnk"}), b.globals.installedShortcuts.lines());
     }},
    {"the same package installed by the Windows Installer",
     [](InstanceBench& b) {
       b.products.state = kInstallStateDefault;
       // With equal package codes NEEDSUPGRADE is FALSE and the installed product makes it a
       // maintenance run. There is no cached state file, and the defaults belong to the other
       // branch, so TARGETDIR, STARTMENU and ALLUSERS remain undefined.
       b.products.samePackage = true;
     },
     with(freshInstall(), {{"MAINTENANCE", "TRUE"},
                           {"NEWINSTANCE", "TRUE"},
                           {"TARGETDIR", "<undefined>"},
                           {"STARTMENU", "<undefined>"},
                           {"ALLUSERS", "<undefined>"}}),
     nullptr},
    {"the user's cache when the machine's key names no folder",
     [](InstanceBench& b) {
       // The key is there but its folder is not, so the machine's entry drops out and the user's
       // instance counts for the cache paths as well.
       b.putIdentityKey(HKEY_LOCAL_MACHINE, "C:\\Gone\\" + kRevision + "\\");
       installed(b, HKEY_CURRENT_USER, kUserCache);
     },
     with(freshInstall(), with(kMaintenance, {{"ENGINECACHE", kUserCache},
                                              {"UNINSTALLLINK", kUserCache + "setup.exe"},
                                              {"ALLUSERS", "FALSE"}})),
     nullptr},
    {"an older instance under the user when the machine's has no undo logs",
     [](InstanceBench& b) {
       // This folder exists, unlike the one in the row above, but has no undo logs. The user's key
       // then wins because its folder has them. That folder lies under ProgramData all the same:
       // the key decides, not the place.
       std::string machine = "C:\\ProgramData\\{22222222-2222-4222-8222-222222222222}\\";
       b.fs().createFolders(machine);
       b.putIdentityKey(HKEY_LOCAL_MACHINE, machine);
       b.putIdentityKey(HKEY_CURRENT_USER, kOlder);
       b.putUndoLogs(kOlder);
     },
     with(freshInstall(), {{"NATIVE_OLDLOG", kOlder + kProduct}, {"RECOMMENDEDUPGRADE", "TRUE"}}),
     nullptr},
    {"a non-administrator", [](InstanceBench& b) { b.engines.administrator = false; },
     with(freshInstall(), {{"TARGETDIR", "C:\\Users\\Pat\\Acme\\"},
                           {"ALLUSERS", "FALSE"},
                           {"ENGINECACHE", kUserCache},
                           {"UNINSTALLLINK", kUserCache + "setup.exe"}}),
     nullptr},
    {"OVERRIDECACHE without a trailing backslash",
     [](InstanceBench& b) { b.vars().SetVariable("OVERRIDECACHE", "D:\\Cache", "test"); },
     with(freshInstall(), {{"ENGINECACHE", "D:\\Cache" + kRevision + "\\"},
                           {"UNINSTALLLINK", "D:\\Cache" + kRevision + "\\setup.exe"}}),
     nullptr},
    {"media kept in the cache", [](InstanceBench& b) { b.globals.script.mediaCacheMode = 2; },
     with(freshInstall(), {{"DATADIR", kCache}}),
     [](InstanceBench& b) {
       // The original data folder is remembered as the source, while the data folder and the
       // published one both become the cache.
       EXPECT_EQ("C:\\Setup\\data\\", b.identity.mediaSourceFolder);
       EXPECT_EQ(kCache, b.identity.publishedDataFolder);
     }},
    {"an instance.dat whose codes are no GUIDs",
     [](InstanceBench& b) { b.fs().writeFile("C:\\Setup\\instance.dat", crlfLines({"..", "..", "x"})); },
     freshInstall(),
     [](InstanceBench& b) {
       // The codes ".." would lead out of the cache root if used as folder names. They are refused
       // with one trace line, and the identity stays as the bench set it.
       EXPECT_EQ((std::vector<std::string>{
                     "      <InstanceFile>not taken: its codes are no GUIDs</InstanceFile>"}),
                 b.traced);
     }},
    {"a cache folder that is a link is not read",
     [](InstanceBench& b) {
       // The link stands exactly where the cache folder of this revision would be, and a readable
       // state file lies behind it. If it were followed, "Planted" would be in the table and
       // TARGETDIR would be D:\\Planted\\.
       b.machine.put("outside/setup.dat",
                     stateFileText({{"Planted", "TRUE", "1"}}, "D:\\Planted\\", "TRUE", "1"));
       std::filesystem::create_directory_symlink(
           b.machine.root() + "/outside", b.machine.root() + "/drive_c/ProgramData/" + kRevision);
     },
     freshInstall(),
     [](InstanceBench& b) { EXPECT_EQ(1u, b.globals.componentNames.size()); }},
    {"an identity key that names no revision's folder",
     [](InstanceBench& b) {
       // All else is in place here: a key, undo logs, a single state file and the constant to load
       // it. Only the folder's name, "Other", is no GUID, and that alone must rule it out.
       b.putIdentityKey(HKEY_LOCAL_MACHINE, "C:\\Program Files\\Other\\");
       b.putUndoLogs("C:\\Program Files\\Other\\");
       b.fs().writeFile("C:\\Program Files\\Other\\only.dat",
                        stateFileText({{"Other", "TRUE", "1"}}, "D:\\Other\\", "TRUE", "1"));
       loadOldData(b);
     },
     freshInstall(),
     [](InstanceBench& b) { EXPECT_EQ(1u, b.globals.componentNames.size()); }},
};

TEST(Bootstrap, Machines) {
  const char* names[] = {"PRODUCTCODE", "REVISIONCODE",  "UNINSTALLLINK",      "ENGINECACHE",
                         "DATADIR",     "NEEDSUPGRADE",  "MAINTENANCE",        "TARGETDIR",
                         "STARTMENU",   "ALLUSERS",      "NATIVE_OLDLOG",      "RECOMMENDEDUPGRADE",
                         "NEWINSTANCE"};
  for (const BootstrapRow& row : kRows) {
    SCOPED_TRACE(row.name);
    InstanceBench b;
    row.machine(b);
    // Each row gets its own bench, so no variable or file of one machine reaches the next.
    b.runBootstrap();
    // The equal count, together with the lookup by `at` below, means that a row lists exactly
    // these names; a misspelt one raises instead of passing.
    ASSERT_EQ(std::size(names), row.variables.size());
    for (const char* name : names) {
      SCOPED_TRACE(name);
      // An undefined variable gets a text of its own, so that it cannot be mistaken for one
      // defined as empty.
      std::string actual =
          b.vars().VariableDefined(name) ? b.vars().GetVariable(name) : "<undefined>";
      EXPECT_EQ(row.variables.at(name), actual);
    }
    if (row.more) row.more(b);
  }
}

TEST(Bootstrap, ADamagedStateFileOfTheInstalledInstanceNamesItself) {
  InstanceBench b;
  installed(b, HKEY_LOCAL_MACHINE, kCache);
  // Replaces the good state file with one whose selected component has the size "lots". The error
  // shows up when the selected sizes are added, after the file itself was loaded.
  b.fs().writeFile(kCache + "setup.dat",
                   stateFileText({{"Program", "TRUE", "lots"}}, "D:\\Acme\\", "TRUE", "42"));
  // Caught by hand because the whole message counts: it has to name the file and quote the bad
  // value.
  try {
    b.runBootstrap();
    FAIL() << "a size that is no number was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ("the component state file " + kCache +
                  "setup.dat is damaged: 'lots' is not a valid integer value",
              e.what());
  }
}

TEST(CacheLocation, RootsAndCompleteSetups) {
  InstanceBench b;
  CacheLocation& location = b.location;
  EXPECT_EQ("C:\\ProgramData\\", location.GetInstallerCacheRoot(true));
  EXPECT_EQ("C:\\Users\\Pat\\AppData\\Local\\", location.GetInstallerCacheRoot(false));
  // Each removal takes away the folder used so far and shows the next choice: local application
  // data, then roaming, then "Application Data" below the user's folder. On a system that is not
  // NT the common files folder is used.
  b.engines.specialFolders.erase(kCsidlLocalAppData);
  EXPECT_EQ("C:\\Users\\Pat\\AppData\\Roaming\\", location.GetInstallerCacheRoot(false));
  b.engines.specialFolders.erase(kCsidlAppData);
  EXPECT_EQ("C:\\Users\\Pat\\Application Data\\", location.GetInstallerCacheRoot(false));
  b.engines.osVersion.nt = false;
  EXPECT_EQ("C:\\Program Files (x86)\\Common Files\\", location.GetInstallerCacheRoot(false));
  EXPECT_FALSE(location.IsAllUsersDefault());
  EXPECT_EQ("C:\\Program Files (x86)\\", location.GetDefaultProgramFilesFolder());
  // Undoes the removals above; the checks that follow need the full machine again.
  b.engines = patsMachine();

  // A setup whose program is named without ".exe" is complete too.
  const std::string folder = "C:\\Cache\\" + kRevision + "\\";
  b.fs().createFolders(folder);
  // A state file with no setup of its name beside it, so it must be passed over for setup.dat.
  b.fs().writeFile(folder + "a.dat", "");
  b.fs().writeFile(folder + "setup.dat", "");
  for (const char* name : {"setup", "setup.res", "setup.par"}) b.fs().writeFile(folder + name, "");
  EXPECT_EQ("", location.FindSetupDataFile(folder)) << "no kiv.lib";
  b.fs().writeFile(folder + "kiv.lib", "");
  // Also asked without the trailing backslash; the result still has it between folder and file.
  EXPECT_EQ(folder + "setup.dat", location.FindSetupDataFile(RemoveBackslash(folder)));
  // One missing file is enough to make the setup incomplete again.
  b.fs().deleteFile(folder + "setup.par");
  EXPECT_EQ("", location.FindSetupDataFile(folder));

  // The user's state file decides unless the package lies in a complete
  // cached setup.
  EXPECT_TRUE(location.CachedSetupDataIsAllUsers());
  b.fs().createFolders(kUserCache);
  b.fs().writeFile(kUserCache + "setup.dat", "");
  // The user's state file turns the answer from TRUE to FALSE, with nothing else changed.
  EXPECT_FALSE(location.CachedSetupDataIsAllUsers());
  putCachedSetup(b, "C:\\Temp\\kiv1\\");
  b.fs().writeFile("C:\\Temp\\kiv1\\setup.dat", "");
  // The user's state file is still there, but the complete setup now decides.
  EXPECT_TRUE(location.CachedSetupDataIsAllUsers());
}

TEST(RelocateInstallerCache, MovesTheCacheDataWhenAllUsersChanges) {
  InstanceBench b;
  b.globals.script.mediaCacheMode = 2;
  b.vars().SetVariable("ALLUSERS", "TRUE", "test");
  b.vars().SetVariable("KOLV_COMPRESS_INSTALLER_CACHE", "TRUE", "test");
  MediaBlockRequest offline;
  offline.block = "OFFLINE\\";
  // The first call has no previous folder, so it records the cache and acquires the block without
  // moving anything.
  EXPECT_TRUE(b.instance.RelocateInstallerCache(offline));
  EXPECT_EQ((std::vector<std::string>{"Acquire OFFLINE\\"}), b.media.calls);
  EXPECT_EQ(kCache, b.identity.dataFolder);
  EXPECT_EQ(kCache, b.identity.previousCacheLocation);

  // The user chose a per-user install: the blocks follow, the last listed
  // first; a link among them is not entered.
  b.fs().createFolders(kCache + "OFFLINE");
  b.fs().createFolders(kCache + "Web1");
  b.machine.put("outside/keep.txt", "k");
  std::filesystem::create_directory_symlink(
      b.machine.root() + "/outside", b.machine.root() + "/drive_c/ProgramData/" + kRevision + "/Zlink");
  // A plain file among the folders; the expected calls show that it is not moved.
  b.fs().writeFile(kCache + "marker", "");
  b.media.calls.clear();
  b.engines.calls.clear();
  b.vars().SetVariable("ALLUSERS", "FALSE", "test");
  MediaBlockRequest web;
  web.block = "Web1\\";
  EXPECT_TRUE(b.instance.RelocateInstallerCache(web));
  // The moves come before the acquisition, so the block asked for is already in the new cache by
  // then. "Zlink" and "marker" appear in no call.
  EXPECT_EQ((std::vector<std::string>{"Move " + kCache + "Web1 " + kUserCache + "Web1",
                                      "Move " + kCache + "OFFLINE " + kUserCache + "OFFLINE",
                                      "Acquire Web1\\"}),
            b.media.calls);
  std::vector<std::string> compressed;
  for (const std::string& call : b.engines.calls)
    if (call.rfind("Compress", 0) == 0) compressed.push_back(call);
  // Compression is set once for each folder moved, so two moves give two calls; an entered link
  // would make a third.
  EXPECT_EQ((std::vector<std::string>(2, "Compress " + kUserCache + " on")), compressed);
  EXPECT_EQ(kUserCache, b.identity.dataFolder);
  EXPECT_EQ(kUserCache, b.identity.publishedDataFolder);
  EXPECT_EQ(kUserCache, b.identity.previousCacheLocation);
  EXPECT_FALSE(b.view.automaticProgress());

  // What the acquisition raises passes on; the progress flag is cleared.
  b.media.acquireThrows = true;
  // ALLUSERS has not changed since the last call, so nothing is left to move and the error comes
  // from the acquisition itself.
  EXPECT_THROW(b.instance.RelocateInstallerCache(web), std::runtime_error);
  EXPECT_FALSE(b.view.automaticProgress());
}

TEST(RelocateInstallerCache, TheStandInRefusesMediaModeTwoWithAClearError) {
  InstanceBench b;
  std::vector<std::string> traced;
  NoCacheMedia media([&](std::string_view line) { traced.emplace_back(line); });
  // Shares the bench's parts and swaps only the media, so the refusal can come from nowhere else.
  InstanceCache instance({b.globals, b.identity, b.startup, b.fs(), b.fileHelpers, b.location,
                          b.table, b.stateFile, b.nativeLog, b.products, b.engines, b.view, media});
  b.globals.script.mediaCacheMode = 2;
  MediaBlockRequest offline;
  offline.block = "OFFLINE\\";
  try {
    instance.RelocateInstallerCache(offline);
    FAIL() << "media mode 2 was not refused";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(kMediaModeTwoRefused, e.what());
  }
  // One line only: nothing was moved before the refusal, as no previous cache folder had been
  // recorded.
  EXPECT_EQ((std::vector<std::string>{"      <StandIn>AcquireMedia: refused</StandIn>"}), traced);
}

TEST(CopyFileToCache, CopiesOnlyWhatDiffersInSize) {
  InstanceBench b;
  b.fs().createFolders("C:\\Media");
  b.fs().writeFile("C:\\Media\\web.7zip", "12345");
  const std::string target = "C:\\Copies\\Web\\web.7zip";
  // Neither C:\\Copies nor the folder below it exists yet. The missing target counts 0 against the
  // source's 5 bytes, so the folders are made and the file is copied.
  b.instance.CopyFileToCache("C:\\Media\\web.7zip", target);
  EXPECT_EQ("12345", b.fs().readFile(target));

  // Five bytes again but other content, which shows that sizes alone are compared.
  b.fs().writeFile(target, "abcde");  // the same size: left as it is
  b.instance.CopyFileToCache("C:\\Media\\web.7zip", target);
  EXPECT_EQ("abcde", b.fs().readFile(target));

  b.instance.CopyFileToCache("C:\\Media\\web.7zip", "Copies\\web.7zip");  // no drive
  EXPECT_FALSE(b.fs().exists("Copies\\web.7zip"));

  // A link at the destination is not copied through.
  b.machine.put("outside/keep.txt", "k");
  // The linked file holds 1 byte and the source 5, so equal sizes do not end this copy early: the
  // link test has to. A copy through the link would have replaced the "k".
  std::filesystem::create_symlink(b.machine.root() + "/outside/keep.txt",
                                  b.machine.root() + "/drive_c/Copies/Web/link.7zip");
  b.instance.CopyFileToCache("C:\\Media\\web.7zip", "C:\\Copies\\Web\\link.7zip");
  EXPECT_EQ("k", b.machine.hostRead("outside/keep.txt"));

  // Equal sizes end the call before the folder is made or a copy is tried.
  b.instance.CopyFileToCache("C:\\Media\\missing.7zip", "C:\\Copies\\x.7zip");  // both 0
  EXPECT_FALSE(b.fs().exists("C:\\Copies\\x.7zip"));
}

}  // namespace
}  // namespace setup
