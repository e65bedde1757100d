/*
 * Runs several lock objects against one temporary machine to check who gets the lock file and what
 * becomes of it. An flock belongs to one opening of a file, so two objects in a single process
 * exclude each other as two running copies would.
 */
#include "setup/interpreter/instance_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/winpath/temp_machine_test_util.h"

namespace setup {
namespace {

using Outcome = InstanceLock::Outcome;

class InstanceLockTest : public ::testing::Test {
 protected:
  static constexpr const char* kPath = "C:\\Temp\\{R}.kiv";
  static constexpr const char* kHost = "drive_c/Temp/{R}.kiv";
  InstanceLockTest() { machine.mkdir("drive_c/Temp"); }
  platform::winpath::TempMachine machine;
  InstanceLock first{machine.fs()};
  InstanceLock second{machine.fs()};
};

TEST_F(InstanceLockTest, OneHolderAtATime) {
  EXPECT_EQ(Outcome::Acquired, first.acquire(kPath));
  EXPECT_TRUE(machine.hostExists(kHost));
  EXPECT_EQ(Outcome::HeldByAnother, second.acquire(kPath));
  second.releaseAndRemove();  // holds nothing: the holder's file stays
  EXPECT_TRUE(machine.hostExists(kHost));
  first.releaseAndRemove();
  EXPECT_FALSE(machine.hostExists(kHost));
  EXPECT_EQ(Outcome::Acquired, second.acquire(kPath));
}

TEST_F(InstanceLockTest, AFileThatNobodyHoldsIsTakenOver) {
  // The content plays no part in the decision; an existing file without a lock on it is enough.
  machine.put(kHost, "left by a killed run");
  EXPECT_EQ(Outcome::Acquired, first.acquire(kPath));
  EXPECT_EQ(Outcome::HeldByAnother, second.acquire(kPath));
  // A holder that ends without removing the file lets go of the lock.
  std::optional<InstanceLock> crashing(std::in_place, machine.fs());
  first.releaseAndRemove();
  ASSERT_EQ(Outcome::Acquired, crashing->acquire(kPath));
  // The destructor closes the descriptor without unlinking, which leaves the same state as a
  // killed run: a file present, its lock gone.
  crashing.reset();
  EXPECT_TRUE(machine.hostExists(kHost));
  EXPECT_EQ(Outcome::Acquired, second.acquire(kPath));
}

TEST_F(InstanceLockTest, LinksAndFoldersAreNeverTaken) {
  machine.put("drive_c/Elsewhere/precious.txt", "keep");
  std::filesystem::create_symlink(machine.root() + "/drive_c/Elsewhere/precious.txt",
                                  machine.root() + "/" + kHost);
  EXPECT_EQ(Outcome::Failed, first.acquire(kPath));
  // The failed acquire left nothing held, so this must touch neither the link nor its target.
  first.releaseAndRemove();
  EXPECT_EQ("keep", machine.hostRead("drive_c/Elsewhere/precious.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(machine.root() + "/" + kHost));

  machine.mkdir("drive_c/Temp/{F}.kiv");
  EXPECT_EQ(Outcome::Failed, first.acquire("C:\\Temp\\{F}.kiv"));
  // Without the parent folder no file can be created, and retrying must end in a failure rather
  // than go on.
  EXPECT_EQ(Outcome::Failed, first.acquire("C:\\Missing\\{R}.kiv"));
}

}  // namespace
}  // namespace setup
