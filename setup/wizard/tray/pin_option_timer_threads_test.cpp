/*
 * These tests drive the timer on a virtual clock, with a temporary machine for the files and a
 * recorder in place of the pinning engine. The bench wires them together; a test queues paths,
 * enables the timer, runs the loop and compares the recorded options with what is left in the
 * queue. The last test adds paths from a second thread while the loop ticks.
 */
#include "setup/wizard/tray/pin_option_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/loop/clock.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/shell/shortcut_pinning.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_calls.h"
#include "setup/system/path_layer.h"

namespace setup::wizard {
namespace {

/// Records the start pin options given, with the virtual time.
class OptionRecorder : public ShortcutPinning {
 public:
  explicit OptionRecorder(platform::loop::Clock& clock) : clock_(clock) {}
  void SetShortcutAppUserModelId(const std::string&, const std::string&) override {}
  void SetShortcutExcludeFromNewInstall(const std::string&) override {}
  void SetShortcutPreventPinning(const std::string&) override {}
  void SetShortcutNoPinOnInstall(const std::string& shortcut) override {
    // The time suffix shows which tick did the work: with a 100 ms interval, "@100" is the first
    // tick and "@300" the third.
    given.push_back(shortcut + " @" + std::to_string(clock_.nowMs()));
  }
  void SetShortcutRunAsAdmin(const std::string&) override {}
  void PinShortcut(const std::string&, const std::string&, bool, bool, bool, bool,
                   const PinProgressCallback&, std::string&) override {}
  std::vector<std::string> given;

 private:
  platform::loop::Clock& clock_;
};

// Members are built in declaration order, so the clock comes before the loop and the recorder that
// refer to it. The timer is declared last and therefore destroyed first, while everything it
// references still exists.
struct PinTimerBench {
  explicit PinTimerBench(std::uint32_t minor) {
    facts.minorVersion = minor, facts.majorVersion = 6;
  }
  void queue(const std::string& path) {
    std::lock_guard lock(globals.pinQueueLock);
    globals.pinQueue.add(path);
  }
  std::vector<std::string> queued() {
    std::lock_guard lock(globals.pinQueueLock);
    return globals.pinQueue.lines();
  }
  /// Runs the loop until `ms` of virtual time.
  void runUntil(std::int64_t ms) {
    // An empty timer due at `ms` gives the loop an event at that moment even when the timer under
    // test has switched itself off. From 250 to 300, for example, it is set to 50 ms.
    platform::loop::Timer stop(
        loop, [] {}, static_cast<int>(ms - clock.nowMs()), true);
    loop.waitUntil([&] { return clock.nowMs() >= ms; });
  }

  platform::machine::OsFacts facts;
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  platform::winpath::TempMachine machine;
  HostPathCalls calls{machine.fs(), facts, {}};
  PathLayer paths{calls, facts};
  FileHelpers fileHelpers{machine.fs(), paths};
  ScriptEngineGlobals globals;
  OptionRecorder pinning{clock};
  std::unique_ptr<PinOptionTimer> timer;
  void start() {
    timer = std::make_unique<PinOptionTimer>(loop, globals, pinning, fileHelpers, facts);
  }
};

TEST(PinOptionTimerTest, AShortcutThatAppearsAfterTwoTicksGetsTheOptionAtTheThird) {
  PinTimerBench b(2);
  b.start();
  b.machine.put("drive_c/KR/first.lnk");
  b.queue("C:\\KR\\first.lnk");
  b.queue("C:\\KR\\late.lnk");
  b.timer->EnablePinOptionTimer();
  // 250 lies between the second tick (200) and the third (300), so the missing file has been
  // passed over twice by now.
  b.runUntil(250);
  EXPECT_EQ(std::vector<std::string>{"C:\\KR\\first.lnk @100"}, b.pinning.given);
  EXPECT_EQ(std::vector<std::string>{"C:\\KR\\late.lnk"}, b.queued());
  b.machine.put("drive_c/KR/late.lnk");
  b.runUntil(300);
  EXPECT_EQ((std::vector<std::string>{"C:\\KR\\first.lnk @100", "C:\\KR\\late.lnk @300"}),
            b.pinning.given);
  EXPECT_TRUE(b.queued().empty());
  EXPECT_TRUE(b.timer->enabled());  // runs on to the end of the run
  // Seven more ticks find an empty queue, so no option is given twice.
  b.runUntil(1000);
  EXPECT_EQ(2u, b.pinning.given.size());
}

TEST(PinOptionTimerTest, WindowsSevenLeavesTheQueueUntouched) {
  // Minor version 1 makes this Windows 6.1, just below the 6.2 that the tick requires.
  PinTimerBench b(1);
  b.start();
  b.machine.put("drive_c/KR/first.lnk");
  b.queue("C:\\KR\\first.lnk");
  b.timer->EnablePinOptionTimer();
  b.runUntil(500);
  EXPECT_TRUE(b.pinning.given.empty());
  EXPECT_EQ(std::vector<std::string>{"C:\\KR\\first.lnk"}, b.queued());
  EXPECT_FALSE(b.timer->enabled());
}

TEST(PinOptionTimerTest, ShortcutsQueuedFromAnotherThreadAreTakenInTurn) {
  PinTimerBench b(2);
  b.start();
  constexpr int kShortcuts = 200;
  for (int i = 0; i < kShortcuts; ++i) b.machine.put("drive_c/KR/s" + std::to_string(i) + ".lnk");
  b.timer->EnablePinOptionTimer();
  std::atomic<bool> finished{false};
  // Announced before the thread starts, so that the loop knows of work still to come from outside;
  // the thread ends it after its last path.
  b.loop.beginOutsideWork();
  std::thread adder([&] {
    for (int i = 0; i < kShortcuts; ++i) b.queue("C:\\KR\\s" + std::to_string(i) + ".lnk");
    // Set before the outside work ends, so the wait below finds its condition true by then.
    finished = true;
    b.loop.endOutsideWork();
  });
  b.loop.waitUntil([&] { return finished.load(); });
  adder.join();
  // Paths added after the last tick's copy are still queued here and need a further tick.
  b.loop.waitUntil([&] { return b.queued().empty(); });
  EXPECT_EQ(static_cast<std::size_t>(kShortcuts), b.pinning.given.size());
}

}  // namespace
}  // namespace setup::wizard
