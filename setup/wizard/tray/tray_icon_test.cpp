/*
 * Tests two ways of showing messages from the notification area: the icon the shell keeps, and a
 * balloon the program draws itself. The tray tests set properties or feed window messages to the
 * icon, then look at the recorded shell calls or the callbacks that fired. The balloon tests run
 * on virtual time, so a timeout can be checked to the millisecond without waiting. The layout
 * tests need neither and check plain geometry.
 */
#include "setup/wizard/tray/tray_icon.h"

#include <gtest/gtest.h>

#include "platform/loop/clock.h"

namespace setup::wizard {
namespace {

constexpr std::uint32_t kWindow = 0x7E01;

// The shell is declared before the icon because the icon is built on it and must be destroyed
// first. last() needs at least one recorded call, so the tests make the icon visible before they
// read it.
struct TrayBench {
  RecordingShellNotify shell;
  TTrayIcon tray{shell, kWindow, "Setup"};
  std::size_t calls() const { return shell.calls().size(); }
  const RecordingShellNotify::Call& last() const { return shell.calls().back(); }
};

TEST(TrayIconTest, TextsAreCutToTheirFields) {
  TrayBench b;
  b.tray.setVisible(true);
  // The fields of the Windows structure have room for 64, 128 and 256 characters including the
  // closing zero, so 80, 200 and 300 characters are cut to 63, 127 and 255.
  b.tray.setBalloonTitle(std::string(80, 't'));
  b.tray.setHint(std::string(200, 'h'));
  b.tray.setBalloonHint(std::string(300, 'x'));
  const NotifyIconData& d = b.last().data;
  EXPECT_EQ(63u, d.infoTitle.size());
  EXPECT_EQ(127u, d.tip.size());
  EXPECT_EQ(255u, d.info.size());
}

TEST(TrayIconTest, TheSameHintChangesNothingAndAnEmptyOneRemovesTheTip) {
  TrayBench b;
  b.tray.setVisible(true);
  EXPECT_EQ(kNifMessage | kNifIcon | kNifTip, b.last().data.flags);
  std::size_t before = b.calls();
  // The bench built the icon with this very text, so no call may reach the shell.
  b.tray.setHint("Setup");
  EXPECT_EQ(before, b.calls());
  b.tray.setHint("");
  ASSERT_EQ(before + 1, b.calls());
  EXPECT_EQ(kNimModify, b.last().message);
  EXPECT_EQ(0u, b.last().data.flags & kNifTip);
}

TEST(TrayIconTest, AddAndRemoveFailuresRaise) {
  TrayBench b;
  b.tray.setVisible(true);
  // A restarted shell has forgotten its icons, so the removal fails and Visible() has to stay
  // true. That lets the taskbar message below add the icon again, and the second icon's add then
  // collides with it.
  b.shell.restartShell();
  EXPECT_THROW(b.tray.setVisible(false), TrayIconError);
  EXPECT_TRUE(b.tray.Visible());
  TTrayIcon second(b.shell, kWindow, "");  // the same window: the shell holds it already
  b.tray.WindowProc(kTaskbarCreatedMessage, 0, 0);
  EXPECT_THROW(second.setVisible(true), TrayIconError);
}

TEST(TrayIconTest, ClicksAndTheRecreatedTaskbar) {
  TrayBench b;
  std::vector<std::string> events;
  b.tray.OnClick = [&] { events.push_back("click"); };
  b.tray.OnDblClick = [&] { events.push_back("double"); };
  b.tray.OnMouseUp = [&](TrayButton) { events.push_back("up"); };
  b.tray.setVisible(true);
  b.tray.WindowProc(kTrayCallbackMessage, kWindow, kWmLButtonUp);  // release alone: no click
  // The events in order: the lone release gives "up", this press only arms the click, its release
  // gives "click" and then "up", and the double click gives "double".
  b.tray.WindowProc(kTrayCallbackMessage, kWindow, kWmLButtonDown);
  b.tray.WindowProc(kTrayCallbackMessage, kWindow, kWmLButtonUp);
  b.tray.WindowProc(kTrayCallbackMessage, kWindow, kWmLButtonDblClk);
  EXPECT_EQ((std::vector<std::string>{"up", "click", "up", "double"}), events);
  EXPECT_EQ(1, b.tray.WindowProc(kWmQueryEndSession, 0, 0));

  b.shell.restartShell();
  EXPECT_FALSE(b.shell.holds(kWindow, kWindow));
  b.tray.WindowProc(kTaskbarCreatedMessage, 0, 0);
  EXPECT_TRUE(b.shell.holds(kWindow, kWindow));
  b.tray.setVisible(false);
  b.shell.restartShell();
  b.tray.WindowProc(kTaskbarCreatedMessage, 0, 0);  // hidden: stays away
  EXPECT_FALSE(b.shell.holds(kWindow, kWindow));
}

TEST(TrayIconTest, TheSystemBalloonCarriesItsFlagsUntilItHides) {
  TrayBench b;
  b.tray.setVisible(true);
  b.tray.setBalloonFlags(TBalloonFlags::bfWarning);
  b.tray.setBalloonTimeout(10000);
  b.tray.ShowBalloonHint();
  EXPECT_EQ(kNifInfo, b.last().data.flags & kNifInfo);
  EXPECT_EQ(2u, b.last().data.infoFlags);
  EXPECT_EQ(10000u, b.last().data.timeout);
  b.tray.WindowProc(kTrayCallbackMessage, kWindow, kNinBalloonTimeout);
  EXPECT_EQ(0u, b.tray.data().flags & kNifInfo);
}

struct BalloonBench {
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  std::vector<std::string> shown;
  TSxBalloonManager balloons{loop, DesktopLayout{}, [this](const TSxBalloonForm& f, int s) {
                               shown.push_back(f.layout().title + " " + std::to_string(s));
                             }};
  RecordingShellNotify shell;
  void advance(int ms) {
    // An empty timer due at the target time gives the loop something to wake for there, even when
    // no balloon is waiting to expire.
    platform::loop::Timer stop(
        loop, [] {}, ms, true);
    std::int64_t until = clock.nowMs() + ms;
    loop.waitUntil([&] { return clock.nowMs() >= until; });
  }
};

TEST(CustomBalloonTest, OldWindowsShowsTheCustomBalloonAndASecondOneIsIgnored) {
  BalloonBench b;
  TSxTrayIcon old(b.balloons, b.shell, 0x7E02, 4, false);
  old.InfoTitle = "First";
  old.InfoText = "Copying";
  old.InfoTimeout = 10000;
  old.ShowBalloon();
  // The call below is dropped while the first balloon is up, but the new title stays in the icon
  // and is shown by the last call, once the first balloon has expired at exactly 10000 ms.
  old.InfoTitle = "Second";
  old.ShowBalloon();
  EXPECT_EQ(std::vector<std::string>{"First 10"}, b.shown);
  EXPECT_TRUE(b.shell.calls().empty());  // Windows 9x: nothing to cancel at the shell
  b.advance(9999);
  ASSERT_NE(nullptr, b.balloons.current());
  b.advance(1);
  EXPECT_EQ(nullptr, b.balloons.current());
  old.ShowBalloon();
  EXPECT_EQ((std::vector<std::string>{"First 10", "Second 10"}), b.shown);
}

TEST(CustomBalloonTest, TimeZeroStaysUntilClosed) {
  BalloonBench b;
  TSxTrayIcon old(b.balloons, b.shell, 0x7E02, 4, true);
  old.InfoTitle = "Stay";
  // 999 ms is less than one whole second and becomes 0, which means no expiry: the balloon is
  // still there after an hour and goes only with the click.
  old.InfoTimeout = 999;
  old.ShowBalloon();
  EXPECT_EQ(std::vector<std::string>{"Stay 0"}, b.shown);
  ASSERT_EQ(1u, b.shell.calls().size());  // NT: the system balloon is cancelled first
  b.advance(60 * 60 * 1000);
  ASSERT_NE(nullptr, b.balloons.current());
  b.balloons.current()->FormClick();
  EXPECT_EQ(nullptr, b.balloons.current());
}

TEST(CustomBalloonTest, ACloseButtonPressReleasedOutsideClosesNothing) {
  BalloonBench b;
  std::vector<std::string> events;
  b.balloons.ShowCustomBalloon("T", "x", BalloonKind::Info, 0,
                               {nullptr, [&] { events.push_back("hide"); }, nullptr, nullptr});
  TSxBalloonForm& f = *b.balloons.current();
  f.FormMouseMove();
  EXPECT_EQ(CloseButtonPicture::Normal, f.closePicture());
  f.imgCloseMouseMove();
  EXPECT_EQ(CloseButtonPicture::Hot, f.closePicture());
  f.imgCloseMouseDown();
  EXPECT_EQ(CloseButtonPicture::Pushed, f.closePicture());
  f.imgCloseMouseUp(false);
  EXPECT_EQ(CloseButtonPicture::Normal, f.closePicture());
  ASSERT_EQ(&f, b.balloons.current());
  EXPECT_TRUE(events.empty());
  f.imgCloseMouseDown();
  f.imgCloseMouseUp(true);
  EXPECT_EQ(nullptr, b.balloons.current());
  EXPECT_EQ(std::vector<std::string>{"hide"}, events);
}

// The taskbar is cut out of the work area when it hides itself or is not on top; one that is on
// top and stays put leaves the system's area as it is. A hidden top bar from -38 to 2 still shows
// 2 pixels, so the area starts at 2. The balloon sits in the lower right corner of the area
// whichever edge holds the taskbar.
TEST(CustomBalloonTest, WorkAreaForEachTaskbarEdgeAndAutoHide) {
  struct Case {
    const char* what;
    TaskbarEdge edge;
    BalloonRect taskbar;
    bool onTop, autoHide;
    BalloonRect area;
  };
  // The system's work area is the whole 1920 x 1080 screen here, as with a
  // taskbar that hides itself.
  const Case cases[] = {
      {"bottom, on top",
       TaskbarEdge::Bottom,
       {0, 1040, 1920, 1080},
       true,
       false,
       {0, 0, 1920, 1080}},
      {"bottom", TaskbarEdge::Bottom, {0, 1040, 1920, 1080}, false, false, {0, 0, 1920, 1040}},
      {"top, hidden", TaskbarEdge::Top, {0, -38, 1920, 2}, true, true, {0, 2, 1920, 1080}},
      {"left", TaskbarEdge::Left, {0, 0, 60, 1080}, false, false, {60, 0, 1920, 1080}},
      {"right, hidden", TaskbarEdge::Right, {1918, 0, 1978, 1080}, true, true, {0, 0, 1918, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DesktopLayout d;
    d.workArea = {0, 0, 1920, 1080};
    d.edge = c.edge;
    d.taskbar = c.taskbar;
    d.alwaysOnTop = c.onTop;
    d.autoHide = c.autoHide;
    EXPECT_EQ(c.area, GetBalloonWorkArea(d));
    BalloonLayout l = layoutCustomBalloon("Title", "Text", BalloonKind::Info, d);
    EXPECT_EQ(c.area.right - l.width, l.left);
    EXPECT_EQ(c.area.bottom - l.height, l.top);
  }
}

TEST(CustomBalloonTest, LayoutOfShortLongAndEmptyTexts) {
  DesktopLayout d;
  BalloonLayout shortText = layoutCustomBalloon(" Done ", "ok", BalloonKind::Info, d);
  EXPECT_EQ(370, shortText.width);  // text x 10, least text width 350, margin 10
  EXPECT_EQ("Done", shortText.title);
  EXPECT_EQ(34, shortText.titleX);
  EXPECT_EQ(11 + 13 + 8 + 13 + 10, shortText.height);
  EXPECT_EQ(370 - 16 - 6, shortText.closeX);
  EXPECT_EQ((BalloonRect{0, 0, 370, shortText.height}), shortText.region);

  BalloonLayout longText = layoutCustomBalloon(
      "T", std::string(100, 'a') + " " + std::string(100, 'b'), BalloonKind::None, d);
  EXPECT_EQ(10, longText.titleX);
  EXPECT_EQ(2u, longText.lines.size());  // wrapped at the text width
  EXPECT_EQ(370, longText.width);

  BalloonLayout empty = layoutCustomBalloon("Only & title", "  ", BalloonKind::Warning, d);
  EXPECT_FALSE(empty.textVisible);
  EXPECT_EQ("Only & title", empty.title);  // "&" as written
  // Blank text counts as none, so the least text width no longer applies and the title sets the
  // width: 34 + 84 + 27 = 145. The height loses the text line of 13, so the 55 of the short text
  // becomes 42.
  EXPECT_EQ(34 + 12 * 7 + 16 + 11, empty.width);
  EXPECT_EQ(11 + 13 + 8 + 10, empty.height);
}

}  // namespace
}  // namespace setup::wizard
