/*
 * Exercises the older-IIS road against a store kept in a temporary machine, then checks much of
 * the outcome by reading the stored values directly. The fixture stacks a store, a wrapper that
 * notes calls and fails chosen ones, and the road on top, and it is built anew for each test.
 * Steps within a test build on the sites, folders and failure list left by the steps before them,
 * so their order matters. The last tests leave the road aside and run the ASP.NET script mapping,
 * first directly on the store and then through the recording tool runner.
 */
#include "setup/engines/iis/iis_adsi_road.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/iis/failing_iis_objects_test_util.h"
#include "setup/engines/iis/web_server_store.h"
#include "setup/engines/iis/web_server_store_test_util.h"
#include "setup/engines/iis/windows_tools.h"
#include "setup/engines/system/self_registration.h"

namespace setup {
namespace {

/// The older road over a fresh store (site 1, "Default Web Site", started),
/// its calls noted and open to failures.
class IisAdsiRoadTest : public ::testing::Test {
 protected:
  /// A property as the store has it ("?" when it has none).
  std::string value(const std::string& object, const std::string& property) {
    // Asks the store rather than the failing wrapper, so an entry in objects.failing cannot
    // disturb a check.
    return storedIisValue(store.file(), object, property);
  }
  /// A property read as "ok TEXT" or "failed TEXT".
  static std::string shown(const IisServices::PropertyValue& read) {
    // Flag and text are joined so that one comparison covers both; a failed read still carries
    // text, as in "failed !ERROR!".
    return (read.ok ? "ok " : "failed ") + read.text;
  }
  // KeyType serves as the probe: an object that has none counts as missing.
  bool exists(const std::string& object) { return value(object, "KeyType") != "?"; }
  // ASSERT_TRUE in a void helper leaves only the helper, so after a failed creation the calling
  // test still runs on.
  void makeSite(const std::string& number, const std::string& description) {
    WebSiteSettings site;
    site.description = description;
    site.siteNumber = number;
    ASSERT_TRUE(road.CreateWebSite(site));
  }
  // A minimal readable folder on site 1. The tests change single fields from here, and an empty
  // path stands for the site's root.
  VirtualFolderSettings folder(const std::string& path) {
    VirtualFolderSettings f;
    f.folderPath = path;
    f.siteNumber = 1;
    f.physicalPath = "C:\\Shop";
    f.read = true;
    return f;
  }

  // The members depend on each other in this order: the store file lies under the machine's root,
  // the wrapper refers to the store and the road to the wrapper. Destruction runs the other way
  // round, so nothing outlives what it refers to.
  platform::winpath::TempMachine machine;
  WebServerStore store{webServerStoreFile(machine.root()), {}};
  // An entry in its failing list may be a bare verb such as "Pause", or a verb with its target
  // such as "Get ServerComment".
  FailingIisObjects objects{store};
  IisAdsiRoad road{objects};
};

TEST_F(IisAdsiRoadTest, CreateWebSiteNumbersBindsAndUpdates) {
  makeSite("3", "Three");
  EXPECT_EQ("IIsWebVirtualDir", value("3/Root", "KeyType"));  // made with its root
  // Sites 1 and 3 are taken here, so the new site becomes 2.
  makeSite("next", "Shop");                                   // the lowest free number
  EXPECT_EQ("Shop", value("2", "ServerComment"));

  WebSiteSettings s;
  s.description = "Shop 2";
  // Number 2 exists already, so this call changes that site instead of making another.
  s.siteNumber = "2";
  s.ip = "10.0.0.1";
  s.hostHeader = "shop.local";
  s.port = "8080";
  s.securePort = "443";
  s.connectionTimeout = 120;
  s.keepAlive = true;
  s.logging = true;
  // The flag wins over the count below: -1 is stored although maxConnections is 50. Once the flag
  // is off, the same 50 is stored.
  s.unlimitedConnections = true;
  s.maxConnections = 50;
  s.serverSize = 2;
  ASSERT_TRUE(road.CreateWebSite(s));
  // A binding is written as IP, port and host header with colons between them; the secure one
  // differs only in its port.
  EXPECT_EQ("10.0.0.1:8080:shop.local", value("2", "ServerBindings"));
  EXPECT_EQ("10.0.0.1:443:shop.local", value("2", "SecureBindings"));
  EXPECT_EQ("120 True 1 False -1 2",
            value("2", "ConnectionTimeout") + " " + value("2", "AllowKeepAlive") + " " +
                value("2", "LogType") + " " + value("2", "DontLog") + " " +
                value("2", "MaxConnections") + " " + value("2", "ServerSize"));

  // Empty ports leave the bindings; no logging is LogType 0 alone.
  s.port.clear();
  // With both ports empty the bindings from the first pass must survive, although the IP and host
  // header are still set.
  s.securePort.clear();
  s.logging = false;
  s.unlimitedConnections = false;
  s.aspExtension = true;
  s.exeExtension = true;
  ASSERT_TRUE(road.CreateWebSite(s));
  EXPECT_EQ("10.0.0.1:8080:shop.local", value("2", "ServerBindings"));
  EXPECT_EQ("10.0.0.1:443:shop.local", value("2", "SecureBindings"));
  EXPECT_EQ("0 False 50", value("2", "LogType") + " " + value("2", "DontLog") + " " +
                              value("2", "MaxConnections"));
  // The empty object name is the web service itself: both lists are kept there and not on site 2.
  EXPECT_EQ("ASP", value("", "EnabledWebServiceExtensions"));
  EXPECT_EQ("*.exe", value("", "EnabledExtensionFiles"));
  ASSERT_TRUE(road.CreateWebSite(s));  // enabled once
  EXPECT_EQ("ASP", value("", "EnabledWebServiceExtensions"));

  // The extensions' errors are ignored; the site's SetInfo is not.
  objects.failing = {"Get EnabledWebServiceExtensions"};
  s.description = "Shop 3";
  EXPECT_TRUE(road.CreateWebSite(s));
  EXPECT_EQ("Shop 3", value("2", "ServerComment"));
  // Only the commit for site 2 fails. The new description was put on the object but never reaches
  // the store, which still shows "Shop 3".
  objects.failing = {"SetInfo /LM/W3SVC/2"};
  s.description = "Shop 4";
  EXPECT_FALSE(road.CreateWebSite(s));
  EXPECT_EQ("Shop 3", value("2", "ServerComment"));
}

TEST_F(IisAdsiRoadTest, CreateVirtualDirectorySetsTheFolderItsApplicationAndMimeMap) {
  VirtualFolderSettings f = folder("shop");
  f.sourceAccess = true;
  f.logVisits = false;
  // Protection 3 is stored as AppIsolated 1, by way of appCreate2Mode.
  f.applicationMode = 3;
  f.applicationPool = "ShopPool";
  f.executeLevel = 1;
  f.defaultDocumentEnabled = true;
  f.defaultDocuments = "default.aspx";
  f.footer = "C:\\Shop\\footer.htm";
  f.anonymous = true;
  // The second entry has no equals sign, which tests a mapping without a type.
  f.mimeMap = "xyz=text/plain,abc";
  f.frameworkCode = 2;  // not used on this road
  ASSERT_TRUE(road.CreateVirtualDirectory(f));
  const std::string shop = "1/Root/shop";
  EXPECT_EQ("C:\\Shop", value(shop, "Path"));
  // DontLog is the reverse of logVisits, so false in the settings reads as True here.
  EXPECT_EQ("True True False False False True False",
            value(shop, "AccessSource") + " " + value(shop, "AccessRead") + " " +
                value(shop, "AccessWrite") + " " + value(shop, "EnableDirBrowsing") + " " +
                value(shop, "ContentIndexed") + " " + value(shop, "DontLog") + " " +
                value(shop, "AuthNTLM"));
  EXPECT_TRUE(exists("AppPools/ShopPool"));  // made when missing
  EXPECT_EQ("ShopPool", value(shop, "AppPoolId"));
  // The application takes the pool's name as its friendly name, and its root is the folder's full
  // metabase path.
  EXPECT_EQ("1 /LM/W3SVC/1/Root/shop ShopPool", value(shop, "AppIsolated") + " " +
                                                    value(shop, "AppRoot") + " " +
                                                    value(shop, "AppFriendlyName"));
  // Level 1 allows scripts only; level 2, used further down, allows scripts and executables.
  EXPECT_EQ("True False", value(shop, "AccessScript") + " " + value(shop, "AccessExecute"));
  EXPECT_EQ("True default.aspx True C:\\Shop\\footer.htm",
            value(shop, "EnableDefaultDoc") + " " + value(shop, "DefaultDoc") + " " +
                value(shop, "EnableDocFooter") + " " + value(shop, "DefaultDocFooter"));
  // Commas separate the entries of the setting and the equals sign splits each one. In the store a
  // comma splits extension from type and a semicolon separates entries, so "abc" becomes "abc,"
  // with an empty type.
  EXPECT_EQ("xyz,text/plain;abc,", value(shop, "MimeMap"));
  EXPECT_EQ("?", value(shop, "ManagedRuntimeVersion"));

  // Updated: the MIME map grows; protection 0 makes no application.
  VirtualFolderSettings again = folder("shop");
  again.mimeMap = "htm=text/html";
  again.executeLevel = 2;
  ASSERT_TRUE(road.CreateVirtualDirectory(again));
  // The new entry is appended to the two stored ones, so a repeated call does not drop earlier
  // mappings.
  EXPECT_EQ("xyz,text/plain;abc,;htm,text/html", value(shop, "MimeMap"));
  EXPECT_EQ("True True", value(shop, "AccessScript") + " " + value(shop, "AccessExecute"));
  // The first call had switched the footer on; an update with an empty footer switches it off
  // again.
  EXPECT_EQ("False", value(shop, "EnableDocFooter"));

  // An empty folder path is the site's root.
  VirtualFolderSettings root = folder("");
  root.physicalPath = "D:\\www";
  ASSERT_TRUE(road.CreateVirtualDirectory(root));
  EXPECT_EQ("D:\\www", value("1/Root", "Path"));
  // No AppIsolated value at all shows that no application was created on the root.
  EXPECT_EQ("?", value("1/Root", "AppIsolated"));
}

TEST_F(IisAdsiRoadTest, ProtectionModes) {
  // Values 4 and -1 have no mapping and pass through unchanged; they still create an application,
  // unlike protection 0.
  const std::pair<std::int32_t, std::int32_t> rows[] = {{1, 0}, {2, 2}, {3, 1}, {4, 4}, {-1, -1}};
  for (auto [protection, mode] : rows) {
    SCOPED_TRACE(protection);
    EXPECT_EQ(mode, appCreate2Mode(protection));
    // A folder for each row keeps an AppIsolated value from an earlier row from satisfying a later
    // check.
    VirtualFolderSettings f = folder("app" + std::to_string(protection));
    f.applicationMode = protection;
    ASSERT_TRUE(road.CreateVirtualDirectory(f));
    EXPECT_EQ(std::to_string(mode),
              value("1/Root/app" + std::to_string(protection), "AppIsolated"));
  }
}

TEST_F(IisAdsiRoadTest, FailuresInsideCreateVirtualDirectory) {
  // A pool that can be neither opened nor made is left out.
  VirtualFolderSettings f = folder("shop");
  f.applicationPool = "Broken";
  f.applicationMode = 2;
  // Opening the pool fails by itself because it does not exist; this entry makes the attempt to
  // create it fail too.
  objects.failing = {"Create IIsApplicationPool"};
  ASSERT_TRUE(road.CreateVirtualDirectory(f));
  EXPECT_FALSE(exists("AppPools/Broken"));
  // The folder keeps the pool it inherits from the site's root.
  EXPECT_EQ("DefaultAppPool", value("1/Root/shop", "AppPoolId"));
  // The check above could be met by inheritance, so the raw file is searched to prove that no
  // object was given the broken pool.
  EXPECT_EQ(std::string::npos, machine.hostRead("iis/metabase.txt").find("AppPoolId=Broken"));
  EXPECT_EQ("Broken", value("1/Root/shop", "AppFriendlyName"));  // as given

  // A MIME mapping that fails keeps what was written before it.
  VirtualFolderSettings g = folder("other");
  // Write access is the marker: it differs from the default and is stored before the MIME step
  // fails.
  g.write = true;
  g.mimeMap = "a=x/a,b=x/b";
  objects.failing = {"Put MimeMap"};
  EXPECT_FALSE(road.CreateVirtualDirectory(g));
  EXPECT_EQ("True", value("1/Root/other", "AccessWrite"));
  EXPECT_EQ("", value("1/Root/other", "MimeMap"));

  // The injected failure is removed so that the next false can only come from the missing site.
  objects.failing = {};
  g.folderPath = "x";
  g.siteNumber = 9;  // no such site
  EXPECT_FALSE(road.CreateVirtualDirectory(g));
  // A failed call must not bring the site into being as a side effect.
  EXPECT_FALSE(exists("9"));
}

TEST_F(IisAdsiRoadTest, ListFindPropertiesAndDeletes) {
  makeSite("2", "Shop");
  // Two sites share a description on purpose: the list shows both, while the search answers with
  // number 2.
  makeSite("5", "Shop");
  EXPECT_EQ("Default Web Site$NEWLINE$Shop$NEWLINE$Shop", road.ListWebSites());
  EXPECT_EQ(2, road.FindWebSiteId("Shop"));
  // Zero means that no site matched; it is a normal answer here, not the -1 other calls use for
  // failure.
  EXPECT_EQ(0, road.FindWebSiteId("shop"));  // exactly
  EXPECT_EQ(0, road.FindWebSiteId("None"));

  ASSERT_TRUE(road.CreateVirtualDirectory(folder("")));
  // With onSite true the folder path plays no part, so even a path that does not exist does no
  // harm.
  EXPECT_EQ("ok Shop", shown(road.GetIISProperty(2, true, "ignored", "ServerComment")));
  EXPECT_EQ("ok C:\\Shop", shown(road.GetIISProperty(1, false, "", "Path")));
  // Commas in a value are stored as they are, not split into a list.
  ASSERT_TRUE(road.SetIISProperty(1, false, "", "DefaultDoc", "a.htm,b.htm"));
  ASSERT_TRUE(road.SetIISProperty(5, true, "", "ServerComment", "Five"));
  EXPECT_EQ("a.htm,b.htm", value("1/Root", "DefaultDoc"));
  EXPECT_EQ(5, road.FindWebSiteId("Five"));
  // Three ways to fail give the same answer: a missing folder, an unknown property and a missing
  // site.
  EXPECT_EQ("failed !ERROR!", shown(road.GetIISProperty(1, false, "missing", "Path")));
  EXPECT_EQ("failed !ERROR!", shown(road.GetIISProperty(1, false, "", "NoSuchProperty")));
  EXPECT_EQ("failed !ERROR!", shown(road.GetIISProperty(9, true, "", "ServerComment")));
  EXPECT_FALSE(road.SetIISProperty(9, true, "", "ServerComment", "x"));

  // The list keeps what it had before an error.
  objects.failing = {"Get ServerComment"};
  // The very first description cannot be read, so what the list had before the error is nothing.
  EXPECT_EQ("", road.ListWebSites());
  EXPECT_EQ(0, road.FindWebSiteId("Shop"));
  objects.failing = {};

  // An empty path deletes the root folder itself, which is why the second attempt finds nothing to
  // delete.
  EXPECT_TRUE(road.DeleteVirtualDirectory(1, ""));
  EXPECT_FALSE(exists("1/Root"));
  EXPECT_FALSE(road.DeleteVirtualDirectory(1, ""));
  EXPECT_TRUE(road.DeleteWebSite(5));
  EXPECT_FALSE(road.DeleteWebSite(5));
  // Site 5 is gone, so only one "Shop" is left.
  EXPECT_EQ("Default Web Site$NEWLINE$Shop", road.ListWebSites());
}

TEST_F(IisAdsiRoadTest, ControlWebSite) {
  makeSite("2", "Shop");
  // Drops the calls noted while the site was made, so only those of ControlWebSite are compared.
  objects.calls.clear();
  ASSERT_TRUE(road.ControlWebSite(2, 2));  // a stopped site: started, then paused
  std::vector<std::string> siteCalls;
  for (const std::string& call : objects.calls) {
    // Other noted calls, such as opening objects, are left out; only the control calls and their
    // order count.
    if (call == "Status" || call == "Start" || call == "Pause") siteCalls.push_back(call);
  }
  EXPECT_EQ((std::vector<std::string>{"Status", "Start", "Pause"}), siteCalls);
  EXPECT_EQ(kSitePaused, road.GetWebSiteStatus(2));
  ASSERT_TRUE(road.ControlWebSite(2, 3));
  EXPECT_EQ(kSiteStarted, road.GetWebSiteStatus(2));
  ASSERT_TRUE(road.ControlWebSite(2, 1));
  EXPECT_EQ(kSiteStopped, road.GetWebSiteStatus(2));
  ASSERT_TRUE(road.ControlWebSite(2, 7));  // starts only
  EXPECT_EQ(kSiteStarted, road.GetWebSiteStatus(2));
  // A negative operation still answers true, since the state could be read and there was nothing
  // to do.
  ASSERT_TRUE(road.ControlWebSite(2, -1));  // nothing
  EXPECT_EQ(kSiteStarted, road.GetWebSiteStatus(2));

  // A site whose state cannot be read is not asked anything.
  objects.calls.clear();
  EXPECT_FALSE(road.ControlWebSite(9, 0));
  EXPECT_EQ(-1, road.GetWebSiteStatus(9));
  EXPECT_TRUE(objects.callsOf("Start").empty());
  // The pause is the second step of operation 2; its failure alone makes the whole call false.
  objects.failing = {"Pause"};
  EXPECT_FALSE(road.ControlWebSite(2, 2));
}

TEST_F(IisAdsiRoadTest, TheAnonymousUserIsReadOnATemporarySite) {
  makeSite("2", "Shop");
  // The whole configuration text is kept, so comparing it later shows that the temporary site left
  // no trace of any kind.
  std::string before = machine.hostRead("iis/metabase.txt");
  objects.calls.clear();
  EXPECT_EQ("IUSR", road.GetIISAnonymousUser());
  // Sites 1 and 2 exist, so the temporary one must get number 3, and the same number must be
  // deleted.
  EXPECT_EQ((std::vector<std::string>{"Create IIsWebServer 3"}), objects.callsOf("Create"));
  EXPECT_EQ((std::vector<std::string>{"Delete IIsWebServer 3"}), objects.callsOf("Delete"));
  EXPECT_EQ(before, machine.hostRead("iis/metabase.txt"));

  // A read that fails gives nothing, and the site still goes.
  objects.failing = {"Get AnonymousUserName"};
  EXPECT_EQ("", road.GetIISAnonymousUser());
  EXPECT_EQ(before, machine.hostRead("iis/metabase.txt"));
  // The name can be read this time, yet a failed delete still turns the result into an empty text.
  objects.failing = {"Delete"};
  EXPECT_EQ("", road.GetIISAnonymousUser());
  objects.failing = {};
  // The failed delete left site 3 behind. Removing it here proves that it stayed, and restores the
  // state the last comparison needs.
  EXPECT_TRUE(road.DeleteWebSite(3));
  objects.failing = {"Create"};
  EXPECT_EQ("", road.GetIISAnonymousUser());
  EXPECT_EQ(before, machine.hostRead("iis/metabase.txt"));
}

TEST_F(IisAdsiRoadTest, NextFreeWebSiteIdAndAnotherServer) {
  EXPECT_EQ(2, road.NextFreeWebSiteId());
  makeSite("2", "Two");
  makeSite("4", "Four");
  // Sites 1, 2 and 4 exist, so the gap at 3 is taken before 5.
  EXPECT_EQ(3, road.NextFreeWebSiteId());
  road.setServerName("web01");  // not this machine
  // No site can be opened on that server, but the answer must be -1 and not 1: an unreachable
  // service is no free number.
  EXPECT_EQ(-1, road.NextFreeWebSiteId());
  EXPECT_EQ("", road.GetIISAnonymousUser());
  EXPECT_EQ("", road.ListWebSites());
  EXPECT_EQ(-1, road.GetWebSiteStatus(1));
  EXPECT_FALSE(road.CreateWebSite({}));
}

TEST_F(IisAdsiRoadTest, TheAspNetToolMapsItsScripts) {
  ASSERT_TRUE(road.CreateVirtualDirectory(folder("shop")));
  // The folder below shows whether a switch reaches further down than the object it names.
  ASSERT_TRUE(road.CreateVirtualDirectory(folder("shop/images")));
  // The version folder matters: the library path in the mappings is taken from it.
  const std::string tool = "C:\\Windows\\Microsoft.NET\\Framework\\v2.0.50727\\aspnet_regiis.exe";
  EXPECT_EQ(0, registerAspNetScriptMaps(store, tool, {"-s", "w3svc/1/Root/shop"}));
  std::string maps = value("1/Root/shop/images", "ScriptMaps");
  EXPECT_NE(std::string::npos,
            maps.find(".aspx,C:\\Windows\\Microsoft.NET\\Framework\\v2.0.50727\\aspnet_isapi.dll,1,"
                      "GET,HEAD,POST,DEBUG"))
      << maps;
  EXPECT_EQ(maps, value("1/Root/shop", "ScriptMaps"));
  // Mapping works downwards only, so the parent of the named folder stays unmapped.
  EXPECT_EQ("", value("1/Root", "ScriptMaps"));

  // Another version replaces the mappings; -sn leaves the folders below.
  const std::string v4 = "C:\\Windows\\Microsoft.NET\\Framework64\\v4.0.30319\\aspnet_regiis.exe";
  // The path is also accepted in its full /LM/W3SVC form, in capitals.
  EXPECT_EQ(0, registerAspNetScriptMaps(store, v4, {"-sn", "/LM/W3SVC/1/Root/shop"}));
  EXPECT_EQ(std::string::npos, value("1/Root/shop", "ScriptMaps").find("v2.0"));
  // Counts the mappings in the text read after the first run: five semicolons separate six
  // entries.
  EXPECT_EQ(6u, std::count(maps.begin(), maps.end(), ';') + 1u);
  // The subfolder still holds the first version's text, because -sn changed its parent alone.
  EXPECT_EQ(maps, value("1/Root/shop/images", "ScriptMaps"));

  EXPECT_EQ(1, registerAspNetScriptMaps(store, tool, {"-s", "w3svc/1/Root/none"}));
  // A path outside the web service cannot be changed and gives 1, like a missing object.
  EXPECT_EQ(1, registerAspNetScriptMaps(store, tool, {"-s", "msftpsvc/1"}));
  EXPECT_EQ(0, registerAspNetScriptMaps(store, tool, {"-i"}));
}

// Refuses every registration, so the tool's success below cannot come from the registrar.
class NoSelfRegistration : public SelfRegistrar {
 public:
  bool RegisterTypeLibrary(std::string_view, bool) override { return false; }
  bool RegisterExeServer(std::string_view, bool) override { return false; }
  bool RegisterDllServer(std::string_view, bool) override { return false; }
};

TEST_F(IisAdsiRoadTest, TheToolStandInRecordsTheRegistrationAndMapsTheScripts) {
  ASSERT_TRUE(road.CreateVirtualDirectory(folder("shop")));
  NoSelfRegistration registrar;
  std::vector<std::string> traced;
  // The trace callback refers to the local vector, which is therefore declared first; the last
  // argument is the store whose ScriptMaps the tool changes.
  RecordingWindowsTools tools(
      registrar, [&](std::string_view line) { traced.emplace_back(line); }, &store);
  const std::string tool = "C:\\Windows\\Microsoft.NET\\Framework\\v1.1.4322\\aspnet_regiis.exe";
  EXPECT_EQ(0, tools.run(tool, {"-s", "w3svc/1/Root/shop"}));
  // The mapping's exit code is passed on, and the failed run is recorded and traced like the
  // successful one.
  EXPECT_EQ(1, tools.run(tool, {"-s", "w3svc/1/Root/none"}));
  EXPECT_EQ((std::vector<ToolCall>{{"aspnet_regiis.exe", {"-s", "w3svc/1/Root/shop"}},
                                   {"aspnet_regiis.exe", {"-s", "w3svc/1/Root/none"}}}),
            tools.calls());
  EXPECT_EQ((std::vector<std::string>{
                "<StandInTool>aspnet_regiis.exe [-s] [w3svc/1/Root/shop]</StandInTool>",
                "<StandInTool>aspnet_regiis.exe [-s] [w3svc/1/Root/none]</StandInTool>"}),
            traced);
  EXPECT_NE(std::string::npos,
            value("1/Root/shop", "ScriptMaps").find("v1.1.4322\\aspnet_isapi.dll"));

  // Without a configuration to change the tool only succeeds.
  RecordingWindowsTools bare(registrar, {});
  // The same arguments gave 1 with a store, so 0 shows that no object was looked up.
  EXPECT_EQ(0, bare.run(tool, {"-s", "w3svc/1/Root/none"}));
}

}  // namespace
}  // namespace setup
