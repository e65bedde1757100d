/*
 * Checks the two creating statements by the exact list of calls they cause, host line and tool
 * start included. `site` and `folder` build complete parameter lists in which only the parameters
 * under test vary. `runIis` runs them on a new bench, after `configure` has set how IIS answers,
 * and returns the recorded calls. A statement that fails early is recognised by a list that ends
 * after the host line.
 */
#include "setup/statements/iis_site_statements.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

using Calls = std::vector<std::string>;
using Params = std::vector<std::string>;

/// "Create IIS Site" with parameters 1 to 15.
Params site(const std::string& number, const std::string& ip, const std::string& host,
            const std::string& port, const std::string& securePort,
            const std::string& timeout = "120") {
  // The fixed flags, parameters 8 to 13, appear in the expected calls as "110100": "-1" counts as
  // true just like "TRUE", and empty text as false.
  return {"Create IIS Site",
          "Shop $NAME$",
          number,
          ip,
          host,
          port,
          securePort,
          timeout,
          "TRUE",
          "TRUE",
          "",
          "-1",
          "",
          "",
          "100",
          "2"};
}

/// "Create Virtual Folder" of "shop" in site 1 with parameters 9 and 10.
Params folder(const std::string& modeAndPool, const std::string& executeAndVersion,
              const std::string& path = "shop") {
  // Parameters 3 to 8 appear as "flags 010010" and 14 to 16 as "auth 100" in the expected calls. A
  // parameter added or moved here shifts these digits.
  return {"Create Virtual Folder",
          path,
          "C:\\\\Inetpub\\shop",
          "",
          "TRUE",
          "",
          "",
          "TRUE",
          "",
          modeAndPool,
          executeAndVersion,
          "TRUE",
          "default.aspx",
          "",
          "TRUE",
          "",
          "",
          "xyz=text/plain,abc",
          "1"};
}

/// Runs the statements on a bench whose IIS answers as `configure` says.
template <typename Configure>
Calls runIis(const std::vector<Params>& statements, Configure configure) {
  StatementBench b;
  // Comes before the script is loaded and run, so it can register handlers as well as set answers.
  configure(b);
  // NAME must be set first, as the site description "Shop $NAME$" is expanded when its statement
  // runs.
  std::vector<Params> script = {{"Set Variable", "NAME", "Online"}};
  script.insert(script.end(), statements.begin(), statements.end());
  b.loadStatements(script);
  b.run();
  EXPECT_TRUE(b.reported.empty());
  EXPECT_FALSE(b.wow64.redirectionMarked());
  // Returned by value, because the bench and its list end with this function.
  return b.actions.calls;
}
Calls runIis(const std::vector<Params>& statements) {
  return runIis(statements, [](StatementBench&) {});
}

TEST(CreateIisSite, ParametersAndBindings) {
  struct Case {
    const char* title;
    Params statement;
    Calls calls;
  };
  // A binding reads address:port:host, so port 80 alone gives ":80:". Without a port the binding
  // is "none", even when an address and a host are given. "next" passes as a site number since
  // that parameter is not parsed here, but "2 min" stops the statement.
  const Case cases[] = {
      {"a site number that is no number, port 80 alone",
       site("next", "", "", "80", ""),
       {"iis host localhost",
        "CreateWebSite Shop Online|next|:80:|none timeout 120 flags "
        "110100 max 100 size 2"}},
      {"both bindings",
       site("3", "10.0.0.1", "shop.local", "8080", "443"),
       {"iis host localhost",
        "CreateWebSite Shop Online|3|10.0.0.1:8080:shop.local|10.0.0.1:443:shop.local timeout "
        "120 flags 110100 max 100 size 2"}},
      {"no ports, no bindings",
       site("3", "10.0.0.1", "shop.local", "", ""),
       {"iis host localhost",
        "CreateWebSite Shop Online|3|none|none timeout 120 flags 110100 max 100 size 2"}},
      {"a time-out that is no number creates nothing",
       site("3", "", "", "80", "", "2 min"),
       {"iis host localhost"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.calls, runIis({c.statement}));
  }
}

TEST(CreateIisSite, TheHostComesFromIishost) {
  EXPECT_EQ((Calls{"iis host web01",
                   "CreateWebSite Shop Online|1|:80:|none timeout 120 flags "
                   "110100 max 100 size 2"}),
            runIis({{"Set Variable", "IISHOST", "web01"}, site("1", "", "", "80", "")}));
}

TEST(CreateVirtualFolder, PoolsVersionsAndTheAspNetRegistration) {
  // Stops right before the framework code, so that each row can append its own.
  const std::string created =
      "CreateVirtualDirectory shop|1|C:\\Inetpub\\shop flags 010010 mode 2 pool ShopPool execute "
      "1 docs 1 default.aspx| auth 100 mime xyz=text/plain,abc framework ";
  const std::string tool = "C:\\Windows\\Microsoft.NET\\Framework\\v2.0.50727";
  struct Case {
    const char* title;
    Params statement;
    bool helper;
    Calls calls;
  };
  // The first two rows differ only in the helper, which decides whether the tool runs. Version "0"
  // is not in the table and gives code 0. In the last two rows the text before "|" is empty, which
  // is no number, so not even the folder is created.
  const Case cases[] = {
      {"pool mode 2 and version 2 with the IIS 7 helper: no registration",
       folder("2|ShopPool", "1|2"),
       true,
       {"iis host localhost", created + "2"}},
      {"older IIS: the framework's tool registers ASP.NET for the folder",
       folder("2|ShopPool", "1|2"),
       false,
       {"iis host localhost", created + "2",
        "Run [" + tool + "\\aspnet_regiis.exe] [-s] [w3svc/1/Root/shop] in " + tool +
            " hidden wait"}},
      {"no version, no registration",
       folder("2|ShopPool", "1|0"),
       false,
       {"iis host localhost", created + "0"}},
      {"mode without a number creates nothing",
       folder("|ShopPool", "1|2"),
       false,
       {"iis host localhost"}},
      {"an empty execute parameter creates nothing",
       folder("2|ShopPool", ""),
       false,
       {"iis host localhost"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.calls,
              runIis({c.statement}, [&](StatementBench& b) { b.actions.iis7Helper = c.helper; }));
  }
}

TEST(CreateVirtualFolder, RegistrationOfTheSiteRootOnA64BitPlatform) {
  // "2|3" means execute level 2 and version "3", which leads to code 4 and the v4.0.30319 folder.
  // The empty path makes the metabase path end at "Root".
  Calls calls = runIis({{"Set 64 Bit Mode"}, folder("0|", "2|3", "")}, [](StatementBench& b) {
    // Captures the bench by reference; it lives in `runIis` until the script has finished.
    b.interpreter.handlers().set("Set 64 Bit Mode",
                                 [&b](Statement&) { b.wow64.setPlatform("x64"); });
  });
  // Must stop the test on failure, as the checks below index into the list.
  ASSERT_EQ(3u, calls.size());
  EXPECT_NE(std::string::npos, calls[1].find("|1|C:\\Inetpub\\shop flags 010010 mode 0 pool  "
                                             "execute 2 "));
  EXPECT_TRUE(calls[1].ends_with("framework 4"));
  const std::string tool = "C:\\Windows\\Microsoft.NET\\Framework64\\v4.0.30319";
  EXPECT_EQ("Run [" + tool + "\\aspnet_regiis.exe] [-s] [w3svc/1/Root] in " + tool + " hidden wait",
            calls[2]);
}

TEST(CreateVirtualFolder, AFolderThatFailsIsNotRegistered) {
  // The version is valid and the helper is not switched on, so only the failed creation keeps the
  // tool from running.
  EXPECT_EQ((Calls{"iis host localhost",
                   "CreateVirtualDirectory shop|1|C:\\Inetpub\\shop flags 010010 mode 2 pool P "
                   "execute 1 docs 1 default.aspx| auth 100 mime xyz=text/plain,abc framework 1"}),
            runIis({folder("2|P", "1|1")}, [](StatementBench& b) { b.actions.iisResult = false; }));
}

}  // namespace
}  // namespace setup
