#pragma once
// The scheduled tasks of the machine, shaped as the task component of the
// hidden main form (Task Scheduler 1.0): a store under the machine root,
// one file per task in the Windows folder's "Tasks" folder, "<name>.job",
// an INI text of our own ([Task] and one [TriggerN] section per trigger).
// Only this computer's scheduler can be reached. A password is never kept:
// the store notes only whether one was given. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/casefold.h"
#include "setup/interpreter/task_scheduler.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

/// What a saved task holds.
struct StoredTask {
  std::string program;
  std::string workingDirectory;
  std::string parameters;
  std::uint32_t flags = 0;
  std::string account;
  bool passwordGiven = false;
  std::vector<TaskTrigger> triggers;
};

class TaskStore : public TaskSchedulerComponent {
 public:
  /// `files` must outlive the store; `computerName` is this computer's.
  TaskStore(platform::winpath::FileSystem& files, std::string computerName);

  /// Always reaches this computer's scheduler.
  bool Activate() override;
  /// The names of the task files now in the folder. Throws when not active.
  void Refresh() override;
  std::string TargetComputer() const override { return computer_; }
  /// "\\" alone, "\\." or "\\localhost" or "\\" and this computer's name
  /// (any case) is this computer; another computer cannot be reached
  /// (throws, the target stays).
  void SetTargetComputer(std::string_view computer) override;
  bool TaskExists(std::string_view name) const override;
  /// Throws for a task that is not in the list last read.
  std::unique_ptr<ScheduledTask> OpenTask(std::string_view name) override;
  /// Throws for a task that is in the list already, or a name that cannot
  /// be a file name (empty, with a separator, a wildcard or another
  /// character Windows forbids).
  std::unique_ptr<ScheduledTask> CreateTask(std::string_view name) override;
  /// Throws for a task that does not exist.
  void DeleteTask(std::string_view name) override;
  void Release() override { active_ = false; }

  /// The task as saved; nothing when there is none.
  std::optional<StoredTask> ReadTask(std::string_view name);
  /// The file of a task.
  std::string taskFile(std::string_view name) const;

 private:
  friend class StoredScheduledTask;
  void requireActive() const;
  void save(std::string_view name, const StoredTask& task);

  platform::winpath::FileSystem& files_;
  std::string computerName_;
  std::string computer_ = "\\\\";
  bool active_ = false;
  std::set<std::string, platform::text::LessNoCase> names_;
};

}  // namespace setup
