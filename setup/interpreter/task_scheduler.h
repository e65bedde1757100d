#pragma once
// The task scheduler as the scheduled-task statements reach it: the task
// component of the hidden main form (Task Scheduler 1.0 underneath). A
// component is activated, refreshed, pointed at a computer, and hands out
// tasks to open, create or delete; a task's fields are set one by one and
// kept when it is saved. Every failing call throws TaskSchedulerError.
// setup/engines implements it; tests use a fake. Main thread only.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace setup {

struct TaskSchedulerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Task flags (Task Scheduler 1.0).
inline constexpr std::uint32_t TASK_FLAG_INTERACTIVE = 0x1;
inline constexpr std::uint32_t TASK_FLAG_RUN_IF_CONNECTED_TO_INTERNET = 0x400;
inline constexpr std::uint32_t TASK_FLAG_RUN_ONLY_IF_LOGGED_ON = 0x2000;

// Trigger types (Task Scheduler 1.0); a new trigger is of the first.
inline constexpr int TASK_TIME_TRIGGER_ONCE = 0;
inline constexpr int TASK_TIME_TRIGGER_DAILY = 1;
inline constexpr int TASK_TIME_TRIGGER_WEEKLY = 2;
inline constexpr int TASK_EVENT_TRIGGER_AT_SYSTEMSTART = 6;
inline constexpr int TASK_EVENT_TRIGGER_AT_LOGON = 7;

// Days of a weekly trigger.
inline constexpr std::uint16_t TASK_SUNDAY = 1;
inline constexpr std::uint16_t TASK_MONDAY = 2;
inline constexpr std::uint16_t TASK_TUESDAY = 4;
inline constexpr std::uint16_t TASK_WEDNESDAY = 8;
inline constexpr std::uint16_t TASK_THURSDAY = 16;
inline constexpr std::uint16_t TASK_FRIDAY = 32;
inline constexpr std::uint16_t TASK_SATURDAY = 64;

/// One trigger as it is applied to a task.
struct TaskTrigger {
  int type = TASK_TIME_TRIGGER_ONCE;
  int beginYear = 0;
  int beginMonth = 0;
  int beginDay = 0;
  int startHour = 0;
  int startMinute = 0;
  /// Days between runs (daily) or weeks (weekly).
  int interval = 0;
  std::uint16_t daysOfWeek = 0;
};

/// A task opened or created by the component; nothing is kept before Save.
class ScheduledTask {
 public:
  virtual ~ScheduledTask() = default;
  virtual void SetApplicationName(std::string_view program) = 0;
  virtual void SetWorkingDirectory(std::string_view folder) = 0;
  virtual void SetParameters(std::string_view arguments) = 0;
  virtual std::uint32_t Flags() const = 0;
  virtual void SetFlags(std::uint32_t flags) = 0;
  virtual void ClearTriggers() = 0;
  /// Adds the trigger and applies it.
  virtual void AddTrigger(const TaskTrigger& trigger) = 0;
  /// The account the task runs as, and its password (which only the
  /// scheduler's own store may keep).
  virtual void SetAccountInformation(std::string_view account, std::string_view password) = 0;
  virtual void Save() = 0;
};

class TaskSchedulerComponent {
 public:
  virtual ~TaskSchedulerComponent() = default;
  /// Connects to the scheduler; false when it cannot be reached.
  virtual bool Activate() = 0;
  /// Reads the task list of the target computer again.
  virtual void Refresh() = 0;
  /// "\\NAME"; "\\" alone is this computer.
  virtual std::string TargetComputer() const = 0;
  virtual void SetTargetComputer(std::string_view computer) = 0;
  /// The task is in the list last read.
  virtual bool TaskExists(std::string_view name) const = 0;
  virtual std::unique_ptr<ScheduledTask> OpenTask(std::string_view name) = 0;
  virtual std::unique_ptr<ScheduledTask> CreateTask(std::string_view name) = 0;
  virtual void DeleteTask(std::string_view name) = 0;
  /// Disconnects; the next use activates again.
  virtual void Release() = 0;
};

}  // namespace setup
