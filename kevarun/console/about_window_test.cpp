/*
 * Opens the About window on a test desktop and checks its texts and the ways to close it.
 * showModal() runs the loop until the window closes, so each test posts its checks and its key or
 * click beforehand.
 */
#include "kevarun/console/about_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/forms_test_util.h"

namespace kevarun {
namespace {

class AboutWindowTest : public ::testing::Test {
 protected:
  AboutWindowTest() {
    // Each message holds its own number, so a caption such as "m41" tells which message it came
    // from.
    for (int n = 0; n < ElencoMessaggi::count; ++n) messages.set(n, "m" + std::to_string(n));
  }

  platform::forms::FormsBench bench;
  ElencoMessaggi messages;
  std::vector<std::string> traced;
  // Declared after `messages` and `traced`, which it refers to. The messages are filled after it
  // is built, which is early enough because they are read on loading.
  AboutWindow about{bench.desktop, messages, VersionInfo{2, 3, 41, "Kevarun", "BELVORNO"},
                    [this](const std::string& line) { traced.push_back(line); }};
};

TEST_F(AboutWindowTest, ShowsNameVersionAndNoticeUntilOk) {
  std::vector<std::string> seen;
  bench.loop.post([&] {
    seen = {about.caption(), about.lblTitle.caption(), about.lblVersion.caption(),
            about.cmdOK.caption(), about.cmdSysInfo.caption()};
    EXPECT_NE(std::string::npos, about.lblDescription.caption().find("diritti riservati"));
    // Eight is the length of the company name, which must end the notice.
    EXPECT_EQ("BELVORNO",
              about.lblDescription.caption().substr(about.lblDescription.caption().size() - 8));
    EXPECT_FALSE(about.cmdSysInfo.visible());
    EXPECT_TRUE(about.cmdOK.click());
  });

  EXPECT_EQ(0, about.showModal());

  EXPECT_EQ((std::vector<std::string>{"m46Kevarun", "m47Kevarun", "m43: 2.3.41_02", "m41", "m40"}),
            seen);
  EXPECT_FALSE(about.loaded());
  EXPECT_TRUE(traced.empty());
}

TEST_F(AboutWindowTest, EnterAndEscCloseIt) {
  // Both keys use the same window, so the second round also opens it again after an unload.
  for (int key : {platform::forms::kKeyReturn, platform::forms::kKeyEscape}) {
    SCOPED_TRACE(key);
    bench.loop.post([&] { EXPECT_TRUE(about.pressKey(key)); });
    about.showModal();
    EXPECT_FALSE(about.loaded());
  }
}

}  // namespace
}  // namespace kevarun
