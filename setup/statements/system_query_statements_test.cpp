/*
 * Checks the two system query statements against machines described by fakes. For the numbered
 * questions, a table row pairs a function that prepares the bench with a question and the expected
 * text; setting() applies it, runs a one-statement script and returns the stored answer or the
 * error line. Version naming is called directly as a function, while the choice between name and
 * service pack goes through a script. Fakes have to be set before run(), since the statement reads
 * them as it runs.
 */
#include "setup/statements/system_query_statements.h"

#include <gtest/gtest.h>

#include <functional>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

using namespace platform::registry;

// Bytes in one MB, since the fake's physical memory is given in bytes: 62 * kMB is 65011712.
constexpr std::uint64_t kMB = 1048576;

/// The machine a case describes, set on the bench's fakes.
using Machine = std::function<void(StatementBench&)>;

/// "Get System Settings" `number` on a machine: the stored answer, or
/// "failed: " and the error line.
std::string setting(const Machine& machine, const std::string& number) {
  StatementBench b;
  b.globals.variables.setSilentMode(true);
  // An empty Machine, written as nullptr in the table, leaves the bench's defaults; calling it
  // unchecked would throw std::bad_function_call.
  if (machine) machine(b);
  b.loadStatements({{"Get System Settings", "answer", number}});
  b.run();
  // Checked for failing rows too: redirection and registry view must be restored even when the
  // number cannot be parsed.
  EXPECT_FALSE(b.wow64.redirectionMarked());
  EXPECT_EQ(KEY_WOW64_32KEY, b.viewMask.get());
  // Holds for the row "two" as well, because the variable is defined before the number is parsed.
  EXPECT_TRUE(b.globals.variables.VariableDefined("ANSWER"));
  if (!b.reported.empty()) return "failed: " + b.reported.back();
  return b.var("ANSWER");
}

// The returned function captures by value because it runs later, inside setting(), when these
// parameters are gone. It also sets the server flag each time, so leaving that argument out means
// a workstation.
Machine windows(bool nt, std::uint32_t major, std::uint32_t minor, int servicePack = 0,
                bool server = false) {
  return [=](StatementBench& b) {
    b.engines.osVersion = {nt, major, minor, servicePack};
    b.engines.serverOs = server;
  };
}
Machine memory(std::uint64_t bytes) {
  return [=](StatementBench& b) { b.engines.memory.physical = bytes; };
}
Machine screen(int width, int height) {
  return [=](StatementBench& b) { b.engines.screenSize = {width, height}; };
}
Machine iis(std::uint32_t major, std::uint32_t minor) {
  return [=](StatementBench& b) {
    // A separate mask serves this preparation, so the bench's own mask, which setting() checks
    // after the run, plays no part in it.
    RegistryViewMask noView;
    RegistryHelpers reg(*b.registry, noView);
    reg.RegPutDWord(HKEY_LOCAL_MACHINE, kInetStpKey, "MajorVersion", major);
    reg.RegPutDWord(HKEY_LOCAL_MACHINE, kInetStpKey, "MinorVersion", minor);
  };
}
// Board text and probe results are independent, so a row can combine them: the same Virtual
// Machine board answers question 90 with TRUE alone and with FALSE once virtualPc is set.
Machine board(std::string text, bool virtualPc = false, bool vmware = false) {
  return [=](StatementBench& b) {
    b.engines.baseBoard = text;
    b.engines.virtualPc = virtualPc;
    b.engines.vmware = vmware;
  };
}
Machine rights(bool administrator) {
  return [=](StatementBench& b) { b.engines.administrator = administrator; };
}

TEST(SystemSettings, Cases) {
  struct Case {
    const char* what;
    Machine machine;
    const char* number;
    const char* answer;
  };
  // Paired rows pin both sides of a limit: question 2 is TRUE at 62 MB and FALSE at 61 MB, and
  // service pack 3 satisfies question 28 but not 30. The value 0xFFFFFFFF is one byte short of 4
  // GB and still answers question 7 with TRUE. Rows with nullptr rest on the bench's defaults,
  // such as 16384 MB and TESTPC, so changing those defaults breaks them.
  const Case cases[] = {
      {"62 MB reach 64 MB less 2", memory(62 * kMB), "2", "TRUE"},
      {"61 MB do not", memory(61 * kMB), "2", "FALSE"},
      {"16 GB as the 32-bit status gives them", memory(0xFFFFFFFFu), "7", "TRUE"},
      {"portrait 768 x 1024", screen(768, 1024), "9", "TRUE"},
      {"portrait 768 x 1024, not 1280 x 1024", screen(768, 1024), "10", "FALSE"},
      {"32 bits per pixel", nullptr, "16", "TRUE"},
      {"NT 4.0 is not 4.10", windows(true, 4, 0), "20", "FALSE"},
      {"Windows 2000 is", windows(true, 5, 0), "20", "TRUE"},
      {"98 SE on the 9x family", windows(false, 4, 11), "21", "TRUE"},
      {"the 9x family", windows(false, 4, 90), "17", "TRUE"},
      {"the NT family", nullptr, "18", "TRUE"},
      {"service pack 3 is at least 2", windows(true, 5, 1, 3), "28", "TRUE"},
      {"service pack 3 is not 4", windows(true, 5, 1, 3), "30", "FALSE"},
      {"no IIS", nullptr, "53", "FALSE"},
      {"IIS 6.0", iis(6, 0), "53", "TRUE"},
      {"IIS 6.0 is not 7.0", iis(6, 0), "73", "FALSE"},
      {"IIS 10.0", iis(10, 0), "89", "TRUE"},
      {"Vista is no server", windows(true, 6, 0, 1), "76", "FALSE"},
      {"Server 2008", windows(true, 6, 0, 1, true), "76", "TRUE"},
      {"Server 2008 without its service pack", windows(true, 6, 0, 0, true), "76", "FALSE"},
      {"Server 2008 R2", windows(true, 6, 1, 0, true), "81", "TRUE"},
      {"a server edition", windows(true, 6, 2, 0, true), "68", "TRUE"},
      {"Windows 8", windows(true, 6, 2), "87", "TRUE"},
      {"Windows 7 is not 8", windows(true, 6, 1), "87", "FALSE"},
      {"administrator", nullptr, "63", "ADMIN"},
      {"a user", rights(false), "63", "USER"},
      {"administrators member", rights(false), "0", "FALSE"},
      {"physical machine", board("Dell Inc. 0WR7PY"), "74", "TRUE"},
      {"Hyper-V's board", board("Microsoft Corporation Virtual Machine"), "74", "FALSE"},
      {"VMware", board("Intel Corporation 440BX", false, true), "74", "FALSE"},
      {"Hyper-V", board("Microsoft Corporation Virtual Machine"), "90", "TRUE"},
      {"Virtual PC", board("Microsoft Corporation Virtual Machine", true), "90", "FALSE"},
      {"VMware probe", board("", false, true), "70", "TRUE"},
      {"Virtual PC probe", board("", true), "71", "TRUE"},
      {"no browser library", nullptr, "37", "FALSE"},
      {"IE 8", [](StatementBench& b) { b.engines.internetExplorerVersion = "8.0.6001.18702"; },
       "78", "TRUE"},
      {"IE 8 is not 9", [](StatementBench& b) { b.engines.internetExplorerVersion = "8.0"; }, "85",
       "FALSE"},
      {"a tablet", [](StatementBench& b) { b.engines.systemMetrics[kSmTabletPc] = 1; }, "66",
       "TRUE"},
      {"no media center", nullptr, "67", "FALSE"},
      {"language id", nullptr, "33", "1033"},
      {"language name", nullptr, "34", "English"},
      {"owner", nullptr, "35", "Tester"},
      {"user", nullptr, "60", "Tester"},
      {"computer", nullptr, "61", "TESTPC"},
      {"domain", nullptr, "62", "TESTPC"},
      {"no domain on 9x", windows(false, 4, 10), "62", ""},
      {"dots per inch", nullptr, "64", "96"},
      {"WOW64", nullptr, "65", "TRUE"},
      {"processor", nullptr, "75", "AMD64"},
      {"elevated", nullptr, "77", "TRUE"},
      {"width", screen(1366, 768), "82", "1366"},
      {"height", screen(1366, 768), "83", "768"},
      {"memory in MB", nullptr, "84", "16384"},
      {"no IIS user", nullptr, "59", "IUSR"},
      {"after the last", nullptr, "91", ""},
      {"before the first", nullptr, "-1", ""},
      {"not a number", nullptr, "two",
       "failed: statement 1 (Get System Settings), test.kiv line 1: 'two' is not a valid integer "
       "value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": setting " + c.number);
    EXPECT_EQ(c.answer, setting(c.machine, c.number));
  }
}

TEST(SystemSettings, TheIisUserIsAskedOfTheHostInIisHost) {
  StatementBench b;
  b.loadStatements({{"Set Variable", "IISHOST", "web01"}, {"Get System Settings", "anon", "59"}});
  b.run();
  EXPECT_EQ("IUSR", b.var("ANON"));
  // Comparing the whole list also fixes the order: the host named by IISHOST is selected before
  // the user is asked for, and nothing else is called.
  EXPECT_EQ((std::vector<std::string>{"iis host web01", "GetIISAnonymousUser"}), b.actions.calls);
}

TEST(OsOrSpLevel, VersionNames) {
  struct Case {
    bool nt;
    std::uint32_t major, minor;
    int servicePack;
    bool server;
    const char* name;
  };
  // The flags matter as much as the numbers: 4.0 is NT4 on the NT family but 95 on the other, and
  // a 6.0 server is 2008 only with a service pack, while a 6.1 server is 2008R2 without one.
  const Case cases[] = {
      {true, 4, 0, 6, false, "NT4"},      {true, 5, 0, 4, false, "2000"},
      {true, 5, 1, 3, false, "XP"},       {true, 5, 2, 2, true, "2003"},
      {true, 6, 0, 2, false, "VISTA"},    {true, 6, 0, 0, true, "VISTA"},
      {true, 6, 0, 1, true, "2008"},      {true, 6, 1, 1, false, "SEVEN"},
      {true, 6, 1, 0, true, "2008R2"},    {true, 6, 2, 0, false, "METRO"},
      {true, 6, 2, 0, true, "SERVER8"},   {true, 6, 3, 0, false, "UNKNOWN"},
      {true, 6, 3, 0, true, "UNKNOWN"},   {true, 10, 0, 0, false, "UNKNOWN"},
      {true, 10, 0, 0, true, "UNKNOWN"},  {true, 3, 51, 5, false, "UNKNOWN"},
      {false, 4, 0, 0, false, "95"},      {false, 4, 10, 0, false, "98"},
      {false, 4, 11, 0, false, "98SE"},   {false, 4, 90, 0, false, "ME"},
      {false, 5, 0, 0, false, "UNKNOWN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) +
                 (c.server ? " server" : ""));
    EXPECT_EQ(c.name, windowsVersionName({c.nt, c.major, c.minor, c.servicePack}, c.server));
  }
}

TEST(OsOrSpLevel, NameOrServicePack) {
  StatementBench b;
  b.engines.osVersion = {true, 6, 1, 1};
  b.engines.serverOs = true;
  // Only the first statement gets the name: neither an empty text nor "yes" counts as true, so
  // both fall to the service pack.
  b.loadStatements({{"Get OS or SP Level", "name", "TRUE"},
                    {"Get OS or SP Level", "sp", ""},
                    {"Get OS or SP Level", "spAgain", "yes"}});
  b.run();
  EXPECT_EQ("2008R2", b.var("NAME"));
  EXPECT_EQ("1", b.var("SP"));
  EXPECT_EQ("1", b.var("SPAGAIN"));
  EXPECT_FALSE(b.wow64.redirectionMarked());
  EXPECT_EQ(KEY_WOW64_32KEY, b.viewMask.get());

  // Without a service pack the answer is the text 0, not an empty one.
  StatementBench none;
  none.loadStatements({{"Get OS or SP Level", "sp", "FALSE"}});
  none.run();
  EXPECT_EQ("0", none.var("SP"));
}

}  // namespace
}  // namespace setup
