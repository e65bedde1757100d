/*
 * Writes a worker's progress into script variables, and can take the values from those same
 * variables when the caller passes a marker instead of text.
 */
#include "setup/engines/worker_progress.h"

#include <charconv>
#include <string>

#include "setup/core/variable_manager.h"

namespace setup {

std::int64_t storedNumber(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  // The whole text must be used up: "12" gives 12, while "12x", " 12", an empty text and an
  // overflowing number give 0.
  return error == std::errc() && ptr == end ? value : 0;
}

void ReportWorkerProgress(TVariableManager& store, std::uint32_t tick, std::string_view text,
                          std::int64_t position, std::int64_t maximum, std::int64_t minimum) {
  store.SetValue(kLastDelegateTickVariable, std::to_string(tick));
  std::string shownText(text);
  if (text == kStoredProgressMarker) {
    shownText = store.GetValue(kThProgressTextVariable);
    position = storedNumber(store.GetValue(kThProgressVariable));
    maximum = storedNumber(store.GetValue(kThMaxVariable));
    minimum = storedNumber(store.GetValue(kThMinVariable));
  }
  // Also tested after the stored values are loaded, so a stored -1 skips the three writes too.
  if (position != kKeepPosition) {
    store.SetValue(kThMaxVariable, std::to_string(maximum));
    store.SetValue(kThMinVariable, std::to_string(minimum));
    store.SetValue(kThProgressVariable, std::to_string(position));
  }
  if (shownText != kKeepTextMarker) store.SetValue(kThProgressTextVariable, shownText);
}

}  // namespace setup
