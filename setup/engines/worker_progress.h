#pragma once
// How job progress crosses from a worker to the main thread: the worker only
// writes script variables (one variable per lock of the store), the page
// pumps them into its controls. The heartbeat KOLV_LastDelegateTick, written
// first by every report, is what the kill timers watch after a cancel.

#include <cstdint>
#include <string_view>

namespace setup {

class TVariableManager;

// The variables through which jobs, starters, kill timers and pages meet.
inline constexpr std::string_view kIsCancelledVariable = "KOLV_IsCancelled";
inline constexpr std::string_view kLastDelegateTickVariable = "KOLV_LastDelegateTick";
inline constexpr std::string_view kLastActiveTickVariable = "KOLV_LastActiveTick";
inline constexpr std::string_view kThProgressVariable = "KOLV_thProgress";
inline constexpr std::string_view kThMaxVariable = "KOLV_thMax";
inline constexpr std::string_view kThMinVariable = "KOLV_thMin";
inline constexpr std::string_view kThProgressTextVariable = "KOLV_thProgressText";
inline constexpr std::string_view kThFinishedVariable = "KOLV_thFinished";
inline constexpr std::string_view kThCancelledVariable = "KOLV_thCancelled";

/// "$KOLV$": take text and numbers from the stored job variables.
inline constexpr std::string_view kStoredProgressMarker = "$KOLV$";
/// "$IGNORE$": keep the stored progress text.
inline constexpr std::string_view kKeepTextMarker = "$IGNORE$";
/// A position of -1 keeps the stored numbers.
inline constexpr std::int64_t kKeepPosition = -1;

/// `ReportWorkerProgress`: writes the tick to KOLV_LastDelegateTick; with
/// "$KOLV$" takes text, position, maximum and minimum from the stored
/// variables (a stored number that is not one reads as 0); unless the
/// position is -1 writes KOLV_thMax, KOLV_thMin and KOLV_thProgress; unless
/// the text is "$IGNORE$" writes KOLV_thProgressText. Any thread. A job
/// reports through EngineJob::ReportWorkerProgress, which drops the report
/// of an abandoned job.
void ReportWorkerProgress(TVariableManager& store, std::uint32_t tick, std::string_view text,
                          std::int64_t position, std::int64_t maximum, std::int64_t minimum);

/// A signed 64-bit decimal, or 0 when the text is not one.
std::int64_t storedNumber(std::string_view text);

}  // namespace setup
