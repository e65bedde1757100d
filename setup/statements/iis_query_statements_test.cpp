/*
 * Checks the IIS query and change statements by the calls they make on the bench's recorded IIS
 * services and by the variables they store. The fixture's `run` executes a script, checks the host
 * lines and returns the remaining calls for comparison. Answers such as the site list or a
 * property are set in `bench.actions` before the run. The property table uses a new bench for each
 * row.
 */
#include "setup/statements/iis_query_statements.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

using Calls = std::vector<std::string>;
using Params = std::vector<std::string>;

class IisQueryTest : public ::testing::Test {
 protected:
  /// Runs the statements; the IIS calls without the host lines.
  Calls run(const std::vector<Params>& statements) {
    bench.loadStatements(statements);
    bench.run();
    EXPECT_TRUE(bench.reported.empty()) << bench.reported.front();
    EXPECT_FALSE(bench.wow64.redirectionMarked());
    Calls calls;
    for (const std::string& call : bench.actions.calls) {
      // Each statement sets the host again, so these lines would clutter the expected lists.
      // "localhost" is what arrives when the script sets no IISHOST.
      if (call.starts_with("iis host ")) {
        EXPECT_EQ("iis host localhost", call);
      } else {
        calls.push_back(call);
      }
    }
    return calls;
  }
  /// The names of the defined variables, as stored.
  std::string names() { return bench.globals.variables.GetAllVariables(); }

  StatementBench bench;
};

TEST_F(IisQueryTest, SiteListUnderNameOrMarkedName) {
  bench.actions.siteList = "Default Web Site$NEWLINE$Shop";
  EXPECT_EQ((Calls{"ListWebSites", "ListWebSites"}),
            run({{"Get IIS Site List", "sites"}, {"Get IIS Site List", "$Other$"}}));
  EXPECT_EQ("Default Web Site$NEWLINE$Shop", bench.var("SITES"));
  EXPECT_EQ("Default Web Site$NEWLINE$Shop", bench.var("OTHER"));
  // The comma belongs to the listing of variables; the check shows that the name itself is stored
  // in upper case, without "$" marks.
  EXPECT_NE(std::string::npos, names().find("SITES,"));
  EXPECT_NE(std::string::npos, names().find("OTHER,"));
}

TEST_F(IisQueryTest, AnEmptySiteListIsStored) {
  run({{"Get IIS Site List", "$sites$"}});
  // An empty list must still define the variable, so that a script can tell it from a query that
  // never ran.
  EXPECT_TRUE(bench.globals.variables.VariableDefined("SITES"));
  EXPECT_EQ("", bench.var("SITES"));
}

TEST_F(IisQueryTest, SiteIndex) {
  bench.actions.siteId = 7;
  EXPECT_EQ((Calls{"FindWebSiteId Shop Online"}),
            run({{"Set Variable", "V", "Online"}, {"Get IIS Site Index", "Shop $V$", "idx"}}));
  EXPECT_EQ("7", bench.var("IDX"));
}

TEST_F(IisQueryTest, PropertyReads) {
  struct Case {
    const char* title;
    const char* site;
    Calls calls;
    const char* value;
  };
  // In the third row YES holds "TRUE", but the flag stays the text "$YES$" and the plain call is
  // made. In the last row "five" stops the statement before any IIS call, and the error text is
  // stored.
  const Case cases[] = {
      {"plain read", "$SITE$", {"GetIISProperty 5|1|sub/dir|ServerComment"}, "Shop"},
      {"\"|TRUE\" chooses the extended call",
       "$SITE$|TRUE",
       {"GetIISProperty 5|1|sub/dir|ServerComment extended"},
       "Shop"},
      {"the flag is read as written",
       "$SITE$|$YES$",
       {"GetIISProperty 5|1|sub/dir|ServerComment"},
       "Shop"},
      {"a site number that is no number", "five|TRUE", {}, "!ERROR!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    StatementBench b;
    b.actions.property = {true, "Shop"};
    b.loadStatements(
        {{"Set Variable", "SITE", "5"},
         {"Set Variable", "YES", "TRUE"},
         {"Get IIS Property", "TRUE", "", c.site, "sub/dir", "ServerComment", "$prop$"}});
    b.run();
    Calls calls = b.actions.calls;
    // The host is set before the parameters are read, so this first entry exists even in the row
    // where the number fails.
    calls.erase(calls.begin());  // the host
    EXPECT_EQ(c.calls, calls);
    EXPECT_EQ(c.value, b.var("PROP"));
  }
}

TEST_F(IisQueryTest, AFailedReadStoresTheRoutinesText) {
  // The success flag is not looked at: the text that comes with a failed read is stored as it is.
  bench.actions.property = {false, "!ERROR!"};
  run({{"Get IIS Property", "FALSE", "", "1", "", "Path", "p"}});
  EXPECT_EQ("!ERROR!", bench.var("P"));
}

TEST_F(IisQueryTest, ChangingStatements) {
  // Ten statements make five calls. "two", "second", the empty site and the unexpanded "$OP$" are
  // no numbers, so those four end silently, and "Set Variable" calls nothing in IIS. The doubled
  // backslashes of the path arrive as single ones.
  EXPECT_EQ((Calls{"SetIISProperty 1|0||Path|C:\\Inetpub\\shop",
                   "SetIISProperty 2|1|x|AccessRead|TRUE extended", "DeleteWebSite 2",
                   "DeleteVirtualDirectory 2|shop", "ControlWebSite 1|1"}),
            run({{"Set IIS Property", "FALSE", "", "1", "", "Path", "C:\\\\Inetpub\\\\shop"},
                 {"Set IIS Property", "TRUE", "", "2|TRUE", "x", "AccessRead", "TRUE"},
                 {"Set IIS Property", "TRUE", "", "two", "x", "AccessRead", "TRUE"},
                 {"Delete IIS Site", "2"},
                 {"Delete IIS Site", "second"},
                 {"Delete Virtual Folder", "2", "shop"},
                 {"Delete Virtual Folder", "", "shop"},
                 {"Control IIS Site", "1", "1"},
                 {"Set Variable", "OP", "1"},
                 {"Control IIS Site", "1", "$OP$"}}));
}

TEST_F(IisQueryTest, AnonymousUser) {
  EXPECT_EQ((Calls{"GetIISAnonymousUser"}), run({{"IIS Anonymous User", "anon"}}));
  EXPECT_EQ("IUSR", bench.var("ANON"));
}

}  // namespace
}  // namespace setup
