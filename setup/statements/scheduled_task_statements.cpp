/*
 * Turns statement parameters into calls on the task component. Both handlers activate it, refresh
 * it, choose the computer, do their work inside a guard and then release it. Scheduling builds the
 * flags and a single trigger from the parameters, reading start times with a small scanner and
 * weekdays by text search.
 */
#include "setup/statements/scheduled_task_statements.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "platform/forms/desktop.h"
#include "platform/loop/event_loop.h"
#include "platform/text/casefold.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/task_scheduler.h"
#include "setup/statements/statement_support.h"
#include "setup/system/wow64.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

/// Reads the text left to right, skipping blanks before each part.
class TimeScanner {
 public:
  explicit TimeScanner(std::string_view text) : text_(text) {}
  void skipBlanks() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }
  // A failed match consumes only blanks, so the caller can try another word at the same place.
  bool word(std::string_view w) {
    skipBlanks();
    if (!platform::text::equalsNoCaseAscii(text_.substr(at_, w.size()), w)) return false;
    at_ += w.size();
    return true;
  }
  // Takes at most four digits, which keeps the value from overflowing. A fifth digit stays unread
  // and makes the caller's next check fail.
  std::optional<int> number() {
    skipBlanks();
    int value = 0;
    std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - start < 4)
      value = value * 10 + (text_[at_++] - '0');
    if (at_ == start) return std::nullopt;
    return value;
  }
  /// -1 none, 0 AM, 12 PM.
  int meridiem() {
    // The result doubles as the number of hours to add once the hour is reduced modulo 12.
    if (word("AM")) return 0;
    if (word("PM")) return 12;
    return -1;
  }
  bool atEnd() {
    skipBlanks();
    return at_ == text_.size();
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Runs parallel to kDayValues, so both must keep the same order. That order also decides which day
// wins when a text names several.
constexpr std::string_view kDayNames[] = {"monday", "tuesday",  "wednesday", "thursday",
                                          "friday", "saturday", "sunday"};
constexpr std::uint16_t kDayValues[] = {TASK_MONDAY, TASK_TUESDAY,  TASK_WEDNESDAY, TASK_THURSDAY,
                                        TASK_FRIDAY, TASK_SATURDAY, TASK_SUNDAY};

/// A flag that counts only as the text "TRUE", exactly.
bool exactlyTrue(const std::string& text) {
  return text == kTrueText;
}

std::string computerParam(const Statement& statement) {
  std::string computer = statement.path(2);
  return computer.starts_with("\\\\") ? computer : "\\\\" + computer;
}

std::string taskNameParam(const Statement& statement) {
  return statement.variables().NormalizePath(statement.text(1, 1));
}

// Later assignments win, so system start beats logon and logon beats weekly. Only the type is
// replaced: a time and day read for the weekly trigger stay in it. With no flag set, the default
// type remains.
TaskTrigger triggerOf(const Statement& statement) {
  TaskTrigger trigger;
  if (exactlyTrue(statement.path(5))) {
    TaskStartTime start = readUsTime(statement.path(7)).value_or(TaskStartTime{});
    trigger.type = TASK_TIME_TRIGGER_WEEKLY;
    trigger.startHour = start.hour;
    trigger.startMinute = start.minute;
    trigger.interval = 1;
    trigger.daysOfWeek = weeklyTriggerDay(statement.path(6));
    if (trigger.daysOfWeek == 0) trigger.type = TASK_TIME_TRIGGER_DAILY;
  }
  if (exactlyTrue(statement.path(4))) trigger.type = TASK_EVENT_TRIGGER_AT_LOGON;
  if (exactlyTrue(statement.path(3))) trigger.type = TASK_EVENT_TRIGGER_AT_SYSTEMSTART;
  // The date comes from the event loop's clock, so a replaced clock also moves the first day.
  std::time_t now =
      std::chrono::system_clock::to_time_t(statement.parts().desktop.loop().clock().wallNow());
  std::tm today{};
  localtime_r(&now, &today);
  // tm counts years from 1900 and months from 0: January 2026 arrives as 126 and 0.
  trigger.beginYear = today.tm_year + 1900;
  trigger.beginMonth = today.tm_mon + 1;
  trigger.beginDay = today.tm_mday;
  return trigger;
}

std::uint32_t flagsOf(const Statement& statement) {
  std::string flags = statement.path(9);
  std::size_t bar = flags.find('|');
  // Without a bar, `bar` is npos and substr yields the whole text.
  bool interactive = exactlyTrue(flags.substr(0, bar));
  // The npos test must come first, since npos + 1 wraps to 0 and would read the whole text as the
  // second flag.
  bool loggedOn = bar == std::string::npos || TextToBool(flags.substr(bar + 1));
  std::uint32_t value = loggedOn ? TASK_FLAG_RUN_ONLY_IF_LOGGED_ON : 0;
  if (interactive) value |= TASK_FLAG_INTERACTIVE;
  if (exactlyTrue(statement.path(8))) value |= TASK_FLAG_RUN_IF_CONNECTED_TO_INTERNET;
  return value;
}

void scheduleTask(Statement& statement) {
  ScopedScriptPlatform scriptPlatform(statement.parts().wow64, false);
  TaskSchedulerComponent& scheduler = statement.parts().taskScheduler;
  // A component that did not activate is not released.
  if (!scheduler.Activate()) return;
  // The guard holds errors back, so Release below is still reached.
  runGuarded([&] {
    scheduler.Refresh();
    scheduler.SetTargetComputer(computerParam(statement));
    std::string name = taskNameParam(statement);
    std::unique_ptr<ScheduledTask> task =
        scheduler.TaskExists(name) ? scheduler.OpenTask(name) : scheduler.CreateTask(name);
    task->SetApplicationName(statement.path(10));
    task->SetWorkingDirectory(statement.path(11));
    task->SetParameters(statement.path(12));
    task->SetFlags(flagsOf(statement));
    // An opened task may bring triggers along; clearing them leaves just the one added next.
    task->ClearTriggers();
    task->AddTrigger(triggerOf(statement));
    // A password is a value, not a path: its backslashes stay as given.
    task->SetAccountInformation(statement.path(13), statement.expanded(14));
    // Saving comes last, so an error in an earlier step skips it.
    task->Save();
  });
  scheduler.Release();
}

void deleteScheduledTask(Statement& statement) {
  TaskSchedulerComponent& scheduler = statement.parts().taskScheduler;
  if (!scheduler.Activate()) return;
  runGuarded([&] {
    scheduler.Refresh();
    scheduler.SetTargetComputer(computerParam(statement));
    // The task is not looked up first; an error for a missing one ends in the guard.
    scheduler.DeleteTask(taskNameParam(statement));
  });
  scheduler.Release();
}

}  // namespace

std::optional<TaskStartTime> readUsTime(std::string_view text) {
  TimeScanner scan(text);
  int meridiem = scan.meridiem();
  std::optional<int> hour = scan.number();
  if (!hour) return std::nullopt;
  int minute = 0;
  if (scan.word(":")) {
    std::optional<int> m = scan.number();
    if (!m) return std::nullopt;
    minute = *m;
    if (scan.word(":")) {
      std::optional<int> seconds = scan.number();
      // Seconds are checked but not returned.
      if (!seconds || *seconds > 59) return std::nullopt;
    }
  }
  // Looked for at the end only when none stood in front, so "PM 9:30 AM" leaves text over and is
  // rejected.
  if (meridiem < 0) meridiem = scan.meridiem();
  if (!scan.atEnd()) return std::nullopt;
  if (meridiem >= 0) {
    // With AM or PM the hour must be 1 to 12. The modulo then turns 12 AM into 0, 12 PM into 12
    // and 9 PM into 21.
    if (*hour == 0 || *hour > 12) return std::nullopt;
    *hour = *hour % 12 + meridiem;
  }
  if (*hour > 23 || minute > 59) return std::nullopt;
  return TaskStartTime{*hour, minute};
}

std::uint16_t weeklyTriggerDay(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kDayNames); ++i) {
    if (platform::text::findNoCase(text, kDayNames[i]) != std::string_view::npos)
      return kDayValues[i];
  }
  return 0;
}

void addScheduledTaskStatements(StatementHandlers& handlers) {
  handlers.set("Schedule Task", scheduleTask);
  handlers.set("Delete Scheduled Task", deleteScheduledTask);
}

}  // namespace setup
