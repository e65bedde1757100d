#pragma once
// The job variables through which workers, the interpreter and the wizard
// pages meet: a job's progress, the user's cancel and the heartbeat that
// tells a silent job from a busy one. Their names are fixed by the scripts
// and pages that read them.

#include <cstdint>
#include <string_view>

namespace setup {

class ScriptVariables;

inline constexpr std::string_view kVarJobProgress = "KOLV_thProgress";
inline constexpr std::string_view kVarJobMax = "KOLV_thMax";
inline constexpr std::string_view kVarJobMin = "KOLV_thMin";
inline constexpr std::string_view kVarJobProgressText = "KOLV_thProgressText";
inline constexpr std::string_view kVarJobFinished = "KOLV_thFinished";
inline constexpr std::string_view kVarJobCancelled = "KOLV_thCancelled";
inline constexpr std::string_view kVarIsCancelled = "KOLV_IsCancelled";
inline constexpr std::string_view kVarLastDelegateTick = "KOLV_LastDelegateTick";
inline constexpr std::string_view kVarLastActiveTick = "KOLV_LastActiveTick";

/// The text that takes the progress from the job variables themselves, and
/// the text that leaves the progress text as it is.
inline constexpr std::string_view kProgressFromVariables = "$KOLV$";
inline constexpr std::string_view kProgressTextUnchanged = "$IGNORE$";

/// The variable part of `ReportWorkerProgress`, as one step under the
/// store's write lock: the heartbeat KOLV_LastDelegateTick := `tick`; with
/// the text "$KOLV$" text, position, maximum and minimum are taken from the
/// job variables; a position other than -1 stores maximum, minimum and
/// position; a text other than "$IGNORE$" is stored. Any thread.
void reportWorkerProgress(ScriptVariables& variables, std::uint32_t tick, std::string_view text,
                          std::int64_t minimum, std::int64_t maximum, std::int64_t position);

}  // namespace setup
