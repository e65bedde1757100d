/*
 * Checks that a library's calls are loaded once and then shared, with a small struct in place of a
 * real library. Counters inside the load functions show how often loading ran, and the version
 * number shows which load's result was kept.
 */
#include "platform/dynlib/load_once.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace platform::dynlib {
namespace {

struct Calls {
  int version;
};

TEST(LoadOnce, AFailedLoadIsTriedAgainAndASuccessKept) {
  LoadOnce<Calls> once;
  int loads = 0;
  // The return type is spelled out because a body that only throws would be deduced as void.
  auto failing = [&]() -> Calls {
    ++loads;
    throw std::runtime_error("the test library cannot be loaded");
  };
  auto loading = [&] {
    ++loads;
    return Calls{7};
  };
  EXPECT_THROW(once.get(failing), std::runtime_error);
  EXPECT_FALSE(once.loaded());
  EXPECT_EQ(7, once.get(loading).version);
  EXPECT_TRUE(once.loaded());
  // The failing function is passed but not run, so the count stays at 2.
  EXPECT_EQ(7, once.get(failing).version);
  EXPECT_EQ(2, loads);
}

TEST(LoadOnce, ThreadsAskingAtOnceLoadOnceAndGetTheSameCalls) {
  LoadOnce<Calls> once;
  std::atomic<int> loads{0};
  std::vector<const Calls*> got(8, nullptr);
  std::vector<std::thread> threads;
  for (const Calls*& calls : got) {
    threads.emplace_back([&] {
      calls = &once.get([&] {
        ++loads;
        // A second load would carry version 2.
        return Calls{loads.load()};
      });
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(1, loads.load());
  for (const Calls* calls : got) {
    ASSERT_EQ(got[0], calls);
    EXPECT_EQ(1, calls->version);
  }
}

TEST(LoadOnce, WhatMustBeSetFirstIsSetBeforeAnyCallerGetsTheCalls) {
  LoadOnce<Calls> once;
  std::vector<int> seen;
  once.whenLoaded([&](const Calls& calls) { seen.push_back(calls.version); });
  EXPECT_TRUE(seen.empty());  // nothing is loaded to set it
  once.get([&] {
    EXPECT_TRUE(seen.empty());
    return Calls{3};
  });
  // Already loaded, so version 4 is never made and the callback does not run again.
  once.get([] { return Calls{4}; });
  EXPECT_EQ(std::vector<int>{3}, seen);
  // Asked for once they are loaded: made at once, with the loaded calls.
  once.whenLoaded([&](const Calls& calls) { seen.push_back(calls.version * 10); });
  EXPECT_EQ((std::vector<int>{3, 30}), seen);
}

}  // namespace
}  // namespace platform::dynlib
