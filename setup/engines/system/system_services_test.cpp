/*
 * Runs the helpers against a temporary machine: expansion, registration of a real library, and a
 * session end that is only recorded.
 */
#include "setup/engines/system/system_services.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "setup/engines/system/engines_test_util.h"

namespace setup {
namespace {

TEST(HostSystemHelpers, TheStatementsReachTheMachinesHelpers) {
  EngineMachine m;
  HostSystemHelpers helpers(m.fs(), m.facts);
  // A name the environment lacks stays in the text, percent signs included.
  EXPECT_EQ("C:\\Windows\\Fonts %NOSUCHNAME%",
            helpers.ExpandEnvironmentText("%SystemRoot%\\Fonts %NOSUCHNAME%"));

  m.fs().createFolders("C:\\Lib");
  // A real host library is needed here, since the registrar calls its entry in-process.
  std::filesystem::copy_file(SELF_REGISTERING_MODULE, m.fs().hostPath("C:\\Lib\\reg.dll"));
  EXPECT_TRUE(helpers.RegisterLibrary("C:\\Lib\\reg.dll", true));
  EXPECT_FALSE(helpers.RegisterLibrary("C:\\Lib\\missing.dll", true));

  // The request is empty until a script asks, and then holds the flags it passed.
  EXPECT_FALSE(helpers.requestedSessionEnd());
  EXPECT_TRUE(helpers.ShutdownWindows(kExitWindowsReboot));
  EXPECT_EQ(kExitWindowsReboot, helpers.requestedSessionEnd().value_or(0));
  EXPECT_EQ("<SessionEnd flags=\"2\">restart requested, not done</SessionEnd>",
            sessionEndTraceLine(kExitWindowsReboot));
  EXPECT_NE(std::string::npos, sessionEndReport(kExitWindowsReboot).find("restart"));
}

}  // namespace
}  // namespace setup
