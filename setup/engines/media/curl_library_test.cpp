/*
 * Checks, by searching /proc/self/maps for libcurl, that the library enters the process with the
 * first curlLibrary() call and not before. A forked child does the work and reports by exit code.
 */
#include "setup/engines/media/curl_library.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace setup {
namespace {

bool curlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("libcurl") != std::string::npos;
}

// In a child of its own: another test of this process may have loaded it.
TEST(CurlLibrary, LoadedAtFirstUseOnly) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves by _exit, so it runs neither the remaining tests nor the exit handlers
  // inherited from the parent.
  if (child == 0) {
    int code = curlMapped() ? 1 : 0;
    if (code == 0) {
      const CurlLibrary& curl = curlLibrary();
      CURL* handle = curl.easy_init();
      if (!handle || !curlMapped()) code = 2;
      if (handle) curl.easy_cleanup(handle);
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "1: mapped before its first use, 2: not after";
}

}  // namespace
}  // namespace setup
