/*
 * Runs short scripts on a StatementBench and checks what the instance statements leave in the run
 * state, the identity, the platform and the recorded engine calls. Where a value does not survive
 * the run, a replaced "MessageBox" handler copies it while the script is still going. Table cases
 * build a fresh bench each, so no case sees the state of another.
 */
#include "setup/statements/instance_statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "setup/script/web_media.h"
#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

TEST(InstanceStatementsTest, WebMediaBlockTakesTheBlocksDescriptorOrTheOfflineOne) {
  struct Case {
    const char* block;
    const char* descriptor;
  };
  // "PART1" finds the descriptor listed under "Part1", so the lookup ignores case, while the
  // archive name keeps the script's spelling. "Nowhere" is not listed and takes the offline
  // descriptor.
  const Case cases[] = {{"Part1", "one"}, {"PART1", "one"}, {"Nowhere", "offline's"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    StatementBench bench;
    bench.identity.dataFolder = "C:\\Setup\\data\\";
    bench.loadStatements({{"Set Variable", "HOST", "example.org"},
                          {"Web Media Block", c.block, "http://$HOST$/a"},
                          {"MessageBox", "now"}});
    // Block names and scrambled descriptors alternate in this list, a name first and its
    // descriptor next.
    bench.globals.script.webMediaBlocks = TextList(
        Lookup::Plain, {"offline", scrambleText("offline's"), "Part1", scrambleText("one")});
    std::vector<std::string> addresses;
    // This must be the statement after "Web Media Block", so that it sees the list already filled.
    bench.interpreter.handlers().set("MessageBox", [&](Statement& s) {
      addresses = s.run().downloadAddresses.lines();  // the run's end frees the list
    });
    bench.run();
    const RunState& run = bench.interpreter.runState();
    EXPECT_EQ(SecretText(c.descriptor), run.mediaBlockDescriptor);
    EXPECT_EQ("C:\\Setup\\data\\" + std::string(c.block) + ".7zip", run.mediaArchiveName);
    EXPECT_EQ(std::vector<std::string>{"http://example.org/a"}, addresses);
  }
}

// The second parameter is one text with a CR LF inside; the handler has to split it into two
// addresses and leave no line-end character on either.
TEST(InstanceStatementsTest, WebMediaBlockListsItsAddresses) {
  StatementBench bench;
  bench.loadStatements({{"Web Media Block", "B", "http://a/1"}, {"MessageBox", "now"}});
  // A description cannot hold a line break in a parameter: put one there.
  bench.globals.script.parameterRecords.set(2, "http://a/1\r\nhttp://b/2");
  std::vector<std::string> addresses;
  bench.interpreter.handlers().set(
      "MessageBox", [&](Statement& s) { addresses = s.run().downloadAddresses.lines(); });
  bench.run();
  EXPECT_EQ((std::vector<std::string>{"http://a/1", "http://b/2"}), addresses);
}

TEST(InstanceStatementsTest, Set64BitModeTakesTheLastExactTrue) {
  struct Case {
    std::vector<std::string> params;
    const char* platform;
  };
  // The platform is "ia64" before each case's own statement runs. The rows with "true" and "-1"
  // therefore show that neither selects "x64", although "-1" counts as true for other statements.
  const Case cases[] = {{{"FALSE", "FALSE", "TRUE"}, "x64"},
                        {{"FALSE", "TRUE", "FALSE"}, "ia64"},
                        {{"FALSE", "TRUE", "TRUE"}, "x64"},
                        {{"FALSE", "FALSE", "true"}, "ia64"},  // unchanged from before
                        {{"FALSE", "FALSE", "-1"}, "ia64"},
                        {{"TRUE", "FALSE", "FALSE"}, "Win32"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params[0] + c.params[1] + c.params[2]);
    StatementBench bench;
    std::vector<std::string> statement = {"Set 64 Bit Mode"};
    statement.insert(statement.end(), c.params.begin(), c.params.end());
    // The first statement sets a known platform. Without it, a row that selects nothing could not
    // be told from one that resets the platform.
    bench.loadStatements({{"Set 64 Bit Mode", "FALSE", "TRUE", "FALSE"}, statement});
    bench.run();
    EXPECT_EQ(c.platform, bench.wow64.platform());
  }
}

TEST(InstanceStatementsTest, TransformInstanceMakesANewInstanceOutsideAPatchRun) {
  struct Case {
    const char* what;
    const char* newInstance;
    bool patch;
    bool transformed;
  };
  const Case cases[] = {{"a new instance", "TRUE", false, true},
                        {"-1 reads true", "-1", false, true},
                        {"no new instance asked for", "FALSE", false, false},
                        {"beside a patch", "TRUE", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StatementBench bench;
    // The handler looks for the package path with its extension changed to ".msp", so the patch
    // has to lie beside the package under the same base name.
    if (c.patch) bench.machine.put("drive_c/Temp/kiv1/setup.msp", "patch");
    bench.loadStatements({{"Set Variable", "NEWINSTANCE", c.newInstance}, {"Transform Instance"}});
    bench.run();
    // Only calls that name the package exactly are counted. The run's own start accounts for one,
    // so a transform brings the count to 2 and a skipped one leaves it at 1.
    int bootstraps =
        static_cast<int>(std::count(bench.engines.calls.begin(), bench.engines.calls.end(),
                                    std::string("Bootstrap ") + StatementBench::kPackage));
    if (c.transformed) {
      // The numbers at the end pin the order of the two requests: the first new GUID becomes the
      // product code, the second the revision code.
      EXPECT_EQ("{00000000-0000-4000-8000-000000000001}", bench.identity.productCode);
      EXPECT_EQ("{00000000-0000-4000-8000-000000000002}", bench.identity.revisionCode);
      EXPECT_TRUE(bench.identity.newInstance);
      EXPECT_FALSE(bench.identity.componentsRenewed);
      EXPECT_EQ(2, bootstraps) << "once at the start, once again";
    } else {
      EXPECT_EQ(kBenchProductCode, bench.identity.productCode);
      EXPECT_EQ(kBenchRevisionCode, bench.identity.revisionCode);
      EXPECT_FALSE(bench.identity.newInstance);
      EXPECT_EQ(1, bootstraps);
    }
  }
}

// Checks the mode of each call as well as the path: the save is full and with selections, the load
// merges.
TEST(InstanceStatementsTest, FeatureSelectionsAreSavedWholeAndLoadedMerged) {
  StatementBench bench;
  // Only this file exists beforehand, so the load of "missing.sel" must leave no call behind.
  bench.machine.put("drive_c/Sel/there.sel", "x");
  bench.loadStatements({{"Set Variable", "F", "C:\\Sel\\"},
                        {"Save Feature Selections", "$F$new.sel"},
                        {"Load Feature Selections", "$F$missing.sel"},
                        {"Load Feature Selections", "$F$there.sel"}});
  bench.run();
  std::vector<std::string> calls;
  // The filter keeps the calls on the script's own folder and drops component state calls made for
  // other paths.
  for (const std::string& call : bench.engines.calls)
    if (call.find("ComponentState C:\\Sel") != std::string::npos) calls.push_back(call);
  // A selection file leaves the cache folder's line out.
  EXPECT_EQ((std::vector<std::string>{"SaveComponentState C:\\Sel\\new.sel full selections",
                                      "LoadComponentState C:\\Sel\\there.sel merge"}),
            calls);
}

}  // namespace
}  // namespace setup
