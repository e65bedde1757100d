/*
 * Runs the scheduled-task statements against a recording task component and checks the fields it
 * stored and the order of its calls. TaskBench writes scripts with every parameter spelled out and
 * reads fields of the task "Backup" back by their leading word. Start times are also tested
 * directly through readUsTime, without a script. The remaining tests cover rewriting a task,
 * failing steps, a component that does not activate, and deletion.
 */
#include "setup/statements/scheduled_task_statements.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

/// A bench whose statements are written with every parameter, "|" allowed
/// inside one (parameter 9 holds two flags joined by it).
struct TaskBench : StatementBench {
  TaskBench() { globals.variables.setSilentMode(true); }
  // Builds a script description with one line for each parameter, so a "|" inside a value does not
  // split it. A value must not contain a line break, which would end its line early.
  void runStatements(const std::vector<std::vector<std::string>>& statements) {
    std::string description;
    for (const std::vector<std::string>& statement : statements) {
      description += "statement " + statement[0] + "\n";
      for (std::size_t i = 1; i < statement.size(); ++i)
        description += "param " + statement[i] + "\n";
    }
    globals.script = scriptbuild::parseDescription(describe({}, description), "test.kiv");
    run();
  }
  /// "Schedule Task" with parameters 3 to 9 as given and the rest fixed.
  std::vector<std::string> schedule(const std::string& atStart, const std::string& atLogon,
                                    const std::string& weekly, const std::string& day,
                                    const std::string& time,
                                    const std::string& flags = "FALSE|FALSE",
                                    const std::string& internet = "FALSE") {
    // The internet flag is parameter 8 and the joined flags are parameter 9, the reverse of the
    // argument order here. The computer at index 2 starts out empty so that a test can overwrite
    // it.
    return {"Schedule Task",
            "Backup",
            "",
            atStart,
            atLogon,
            weekly,
            day,
            time,
            internet,
            flags,
            "C:\\\\App\\\\backup.exe",
            "C:\\App",
            "/all",
            "TESTPC\\Backup",
            "$PWD$"};
  }
  // `at` throws when no task "Backup" was stored, so a failed creation is not mistaken for a task
  // without a trigger.
  std::string trigger() const {
    for (const std::string& field : taskScheduler.tasks.at("Backup"))
      if (field.starts_with("Trigger ")) return field;
    return "none";
  }
  // Returns what follows the key and one space: "Flags 8192" gives "8192" for the key "Flags".
  std::string field(const std::string& key) const {
    for (const std::string& f : taskScheduler.tasks.at("Backup"))
      if (f.starts_with(key + " ")) return f.substr(key.size() + 1);
    return "none";
  }
};

// The bench's clock stands at 2026-01-01 00:00 UTC, a Thursday.
TEST(ScheduleTaskTest, Triggers) {
  struct Case {
    const char* atStart;
    const char* atLogon;
    const char* weekly;
    const char* day;
    const char* time;
    const char* trigger;
  };
  // Types 2 and 1 are weekly and daily, 7 is logon, 6 is system start and 0 is the default. The
  // logon case keeps 9:30 and Friday from the weekly parameters, as only the type is overridden.
  // Lower-case "true" does not count, so its day and time are never read. "half past" is no time
  // and falls back to midnight, while the day still holds.
  const Case cases[] = {
      {"FALSE", "FALSE", "TRUE", "every Friday", "9:30 PM",
       "type=2 begin=2026-1-1 at=21:30 every=1 days=32"},
      {"FALSE", "FALSE", "TRUE", "FRIDAY and monday", "21:05",
       "type=2 begin=2026-1-1 at=21:5 every=1 days=2"},  // Monday comes first
      {"FALSE", "FALSE", "TRUE", "Sunday", "12:00 AM",
       "type=2 begin=2026-1-1 at=0:0 every=1 days=1"},
      {"FALSE", "FALSE", "TRUE", "every day", "6:15",
       "type=1 begin=2026-1-1 at=6:15 every=1 days=0"},
      {"FALSE", "FALSE", "TRUE", "Friday", "half past",
       "type=2 begin=2026-1-1 at=0:0 every=1 days=32"},
      {"FALSE", "FALSE", "true", "Friday", "9:30", "type=0 begin=2026-1-1 at=0:0 every=0 days=0"},
      {"FALSE", "TRUE", "TRUE", "Friday", "9:30", "type=7 begin=2026-1-1 at=9:30 every=1 days=32"},
      {"TRUE", "TRUE", "FALSE", "", "", "type=6 begin=2026-1-1 at=0:0 every=0 days=0"},
      {"FALSE", "FALSE", "FALSE", "Friday", "9:30", "type=0 begin=2026-1-1 at=0:0 every=0 days=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.weekly) + " " + c.day + " " + c.time);
    // A new bench for each case makes the statement create the task instead of opening an earlier
    // one.
    TaskBench b;
    b.runStatements({b.schedule(c.atStart, c.atLogon, c.weekly, c.day, c.time)});
    EXPECT_EQ(std::string("Trigger ") + c.trigger, b.trigger());
  }
}

TEST(ScheduleTaskTest, StartTimesReadTheUnitedStatesWay) {
  struct Case {
    const char* text;
    int hour;  // -1: no time
    int minute;
  };
  // The rejected texts fail at different steps: "9:" lacks a number after the colon, "9.30" leaves
  // ".30" unread, "13:00 PM" and "0 AM" break the 1 to 12 range, and "24:00" and "9:60" exceed the
  // final limits.
  const Case cases[] = {{"9:30 PM", 21, 30}, {"9:30pm", 21, 30},   {"PM 9:30", 21, 30},
                        {"12:00 AM", 0, 0},  {"12:15 PM", 12, 15}, {"23:59:59", 23, 59},
                        {" 7 ", 7, 0},       {"13:00 PM", -1, 0},  {"24:00", -1, 0},
                        {"9:60", -1, 0},     {"9.30", -1, 0},      {"", -1, 0},
                        {"9:", -1, 0},       {"0 AM", -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<TaskStartTime> time = readUsTime(c.text);
    // A mismatch ends the whole test here, so the cases after it do not run.
    ASSERT_EQ(c.hour >= 0, time.has_value());
    if (time) {
      EXPECT_EQ(c.hour, time->hour);
      EXPECT_EQ(c.minute, time->minute);
    }
  }
}

TEST(ScheduleTaskTest, FieldsFlagsAndAccount) {
  struct Case {
    const char* flags;
    const char* internet;
    const char* value;
  };
  // The expected values are sums of flag bits: 1 for interactive, 1024 for the internet condition
  // and 8192 for run only when logged on. "TRUE|-1" with internet "TRUE" sets all three: 1 + 1024
  // + 8192 = 9217. The second flag is read as a boolean, so "true" and "-1" count there.
  const Case cases[] = {
      {"FALSE|FALSE", "FALSE", "0"},
      {"TRUE|FALSE", "FALSE", "1"},
      {"true|FALSE", "FALSE", "0"},  // interactive counts only as "TRUE"
      {"FALSE|true", "FALSE", "8192"},
      {"FALSE", "FALSE", "8192"},  // no "|": run only when logged on
      {"TRUE|-1", "TRUE", "9217"},
      {"FALSE|FALSE", "true", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flags) + " " + c.internet);
    TaskBench b;
    // The variable holds two backslashes in a row, which path normalisation would reduce to one,
    // as it does for the program.
    b.runStatements({{"Set Variable", "PWD", "p\\\\w"},
                     b.schedule("FALSE", "FALSE", "FALSE", "", "", c.flags, c.internet)});
    EXPECT_EQ(c.value, b.field("Flags"));
    EXPECT_EQ("C:\\App\\backup.exe", b.field("Program"));
    EXPECT_EQ("C:\\App", b.field("Folder"));
    EXPECT_EQ("/all", b.field("Arguments"));
    // The password expanded, its doubled backslash kept.
    EXPECT_EQ("TESTPC\\Backup / p\\\\w", b.field("Account"));
  }
}

TEST(ScheduleTaskTest, ComputersGetTheirBackslashesAndARewriteKeepsOneTrigger) {
  struct Case {
    const char* computer;
    const char* target;
  };
  const Case cases[] = {{"", "\\\\"}, {"TESTPC", "\\\\TESTPC"}, {"\\\\TESTPC", "\\\\TESTPC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.computer);
    TaskBench b;
    std::vector<std::string> statement = b.schedule("FALSE", "FALSE", "FALSE", "", "");
    statement[2] = c.computer;
    // Running the same statement twice makes the first create the task and the second open it, as
    // the two halves of the call list show.
    b.runStatements({statement, statement});
    EXPECT_EQ((std::vector<std::string>{"Activate", "Refresh", std::string("Computer ") + c.target,
                                        "Create Backup", "Save Backup", "Release", "Activate",
                                        "Refresh", std::string("Computer ") + c.target,
                                        "Open Backup", "Save Backup", "Release"}),
              b.taskScheduler.calls);
    int triggers = 0;
    // Each match adds 1, so a rewrite that kept the old trigger would give 2.
    for (const std::string& f : b.taskScheduler.tasks.at("Backup"))
      triggers += f.starts_with("Trigger");
    EXPECT_EQ(1, triggers);
  }
}

// The failing step comes before the task is opened or created, so nothing may be stored, yet
// Release must still be the last call and the script must reach its message.
TEST(ScheduleTaskTest, FailuresAreSwallowedAndTheComponentReleased) {
  TaskBench b;
  b.taskScheduler.failing = "SetTargetComputer";
  b.runStatements({b.schedule("FALSE", "FALSE", "FALSE", "", ""),
                   {"Delete Scheduled Task", "Backup", "X"},
                   {"MessageBox", "after"}});
  EXPECT_EQ("after ", b.said);
  EXPECT_TRUE(b.taskScheduler.tasks.empty());
  EXPECT_EQ("Release", b.taskScheduler.calls.back());

  TaskBench inactive;
  inactive.taskScheduler.activates = false;
  inactive.runStatements({inactive.schedule("FALSE", "FALSE", "FALSE", "", ""),
                          {"Delete Scheduled Task", "Backup", ""}});
  // One "Activate" for each statement and nothing after it: neither handler touches or releases a
  // component that did not activate.
  EXPECT_EQ((std::vector<std::string>{"Activate", "Activate"}), inactive.taskScheduler.calls);
}

TEST(DeleteScheduledTaskTest, DeletesTheNamedTask) {
  TaskBench b;
  // The task is put straight into the component, so the test does not depend on "Schedule Task".
  b.taskScheduler.tasks["Backup"] = {"Program x"};
  b.runStatements({{"Set Variable", "T", "Backup"},
                   {"Delete Scheduled Task", "$T$", "TESTPC"},
                   {"Delete Scheduled Task", "Missing", ""},
                   {"MessageBox", "after"}});
  EXPECT_TRUE(b.taskScheduler.tasks.empty());
  // The missing task still gets its delete call and a release, and the script goes on afterwards.
  EXPECT_EQ((std::vector<std::string>{"Activate", "Refresh", "Computer \\\\TESTPC", "Delete Backup",
                                      "Release", "Activate", "Refresh", "Computer \\\\",
                                      "Delete Missing", "Release"}),
            b.taskScheduler.calls);
  EXPECT_EQ("after ", b.said);
}

}  // namespace
}  // namespace setup
