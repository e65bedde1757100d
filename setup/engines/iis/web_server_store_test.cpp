/*
 * Drives the store through its object calls over a temporary machine root and compares the answers
 * with the text of the file behind it. The objects are handles: create and put change only the
 * object in hand, setInfo writes it, and a lookup afterwards reads the file again. Each test
 * starts on a fresh root without a store file, so what is expected builds on the default
 * configuration plus the test's own changes. File texts are compared literally, so a change to the
 * format or the defaults shows up here.
 */
#include "setup/engines/iis/web_server_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/winpath/temp_machine_test_util.h"

namespace setup {
namespace {

// One store over a temporary root, with two server names and a switch for whether IIS is
// installed. The helpers ask the store or the disk at each call, so they show the state at that
// moment.
class WebServerStoreTest : public ::testing::Test {
 protected:
  std::string file() const { return webServerStoreFile(machine.root()); }
  std::string stored() const { return machine.hostRead("iis/metabase.txt"); }
  IisObject service() { return store.webService("localhost"); }
  // Raises IisObjectError for a site that is not in the store, so the tests also use it to check
  // that a site was written.
  IisObject site(const std::string& number) {
    return store.getObject(service(), kIisWebServer, number);
  }
  // Pairs like "1:IIsWebServer" in the store's order, so one comparison checks names, classes and
  // order together.
  std::vector<std::string> namesBelow(const IisObject& parent) {
    std::vector<std::string> names;
    for (const IisObject& child : store.children(parent))
      names.push_back(child.name() + ":" + child.className);
    return names;
  }

  // Must stay declared before the store: the store's initializer calls file(), which needs the
  // machine's root, and members are built in order of declaration.
  platform::winpath::TempMachine machine;
  bool installed = true;
  // The lambda reads the fixture's flag at each call, so a test can change it while the store is
  // in use.
  WebServerStore store{file(), {{"localhost", "SHOP-PC"}, [this] { return installed; }}};
};

TEST_F(WebServerStoreTest, AFreshMachineHasTheDefaultSiteAndWritesOnTheFirstChange) {
  EXPECT_EQ((std::vector<std::string>{"AppPools:IIsApplicationPools", "1:IIsWebServer"}),
            namesBelow(service()));
  // The property is asked for in lower case but stored as "ServerComment": names match without
  // regard to case.
  EXPECT_EQ(IisValue{"Default Web Site"}, store.get(site("1"), "servercomment"));
  EXPECT_EQ(kSiteStarted, store.status(site("1")));
  EXPECT_FALSE(machine.hostExists("iis/metabase.txt"));  // reading writes nothing

  IisObject root = store.getObject(site("1"), kIisWebVirtualDir, "root");
  store.put(root, "DefaultDoc", {"index.htm"});
  store.setInfo(root);
  // One property was put, yet the whole default configuration is written, with the new line at the
  // end of its object's section.
  EXPECT_EQ(
      "[/LM/W3SVC]\nKeyType=IIsWebService\nAnonymousUserName=IUSR\n\n"
      "[/LM/W3SVC/AppPools]\nKeyType=IIsApplicationPools\n\n"
      "[/LM/W3SVC/AppPools/DefaultAppPool]\nKeyType=IIsApplicationPool\n\n"
      "[/LM/W3SVC/1]\nKeyType=IIsWebServer\nServerComment=Default Web Site\n"
      "ServerBindings=:80:\nServerState=2\n\n"
      "[/LM/W3SVC/1/Root]\nKeyType=IIsWebVirtualDir\nPath=C:\\inetpub\\wwwroot\n"
      "AccessRead=True\nAppPoolId=DefaultAppPool\nDefaultDoc=index.htm\n",
      stored());
}

TEST_F(WebServerStoreTest, ObjectsAreWrittenBySetInfoAndReadWithWhatTheyInherit) {
  IisObject web = service();
  IisObject shop = store.create(web, kIisWebServer, "7");
  store.put(shop, "ServerComment", {"Shop"});
  EXPECT_EQ(IisValue{"Shop"}, store.get(shop, "ServerComment"));  // the change, not yet written
  // A created site exists only in its object until setInfo, so a lookup by name still fails.
  EXPECT_THROW(site("7"), IisObjectError);
  store.setInfo(shop);
  EXPECT_FALSE(shop.created);
  EXPECT_TRUE(shop.changes.empty());
  EXPECT_EQ(IisValue{"Shop"}, store.get(site("7"), "ServerComment"));

  // The site came with its root folder.
  EXPECT_EQ("IIsWebVirtualDir", store.getObject(shop, "", "Root").className);
  EXPECT_THROW(store.create(shop, kIisWebVirtualDir, "Root"), IisObjectError);
  // Doubled and trailing slashes drop out of the path.
  IisObject images = store.create(shop, kIisWebVirtualDir, "Root//images/");
  EXPECT_EQ("/LM/W3SVC/7/Root/images", images.path);
  store.setInfo(images);
  // Inherited from the site, from the service; a list nobody sets is empty.
  EXPECT_EQ(IisValue{"Shop"}, store.get(images, "ServerComment"));
  // Set on neither the folder, Root nor the site, so the answer comes from the service, three
  // levels up.
  EXPECT_EQ(IisValue{"IUSR"}, store.get(images, "AnonymousUserName"));
  EXPECT_EQ(IisValue{}, store.get(images, "MimeMap"));
  EXPECT_THROW(store.get(images, "NoSuchProperty"), IisObjectError);

  EXPECT_THROW(store.create(web, kIisWebServer, "7"), IisObjectError);              // taken
  EXPECT_THROW(store.create(shop, kIisWebVirtualDir, "Root/a/b"), IisObjectError);  // no "a"
  EXPECT_THROW(store.create(shop, kIisWebVirtualDir, "/"), IisObjectError);         // no name
  EXPECT_THROW(store.getObject(web, kIisWebVirtualDir, "7"), IisObjectError);       // a site
  // A lookup ignores case, but the object carries the path as it is stored.
  EXPECT_EQ("/LM/W3SVC/7/Root/images", store.getObject(shop, "", "ROOT/Images").path);

  // A created object whose name is taken before its SetInfo is refused.
  IisObject twin = store.create(web, kIisWebServer, "8");
  // Both creates succeed because neither site is in the file yet; the second setInfo is the one
  // that finds the name taken.
  IisObject first = store.create(web, kIisWebServer, "8");
  store.setInfo(first);
  EXPECT_THROW(store.setInfo(twin), IisObjectError);

  store.deleteObject(web, kIisWebServer, "7");
  EXPECT_EQ((std::vector<std::string>{"AppPools:IIsApplicationPools", "1:IIsWebServer",
                                      "8:IIsWebServer"}),
            namesBelow(web));
  // Deleting the site takes the sections below it too, Root and Root/images included.
  EXPECT_EQ(std::string::npos, stored().find("/7"));
  EXPECT_THROW(store.setInfo(images), IisObjectError);  // gone with its site
  EXPECT_THROW(store.deleteObject(web, kIisWebServer, "7"), IisObjectError);
}

TEST_F(WebServerStoreTest, SiteStates) {
  IisObject web = service();
  IisObject made = store.create(web, kIisWebServer, "2");
  store.setInfo(made);
  IisObject shop = site("2");
  EXPECT_EQ(kSiteStopped, store.status(shop));  // never started
  // A stopped site can be neither paused nor continued; the steps below do both once it has been
  // started.
  EXPECT_THROW(store.control(shop, SiteControl::Pause), IisObjectError);
  EXPECT_THROW(store.control(shop, SiteControl::Continue), IisObjectError);
  struct Step {
    SiteControl operation;
    std::int32_t state;
  };
  // The steps run in order on one site, each from the state the previous one left: a repeated
  // Pause or Continue changes nothing, and Start also resumes a paused site.
  const Step steps[] = {
      {SiteControl::Start, kSiteStarted},    {SiteControl::Pause, kSitePaused},
      {SiteControl::Pause, kSitePaused},     {SiteControl::Continue, kSiteStarted},
      {SiteControl::Continue, kSiteStarted}, {SiteControl::Pause, kSitePaused},
      {SiteControl::Start, kSiteStarted},    {SiteControl::Stop, kSiteStopped}};
  for (const Step& step : steps) {
    store.control(shop, step.operation);
    EXPECT_EQ(step.state, store.status(shop));
  }
  EXPECT_THROW(store.control(store.getObject(web, "", "AppPools"), SiteControl::Start),
               IisObjectError);
}

TEST_F(WebServerStoreTest, TextsThatNeedEscapingComeBackAsTheyWere) {
  IisObject web = service();
  IisObject odd = store.create(web, kIisWebServer, "a]b%c");
  store.put(odd, "[x=y%", {"line\r\nnext", "100%", ""});
  store.put(odd, "Empty", {});
  store.setInfo(odd);
  // Only '%' is escaped in this heading; the ']' inside the path stays, so a reader must not end
  // the heading at the first one.
  EXPECT_NE(std::string::npos, stored().find("[/LM/W3SVC/a]b%25c]\n"));
  EXPECT_NE(std::string::npos, stored().find("%5Bx%3Dy%25=line%0D%0Anext\n"));
  // A second store shares nothing with the first but the file, so what it returns was really
  // written and decoded.
  WebServerStore again(file(), {});
  IisObject read = again.getObject(again.webService("localhost"), "", "A]B%C");
  EXPECT_EQ((IisValue{"line\r\nnext", "100%", ""}), again.get(read, "[x=y%"));
  // A list stored empty reads as an empty list, whereas an unknown property raises.
  EXPECT_EQ(IisValue{}, again.get(read, "Empty"));
}

TEST_F(WebServerStoreTest, NoIisAnotherServerOrADamagedFileRefuseEveryCall) {
  EXPECT_EQ("/LM/W3SVC", store.webService("shop-pc").path);
  EXPECT_THROW(store.webService("web01"), IisObjectError);
  EXPECT_THROW(store.webService(""), IisObjectError);
  installed = false;
  EXPECT_THROW(service(), IisObjectError);
  installed = true;

  const std::string damaged = "[/LM/W3SVC]\nKeyType=IIsWebService\nBad=%ZZ\n";
  machine.put("iis/metabase.txt", damaged);
  EXPECT_THROW(service(), IisObjectError);
  // In turn: a property before any section, the same object twice in different case, a heading
  // without a path, and a property without a name.
  for (const char* text :
       {"Orphan=1\n[/LM/W3SVC]\n", "[/LM/W3SVC]\n[/lm/w3svc]\n", "[]\n", "[/LM/W3SVC]\n=value\n"}) {
    SCOPED_TRACE(text);
    machine.put("iis/metabase.txt", text);
    EXPECT_THROW(service(), IisObjectError);
  }
  machine.put("iis/metabase.txt", damaged);
  // Built by hand, since no call would hand out an object while the file is damaged.
  IisObject object{"/LM/W3SVC", "IIsWebService", false, {{"X", {"1"}}}};
  EXPECT_THROW(store.setInfo(object), IisObjectError);
  EXPECT_EQ(damaged, stored());  // left as it was

  // A store that cannot be written: its folder is a file.
  std::filesystem::remove_all(machine.root() + "/iis");
  // With a plain file in the folder's place there is no store file to read, so the service and
  // create work from the fresh configuration and only the write fails.
  machine.put("iis", "a file");
  IisObject web = service();
  IisObject made = store.create(web, kIisWebServer, "2");
  EXPECT_THROW(store.setInfo(made), IisObjectError);
}

}  // namespace
}  // namespace setup
