/*
 * Writes one progress report into the variable store as a single step under its write lock. The
 * tick is stored on every call, while two marker texts and the position -1 decide which other
 * values follow.
 */
#include "setup/variables/worker_progress.h"

#include <string>

#include "setup/variables/script_variables.h"

namespace setup {

void reportWorkerProgress(ScriptVariables& variables, std::uint32_t tick, std::string_view text,
                          std::int64_t minimum, std::int64_t maximum, std::int64_t position) {
  TVariableManager& store = variables.store();
  // One step: a page reading the four values never sees half a report.
  LockedTable locked(store, true);  // recursive: the calls below take it again
  store.SetValue(kVarLastDelegateTick, std::to_string(tick));
  std::string shown(text);
  if (text == kProgressFromVariables) {
    shown = store.GetValue(kVarJobProgressText);
    // `stoll` throws on text without a leading number and on overflow, and the fallback then
    // applies; "12abc" still gives 12.
    auto number = [&](std::string_view name, std::int64_t fallback) -> std::int64_t {
      try {
        return std::stoll(store.GetValue(name));
      } catch (const std::exception&) {
        return fallback;
      }
    };
    position = number(kVarJobProgress, 0);
    maximum = number(kVarJobMax, 100);
    minimum = number(kVarJobMin, 0);
  }
  // Runs after the read above, so an unreadable maximum is written back as 100.
  if (position != -1) {
    store.SetValue(kVarJobMax, std::to_string(maximum));
    store.SetValue(kVarJobMin, std::to_string(minimum));
    store.SetValue(kVarJobProgress, std::to_string(position));
  }
  if (text != kProgressTextUnchanged) store.SetValue(kVarJobProgressText, shown);
}

}  // namespace setup
