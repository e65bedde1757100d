/*
 * Runs the task store against a temporary machine root and looks at both sides: what the store
 * reports and what lies in the task file on the host. The cases cover a round trip between two
 * stores, rewriting and deleting, refused computers and names, and a file edited by hand. Each
 * test makes its own machine, so no task carries over from one to another.
 */
#include "setup/engines/stores/task_store.h"

#include <gtest/gtest.h>

#include "platform/winpath/temp_machine_test_util.h"

namespace setup {
namespace {

// Month, day and minute have one digit on purpose of the round trip: they are padded to "01", "02"
// and "05" in the file and must come back as 1, 2 and 5.
TaskTrigger weeklyOnFriday() {
  TaskTrigger trigger;
  trigger.type = TASK_TIME_TRIGGER_WEEKLY;
  trigger.beginYear = 2026;
  trigger.beginMonth = 1;
  trigger.beginDay = 2;
  trigger.startHour = 21;
  trigger.startMinute = 5;
  trigger.interval = 1;
  trigger.daysOfWeek = TASK_FRIDAY;
  return trigger;
}

// A second store on the same machine root stands for the later run, so whatever it knows must have
// come from the file.
TEST(TaskStoreTest, ATaskIsKeptWithoutItsPasswordAndReadBackByAnotherRun) {
  platform::winpath::TempMachine machine;
  {
    TaskStore store(machine.fs(), "TESTPC");
    ASSERT_TRUE(store.Activate());
    store.Refresh();
    std::unique_ptr<ScheduledTask> task = store.CreateTask("Backup");
    task->SetApplicationName("C:\\Program Files\\App\\backup.exe");
    task->SetWorkingDirectory("C:\\Program Files\\App");
    // Blanks at both ends and quotes inside show that the outer quotes written by keptValue are
    // the only ones removed on reading.
    task->SetParameters(" /quiet \"x\" ");
    task->SetFlags(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON | TASK_FLAG_INTERACTIVE);
    task->AddTrigger(weeklyOnFriday());
    task->SetAccountInformation("TESTPC\\Backup", "s3cret\\pw");
    task->Save();
    store.Release();
  }
  std::string file = machine.hostRead("drive_c/Windows/Tasks/Backup.job");
  EXPECT_EQ(std::string::npos, file.find("s3cret"));
  EXPECT_NE(std::string::npos, file.find("PasswordGiven=TRUE\r\n"));

  TaskStore later(machine.fs(), "TESTPC");
  later.Activate();
  later.Refresh();
  // The file is Backup.job; the lower-case lookup checks that the list ignores case.
  EXPECT_TRUE(later.TaskExists("backup"));
  std::optional<StoredTask> task = later.ReadTask("Backup");
  ASSERT_TRUE(task);
  EXPECT_EQ("C:\\Program Files\\App\\backup.exe", task->program);
  EXPECT_EQ("C:\\Program Files\\App", task->workingDirectory);
  EXPECT_EQ(" /quiet \"x\" ", task->parameters);
  // The two flags combined: 0x2000 for running only if logged on, plus 0x1 for interactive.
  EXPECT_EQ(0x2001u, task->flags);
  EXPECT_EQ("TESTPC\\Backup", task->account);
  EXPECT_TRUE(task->passwordGiven);
  ASSERT_EQ(1u, task->triggers.size());
  const TaskTrigger& t = task->triggers[0];
  EXPECT_EQ(TASK_TIME_TRIGGER_WEEKLY, t.type);
  EXPECT_EQ(2026, t.beginYear);
  EXPECT_EQ(1, t.beginMonth);
  EXPECT_EQ(2, t.beginDay);
  EXPECT_EQ(21, t.startHour);
  EXPECT_EQ(5, t.startMinute);
  EXPECT_EQ(1, t.interval);
  EXPECT_EQ(TASK_FRIDAY, t.daysOfWeek);
}

TEST(TaskStoreTest, ARewriteKeepsOneTriggerAndDeleteRemovesTheTask) {
  platform::winpath::TempMachine machine;
  TaskStore store(machine.fs(), "TESTPC");
  store.Activate();
  store.Refresh();
  // The first round creates the task, the second opens the saved one. Without ClearTriggers the
  // second round would add a trigger to the one read back, and the count would be 2.
  for (int run = 0; run < 2; ++run) {
    std::unique_ptr<ScheduledTask> task =
        store.TaskExists("Job") ? store.OpenTask("Job") : store.CreateTask("Job");
    task->ClearTriggers();
    task->AddTrigger(weeklyOnFriday());
    task->Save();
  }
  EXPECT_EQ(1u, store.ReadTask("Job")->triggers.size());
  EXPECT_THROW(store.CreateTask("JOB"), TaskSchedulerError);  // it exists
  // Deleted under another case than it was saved with; both the list entry and the file must go.
  store.DeleteTask("job");
  EXPECT_FALSE(store.TaskExists("Job"));
  EXPECT_FALSE(machine.hostExists("drive_c/Windows/Tasks/Job.job"));
  EXPECT_THROW(store.DeleteTask("Job"), TaskSchedulerError);
  EXPECT_THROW(store.OpenTask("Job"), TaskSchedulerError);
}

TEST(TaskStoreTest, OnlyThisComputerAndNamesThatAreFileNames) {
  platform::winpath::TempMachine machine;
  TaskStore store(machine.fs(), "TESTPC");
  EXPECT_THROW(store.Refresh(), TaskSchedulerError);  // not active
  store.Activate();
  // Each form must come back from TargetComputer exactly as given, not reduced to one spelling.
  for (const char* computer : {"\\\\", "\\\\TESTPC", "\\\\testpc", "\\\\.", "\\\\localhost"}) {
    SCOPED_TRACE(computer);
    EXPECT_NO_THROW(store.SetTargetComputer(computer));
    EXPECT_EQ(computer, store.TargetComputer());
  }
  EXPECT_THROW(store.SetTargetComputer("\\\\SERVER"), TaskSchedulerError);
  // The last accepted computer is still the target after the refused one.
  EXPECT_EQ("\\\\localhost", store.TargetComputer());
  for (const char* name : {"", "..\\..\\evil", "a/b", "c:x", "x*", "dot.", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(store.CreateTask(name), TaskSchedulerError);
  }
  // Creating and filling the task succeeds; the line break is refused only at Save, before any
  // file is made.
  std::unique_ptr<ScheduledTask> task = store.CreateTask("Line");
  task->SetParameters("a\r\nb");
  EXPECT_THROW(task->Save(), TaskSchedulerError);
  EXPECT_FALSE(machine.hostExists("drive_c/Windows/Tasks/Line.job"));
}

TEST(TaskStoreTest, AnEditedTaskFileIsReadWithoutHarm) {
  platform::winpath::TempMachine machine;
  // The long year stops at 99999999, and the "-" after it leaves an empty month, read as 0. The
  // lone ":" gives two empty numbers, so hour and minute are 0 too.
  machine.put("drive_c/Windows/Tasks/Odd.job",
              "[Task]\r\nFlags=x\r\n[Trigger1]\r\nType=2\r\n"
              "BeginDate=99999999999999999999-\r\nStartTime=:\r\n");
  TaskStore store(machine.fs(), "TESTPC");
  // Works without Activate or Refresh, since ReadTask goes straight to the file.
  std::optional<StoredTask> task = store.ReadTask("Odd");
  ASSERT_TRUE(task);
  EXPECT_EQ(0u, task->flags);
  ASSERT_EQ(1u, task->triggers.size());
  EXPECT_EQ(99999999, task->triggers[0].beginYear);
  EXPECT_EQ(0, task->triggers[0].beginMonth);
  EXPECT_EQ(0, task->triggers[0].startHour);
}

}  // namespace
}  // namespace setup
