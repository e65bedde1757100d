#include "setup/system/write_room.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

TEST(WriteRoom, TheBoundAndTheFreeSpaceBothStopIt) {
  // A file system of 1000 free bytes that nothing else writes to.
  std::uint64_t free = 1000;
  std::uint64_t written = 0;
  WriteRoom room([&] { return free - written; }, 1500);
  auto take = [&](std::uint64_t bytes) {
    if (!room.take(bytes)) return false;
    written += bytes;
    return true;
  };
  EXPECT_TRUE(room.fits(1000));
  EXPECT_FALSE(room.fits(1001));  // more than is free
  EXPECT_TRUE(take(600));
  EXPECT_TRUE(take(400));
  EXPECT_FALSE(take(1));  // the disk would be full
  free = 2000;            // something else was freed meanwhile
  EXPECT_TRUE(take(500));
  EXPECT_FALSE(take(1));  // the bound: 1500 written
  EXPECT_FALSE(room.fits(1501));
}

TEST(WriteRoom, AFileSystemThatFillsMeanwhileStopsIt) {
  std::uint64_t free = 100;
  WriteRoom room([&] { return free; }, 1000);
  EXPECT_TRUE(room.take(60));
  free = 10;                   // another writer took the rest
  EXPECT_TRUE(room.take(40));  // within the room measured before
  EXPECT_FALSE(room.take(20));
  EXPECT_TRUE(room.take(10));
}

TEST(WriteRoom, FreeBytesOfAFolder) {
  EXPECT_GT(freeBytesAt("/tmp"), 0u);
  EXPECT_EQ(0u, freeBytesAt("/no/such/folder/at/all"));
}

}  // namespace
}  // namespace setup
