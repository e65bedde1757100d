/*
 * Checks the system helpers against tables of inputs and expected results and against OsFacts
 * values built by hand. The table tests attach the input or the values compared to a failure, so a
 * bad row can be found. Environment expansion is tested first over a map, then over the lookup
 * that also reads the real process environment. The privilege test uses one token throughout, so
 * the order of its steps matters.
 */
#include "setup/engines/system/system_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "platform/machine/os_facts.h"
#include "setup/script/text_list.h"

namespace setup {
namespace {

TEST(SystemHelpers, TextSplitters) {
  struct Split {
    const char* text;
    const char* separator;
    const char* left;
    const char* right;
  };
  const Split splits[] = {
      {"value|qualifier", "|", "value", "qualifier"},
      {"value", "|", "value", ""},
      {"a|b|c", "|", "a", "b|c"},
      {"a::b", "::", "a", "b"},
      {"abc", "", "abc", ""},
  };
  for (const Split& s : splits) {
    SCOPED_TRACE(s.text);
    // The outputs start filled so that a row expecting "" fails if the function leaves the old
    // text in place.
    std::string left = "x", right = "y";
    SplitAtSubstring(s.text, s.separator, left, right);
    EXPECT_EQ(s.left, left);
    EXPECT_EQ(s.right, right);
  }

  struct Star {
    const char* text;
    const char* name;
    std::int32_t number;
  };
  // Name and number are judged independently: "D:name*x" has a name but no number, "*12" a number
  // but no name.
  const Star stars[] = {
      {"C:\\src\\main.txt*41", "main", 41},
      {"main*0", "main", 0},
      {"C:\\a.b\\setup.kiv.txt*7*9", "setup.kiv", 0},  // "7*9" is no integer
      {"C:\\src\\main.txt", "", 0},
      {"D:name*x", "name", 0},
      {"*12", "", 12},
  };
  for (const Star& s : stars) {
    SCOPED_TRACE(s.text);
    EXPECT_EQ(s.name, SplitNameBeforeStar(s.text));
    EXPECT_EQ(s.number, SplitNumberAfterStar(s.text));
  }
}

TEST(SystemHelpers, ValidFileNames) {
  // The wildcard in "C:\d?r\ab.txt" sits in the folder and is ignored, while the "/" in "dir\a/b"
  // belongs to the name and is refused.
  const std::pair<const char*, bool> cases[] = {
      {"C:\\dir\\a?b.txt", false},
      {"C:\\dir\\ab.txt", true},
      {"C:\\d?r\\ab.txt", true},
      {"C:a<b", false},
      {"a|b", false},
      {"dir\\a/b", false},
      {"\"q\"", false},
      {"C:\\dir\\", true},
      {"", true},
  };
  for (const auto& [path, valid] : cases) EXPECT_EQ(valid, IsValidFileName(path)) << path;
}

TEST(SystemHelpers, Guids) {
  // The fixed 4 and the [89AB] class check the version and variant bits; lower-case digits would
  // fail as well.
  const std::regex form(
      "\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string guid = i % 2 ? NewGuidText() : NewGuidTextUpper();
    EXPECT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  // Both functions feed one set, so a GUID repeated within or between them would make it smaller
  // than 100.
  EXPECT_EQ(100u, seen.size());

  // The rows with "+" and "G" keep the full 38 characters and both braces, so they get past the
  // length check and reach the dash and digit checks.
  const std::pair<const char*, const char*> packs[] = {
      {"{12345678-ABCD-EF01-2345-6789ABCDEF01}", "87654321DCBA10FE32547698BADCFE10"},
      {"{00000000-0000-0000-C000-000000000046}", "00000000000000000C00000000000064"},
      {"12345678-ABCD-EF01-2345-6789ABCDEF01", ""},    // no braces
      {"{12345678-ABCD-EF01-2345-6789ABCDEF0}", ""},   // short
      {"{12345678+ABCD-EF01-2345-6789ABCDEF01}", ""},  // no dash
      {"{1234567G-ABCD-EF01-2345-6789ABCDEF01}", ""},  // no hex digit
      {"", ""},
  };
  for (const auto& [guid, packed] : packs) EXPECT_EQ(packed, PackGuidForMsi(guid)) << guid;
}

TEST(SystemHelpers, EnvironmentExpansion) {
  // Unlike the machine's lookup, this map is case-sensitive. SELF shows that values are not
  // expanded again, EMPTY that a set but empty variable is still replaced.
  std::map<std::string, std::string> set = {{"A", "1"}, {"SELF", "%SELF%"}, {"EMPTY", ""}};
  EnvironmentLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto it = set.find(std::string(name));
    if (it == set.end()) return std::nullopt;
    return it->second;
  };
  const std::pair<const char*, const char*> cases[] = {
      {"%A%\\x", "1\\x"},
      {"%A%%A%", "11"},
      {"%NOPE%\\x", "%NOPE%\\x"},
      {"%NOPE%A%", "%NOPE1"},  // the closing "%" of an unknown name may open the next
      {"100%", "100%"},
      {"%%", "%%"},
      {"%SELF%", "%SELF%"},  // expanded once, never again
      {"[%EMPTY%]", "[]"},
      {"plain", "plain"},
  };
  for (const auto& [text, expanded] : cases)
    EXPECT_EQ(expanded, ExpandEnvironmentText(text, lookup));

  // The lookup holds the map by reference, so it sees this late entry. The value fills the buffer
  // exactly and leaves no room for the terminating zero.
  set["HUGE"] = std::string(kEnvironmentBufferSize, 'x');
  EXPECT_EQ("%HUGE%", ExpandEnvironmentText("%HUGE%", lookup)) << "does not fit the buffer";
}

TEST(SystemHelpers, TheMachineEnvironmentHasWhatAWindowsSessionHas) {
  platform::machine::OsFacts facts;
  facts.userName = "Ann";
  facts.computerName = "SHOP-PC";
  ::setenv("KIV_ENGINES_TEST", "from the host", 1);
  EnvironmentLookup lookup = machineEnvironment(facts);
  // Asked for in lower case although set in upper case, which shows that names of the process
  // environment ignore case.
  EXPECT_EQ("from the host", lookup("kiv_engines_test").value_or(""));
  // From here on the session defaults are expected; they answer only while the process environment
  // does not set these names itself.
  EXPECT_EQ("C:\\Windows\\x", ExpandEnvironmentText("%SystemRoot%\\x", lookup));
  EXPECT_EQ("C:\\Users\\Ann", lookup("userprofile").value_or(""));
  EXPECT_EQ("SHOP-PC", lookup("COMPUTERNAME").value_or(""));
  EXPECT_EQ("C:\\Users\\Ann\\AppData\\Local\\Temp", lookup("TMP").value_or(""));
  EXPECT_FALSE(lookup("KIV_NOT_SET_ANYWHERE"));
  ::unsetenv("KIV_ENGINES_TEST");
}

TEST(SystemHelpers, BuildConstants) {
  // Nine entries make four pairs and a lone "ODD". "Flag" and "flag" count as the same name with
  // opposite values, so the order of the pairs decides.
  TextList constants(TextList::Lookup::Plain,
                     {"BUILDMODE", "SFX", "Flag", "true", "flag", "FALSE", "MINUS", "-1", "ODD"});
  EXPECT_EQ("SFX", GetBuildConstant(constants, "buildmode"));
  EXPECT_EQ("true", GetBuildConstant(constants, "FLAG")) << "the first pair wins";
  EXPECT_EQ("", GetBuildConstant(constants, "ODD")) << "a name without its value line";
  EXPECT_EQ("", GetBuildConstant(constants, "NONE"));
  EXPECT_TRUE(GetBuildConstantBool(constants, "flag"));
  EXPECT_TRUE(GetBuildConstantBool(constants, "MINUS"));
  // A value that is present but neither "TRUE" nor "-1", here "SFX", reads as false, just like the
  // missing name below.
  EXPECT_FALSE(GetBuildConstantBool(constants, "BUILDMODE"));
  EXPECT_FALSE(GetBuildConstantBool(constants, "NONE"));
}

TEST(SystemHelpers, PrivilegesAndShutdown) {
  // The checks below rely on the default facts describing an NT workstation of version 6 or later.
  platform::machine::OsFacts nt;
  platform::machine::OsFacts win9x;
  win9x.platformNt = false;
  ProcessToken token;
  // Enabled in lower case and queried in mixed case, so both calls have to fold the name alike.
  EXPECT_TRUE(token.EnablePrivilege("sedebugprivilege", true, nt));
  EXPECT_TRUE(token.enabled("SeDebugPrivilege"));
  EXPECT_TRUE(token.EnablePrivilege("SeDebugPrivilege", false, nt));
  EXPECT_FALSE(token.enabled("SeDebugPrivilege"));
  EXPECT_FALSE(token.EnablePrivilege("SeMagicPrivilege", true, nt));
  // The name refused on NT just above is accepted here, because the platform is checked before the
  // name.
  EXPECT_TRUE(token.EnablePrivilege("SeMagicPrivilege", true, win9x));

  RecordedSessionEnd session;
  EXPECT_TRUE(ShutdownWindows(session, token, nt, kExitWindowsReboot));
  // Nothing above enabled this privilege, so it can only come from ShutdownWindows.
  EXPECT_TRUE(token.enabled("SeShutdownPrivilege"));
  EXPECT_EQ(kExitWindowsReboot, session.requested().value_or(0));

  platform::machine::OsFacts server;
  server.productType = 3;
  EXPECT_FALSE(IsServerOS(nt));
  EXPECT_TRUE(IsServerOS(server));
  platform::machine::OsFacts xp;
  xp.majorVersion = 5;
  xp.minorVersion = 1;
  EXPECT_TRUE(IsDwmCompositionEnabled(nt));
  EXPECT_FALSE(IsDwmCompositionEnabled(xp));
  // win9x keeps the default version numbers, so the platform flag alone makes this false.
  EXPECT_FALSE(IsDwmCompositionEnabled(win9x));
}

}  // namespace
}  // namespace setup
