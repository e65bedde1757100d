// Window messages posted to the program reach the application's filter when
// the loop dispatches them, and never after the desktop is gone.
#include <gtest/gtest.h>

#include <memory>

#include "platform/forms/desktop.h"
#include "platform/forms/scripted_prompter.h"
#include "platform/loop/clock.h"

namespace platform::forms {
namespace {

TEST(DesktopMessageTest, PostedMessagesReachTheFilterWhenDispatched) {
  loop::VirtualClock clock;
  loop::EventLoop loop(clock);
  ScriptedPrompter prompter;
  std::vector<std::uint32_t> seen;
  auto desktop = std::make_unique<Desktop>(loop, prompter);
  desktop->postMessage({7, 0x111, 1, 0});  // no filter yet when it is dispatched: lost
  loop.doEvents();
  desktop->setMessageFilter([&](const Desktop::WindowMessage& m) {
    seen.push_back(m.message);
    return true;
  });
  desktop->postMessage({7, 0x112, 2, 0});
  EXPECT_TRUE(seen.empty());
  loop.doEvents();
  EXPECT_EQ(std::vector<std::uint32_t>{0x112}, seen);
  desktop->postMessage({7, 0x113, 3, 0});
  desktop.reset();
  loop.doEvents();
  EXPECT_EQ(std::vector<std::uint32_t>{0x112}, seen);
}

}  // namespace
}  // namespace platform::forms
