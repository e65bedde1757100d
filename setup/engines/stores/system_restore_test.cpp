/*
 * Checks the restore-point calls against a client in memory that records what it is handed and can
 * be told to refuse. The tests look at both sides: the answers and keywords the caller sees, and
 * the event types, point types and sequence numbers that reach the client. The fixture's client is
 * bound only where a test passes it in, so the case without a client uses the same fixture.
 */
#include "setup/engines/stores/system_restore.h"

#include <gtest/gtest.h>

#include "setup/engines/system/system_libraries.h"

namespace setup {
namespace {

/// A System Restore client in memory: points are numbered from 100; while
/// `refuse` is set every call fails with that status.
class MemoryRestoreClient : public SystemRestoreClient {
 public:
  // The call is recorded before any refusal, so `calls` counts refused ones as well.
  bool SRSetRestorePointA(const RestorePointInfo& info, StateManagerStatus& status) override {
    calls.push_back(info);
    if (refuse) {
      status.status = refuse;
      return false;
    }
    status.status = 0;
    // A begin carries sequence 0 and takes the next number; an end carries its point's number and
    // gets it back, so ending point 100 uses up no number.
    status.sequenceNumber = info.sequenceNumber ? info.sequenceNumber : next++;
    return true;
  }
  std::uint32_t SRRemoveRestorePoint(std::uint32_t sequence) override {
    removed.push_back(sequence);
    // `refuse` doubles as the result of a removal, where 0 means success.
    return refuse;
  }
  std::vector<RestorePointInfo> calls;
  std::vector<std::uint32_t> removed;
  std::uint32_t refuse = 0;
  std::int64_t next = 100;
};

class SystemRestoreTest : public ::testing::Test {
 protected:
  // Left as constructed, this has both client entries; the tests that bind a client rely on it.
  SystemLibraries withClient;
  MemoryRestoreClient client;
  platform::machine::OsFacts facts;
};

TEST(SystemRestoreKeywords, EveryStatus) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, ""},          {10, "SAFEMODE"}, {13, "SEQUENCE"}, {80, "FILERENAME"}, {112, "DISKFULL"},
      {1058, "DISABLED"}, {1359, "INTERNAL"}, {1460, "TIMEOUT"}, {2147483647u, "UNINSTALLED"},
      {5, "UNKNOWN"},
  };
  for (const auto& [status, keyword] : cases) EXPECT_EQ(keyword, restoreStatusKeyword(status));
}

TEST_F(SystemRestoreTest, ThisMachineHasNoClient) {
  // Both entries are present here, so only the null client makes restore unavailable.
  SystemRestore restore(withClient, nullptr, facts);
  EXPECT_FALSE(restore.SystemRestoreAvailable());
  EXPECT_EQ(kRestoreFailed, restore.BeginRestorePoint("Install", 0));
  EXPECT_EQ("UNINSTALLED", restore.RestoreStatusKeyword());
  EXPECT_FALSE(restore.EndRestorePoint(1, false));
  EXPECT_EQ(kRestoreFailed, restore.RemoveRestorePoint(1));
  EXPECT_TRUE(client.calls.empty());
}

TEST_F(SystemRestoreTest, ABindingNeedsBothEntries) {
  // A copy, so that withClient keeps both entries for the second check, where the client is what
  // is lacking.
  SystemLibraries half = withClient;
  half.removeEntry(kSystemRestoreClient, kRemoveRestorePoint);
  EXPECT_FALSE(SystemRestore(half, &client, facts).SystemRestoreAvailable());
  EXPECT_FALSE(SystemRestore(withClient, nullptr, facts).SystemRestoreAvailable());
}

TEST_F(SystemRestoreTest, BeginAndEndAPoint) {
  SystemRestore restore(withClient, &client, facts);
  ASSERT_TRUE(restore.SystemRestoreAvailable());
  // Six characters over the limit of 64, to show the cut in the recorded description.
  std::uint32_t sequence = restore.BeginRestorePoint(std::string(70, 'd'), 0);
  EXPECT_EQ(100u, sequence);
  EXPECT_EQ("", restore.RestoreStatusKeyword());
  EXPECT_TRUE(restore.EndRestorePoint(sequence, false));
  EXPECT_TRUE(restore.EndRestorePoint(sequence, true));
  // One begin and two ends, in that order, which the indexes below rely on.
  ASSERT_EQ(3u, client.calls.size());
  EXPECT_EQ(BEGIN_NESTED_SYSTEM_CHANGE, client.calls[0].eventType);
  EXPECT_EQ(std::string(64, 'd'), client.calls[0].description);
  EXPECT_EQ(END_NESTED_SYSTEM_CHANGE, client.calls[1].eventType);
  EXPECT_EQ(0u, client.calls[1].restorePointType);
  EXPECT_EQ(100, client.calls[1].sequenceNumber);
  EXPECT_EQ(CANCELLED_OPERATION, client.calls[2].restorePointType);
  EXPECT_EQ(0u, restore.RemoveRestorePoint(sequence));

  // The facts are passed by value, so this change reaches only the object built next; `restore`
  // goes on as NT.
  facts.platformNt = false;  // Windows Me
  SystemRestore me(withClient, &client, facts);
  me.BeginRestorePoint("x", 12);
  EXPECT_EQ(BEGIN_SYSTEM_CHANGE, client.calls.back().eventType);
}

TEST_F(SystemRestoreTest, AFailureLeavesItsKeyword) {
  SystemRestore restore(withClient, &client, facts);
  client.refuse = 1058;  // System Restore is turned off
  EXPECT_EQ(kRestoreFailed, restore.BeginRestorePoint("Install", 0));
  EXPECT_EQ("DISABLED", restore.RestoreStatusKeyword());
  client.refuse = 112;
  EXPECT_FALSE(restore.EndRestorePoint(3, false));
  EXPECT_EQ("DISKFULL", restore.RestoreStatusKeyword());
  client.refuse = 0;
  // Still 100, because the refused begin returned before taking a number; the success also clears
  // "DISKFULL".
  EXPECT_EQ(100u, restore.BeginRestorePoint("Install", 0));
  EXPECT_EQ("", restore.RestoreStatusKeyword());
}

}  // namespace
}  // namespace setup
