/*
 * Checks that IIS requests take the road the registry's version calls for and that both roads
 * leave the same configuration behind. IisMachine joins a statement bench, a store, the helper
 * libraries and the routines under test; setIisKey then picks the road by writing a version. The
 * first tests call the routines directly, while the parameterized ones run whole scripts once per
 * road and compare the stored values, the script variables or the programs started. The bench has
 * to be made before the IisMachine that refers to it, and scripts run while both are alive.
 */
#include "setup/engines/iis/iis_sites.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/registry/registry.h"
#include "setup/engines/iis/iis_helper_libraries.h"
#include "setup/engines/iis/web_server_store_test_util.h"
#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

namespace reg = platform::registry;

/// Writes "SOFTWARE\Microsoft\INetStp" with its version numbers as the
/// setup sees them (no view flag).
void setIisKey(reg::Registry& registry, reg::DWORD major, reg::DWORD minor, bool numbers = true) {
  // Calling this again on the same registry replaces the version, which is how a test changes
  // roads halfway. An ASSERT in here ends only this helper, not the test that called it.
  reg::HKEY key = 0;
  ASSERT_EQ(0, registry.RegCreateKeyExA(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\INetStp", 0,
                                        reg::KEY_ALL_ACCESS, &key));
  for (auto [name, value] : {std::pair{"MajorVersion", major}, std::pair{"MinorVersion", minor}}) {
    std::string text = std::to_string(value);
    // With `numbers` false the version is stored as text, with its closing NUL counted in the
    // size, so that InetStpKey::number has a wrong type to refuse.
    if (numbers)
      registry.RegSetValueExA(key, name, reg::REG_DWORD, reinterpret_cast<const reg::BYTE*>(&value),
                              sizeof value);
    else
      registry.RegSetValueExA(key, name, reg::REG_SZ,
                              reinterpret_cast<const reg::BYTE*>(text.c_str()),
                              static_cast<reg::DWORD>(text.size() + 1));
  }
  registry.RegCloseKey(key);
}

// The number is a text because one that is no number, such as "next", asks for the lowest free
// site number.
WebSiteSettings shopSite(const std::string& number) {
  WebSiteSettings site;
  site.description = "Shop";
  site.siteNumber = number;
  return site;
}

/// The IIS routines of a statement bench's machine, over its store; the
/// libraries find the machine through the environment.
struct IisMachine {
  // The members are built before this body runs, so `sites` already exists when the bench is given
  // its address.
  explicit IisMachine(StatementBench& b) : bench(b) {
    ::setenv("KEVARUN_MACHINE_ROOT", bench.machine.root().c_str(), 1);
    // The folder must exist before the helper road is taken; without it, writing the libraries
    // raises FileError.
    bench.machine.mkdir("drive_c/Support");
    // A run's preamble names it; the routines called without a run read it.
    bench.globals.variables.setSupportFolder("C:\\Support\\");
    // UseIis7Helper takes the folder for the libraries from this variable.
    bench.globals.variables.SetVariable("SUPPORTDIR", "C:\\Support\\", "test");
    bench.actions.iisEngine = &sites;
  }
  // Keeps the next test or table row from finding this machine's root in the environment.
  ~IisMachine() { ::unsetenv("KEVARUN_MACHINE_ROOT"); }

  // `object` is a path below the web service, such as "1/Root/shop"; the rows below expect "?" for
  // a value that is not stored.
  std::string value(const std::string& object, const std::string& property) {
    return storedIisValue(store.file(), object, property);
  }
  std::string storeText() { return bench.machine.hostRead("iis/metabase.txt"); }

  StatementBench& bench;
  WebServerStore store{webServerStoreFile(bench.machine.root()),
                       localWebServer(benchFacts(), *bench.registry)};
  IisHelperLibraries helpers{bench.machine.fs()};
  // Declared after `store` and `helpers`, because it is built from both and is destroyed before
  // them.
  IisSites sites{*bench.registry, bench.globals.variables, store, helpers};
};

// The rows enclose the limit: 6.9 is the last version on the older road and 7.0 the first on the
// helper road. A missing key and a version of the wrong type both fall back to the older road.
TEST(IisSites, TheRoadFollowsTheVersionKey) {
  struct Row {
    const char* title;
    std::function<void(reg::Registry&)> key;
    bool helperRoad;
  };
  const Row rows[] = {
      {"no key", [](reg::Registry&) {}, false},
      {"6.0", [](reg::Registry& r) { setIisKey(r, 6, 0); }, false},
      {"6.9", [](reg::Registry& r) { setIisKey(r, 6, 9); }, false},
      {"7.0", [](reg::Registry& r) { setIisKey(r, 7, 0); }, true},
      {"10.0", [](reg::Registry& r) { setIisKey(r, 10, 0); }, true},
      {"7.0 written as texts", [](reg::Registry& r) { setIisKey(r, 7, 0, false); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    // A new bench for each row, as libraries written in one row would make written() true in the
    // next.
    StatementBench b;
    IisMachine m(b);
    // Set after the machine is built, which works because the version is read at the call and not
    // at construction.
    row.key(*b.registry);
    EXPECT_EQ(row.helperRoad, m.sites.UseIis7Helper());
    // The return value alone would not show it: the older road must also leave the support folder
    // without library files.
    EXPECT_EQ(row.helperRoad, m.helpers.written());
    EXPECT_EQ(row.helperRoad, b.machine.hostExists("drive_c/Support/ahadmin_wrapper.dll"));
    EXPECT_EQ(row.helperRoad, b.machine.hostExists("drive_c/Support/ahadmin_wrapper_ex.dll"));
  }
  StatementBench b;
  setIisKey(*b.registry, 6, 9);
  // 6 * 10 + 9, the highest version that still counts as older.
  EXPECT_EQ(69, iisVersion(*b.registry));
}

// A missing IIS does not throw out of the routines: each answers with its own sign of failure,
// such as an empty text, 0, false or -1.
TEST(IisSites, WithoutTheKeyTheOlderRoadFindsNoIis) {
  StatementBench b;
  IisMachine m(b);
  EXPECT_FALSE(iisInstalled(*b.registry));
  EXPECT_EQ("", m.sites.ListWebSites());
  EXPECT_EQ(0, m.sites.FindWebSiteId("Default Web Site"));
  EXPECT_EQ("", m.sites.GetIISAnonymousUser());
  EXPECT_EQ("failed !ERROR!", [&] {
    IisServices::PropertyValue read = m.sites.GetIISProperty(1, true, "", "ServerComment", false);
    return std::string(read.ok ? "ok " : "failed ") + read.text;
  }());
  EXPECT_FALSE(m.sites.CreateWebSite(shopSite("2")));
  EXPECT_EQ(-1, m.sites.NextFreeWebSiteId());
  // Neither the reads nor the refused CreateWebSite may bring the store's file into being.
  EXPECT_FALSE(b.machine.hostExists("iis/metabase.txt"));
}

// Changes the version from 6.0 to 7.5 and back on one machine, so whatever one road stores must be
// found by the other.
TEST(IisSites, BothRoadsShareTheStoreAndTheLibrariesAreWrittenOnce) {
  StatementBench b;
  IisMachine m(b);
  setIisKey(*b.registry, 6, 0);
  EXPECT_EQ("IUSR", m.sites.GetIISAnonymousUser());
  // The default site holds number 1, so "next" becomes 2 and the next free number is then 3.
  ASSERT_TRUE(m.sites.CreateWebSite(shopSite("next")));
  EXPECT_EQ(3, m.sites.NextFreeWebSiteId());

  // 7.5 gives 75, so the calls from here on go through the libraries, which must see the site made
  // on the older road.
  setIisKey(*b.registry, 7, 5);
  EXPECT_EQ(2, m.sites.FindWebSiteId("Shop"));
  EXPECT_EQ("IUSR", m.sites.GetIISAnonymousUser());
  EXPECT_EQ(3, m.sites.NextFreeWebSiteId());
  // Operation 0 starts the site; a site just made has no stored state and counts as stopped.
  ASSERT_TRUE(m.sites.ControlWebSite(2, 0));
  EXPECT_EQ(kSiteStarted, m.sites.GetWebSiteStatus(2));

  // Written once: the files as they stand are loaded again.
  b.machine.put("drive_c/Support/ahadmin_wrapper.dll", "replaced");
  // written() is still true, so the replaced file must not be written over.
  EXPECT_TRUE(m.sites.UseIis7Helper());
  EXPECT_EQ("replaced", b.machine.hostRead("drive_c/Support/ahadmin_wrapper.dll"));
  EXPECT_EQ(-1, m.sites.GetWebSiteStatus(2));  // no library to load

  // The older road loads no library, so the broken file does not matter to it, and it sees the
  // state the helper road stored.
  setIisKey(*b.registry, 6, 0);
  EXPECT_EQ(kSiteStarted, m.sites.GetWebSiteStatus(2));
  EXPECT_TRUE(m.sites.DeleteWebSite(2));
}

TEST(IisSites, LibrariesThatCannotBeWrittenAreTriedAgain) {
  StatementBench b;
  IisMachine m(b);
  setIisKey(*b.registry, 8, 5);
  // This folder does not exist yet, so writing the libraries has to fail.
  b.globals.variables.SetVariable("SUPPORTDIR", "C:\\Later", "test");
  EXPECT_THROW(m.sites.UseIis7Helper(), platform::winpath::FileError);
  // The failure is not remembered: each request tries to write again and raises the error before
  // it reaches a library.
  EXPECT_THROW(m.sites.ListWebSites(), platform::winpath::FileError);
  EXPECT_FALSE(m.helpers.written());
  b.machine.mkdir("drive_c/Later");
  // Once the folder is there, an ordinary request succeeds without any reset in between.
  EXPECT_EQ("Default Web Site", m.sites.ListWebSites());
  // "C:\Later" has no backslash at its end, unlike the usual support folder, so this also checks
  // that one is put in when the path is joined.
  EXPECT_EQ("C:\\Later\\ahadmin_wrapper.dll", m.helpers.plainPath());
}

// The statements over the routines, on both roads: each row a script, and
// what it leaves in the store (or, for the ASP.NET registration, the
// program started).

using Params = std::vector<std::string>;

// The order of the texts is the order of the statement's parameters. Only the site number and the
// two ports vary here; an empty port asks for no binding.
Params createSite(const std::string& number, const std::string& port,
                  const std::string& securePort) {
  return {"Create IIS Site", "Shop Online", number, "", "", port, securePort, "120", "TRUE", "",
          "",                "",            "",     "", "100", "1"};
}

// Two parameters hold a pair split by "|": `modeAndPool` is the protection and the pool, as in
// "2|ShopPool", and `executeAndVersion` the execute level and the framework code, as in "1|2".
Params createFolder(const std::string& path, const std::string& modeAndPool,
                    const std::string& executeAndVersion, const std::string& mime = "",
                    const std::string& site = "1") {
  return {"Create Virtual Folder",
          path,
          "C:\\Shop",
          "",
          "TRUE",
          "",
          "",
          "TRUE",
          "",
          modeAndPool,
          executeAndVersion,
          "",
          "",
          "",
          "TRUE",
          "",
          "",
          mime,
          site};
}

struct StatementRow {
  const char* title;
  std::vector<Params> statements;
  const char* object;  // "" the web service; "=NAME" the script variable NAME
  const char* property;
  const char* olderRoad;
  const char* helperRoad;
};

// Where the two expected values differ, the framework version is concerned: the helper road stores
// ManagedRuntimeVersion, whereas the older road leaves it unset ("?") and runs a registration
// program, which has its own test below.
const StatementRow kStatementRows[] = {
    {"a site number that is no number takes the lowest free one",
     {createSite("next", "8080", "")}, "2", "ServerComment", "Shop Online", "Shop Online"},
    {"an empty port leaves the bindings",
     {createSite("1", "", "")}, "1", "ServerBindings", ":80:", ":80:"},
    {"a port binds with an empty IP address and host header",
     {createSite("1", "8080", "443")}, "1", "SecureBindings", ":443:", ":443:"},
    {"an empty folder path is the site's root object",
     {createFolder("", "0|", "0|")}, "1/Root", "Path", "C:\\Shop", "C:\\Shop"},
    {"protection 3 makes an out-of-process application (AppCreate2 1)",
     {createFolder("shop", "3|ShopPool", "0|")}, "1/Root/shop", "AppIsolated", "1", "1"},
    {"a missing pool is made",
     {createFolder("shop", "2|ShopPool", "0|")}, "AppPools/ShopPool", "KeyType",
     "IIsApplicationPool", "IIsApplicationPool"},
    {"the MIME list, appended",
     {createFolder("shop", "0|", "0|", "xyz=text/plain,abc"),
      createFolder("shop", "0|", "0|", "htm=text/html")},
     "1/Root/shop", "MimeMap", "xyz,text/plain;abc,;htm,text/html",
     "xyz,text/plain;abc,;htm,text/html"},
    {"framework code 1", {createFolder("shop", "0|", "1|1")}, "1/Root/shop",
     "ManagedRuntimeVersion", "?", "v1.1"},
    {"framework code 2", {createFolder("shop", "0|", "1|2")}, "1/Root/shop",
     "ManagedRuntimeVersion", "?", "v2.0"},
    {"framework code 3 is 4.0", {createFolder("shop", "0|", "2|3")}, "1/Root/shop",
     "ManagedRuntimeVersion", "?", "v4.0"},
    {"execute level 2", {createFolder("shop", "0|", "2|")}, "1/Root/shop", "AccessExecute", "True",
     "True"},
    {"a site index without a match is 0",
     {{"Get IIS Site Index", "Nobody's", "INDEX"}}, "=INDEX", "", "0", "0"},
    {"a site index", {{"Get IIS Site Index", "Default Web Site", "$INDEX$"}}, "=INDEX", "", "1",
     "1"},
    {"the site list", {{"Get IIS Site List", "LIST"}}, "=LIST", "", "Default Web Site",
     "Default Web Site"},
    {"Control IIS Site 2 on a stopped site starts it, then pauses it",
     {{"Control IIS Site", "1", "1"}, {"Control IIS Site", "1", "2"}}, "1", "ServerState", "6",
     "6"},
    {"Set and Get IIS Property on the site's root",
     {{"Set IIS Property", "FALSE", "", "1", "", "DefaultDoc", "home.htm"},
      {"Get IIS Property", "FALSE", "", "1", "", "DefaultDoc", "DOC"}},
     "=DOC", "", "home.htm", "home.htm"},
    {"Get IIS Property of the site itself (extended on IIS 7)",
     {{"Get IIS Property", "TRUE", "", "1|TRUE", "", "ServerComment", "NAME"}}, "=NAME", "",
     "Default Web Site", "Default Web Site"},
    {"Get IIS Property that fails", {{"Get IIS Property", "FALSE", "", "1", "none", "Path", "P"}},
     "=P", "", "!ERROR!", "!ERROR!"},
    {"Delete Virtual Folder",
     {createFolder("shop", "0|", "0|"), {"Delete Virtual Folder", "1", "shop"}},
     "1/Root/shop", "KeyType", "?", "?"},
    {"Delete IIS Site", {{"Delete IIS Site", "1"}}, "1", "KeyType", "?", "?"},
    {"IIS Anonymous User", {{"IIS Anonymous User", "ANON"}}, "=ANON", "", "IUSR", "IUSR"},
};

// The parameter is the road: true for the helper libraries, false for the older one.
class IisStatementRows : public ::testing::TestWithParam<bool> {};

TEST_P(IisStatementRows, EachRowOnTheRoad) {
  bool helperRoad = GetParam();
  for (const StatementRow& row : kStatementRows) {
    SCOPED_TRACE(row.title);
    StatementBench b;
    IisMachine m(b);
    // Version 7.0 or 6.0, that is 70 or 60, on either side of the limit.
    setIisKey(*b.registry, helperRoad ? 7 : 6, 0);
    b.loadStatements(row.statements);
    b.run();
    // Holds for the row whose property cannot be read too: that failure shows only as !ERROR! in
    // the variable.
    EXPECT_TRUE(b.reported.empty());
    std::string object = row.object;
    // "=INDEX" reads the script variable INDEX after the run; any other object is looked up in the
    // store's file.
    std::string found = object.starts_with("=") ? b.var(object.substr(1))
                                                : m.value(object, row.property);
    EXPECT_EQ(helperRoad ? row.helperRoad : row.olderRoad, found);
  }
}

// On the older road a framework code leads to one run of aspnet_regiis from that version's folder;
// on the helper road no program may start.
TEST_P(IisStatementRows, TheAspNetRegistrationRunsOnTheOlderRoadOnly) {
  bool helperRoad = GetParam();
  const std::pair<const char*, const char*> versions[] = {
      {"1", "v1.1.4322"}, {"2", "v2.0.50727"}, {"3", "v4.0.30319"}};
  for (auto [code, folder] : versions) {
    SCOPED_TRACE(code);
    StatementBench b;
    IisMachine m(b);
    setIisKey(*b.registry, helperRoad ? 7 : 6, 0);
    // The slash at the end of "shop/" is kept in the argument expected below, though the store
    // skips empty levels in a path.
    b.loadStatements({createFolder("shop/", "0|", std::string("1|") + code)});
    b.run();
    std::vector<std::string> runs;
    for (const std::string& call : b.actions.calls) {
      // The bench records other actions as well, so only the program runs are picked out for
      // comparison.
      if (call.starts_with("Run ")) runs.push_back(call);
    }
    const std::string tool = std::string("C:\\Windows\\Microsoft.NET\\Framework\\") + folder;
    EXPECT_EQ(helperRoad ? std::vector<std::string>{}
                         : std::vector<std::string>{"Run [" + tool +
                                                    "\\aspnet_regiis.exe] [-s] "
                                                    "[w3svc/1/Root/shop/] in " +
                                                    tool + " hidden wait"},
              runs);
  }
}

// Makes a site with a folder, starts it, changes it and deletes it, then expects the same file
// text as before, order included.
TEST_P(IisStatementRows, DeleteIisSiteLeavesTheStoreAsBefore) {
  bool helperRoad = GetParam();
  StatementBench b;
  IisMachine m(b);
  setIisKey(*b.registry, helperRoad ? 7 : 6, 0);
  std::string before;
  // The message box serves as a hook in the middle of the script: its handler copies the store's
  // text after the first statement has written it.
  b.interpreter.handlers().set("MessageBox", [&](Statement&) { before = m.storeText(); });
  b.loadStatements({{"IIS Anonymous User", "ANON"},  // writes the store
                    {"MessageBox"},
                    createSite("5", "8080", "8443"),
                    createFolder("shop", "2|DefaultAppPool", "1|2", "xyz=text/plain", "5"),
                    {"Control IIS Site", "5", "0"},
                    {"Set IIS Property", "TRUE", "", "5|TRUE", "", "ConnectionTimeout", "60"},
                    {"Get IIS Property", "FALSE", "", "5", "shop", "AppPoolId", "POOL"},
                    {"Delete IIS Site", "5"}});
  b.run();
  // Shows that the folder really existed in between, so the equal texts are not the result of
  // statements that did nothing.
  EXPECT_EQ("DefaultAppPool", b.var("POOL"));
  // Two empty texts would also be equal, so the first copy must hold something.
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before, m.storeText());
}

// Runs each test above once per road, with the road's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Roads, IisStatementRows, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Iis7Helper") : std::string("Older");
                         });

}  // namespace
}  // namespace setup
