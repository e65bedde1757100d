#pragma once
// The scheduled-task statements: "Schedule Task" creates or rewrites a task
// with one trigger, "Delete Scheduled Task" removes one; both through the
// task component of the hidden main form, at once and without an undo
// entry. Both swallow every error: a failure leaves the scheduler as far as
// it got and the script goes on.

#include <cstdint>
#include <optional>
#include <string_view>

namespace setup {

class StatementHandlers;

/// A start time read the way of the English (United States) settings: "h",
/// "h:mm" or "h:mm:ss", each with an optional "AM" or "PM" (any case, before
/// or after; then the hour is 1 to 12); blanks around the parts. The hour
/// and minute, or nothing when the text is no time.
struct TaskStartTime {
  int hour = 0;
  int minute = 0;
};
std::optional<TaskStartTime> readUsTime(std::string_view text);

/// The day of a weekly trigger: the first of "monday" to "sunday" (in that
/// order) that the text holds, ignoring case; 0 when it names none.
std::uint16_t weeklyTriggerDay(std::string_view text);

/// Parameter 1: the task name (translated, expanded and normalised as a
/// path); parameter 2: the computer, "\\" put in front unless it starts with
/// two backslashes. Every other parameter normalised as a path, but for the
/// password, which is only expanded.
///
/// "Schedule Task": the task opened when it exists, else created; program
/// (parameter 10), working folder (11) and arguments (12); the flags "run
/// only when logged on" (the part of parameter 9 after its first "|", a
/// boolean; true without one), "interactive" (the part before it, exactly
/// "TRUE") and "only when connected to the internet" (parameter 8, exactly
/// "TRUE"); its triggers replaced by one, beginning today: weekly on the day
/// of parameter 6 (daily when it names none) at the time of parameter 7
/// (midnight when it is no time) when parameter 5 is exactly "TRUE"; at
/// logon when parameter 4 is; at system start when parameter 3 is (which
/// wins); otherwise once. Then the account (13) and password (14); saved.
/// File-system redirection is off meanwhile.
///
/// "Delete Scheduled Task": the task of parameter 1 on the computer of
/// parameter 2 deleted.
void addScheduledTaskStatements(StatementHandlers& handlers);

}  // namespace setup
