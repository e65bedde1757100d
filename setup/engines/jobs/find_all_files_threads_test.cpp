/*
 * Runs the file search job through the job protocol against a made-up folder tree instead of the
 * disk. The lister is called on the job's thread while the test's thread turns the loop inside
 * protocol.run(), so `redirectionOff` is atomic and `hold` is set before the run. One test lets
 * the search finish; the other starts with the cancel variable already set and keeps the first
 * folder busy until the terminate request arrives.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/loop/event_loop.h"
#include "setup/engines/jobs/find_all_files.h"
#include "setup/system/fs_redirection.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

using platform::winpath::FindEntry;

FindEntry named(const std::string& name, bool folder = false) {
  FindEntry e;
  e.name = name;
  if (folder) e.attributes = platform::winpath::FILE_ATTRIBUTE_DIRECTORY;
  return e;
}

/// Three subfolders of one file each. Listing the first one's files waits
/// for `hold` to return false (the test's cue), waking the loop meanwhile so
/// that its wait keeps turning.
class ThreeFolders : public DirectoryLister {
 public:
  explicit ThreeFolders(platform::loop::EventLoop& loop) : loop_(loop) {}
  std::vector<FindEntry> list(std::string_view pattern) override {
    redirectionOff = fsRedirectionDisabled();
    if (pattern == "C:\\T\\*.*")
      return {named("a", true), named("b", true), named("c", true)};
    // Only one-letter folders match: in C:\T\b\*.db the letter is at index 5, the rest starts at
    // index 6, and the answer is b.db. The root's own C:\T\*.db has 9 characters and finds
    // nothing.
    if (pattern.size() != 11 || pattern.substr(6) != "\\*.db") return {};  // C:\T\?\*.db
    if (pattern == "C:\\T\\a\\*.db") {
      while (hold && hold()) {
        loop_.wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return {named(std::string(1, pattern[5]) + ".db")};
  }
  std::function<bool()> hold;
  std::atomic<bool> redirectionOff{false};

 private:
  platform::loop::EventLoop& loop_;
};

class FindAllFilesJobTest : public ::testing::Test {
 protected:
  FindAllFilesJobTest() { wow64.setPlatform("x64"); }
  std::shared_ptr<TFindAllFilesThread> job() {
    return std::make_shared<TFindAllFilesThread>(protocol, lister, wow64, "C:\\T\\*.db", true, false);
  }

  // Built in this order and destroyed in reverse, so the loop outlives the pump, protocol and
  // lister that refer to it.
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  ScriptVariables variables;
  LoopJobPump pump{loop, variables};
  JobProtocol protocol{loop, variables, pump};
  RegistryViewMask viewMask;
  Wow64 wow64{platform::machine::OsFacts{}, viewMask};
  ThreeFolders lister{loop};
};

TEST_F(FindAllFilesJobTest, TheJobListsWithRedirectionOff) {
  auto j = job();
  JobOutputs out = protocol.run(j);
  EXPECT_TRUE(out.success);
  EXPECT_EQ("C:\\T\\a\\a.db|C:\\T\\b\\b.db|C:\\T\\c\\c.db", joinFoundPaths(j->result()));
  EXPECT_TRUE(lister.redirectionOff);
  EXPECT_EQ("C:\\T\\c\\c.db", variables.GetVariable(kVarJobProgressText));
  EXPECT_FALSE(fsRedirectionDisabled());
}

TEST_F(FindAllFilesJobTest, ACancelReturnsThePartialList) {
  variables.SetVariable(kVarIsCancelled, "TRUE", "test");
  std::shared_ptr<TFindAllFilesThread> j = job();
  // The protocol requests the end after a turn of its wait that sees the cancel variable. Holding
  // folder a until then fixes the result at a.db alone, whatever the thread timing.
  lister.hold = [&] { return !j->terminateRequested(); };
  JobOutputs out = protocol.run(j);
  EXPECT_TRUE(out.success);
  EXPECT_FALSE(j->abandoned());
  EXPECT_EQ((std::vector<std::string>{"C:\\T\\a\\a.db"}), j->result());
}

}  // namespace
}  // namespace setup
