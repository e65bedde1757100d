/*
 * Runs short scripts through the registration statements and checks what reaches the fakes.
 * Restore point, Game Explorer and XML calls are recorded by the bench and compared as whole lists
 * or fields, which also fixes their order and number. The Media Center statements have no such
 * recorder, so their tests read the bench's registry back, and for that the view mask must first
 * be set to the 32-bit view.
 */
#include "setup/statements/system_registration_statements.h"

#include <gtest/gtest.h>

#include "platform/registry/registry_types.h"
#include "setup/statements/statement_test_util.h"
#include "setup/system/registry_helpers.h"

namespace setup {
namespace {

using platform::registry::HKEY_LOCAL_MACHINE;

// Adds silent mode and takes a script as lines whose fields are separated by a bar: the
// statement's name, then its parameters from 1 on.
struct RegistrationBench : StatementBench {
  RegistrationBench() { globals.variables.setSilentMode(true); }
  void runScript(const std::vector<std::string>& script) {
    load(script);
    run();
  }
};

TEST(SystemRestoreTest, BeginStoresTheSequenceOrTheStatusKeyword) {
  struct Case {
    const char* kind;
    const char* keyword;
    const char* call;
    const char* stored;
  };
  const std::string seventy(70, 'd');
  // With an empty keyword the sequence number 7 is stored; a keyword takes its place although the
  // begin call is still made.
  const Case cases[] = {
      {"0", "", "Begin Setup 0", "7"},
      {"1", "", "Begin Setup 12", "7"},
      {"2", "", "Begin Setup 1", "7"},
      {"3", "", "Begin Setup 10", "7"},
      {"9", "", "Begin Setup 0", "7"},  // a kind without a type of its own
      {"0", "DISABLED", "Begin Setup 0", "DISABLED"},
      {"0", "UNINSTALLED", "Begin Setup 0", "UNINSTALLED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + c.keyword);
    RegistrationBench b;
    b.restorePoints.keyword = c.keyword;
    b.runScript({"Set|WHAT|Setup", std::string("System Restore|TRUE||point|$WHAT$|") + c.kind});
    EXPECT_EQ(std::vector<std::string>{c.call}, b.restorePoints.calls);
    EXPECT_EQ(c.stored, b.var("POINT"));
  }
  RegistrationBench longer;
  longer.runScript({"System Restore|TRUE||P|" + seventy + "|0"});
  EXPECT_EQ(std::vector<std::string>{"Begin " + seventy.substr(0, 64) + " 0"},
            longer.restorePoints.calls);

  RegistrationBench notNumber;
  notNumber.runScript({"System Restore|TRUE||p|x|one", "Say|never"});
  EXPECT_TRUE(notNumber.restorePoints.calls.empty());
  EXPECT_TRUE(notNumber.globals.variables.VariableDefined("P"))
      << "the result is defined before the kind fails the statement";
  // A failed ASSERT ends the test, so the next line does not read from an empty list.
  ASSERT_EQ(1u, notNumber.reported.size());
  EXPECT_NE(std::string::npos, notNumber.reported[0].find("'one' is not a valid integer value"));
}

TEST(SystemRestoreTest, EndClosesAndRemovesWhenAsked) {
  RegistrationBench b;
  // An empty parameter 7 closes 42 without removing it, TRUE removes 43 after closing it, and
  // "none" makes no call at all despite its TRUE.
  b.runScript({"Set|SEQ|42", "System Restore|FALSE|||||$SEQ$|", "System Restore|false|||||43|TRUE",
               "System Restore|FALSE|||||none|TRUE"});
  EXPECT_EQ((std::vector<std::string>{"End 42", "End 43", "Remove 43"}), b.restorePoints.calls);
}

// Spelled out instead of using the header's constants, so a changed constant fails these tests.
const std::string kApps =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Applications\\";
const std::string kStart =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Categories\\Start "
    "Menu\\";

TEST(MediaCenterTest, CreateWritesTheEntryPointAndDeleteRemovesIt) {
  RegistrationBench b;
  b.runScript({"Set|ID|{APP}",
               "Create Media Center|C:\\\\Apps\\\\player.exe|ctx|C:\\Apps\\icon.png|$ID$|Player",
               "Create Media Center|C:\\Apps\\other.exe|||Other|Other one"});
  // A 32-bit script on the 64-bit machine: the 32-bit view.
  RegistryHelpers registry(*b.registry, b.viewMask);
  // Set after the helper was built, which works because the helper follows the mask's current
  // value.
  b.viewMask.set(platform::registry::KEY_WOW64_32KEY);
  EXPECT_EQ("Player", registry.RegGetString(HKEY_LOCAL_MACHINE, kApps + "{APP}", "Title").value);
  struct Value {
    const char* name;
    const char* value;
  };
  for (const Value& v :
       {Value{"AppId", "{APP}"}, Value{"Title", "Player"}, Value{"Run", "C:\\Apps\\player.exe"},
        Value{"Context", "ctx"}, Value{"ImageUrl", "C:\\Apps\\icon.png"}}) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(v.value, registry.RegGetString(HKEY_LOCAL_MACHINE, kStart + "{APP}", v.name).value);
  }
  EXPECT_EQ(141509460u,
            registry.RegGetDWord(HKEY_LOCAL_MACHINE, kStart + "{APP}", "TimeStamp").value);
  // Empty context and image: neither value.
  EXPECT_FALSE(registry.RegValueExists(HKEY_LOCAL_MACHINE, kStart + "Other", "Context"));
  EXPECT_FALSE(registry.RegValueExists(HKEY_LOCAL_MACHINE, kStart + "Other", "ImageUrl"));
  // The time stamp shows that this key was written to its end, so the two missing values were
  // skipped on purpose.
  EXPECT_EQ(141509460u,
            registry.RegGetDWord(HKEY_LOCAL_MACHINE, kStart + "Other", "TimeStamp").value);
}

TEST(MediaCenterTest, DeleteRemovesTheKeysOfTheIdOnly) {
  RegistrationBench b;
  RegistryHelpers registry(*b.registry, b.viewMask);
  b.viewMask.set(platform::registry::KEY_WOW64_32KEY);
  for (const char* id : {"{APP}", "Other"}) {
    registry.RegPutString(HKEY_LOCAL_MACHINE, kApps + id, "Title", "t");
    registry.RegPutString(HKEY_LOCAL_MACHINE, kStart + id, "AppId", id);
  }
  // Cleared so that the run does not start with the view used to lay down the keys.
  b.viewMask.set(0);
  // A registered, an unknown and an empty id. The unknown one must pass without an error, and the
  // empty one must not take the parent keys along, which the surviving "Other" keys prove.
  b.runScript({"Delete Media Center|{APP}", "Delete Media Center|never registered",
               "Delete Media Center|"});
  b.viewMask.set(platform::registry::KEY_WOW64_32KEY);
  EXPECT_FALSE(registry.RegKeyExists(HKEY_LOCAL_MACHINE, kApps + "{APP}"));
  EXPECT_FALSE(registry.RegKeyExists(HKEY_LOCAL_MACHINE, kStart + "{APP}"));
  EXPECT_TRUE(registry.RegKeyExists(HKEY_LOCAL_MACHINE, kStart + "Other"));
  EXPECT_TRUE(registry.RegKeyExists(HKEY_LOCAL_MACHINE, kApps + "Other"));
  EXPECT_TRUE(b.reported.empty());
}

TEST(GamesExplorerTest, TheLibraryIsWrittenOnceAndTheScopeFollowsAllUsers) {
  RegistrationBench b;
  b.globals.variables.setSupportFolder("C:\\Temp\\kiv1\\");
  b.runScript({"Set|ALLUSERS|true", "Create Games Explorer|C:\\\\Games\\\\gdf.dll|C:\\Games",
               "Set|ALLUSERS|FALSE", "Create Games Explorer|C:\\Games\\gdf.dll|C:\\Games",
               "Delete Games Explorer|C:\\Games\\gdf.dll"});
  // One library write serves all three statements. The trailing 3 is the scope for all users,
  // chosen by a lower-case "true"; 2 is the current user.
  EXPECT_EQ((std::vector<std::string>{
                "Write library into C:\\Temp\\kiv1\\", "Install C:\\Games\\gdf.dll C:\\Games 3",
                "Install C:\\Games\\gdf.dll C:\\Games 2", "Uninstall C:\\Games\\gdf.dll"}),
            b.gameExplorer.calls);
}

TEST(EditXmlFileStatementTest, ParametersAsTheEngineGetsThem) {
  RegistrationBench b;
  // Parameter 6 is split twice. The outer split gives $N$,80 and host,"a b" and solo; the inner
  // one then gives host and a b, the quotes keeping the blank inside the value.
  b.runScript({"Set|V|x y", "Set|N|port",
               "Edit XML File|C:\\\\KR\\\\app.config|$ENC$|2|Config\\\\Server|$V$|"
               "\"$N$,80\",\"host,\"\"a b\"\"\",solo|1|TRUE|false|-1"});
  ASSERT_EQ(1u, b.xmlFiles.edits.size());
  const XmlEdit& edit = b.xmlFiles.edits[0];
  EXPECT_EQ("C:\\KR\\app.config", edit.file);
  EXPECT_EQ("$ENC$", edit.newEncoding);  // as written
  EXPECT_EQ(2, edit.saveFormat);
  EXPECT_EQ("Config\\Server", edit.elementPath);
  EXPECT_EQ("x y", edit.value);
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                {"port", "80"}, {"host", "a b"}, {"solo", ""}}),
            edit.attributes);
  EXPECT_EQ(1, edit.operation);
  EXPECT_TRUE(edit.everyMatch);
  EXPECT_FALSE(edit.preserveWhiteSpace);
  // Parameter 10 is -1, which also counts as true.
  EXPECT_TRUE(edit.backup);

  // The first line has x as its save format, the second add as its operation; either way the error
  // comes before the edit is handed over.
  for (const char* bad :
       {"Edit XML File|C:\\a.xml|UTF-8|x|r|v||2", "Edit XML File|C:\\a.xml|UTF-8|0|r|v||add"}) {
    SCOPED_TRACE(bad);
    RegistrationBench failing;
    failing.runScript({bad});
    EXPECT_TRUE(failing.xmlFiles.edits.empty());
    EXPECT_EQ(1u, failing.reported.size());
  }
}

}  // namespace
}  // namespace setup
