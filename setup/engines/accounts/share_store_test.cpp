/*
 * Tests the share table on a bench machine with a C: drive: one test follows a share from creation
 * to deletion, the other collects the status codes of refused requests. Names are written in one
 * case and asked for in another, because lookups must ignore case.
 */
#include "setup/engines/accounts/share_store.h"

#include <gtest/gtest.h>

#include "setup/engines/accounts/account_store.h"
#include "setup/engines/system/engines_test_util.h"

namespace setup {
namespace {

class ShareStoreTest : public ::testing::Test {
 protected:
  // CreateShare refuses a folder that does not exist, so C:\Data has to be there first.
  void SetUp() override { bench.machine.mkdir("drive_c/Data"); }
  EngineMachine bench;
  ShareStore shares{*bench.registry, bench.fs(), "SHOP-PC"};
};

TEST_F(ShareStoreTest, ShareWithItsSettings) {
  ASSERT_EQ(0u, shares.CreateShare("C:\\Data", "Data$", "the shop's data", ""));
  std::optional<StoredShare> share = shares.share("DATA$");
  ASSERT_TRUE(share);
  EXPECT_EQ("C:\\Data", share->path);
  EXPECT_EQ("the shop's data", share->remark);
  EXPECT_EQ(0xFFFFFFFFu, share->maxUses);
  EXPECT_EQ(0xFFu, share->permissions);
  std::string items =
      bench.registryHelpers
          .RegGetMultiString(platform::registry::HKEY_LOCAL_MACHINE, kSharesKey, "Data$")
          .value;
  // "Path=C:\Data" has 12 characters, and the NUL that ends the item is the 13th. The length is
  // given because a string built from the literal alone would stop before that NUL.
  EXPECT_NE(std::string::npos, items.find(std::string("Path=C:\\Data\0", 13)));
  EXPECT_EQ(0u, shares.DeleteShare("data$", "\\\\shop-pc"));
  EXPECT_FALSE(shares.share("Data$"));
}

TEST_F(ShareStoreTest, StatusCodes) {
  ASSERT_EQ(0u, shares.CreateShare("C:\\", "Root", "", "SHOP-PC"));
  bench.machine.put("drive_c/file.txt");
  struct Case {
    const char* title;
    std::uint32_t status;
    std::uint32_t expected;
  };
  // The requests run while the array is filled, after Root and the file have been made. ROOT is
  // therefore already taken.
  const Case cases[] = {
      {"taken name", shares.CreateShare("C:\\Data", "ROOT", "", ""), kNerrDuplicateShare},
      {"missing folder", shares.CreateShare("C:\\Nothing", "N", "", ""), kNerrUnknownDevDir},
      {"a file", shares.CreateShare("C:\\file.txt", "F", "", ""), kNerrUnknownDevDir},
      {"bad name", shares.CreateShare("C:\\Data", "a\\b", "", ""), kErrorInvalidName},
      {"empty name", shares.CreateShare("C:\\Data", "", "", ""), kErrorInvalidName},
      {"another computer", shares.CreateShare("C:\\Data", "D", "", "OTHER"), kErrorBadNetPath},
      {"unknown share", shares.DeleteShare("nothing", ""), kNerrNetNameNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.expected, c.status);
  }
}

}  // namespace
}  // namespace setup
