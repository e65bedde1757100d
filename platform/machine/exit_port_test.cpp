/*
 * Checks that the recording port keeps all 32 bits of a code while the real port passes on the low
 * byte.
 */
#include "platform/machine/exit_port.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::machine {
namespace {

TEST(ExitPort, RecordingPortKeepsTheFull32BitCode) {
  RecordingExitPort port;
  EXPECT_FALSE(port.lastCode());
  try {
    port.exit(0xC0000005u);
    FAIL() << "exit returned";
  } catch (const ExitRequested& e) {
    EXPECT_EQ(0xC0000005u, e.code);
    EXPECT_FALSE(e.quick);
  }
  EXPECT_EQ(0xC0000005u, *port.lastCode());
  EXPECT_THROW(port.quickExit(3010), ExitRequested);
  EXPECT_EQ(3010u, *port.lastCode());
  EXPECT_TRUE(port.lastWasQuick());
}

TEST(ExitPort, ProcessStatusIsTheLowByte) {
  EXPECT_EQ(0, processStatus(0));
  EXPECT_EQ(0xC2, processStatus(3010));  // 3010 = 0xBC2
  EXPECT_EQ(0x05, processStatus(0xC0000005u));
  EXPECT_EQ(0xFF, processStatus(0xFFFFFFFFu));
}

TEST(ExitPort, RealPortHandsTheCodeToTheKernel) {
  for (bool quick : {false, true}) {
    // The real port ends its process, so it runs in a forked child and the parent reads the result
    // through waitpid.
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
      // quickExit does not return, so the plain exit on the next line is reached when quick is
      // false.
      if (quick) processExitPort().quickExit(3010);
      processExitPort().exit(3010);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // WEXITSTATUS has a meaning only after a normal exit, hence this check first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0xC2, WEXITSTATUS(status));
  }
}

}  // namespace
}  // namespace platform::machine
