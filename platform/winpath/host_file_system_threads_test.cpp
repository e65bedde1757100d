// Whole-file reads and rewrites of one file from two threads, each with its
// own open file (as two processes would have): a reader sees the old content
// or the new, never the emptied file of a rewrite under way.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/winpath/temp_machine_test_util.h"

namespace platform::winpath {
namespace {

TEST(HostFileSystemThreads, AReaderNeverSeesARewriteHalfDone) {
  TempMachine m;
  const std::string first(64 * 1024, 'a');
  const std::string second(48 * 1024, 'b');
  m.fs().writeFile("C:\\KR\\ConfigKR.ini", first);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    HostFileSystem own(m.root());
    for (int i = 0; i < 300; ++i) own.writeFile("C:\\KR\\ConfigKR.ini", i % 2 ? first : second);
    done = true;
  });
  HostFileSystem reader(m.root());
  int reads = 0;
  int torn = 0;
  while (!done || reads < 10) {
    std::optional<std::string> seen = reader.readFile("C:\\KR\\ConfigKR.ini");
    ++reads;
    if (!seen || (*seen != first && *seen != second)) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

}  // namespace
}  // namespace platform::winpath
