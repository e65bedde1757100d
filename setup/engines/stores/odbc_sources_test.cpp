/*
 * Runs data-source requests against a registry in memory and reads the resulting keys back through
 * the same helpers. The fixture registers one driver beforehand, as each successful request
 * depends on it, and the tests vary the request, the attribute block and the driver. One test
 * follows a source through adding, replacing and removing under both roots; the other collects
 * requests that must be refused and leave no key behind.
 */
#include "setup/engines/stores/odbc_sources.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "setup/engines/system/system_libraries.h"
#include "setup/system/registry_helpers.h"

namespace setup {
namespace {

using namespace platform::registry;
using namespace std::string_literals;

class OdbcSources : public ::testing::Test {
 protected:
  OdbcSources() {
    helpers.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBCINST.INI\\Kevarun Driver", "Driver",
                         "C:\\Windows\\system32\\krodbc.dll");
  }
  bool configure(std::uint16_t request, std::string_view attributes,
                 std::string_view driver = "Kevarun Driver") {
    return ConfigureOdbcDataSource(*registry, libraries, 0, request, driver, attributes);
  }
  std::string value(HKEY root, const std::string& key, const std::string& name) {
    return helpers.RegGetString(root, key, name).value;
  }
  // The order of these members matters: helpers is built from *registry and ownView, so both must
  // be declared before it.
  std::unique_ptr<Registry> registry = memoryRegistry(Bitness{true, true});
  RegistryViewMask ownView;
  RegistryHelpers helpers{*registry, ownView};
  SystemLibraries libraries;
};

TEST_F(OdbcSources, AddAndRemoveUserAndSystemSources) {
  // `other` is the root the request must leave alone, which catches a user source landing among
  // the system ones and the reverse.
  struct Case {
    std::uint16_t add, remove;
    HKEY root, other;
  };
  for (const Case& c : {Case{ODBC_ADD_DSN, ODBC_REMOVE_DSN, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE},
                        Case{ODBC_ADD_SYS_DSN, ODBC_REMOVE_SYS_DSN, HKEY_LOCAL_MACHINE,
                             HKEY_CURRENT_USER}}) {
    SCOPED_TRACE(c.add);
    // The "s" suffix keeps the embedded NULs; as a plain literal the block would end after
    // "DSN=Cassa". A digit placed right after "\0" would be read as part of the escape.
    ASSERT_TRUE(configure(c.add, "DSN=Cassa\0Database=C:\\KR\\cassa.db\0Description=Bar\0\0"s));
    EXPECT_EQ("C:\\Windows\\system32\\krodbc.dll",
              value(c.root, "SOFTWARE\\ODBC\\ODBC.INI\\Cassa", "Driver"));
    EXPECT_EQ("C:\\KR\\cassa.db", value(c.root, "SOFTWARE\\ODBC\\ODBC.INI\\Cassa", "Database"));
    EXPECT_EQ("Kevarun Driver", value(c.root, std::string(kOdbcSourceListKey), "Cassa"));
    EXPECT_FALSE(helpers.RegKeyExists(c.other, "SOFTWARE\\ODBC\\ODBC.INI\\Cassa"));

    // Added again, it replaces the first.
    ASSERT_TRUE(configure(c.add, "DSN=Cassa\0Database=D:\\other.db\0\0"s));
    EXPECT_EQ("D:\\other.db", value(c.root, "SOFTWARE\\ODBC\\ODBC.INI\\Cassa", "Database"));
    // Description was only in the first block, so its absence shows that the key was rebuilt, not
    // merged.
    EXPECT_FALSE(helpers.RegValueExists(c.root, "SOFTWARE\\ODBC\\ODBC.INI\\Cassa", "Description"));

    EXPECT_TRUE(configure(c.remove, "DSN=Cassa\0\0"s));
    EXPECT_FALSE(helpers.RegKeyExists(c.root, "SOFTWARE\\ODBC\\ODBC.INI\\Cassa"));
    EXPECT_FALSE(helpers.RegValueExists(c.root, std::string(kOdbcSourceListKey), "Cassa"));
    // The key is gone by now, and removing a source that does not exist answers false.
    EXPECT_FALSE(configure(c.remove, "DSN=Cassa\0\0"s)) << "gone already";
  }
}

TEST_F(OdbcSources, Refusals) {
  struct Case {
    const char* what;
    std::uint16_t request;
    std::string attributes;
    const char* driver;
  };
  // Each row breaks one rule and keeps the others, so a false answer points to that rule. The long
  // name has 33 characters, one over the limit of 32.
  const Case cases[] = {
      {"driver not registered", ODBC_ADD_DSN, "DSN=Cassa\0\0"s, "Other Driver"},
      {"no data source name", ODBC_ADD_DSN, "Database=x\0\0"s, "Kevarun Driver"},
      {"a name with a bracket", ODBC_ADD_SYS_DSN, "DSN=Cassa[1]\0\0"s, "Kevarun Driver"},
      {"a name too long", ODBC_ADD_DSN, "DSN=" + std::string(33, 'x') + "\0\0"s, "Kevarun Driver"},
      {"configuring is not asked for", 2, "DSN=Cassa\0\0"s, "Kevarun Driver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(configure(c.request, c.attributes, c.driver));
  }
  // Taken away only after the loop, because the missing entry is checked first and would hide the
  // reasons the rows test.
  libraries.removeEntry(kOdbcInstaller, kSqlConfigDataSource);
  EXPECT_FALSE(configure(ODBC_ADD_DSN, "DSN=Cassa\0\0"s));
  // Cassa was also the name in the first row, so this covers that refusal too.
  EXPECT_FALSE(helpers.RegKeyExists(HKEY_CURRENT_USER, "SOFTWARE\\ODBC\\ODBC.INI\\Cassa"));
}

}  // namespace
}  // namespace setup
