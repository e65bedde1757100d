/*
 * A tick copies the queue, gives the option to the shortcuts whose files exist, then locks again
 * to remove just those entries. Other threads may add paths between the two locks.
 */
#include "setup/wizard/tray/pin_option_timer.h"

#include <mutex>
#include <vector>

#include "setup/engines/shell/shortcut_pinning.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"

namespace setup::wizard {

PinOptionTimer::PinOptionTimer(platform::loop::EventLoop& loop, ScriptEngineGlobals& globals,
                               ShortcutPinning& pinning, FileHelpers& fileHelpers,
                               platform::machine::OsFacts facts)
    : globals_(globals),
      pinning_(pinning),
      fileHelpers_(fileHelpers),
      facts_(std::move(facts)),
      timer_(
          loop, [this] { PinOptionTimerTimer(); }, kPinOptionInterval) {}

void PinOptionTimer::PinOptionTimerTimer() {
  // Off while the tick works and on again at its end; the early return below leaves it off for
  // good unless it is enabled anew.
  timer_.setEnabled(false);
  bool windows8 = facts_.majorVersion > 6 || (facts_.majorVersion == 6 && facts_.minorVersion >= 2);
  if (!windows8) return;
  std::vector<std::string> queued;
  {
    std::lock_guard lock(globals_.pinQueueLock);
    queued = globals_.pinQueue.lines();
  }
  std::vector<std::string> done;
  for (const std::string& path : queued) {
    if (!fileHelpers_.FileExistsAnsi(path)) continue;
    pinning_.SetShortcutNoPinOnInstall(path);
    done.push_back(path);
  }
  if (!done.empty()) {
    std::lock_guard lock(globals_.pinQueueLock);
    for (const std::string& path : done) {
      // The position is looked up again by path because the queue was unlocked meanwhile, so an
      // index from the copy could be stale.
      if (auto at = globals_.pinQueue.firstIndexOf(path)) globals_.pinQueue.erase(*at);
    }
  }
  timer_.setEnabled(true);
}

}  // namespace setup::wizard
