/*
 * Drives IisHelperLibraries end to end: shared objects are written into the support folder of a
 * temporary machine, called through the wrapper, and their answers compared with the files and the
 * stored configuration. Fixture and libraries share one machine root through an environment
 * variable, so a setting made by an export can be read back from the store. The cases cover the
 * life of the written files, a full round of site, folder and property calls, a library that
 * breaks the contract, and bytes that are no library. A call can only succeed after
 * WriteIisHelpers.
 */
#include "setup/engines/iis/iis_helper_libraries.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/iis/web_server_store.h"
#include "setup/engines/iis/web_server_store_test_util.h"

namespace setup {
namespace {

// Gives an empty string when the file cannot be opened, so callers must check for that.
std::string fileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Joins flag and text so that one comparison checks both; a failed read with an empty text shows
// as "failed " with its trailing blank.
std::string shownRead(const IisServices::PropertyValue& read) {
  return (read.ok ? "ok " : "failed ") + read.text;
}

/// A machine whose root the libraries find too (they read the
/// environment), with a support folder.
class IisHelperLibrariesTest : public ::testing::Test {
 protected:
  // The variable must be set before the first export call, because the library works out its root
  // anew in each call and fails without one.
  IisHelperLibrariesTest() {
    machine.mkdir("drive_c/Support");
    ::setenv("KEVARUN_MACHINE_ROOT", machine.root().c_str(), 1);
  }
  ~IisHelperLibrariesTest() override { ::unsetenv("KEVARUN_MACHINE_ROOT"); }

  std::string stored(const std::string& object, const std::string& property) {
    return storedIisValue(webServerStoreFile(machine.root()), object, property);
  }

  platform::winpath::TempMachine machine;
};

TEST_F(IisHelperLibrariesTest, WrittenOnceIntoTheFolderAndDeletedAgain) {
  IisHelperLibraries helpers(machine.fs());
  // The index is a number: 0, its failure value, passes as false here.
  EXPECT_FALSE(helpers.GetIISSiteIndex("Default Web Site"));  // nothing written yet
  EXPECT_THROW(helpers.WriteIisHelpers("C:\\Missing"), platform::winpath::FileError);
  EXPECT_FALSE(helpers.written());
  EXPECT_EQ("", helpers.plainPath());

  helpers.WriteIisHelpers("C:\\Support");
  EXPECT_TRUE(helpers.written());
  EXPECT_EQ("C:\\Support\\ahadmin_wrapper.dll", helpers.plainPath());
  EXPECT_EQ("C:\\Support\\ahadmin_wrapper_ex.dll", helpers.extendedPath());
  EXPECT_FALSE(iisHelperResource().empty());
  // If the two were equal, the comparisons below could not notice swapped files.
  EXPECT_NE(iisHelperResource(), iisHelperExResource());
  EXPECT_EQ(iisHelperResource(), machine.hostRead("drive_c/Support/ahadmin_wrapper.dll"));
  EXPECT_EQ(iisHelperExResource(), machine.hostRead("drive_c/Support/ahadmin_wrapper_ex.dll"));
  EXPECT_EQ(1, helpers.GetIISSiteIndex("Default Web Site"));

  std::filesystem::remove(machine.root() + "/drive_c/Support/ahadmin_wrapper.dll");
  helpers.DeleteIisHelpers();  // one file gone already: no error
  EXPECT_FALSE(machine.hostExists("drive_c/Support/ahadmin_wrapper_ex.dll"));
  EXPECT_FALSE(helpers.written());
  EXPECT_EQ("", helpers.extendedPath());
  // The flag was cleared by the delete above, so a file that merely has the same name must
  // survive.
  machine.put("drive_c/Support/ahadmin_wrapper.dll", "someone else's");
  helpers.DeleteIisHelpers();  // not written: nothing deleted
  EXPECT_TRUE(machine.hostExists("drive_c/Support/ahadmin_wrapper.dll"));
}

TEST_F(IisHelperLibrariesTest, TheLibrariesConfigureTheStore) {
  IisHelperLibraries helpers(machine.fs());
  helpers.WriteIisHelpers("C:\\Support\\");
  EXPECT_EQ(2, helpers.GetIISUniqueAccountID());
  EXPECT_EQ("IUSR", helpers.GetIISAnonUser());

  WebSiteSettings site;
  site.description = "Shop";
  // "next" is no decimal number, so CreateIISSite takes the next free one: 2, as the default site
  // holds 1.
  site.siteNumber = "next";
  site.port = "8080";
  site.helperFlag = true;  // starts the site
  ASSERT_TRUE(helpers.CreateIISSite(site));
  EXPECT_EQ("Default Web Site$NEWLINE$Shop", helpers.GetIISSiteList());
  EXPECT_EQ(2, helpers.GetIISSiteIndex("Shop"));
  EXPECT_EQ(0, helpers.GetIISSiteIndex("None"));
  EXPECT_EQ(":8080:", stored("2", "ServerBindings"));
  EXPECT_EQ(kSiteStarted, helpers.GetIISSiteState(2));
  // Operation 1 stops the site; 0 is the start that CreateIISSite itself uses for helperFlag.
  ASSERT_TRUE(helpers.ControlIISSite(2, 1));
  EXPECT_EQ(kSiteStopped, helpers.GetIISSiteState(2));
  EXPECT_EQ(-1, helpers.GetIISSiteState(9));
  EXPECT_FALSE(helpers.ControlIISSite(9, 0));

  VirtualFolderSettings folder;
  folder.siteNumber = 2;
  folder.physicalPath = "C:\\Shop";
  folder.mimeMap = "xyz=text/plain";
  // Code 4 is stored as "v4.0"; the folder path is still empty, so it lands on "2/Root".
  folder.frameworkCode = 4;
  ASSERT_TRUE(helpers.CreateIISSiteFolder(folder));  // the site's root
  folder.folderPath = "app";
  folder.frameworkCode = 0;
  ASSERT_TRUE(helpers.CreateIISSiteFolder(folder));
  EXPECT_EQ("v4.0", stored("2/Root", "ManagedRuntimeVersion"));
  // Code 0 sets none: the folder inherits its root's.
  std::string metabase = machine.hostRead("iis/metabase.txt");
  // Equal first and last positions mean the name occurs once in the file; the check above already
  // proved that it is there.
  EXPECT_EQ(metabase.find("ManagedRuntimeVersion"), metabase.rfind("ManagedRuntimeVersion"));

  // Plain calls: the folder, with what it inherits; extended ones: the
  // site itself for an empty folder path.
  EXPECT_EQ("ok C:\\Shop", shownRead(helpers.GetIISProperty(2, "", "Path", false)));
  // "app" has no ServerComment of its own, so the read climbs to the site's "Shop".
  EXPECT_EQ("ok Shop", shownRead(helpers.GetIISProperty(2, "app", "ServerComment", false)));
  ASSERT_TRUE(helpers.SetIISProperty(2, "", "ServerComment", "Shop Online", true));
  EXPECT_EQ("Shop Online", stored("2", "ServerComment"));
  // This writes to the Root object below the site, so the extended read that follows must still
  // find "Shop Online".
  ASSERT_TRUE(helpers.SetIISProperty(2, "", "ServerComment", "Root's own", false));
  EXPECT_EQ("ok Shop Online", shownRead(helpers.GetIISProperty(2, "", "ServerComment", true)));
  EXPECT_EQ("failed !ERROR!", shownRead(helpers.GetIISProperty(2, "none", "Path", false)));
  EXPECT_FALSE(helpers.SetIISProperty(9, "", "Path", "x", false));

  // A text longer than the buffer comes back cut to fit.
  std::string longValue(kIisHelperBufferSize + 10, 'v');
  // The value has 102410 characters; writeBuffer keeps 102399 of them and puts the NUL in the last
  // byte.
  ASSERT_TRUE(helpers.SetIISProperty(2, "app", "Long", longValue, false));
  EXPECT_EQ("ok " + longValue.substr(0, kIisHelperBufferSize - 1),
            shownRead(helpers.GetIISProperty(2, "app", "Long", false)));

  ASSERT_TRUE(helpers.DeleteIISSiteFolder(2, "app"));
  EXPECT_FALSE(helpers.DeleteIISSiteFolder(2, "app"));
  ASSERT_TRUE(helpers.DeleteIISSite(2));
  EXPECT_FALSE(helpers.DeleteIISSite(2));
  EXPECT_EQ("Default Web Site", helpers.GetIISSiteList());

  // The plain library has no extended exports.
  IisHelperLibraries plainOnly(machine.fs(), iisHelperResource(), iisHelperResource());
  // Overwrites the files `helpers` wrote at the same paths, so `helpers` must not be used for
  // extended calls from here on.
  plainOnly.WriteIisHelpers("C:\\Support");
  EXPECT_EQ("failed !ERROR!", shownRead(plainOnly.GetIISProperty(1, "", "Path", true)));
  EXPECT_FALSE(plainOnly.SetIISProperty(1, "", "Path", "x", true));
  EXPECT_EQ("ok C:\\inetpub\\wwwroot", shownRead(plainOnly.GetIISProperty(1, "", "Path", false)));
}

TEST_F(IisHelperLibrariesTest, ALibraryThatBreaksTheContract) {
  std::string faulty = fileBytes(IIS_FAULTY_HELPER);
  // An empty file would also produce failure values below, and the test would pass without
  // exercising the faulty library.
  ASSERT_FALSE(faulty.empty());
  IisHelperLibraries helpers(machine.fs(), faulty, faulty);
  helpers.WriteIisHelpers("C:\\Support");
  // Missing exports give their failure values.
  EXPECT_FALSE(helpers.CreateIISSite({}));
  EXPECT_FALSE(helpers.CreateIISSiteFolder({}));
  EXPECT_FALSE(helpers.DeleteIISSite(1));
  EXPECT_FALSE(helpers.DeleteIISSiteFolder(1, ""));
  EXPECT_FALSE(helpers.ControlIISSite(1, 0));
  EXPECT_FALSE(helpers.SetIISProperty(1, "", "Path", "x", true));
  // Out-numbers left unwritten read as failures.
  EXPECT_EQ(-1, helpers.GetIISSiteState(1));
  EXPECT_EQ(-1, helpers.GetIISUniqueAccountID());
  EXPECT_EQ(0, helpers.GetIISSiteIndex("Default Web Site"));
  // A text without its NUL is refused; the longest one with it is whole.
  EXPECT_EQ("", helpers.GetIISSiteList());
  // The export exists, so the text is not "!ERROR!" but the empty one given for a refused text.
  EXPECT_EQ("failed ", shownRead(helpers.GetIISProperty(1, "", "Path", true)));
  // 102399 characters and the NUL fill the buffer exactly.
  EXPECT_EQ(std::string(kIisHelperBufferSize - 1, 'a'), helpers.GetIISAnonUser());
  // A flag is the lowest byte of the result.
  EXPECT_EQ("failed value", shownRead(helpers.GetIISProperty(1, "", "Path", false)));
  EXPECT_TRUE(helpers.SetIISProperty(1, "", "Path", "x", false));
}

TEST_F(IisHelperLibrariesTest, AFileThatIsNoLibrary) {
  IisHelperLibraries helpers(machine.fs(), "not a shared object", "nor this");
  // Writing does not look at the content; loading fails at each call, which then gives its own
  // failure value.
  helpers.WriteIisHelpers("C:\\Support");
  EXPECT_FALSE(helpers.CreateIISSite({}));
  EXPECT_EQ("", helpers.GetIISSiteList());
  EXPECT_EQ("failed !ERROR!", shownRead(helpers.GetIISProperty(1, "", "Path", true)));
  EXPECT_EQ(-1, helpers.GetIISSiteState(1));
  EXPECT_EQ(0, helpers.GetIISSiteIndex("Default Web Site"));
  EXPECT_EQ(-1, helpers.GetIISUniqueAccountID());
  EXPECT_EQ("", helpers.GetIISAnonUser());
}

}  // namespace
}  // namespace setup
