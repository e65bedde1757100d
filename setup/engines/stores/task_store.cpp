/*
 * Stores each scheduled task as an INI text file and hands callers an in-memory copy to edit,
 * which reaches the disk only through Save. Activate must come first, then Refresh, which fills
 * the list of names that TaskExists, OpenTask and CreateTask go by. Saving and deleting change the
 * file first and the list after it, so a failed file operation leaves the list as it was. Writing
 * and reading share one layout: taskText numbers the trigger sections and ReadTask follows those
 * numbers until one is missing. File errors while listing, saving or deleting reach the caller as
 * TaskSchedulerError.
 */
#include "setup/engines/stores/task_store.h"

#include <cstdio>

#include "platform/profile/private_profile.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"
#include "platform/winpath/win_path.h"
#include "setup/system/shell_folders.h"
#include "setup/system/whole_file_writer.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

namespace wp = platform::winpath;

constexpr std::string_view kExtension = ".job";
constexpr std::string_view kTaskSection = "Task";
constexpr std::size_t kValueBuffer = 32768;

std::string tasksFolder() {
  return std::string(kWindowsFolder) + "\\Tasks";
}

/// A name that can be a file name of its own in the tasks folder.
bool usableTaskName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ')
    return false;
  for (char c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
    // non-ASCII name would be refused as holding control characters.
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

/// A value kept in quotes, so that blanks and quotes around it survive the
/// reading; a line break cannot be kept.
std::string keptValue(std::string_view value) {
  // In an INI text the line break would end the value, and the rest would be read as a line of its
  // own.
  if (value.find_first_of("\r\n") != std::string_view::npos)
    throw TaskSchedulerError("a task's value cannot hold a line break");
  // Quotes inside are not escaped, because the profile reading takes off just the outer pair: the
  // value x "y" is written as "x "y"" and comes back unchanged.
  return "\"" + std::string(value) + "\"";
}

// Pads to two digits, so 5 gives "05"; a longer number is written in full, and 16 bytes hold any
// 32-bit int with its sign.
std::string twoDigits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// Builds the whole text in memory. Free text goes through keptValue, which may throw, while
// numbers and the password mark are written bare.
std::string taskText(const StoredTask& task) {
  std::string text;
  auto line = [&](std::string_view key, const std::string& value) {
    platform::text::appendLine(text, std::string(key) + "=" + value);
  };
  platform::text::appendLine(text, "[Task]");
  line("Program", keptValue(task.program));
  line("WorkingDirectory", keptValue(task.workingDirectory));
  line("Parameters", keptValue(task.parameters));
  line("Flags", std::to_string(task.flags));
  line("Account", keptValue(task.account));
  line("PasswordGiven", BoolToText(task.passwordGiven));
  // Sections count from 1 without gaps, since ReadTask stops at the first number it does not find.
  int n = 0;
  for (const TaskTrigger& trigger : task.triggers) {
    platform::text::appendLine(text, "[Trigger" + std::to_string(++n) + "]");
    line("Type", std::to_string(trigger.type));
    line("BeginDate", std::to_string(trigger.beginYear) + "-" + twoDigits(trigger.beginMonth) +
                          "-" + twoDigits(trigger.beginDay));
    line("StartTime", twoDigits(trigger.startHour) + ":" + twoDigits(trigger.startMinute));
    line("Interval", std::to_string(trigger.interval));
    line("DaysOfWeek", std::to_string(trigger.daysOfWeek));
  }
  return text;
}

/// Reads "A-B-C" or "A:B" numbers; missing ones stay 0, and a number too
/// long for a date (an edited file) stops growing.
std::vector<int> numbersOf(const std::string& text) {
  constexpr int kLargest = 99999999;
  std::vector<int> numbers;
  int value = 0;
  bool any = false;
  // The added "-" closes the last number, so the result has at least one element: "2026-01-02"
  // gives 2026, 1, 2, "21:05" gives 21, 5, and an empty text gives a single 0.
  for (char c : text + "-") {
    if (c >= '0' && c <= '9') {
      // Checked before multiplying, so the int cannot overflow: the largest value let through is
      // 9999999, which grows to at most 99999999, and from there each further digit yields
      // kLargest again.
      value = value > kLargest / 10 ? kLargest : value * 10 + (c - '0');
      any = true;
    } else {
      numbers.push_back(any ? value : 0);
      value = 0;
      any = false;
    }
  }
  return numbers;
}

}  // namespace

/// A task being written: its fields in memory until it is saved.
class StoredScheduledTask : public ScheduledTask {
 public:
  // Holds a reference to the store, so the store must outlive every task object it hands out.
  StoredScheduledTask(TaskStore& store, std::string name, StoredTask task)
      : store_(store), name_(std::move(name)), task_(std::move(task)) {}
  void SetApplicationName(std::string_view program) override { task_.program = program; }
  void SetWorkingDirectory(std::string_view folder) override { task_.workingDirectory = folder; }
  void SetParameters(std::string_view arguments) override { task_.parameters = arguments; }
  std::uint32_t Flags() const override { return task_.flags; }
  void SetFlags(std::uint32_t flags) override { task_.flags = flags; }
  void ClearTriggers() override { task_.triggers.clear(); }
  void AddTrigger(const TaskTrigger& trigger) override { task_.triggers.push_back(trigger); }
  // The password is looked at only for being empty or not; its text is not copied anywhere.
  void SetAccountInformation(std::string_view account, std::string_view password) override {
    task_.account = account;
    task_.passwordGiven = !password.empty();
  }
  // Rewrites the whole file from this copy, so of two objects opened for one task the last one
  // saved wins. The store must still be active at this point.
  void Save() override { store_.save(name_, task_); }

 private:
  TaskStore& store_;
  std::string name_;
  StoredTask task_;
};

TaskStore::TaskStore(wp::FileSystem& files, std::string computerName)
    : files_(files), computerName_(std::move(computerName)) {}

// Does not read the folder: until Refresh runs, tasks already on disk are unknown to TaskExists
// and OpenTask.
bool TaskStore::Activate() {
  active_ = true;
  return true;
}

void TaskStore::requireActive() const {
  if (!active_) throw TaskSchedulerError("the task scheduler is not active");
}

void TaskStore::Refresh() {
  requireActive();
  // Emptied before the search, so names whose files have gone since the last reading do not
  // linger.
  names_.clear();
  try {
    for (const wp::FindEntry& entry :
         files_.findFiles(tasksFolder() + "\\*" + std::string(kExtension))) {
      // Cuts the four characters of the extension: "Backup.job" is listed as "Backup". Folders
      // matching the pattern are left out.
      if (!entry.isDirectory())
        names_.insert(entry.name.substr(0, entry.name.size() - kExtension.size()));
    }
  } catch (const wp::FileError& e) {
    throw TaskSchedulerError(std::string("the task list cannot be read: ") + e.what());
  }
}

void TaskStore::SetTargetComputer(std::string_view computer) {
  requireActive();
  // The leading backslashes are dropped for the comparison only; the target is kept as the caller
  // wrote it, and is assigned after the check so that a refusal leaves the old one.
  std::string_view name = computer.starts_with("\\\\") ? computer.substr(2) : computer;
  if (!name.empty() && name != "." && !platform::text::equalsNoCase(name, "localhost") &&
      !platform::text::equalsNoCase(name, computerName_))
    throw TaskSchedulerError("the computer " + std::string(computer) + " cannot be reached");
  computer_ = computer;
}

std::string TaskStore::taskFile(std::string_view name) const {
  if (!usableTaskName(name)) throw TaskSchedulerError("no task can be named " + std::string(name));
  return tasksFolder() + "\\" + std::string(name) + std::string(kExtension);
}

// Answers from the list in memory, not from the folder, and ignores case through the set's
// ordering.
bool TaskStore::TaskExists(std::string_view name) const {
  return names_.count(std::string(name)) > 0;
}

std::unique_ptr<ScheduledTask> TaskStore::OpenTask(std::string_view name) {
  requireActive();
  // Both must agree: a file added since the last Refresh is not opened, and a listed task whose
  // file has vanished gives nothing from ReadTask and ends in the same error.
  std::optional<StoredTask> task = TaskExists(name) ? ReadTask(name) : std::nullopt;
  if (!task) throw TaskSchedulerError("the task " + std::string(name) + " does not exist");
  return std::make_unique<StoredScheduledTask>(*this, std::string(name), std::move(*task));
}

std::unique_ptr<ScheduledTask> TaskStore::CreateTask(std::string_view name) {
  requireActive();
  // Called for its check alone: it throws for a name that cannot be used, before the caller fills
  // in a task that could not be saved.
  taskFile(name);
  if (TaskExists(name)) throw TaskSchedulerError("the task " + std::string(name) + " exists");
  // Neither the file nor the list changes until Save, so a task that is created and dropped leaves
  // no trace.
  return std::make_unique<StoredScheduledTask>(*this, std::string(name), StoredTask{});
}

void TaskStore::DeleteTask(std::string_view name) {
  requireActive();
  std::string file = taskFile(name);
  try {
    // Goes by the file rather than the list, so no Refresh is needed before it. The name leaves
    // the list only once the file is gone.
    files_.deleteFile(file);
  } catch (const wp::FileError& e) {
    throw TaskSchedulerError("the task " + std::string(name) + " cannot be deleted: " + e.what());
  }
  names_.erase(std::string(name));
}

void TaskStore::save(std::string_view name, const StoredTask& task) {
  requireActive();
  std::string file = taskFile(name);
  // Made before the disk is touched: when a value is refused here, an earlier file of the task
  // stays as it was.
  std::string text = taskText(task);
  try {
    files_.createFolders(tasksFolder());
    writeWholeFile(files_, file, text);
  } catch (const wp::FileError& e) {
    throw TaskSchedulerError("the task " + std::string(name) + " cannot be saved: " + e.what());
  }
  // The set ignores case, so saving a listed task again adds no second entry and keeps the
  // spelling already there.
  names_.insert(std::string(name));
}

// Reads the file directly, without asking for an active store or a listed name. An unusable name
// still throws, through taskFile.
std::optional<StoredTask> TaskStore::ReadTask(std::string_view name) {
  std::string file = taskFile(name);
  if (!files_.isFile(file)) return std::nullopt;
  platform::profile::WinPathProfileFiles profiles(files_);
  auto value = [&](std::string_view section, std::string_view key) {
    return platform::profile::getPrivateProfileString(profiles, section, key, "", kValueBuffer,
                                                      file);
  };
  auto number = [&](std::string_view section, std::string_view key) {
    // Text that is no number counts as 0, so "Flags=x" gives 0; a larger number keeps its low 32
    // bits.
    return static_cast<std::uint32_t>(parseInteger64(value(section, key)).value_or(0));
  };
  StoredTask task;
  task.program = value(kTaskSection, "Program");
  task.workingDirectory = value(kTaskSection, "WorkingDirectory");
  task.parameters = value(kTaskSection, "Parameters");
  task.flags = number(kTaskSection, "Flags");
  task.account = value(kTaskSection, "Account");
  task.passwordGiven = TextToBool(value(kTaskSection, "PasswordGiven"));
  for (int n = 1;; ++n) {
    std::string section = "Trigger" + std::to_string(n);
    // Type decides whether a trigger exists. With [Trigger1] and [Trigger3] in the file only the
    // first is read, as the loop ends at the missing [Trigger2].
    if (value(section, "Type").empty()) break;
    TaskTrigger trigger;
    trigger.type = static_cast<int>(number(section, "Type"));
    std::vector<int> date = numbersOf(value(section, "BeginDate"));
    std::vector<int> time = numbersOf(value(section, "StartTime"));
    // The first element needs no size check because numbersOf returns at least one; the later
    // parts may be missing and then become 0.
    trigger.beginYear = date[0];
    trigger.beginMonth = date.size() > 1 ? date[1] : 0;
    trigger.beginDay = date.size() > 2 ? date[2] : 0;
    trigger.startHour = time[0];
    trigger.startMinute = time.size() > 1 ? time[1] : 0;
    trigger.interval = static_cast<int>(number(section, "Interval"));
    trigger.daysOfWeek = static_cast<std::uint16_t>(number(section, "DaysOfWeek"));
    task.triggers.push_back(trigger);
  }
  return task;
}

}  // namespace setup
