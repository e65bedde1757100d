/*
 * Drives the port window on a forms bench and checks its texts, the preselected port, and what
 * confirm and exit do to the settings. A test prepares the settings, passes the user's actions to
 * open(), and afterwards looks at the settings, the recorded option values and the traced lines.
 * The actions must close the window, or the modal call does not come back.
 */
#include "kevarun/console/usb_port_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/forms_test_util.h"

namespace kevarun {
namespace {

class UsbPortWindowTest : public ::testing::Test {
 protected:
  UsbPortWindowTest() {
    // Each message names its own number, "m196" for 196, so a caption tells which table entry it
    // came from.
    for (int n = 0; n < ElencoMessaggi::count; ++n) messages.set(n, "m" + std::to_string(n));
    // The LAN channel, outside the USB range, so that a rewritten ComPort can be told from an
    // untouched one.
    settings.ComPort = 20;
  }

  /// Opens the window modally and lets `user` act on it once it shows.
  void open(std::function<void()> user) {
    // Posted before showModal(), which blocks until the window closes. The option values are
    // copied before user() acts, so they show what load() chose.
    bench.loop.post([&, user] {
      selected.clear();
      for (int i = 0; i <= 2; ++i) selected.push_back(window.Option1(i).value());
      user();
    });
    window.showModal();
    EXPECT_FALSE(window.loaded());
  }

  platform::forms::FormsBench bench;
  ElencoMessaggi messages;
  ParametriConfigurazione settings;
  std::vector<std::string> traced;
  // Declared after the bench, messages, settings and trace list because it refers to them: it is
  // built after them and destroyed before them.
  UsbPortWindow window{bench.desktop, messages, settings,
                       [this](const std::string& line) { traced.push_back(line); }};
  std::vector<bool> selected;
};

TEST_F(UsbPortWindowTest, TextsComeFromTheMessageTable) {
  open([&] {
    EXPECT_EQ("m196", window.caption());
    EXPECT_EQ("m123 0", window.Option1(0).caption());
    EXPECT_EQ("m123 2", window.Option1(2).caption());
    EXPECT_EQ("m197", window.Command1.caption());
    EXPECT_EQ("m60", window.Command2.caption());
    window.Command2.click();
  });
  EXPECT_TRUE(traced.empty());
}

TEST_F(UsbPortWindowTest, StoredPortIsSelectedAndExitChangesNothing) {
  settings.UsbPort = 1;
  open([&] { window.Command2.click(); });
  EXPECT_EQ((std::vector<bool>{false, true, false}), selected);
  EXPECT_EQ(1, settings.UsbPort);
  EXPECT_EQ(20, settings.ComPort);
}

TEST_F(UsbPortWindowTest, ConfirmSwitchesToTheUsbChannelOfThePort) {
  open([&] {
    EXPECT_TRUE(window.Option1(2).click());
    EXPECT_TRUE(window.Command1.click());
  });
  EXPECT_EQ(2, settings.UsbPort);
  EXPECT_EQ(12, settings.ComPort) << "even from the LAN channel";
}

TEST_F(UsbPortWindowTest, PortOutsideTheRangeSelectsNoneAndConfirmKeepsIt) {
  settings.UsbPort = 7;
  open([&] { window.Command1.click(); });
  EXPECT_EQ((std::vector<bool>{false, false, false}), selected);
  EXPECT_EQ(7, settings.UsbPort);
  EXPECT_EQ(20, settings.ComPort);
}

}  // namespace
}  // namespace kevarun
