/*
 * Runs the native spooler's jobs against fakes for the actions, the undo replay, the taskbar and
 * the pinning. A test queues or starts work with Spool on the main thread; its hook then plays the
 * action or replay on the job's thread while the main thread waits. The hooks and the test bodies
 * share the engine state and the recording vectors without a lock, so a test reads them only after
 * Spool or the engine call has returned. Cancels, errors and progress travel through script
 * variables, and the clock is virtual. Some tests put a NativeEngine on top to see how a job's
 * answer becomes a rollback, a run result or an error text.
 */
#include "setup/engines/native/native_spooler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/forms/scripted_prompter.h"
#include "platform/loop/event_loop.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/jobs/counting_job_pump_test_util.h"
#include "setup/engines/jobs/find_all_files.h"
#include "setup/engines/native/native_engine.h"
#include "setup/engines/shell/shortcut_pinning.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/package_run_services.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/script/engine_globals.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

using platform::forms::Answer;

/// The executor of the tests: each action runs `onAction` (default: done).
class FakeNativeActions : public NativeActionExecutor {
 public:
  // Records the call before the hook runs, so a hook that reads `seen.size()` counts the action in
  // hand as well: 1 during the first action, 2 during the second.
  bool ExecuteNativeAction(TNativeThread& thread, const std::string& kind, std::int32_t index,
                           const std::string& dataLine, bool) override {
    seen.push_back(kind + "#" + std::to_string(index) + ":" + dataLine);
    return onAction ? onAction(thread, kind) : true;
  }
  std::function<bool(TNativeThread&, const std::string&)> onAction;
  std::vector<std::string> seen;  // the job's thread; read after the wait
};

class FakeNativeReplay : public NativeLogReplay {
 public:
  // Tells the two replay jobs apart by `cancellable` alone: an uninstall may be cancelled, a
  // rollback may not. Without a hook it answers 1, a replay that handled every entry.
  std::int32_t ReplayNativeLog(TNativeThread& thread, bool cancellable) override {
    calls.push_back(cancellable ? "UNINSTALL" : "ROLLBACK");
    return onReplay ? onReplay(thread) : 1;
  }
  std::function<std::int32_t(TNativeThread&)> onReplay;
  std::vector<std::string> calls;
};

class RecordingTaskbar : public TaskbarServices {
 public:
  // Each state becomes two digits, paused and then error: "11" is a paused bar in the error state,
  // "10" paused only, "00" both cleared.
  void UpdateTaskbarProgressState(bool paused, bool error) override {
    states.push_back(std::to_string(paused) + std::to_string(error));
  }
  std::vector<std::string> states;
};

class RecordingPinning : public ShortcutPinning {
 public:
  void SetShortcutAppUserModelId(const std::string& s, const std::string& id) override {
    calls.push_back("id " + s + "=" + id);
  }
  void SetShortcutExcludeFromNewInstall(const std::string& s) override {
    calls.push_back("exclude " + s);
  }
  void SetShortcutPreventPinning(const std::string& s) override { calls.push_back("prevent " + s); }
  void SetShortcutNoPinOnInstall(const std::string& s) override { calls.push_back("nopin " + s); }
  void SetShortcutRunAsAdmin(const std::string& s) override { calls.push_back("admin " + s); }
  // Joins target, fallback and the set flags into one line, so that a single vector comparison
  // checks the arguments and also the order against the property calls above.
  void PinShortcut(const std::string& s, const std::string& fallback, bool taskbar, bool start,
                   bool option, bool pin, const PinProgressCallback&,
                   std::string& result) override {
    calls.push_back(std::string(pin ? "pin " : "unpin ") + s + " (" + fallback + ")" +
                    (taskbar ? " taskbar" : "") + (start ? " start" : "") +
                    (option ? " option" : ""));
    result.clear();
  }
  std::vector<std::string> calls;
};

class NativeSpoolerTest : public ::testing::Test {
 protected:
  // The three sizes differ so that a sum shows which files were counted: 30 can only be the two
  // .txt files, 10 + 20, without the 40 bytes of c.dat.
  NativeSpoolerTest() {
    machine.mkdir("drive_c/src/sub");
    machine.put("drive_c/src/a.txt", std::string(10, 'a'));
    machine.put("drive_c/src/sub/b.txt", std::string(20, 'b'));
    machine.put("drive_c/src/c.dat", std::string(40, 'c'));
  }
  std::string var(std::string_view name) { return variables.GetVariable(name); }
  void set(std::string_view name, std::string_view value) {
    variables.SetVariable(name, value, "test");
  }
  /// From the job: lets `ms` of virtual time pass, wakes the waiting loop
  /// and returns once the wait took that turn.
  void step(TNativeThread& self, int ms) {
    while (pump.entered.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    // The loop above has made sure that the main thread is already waiting; time that passed
    // before its first wait would not be measured by that wait.
    clock.advance(ms);
    // Read before the wake. Read after it, the count might already include the turn just caused,
    // and the loop below would wait for another one that nobody triggers.
    int seen = pump.entered.load();
    loop.wake();
    while (pump.entered.load() == seen) {
      // The way out once the main thread has given the job up: no further turn comes then, and
      // without this checkpoint the thread would spin here for good.
      self.checkAbandoned();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }

  // Order matters from here on: later members hold references to earlier ones, such as the loop to
  // the clock and the protocol to loop, variables and pump. The spooler must not outlive its
  // parts, so it stands last and is destroyed first.
  platform::winpath::TempMachine machine;
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  ScriptEngineGlobals globals;
  ScriptVariables& variables = globals.variables;
  // Counts the waits it enters in `entered`, which step() uses as its handshake between the job's
  // thread and the main thread.
  CountingJobPump pump{loop, globals.variables};
  JobProtocol protocol{loop, globals.variables, pump};
  NativeEngineState state;
  FakeNativeActions actions;
  FakeNativeReplay replay;
  RuntimeMessages messages;
  platform::forms::ScriptedPrompter prompter;
  RecordingTaskbar taskbar;
  RecordingPinning pinning;
  FileSystemLister lister{machine.fs()};
  RegistryViewMask viewMask;
  platform::machine::OsFacts facts;
  Wow64 wow64{facts, viewMask};
  TextList created;
  std::vector<std::string> traced;
  std::vector<bool> automatic;
  // Answers any dialog with Cancel, so a prompt that does get as far as a dialog ends as a cancel
  // and no test waits for a user.
  struct NoDialogs : NativePromptDialogs {
    NativeDialogAnswer ShowNativeErrorDialog(const std::string&, const std::string&) override {
      return NativeDialogAnswer::Cancel;
    }
    NativeDialogAnswer ShowOverwriteDialog(const std::string&, const std::string&) override {
      return NativeDialogAnswer::Cancel;
    }
  } dialogs;
  NativePrompts prompts{NativePromptParts{globals.variables, messages, machine.fs(), dialogs}};
  // The values follow the field order of NativeSpoolerParts. The callbacks capture the fixture, so
  // the spooler sees what a test puts into `created` after construction.
  NativeSpooler spooler{NativeSpoolerParts{
      protocol, state, actions, replay, prompts, wow64, machine.fs(), lister, messages, prompter,
      taskbar, pinning, globals, [this]() -> const TextList& { return created; },
      [] { return std::string("Caption"); }, [this](bool on) { automatic.push_back(on); },
      [this](std::string_view line) { traced.emplace_back(line); }}};
};

TEST_F(NativeSpoolerTest, QueuedActionsAndTheirWeights) {
  EXPECT_TRUE(spooler.Spool("Write Registry", "FALSE,2,K,V,D,STRING", true, 3));
  EXPECT_TRUE(spooler.Spool("Copy/Move Local Files", "C:\\src,*.txt,C:\\to,TRUE,TRUE,", true, 4));
  EXPECT_EQ((std::vector<std::string>{"Write Registry", "3", "FALSE,2,K,V,D,STRING", "Win32",
                                      "Copy/Move Local Files", "4",
                                      "C:\\src,*.txt,C:\\to,TRUE,TRUE,", "Win32"}),
            state.queue);
  // The registry action brings a fixed 512; the copy has no fixed weight and brings 10 + 20 bytes.
  EXPECT_EQ(512 + 30, state.queuedWeight) << "the two text files, the one in sub too";
  EXPECT_TRUE(actions.seen.empty()) << "nothing runs before Apply Changes";
  EXPECT_EQ(1024, nativeQueueWeight("Create Folder"));
  EXPECT_EQ(0, nativeQueueWeight("Install Files"));
}

TEST_F(NativeSpoolerTest, DelayedInstallOfAnEmptyQueueTracesBothTagsAndSucceeds) {
  EXPECT_TRUE(spooler.Spool("DELAYEDINSTALL", "", false, 0));
  EXPECT_EQ(1, state.jobResult);
  EXPECT_EQ(
      (std::vector<std::string>{"      <NATIVE DELAYEDINSTALL>", "      </NATIVE DELAYEDINSTALL>"}),
      traced);
  // The automatic progress flag is raised and lowered again even though there was no action to
  // run.
  EXPECT_EQ((std::vector<bool>{true, false}), automatic);
}

TEST_F(NativeSpoolerTest, DelayedInstallRunsTheQueueOnceWithItsWeightAsTotal) {
  InstanceIdentity identity;
  NativeEngine engine({spooler, variables, {}, identity, globals, messages, prompter, taskbar, {}});
  spooler.Spool("Create Folder", "C:\\A", true, 1);
  // The platform in force at queueing time is stored as the action's fourth line. Switching to x64
  // for the second action only, and back before the run, proves that the walk takes it from the
  // queue and not from the current setting.
  wow64.setPlatform("x64");
  spooler.Spool("Delete Files", "C:\\B,*.*", true, 2);
  wow64.setPlatform("Win32");
  std::vector<std::string> platforms;
  std::vector<std::string> totals;
  actions.onAction = [&](TNativeThread& t, const std::string&) {
    platforms.push_back(wow64.platform());
    totals.push_back(std::to_string(state.progressTotal));
    return t.NativeProgressStep("step", 100);
  };
  int result = 0;
  EXPECT_TRUE(engine.RunDelayedNativeInstall(result));
  EXPECT_EQ(1, result);
  EXPECT_EQ((std::vector<std::string>{"Create Folder#1:C:\\A", "Delete Files#2:C:\\B,*.*"}),
            actions.seen);
  EXPECT_EQ((std::vector<std::string>{"Win32", "x64"}), platforms);
  // The total is the queued weight: 1024 for Create Folder and 102400 for Delete Files make
  // 103424, and it is in place before the first action runs.
  EXPECT_EQ((std::vector<std::string>{"103424", "103424"}), totals);
  EXPECT_EQ("Win32", wow64.platform()) << "restored after the walk";
  // Two steps of 100 each: the sum counts what the actions report, not the weights they were
  // queued with.
  EXPECT_EQ("200", var("NATIVE_PROGRESS"));
  EXPECT_EQ("103424", var(kVarJobMax));
  // A queue that ran through is emptied and its weight set back, which is why the second run below
  // finds nothing to do.
  EXPECT_TRUE(state.queue.empty());
  EXPECT_EQ(0, state.queuedWeight);
  EXPECT_TRUE(engine.RunDelayedNativeInstall(result)) << "a second Apply Changes";
  EXPECT_EQ(2u, actions.seen.size()) << "repeats nothing";
}

TEST_F(NativeSpoolerTest, AStoppedOrThrowingActionEndsTheWalk) {
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throws" : "stopped");
    // Drops the queue, weights and error text of the previous pass, so the second pass walks just
    // its own three actions.
    state = {};
    actions.seen.clear();
    traced.clear();
    for (int i = 1; i <= 3; ++i)
      spooler.Spool("Create Folder", "C:\\" + std::to_string(i), true, i);
    actions.onAction = [&](TNativeThread&, const std::string&) {
      // The first action succeeds, the second one stops or throws, and the third must never show
      // up in `seen`.
      if (actions.seen.size() < 2) return true;
      if (throws) throw std::runtime_error("boom");
      return false;  // a required file that failed: no cancel
    };
    EXPECT_FALSE(spooler.Spool("DELAYEDINSTALL", "", false, 0))
        << "a failure without a cancel reaches the caller";
    EXPECT_EQ(2u, actions.seen.size());
    // An exception gives -1 and the general text, a plain stop 0 and no text; Spool answers false
    // to both.
    EXPECT_EQ(throws ? -1 : 0, state.jobResult);
    EXPECT_EQ(throws ? "General setup failure" : "", state.errorText);
    // Three lines are the opening tag, the error and the closing tag; a plain stop leaves the
    // opening tag alone.
    EXPECT_EQ(throws ? 3u : 1u, traced.size()) << "the error and the closing tag only after one";
    // An unset variable counts as FALSE here. Neither kind of failure may turn into a cancel,
    // since a cancel takes another path with its own box.
    EXPECT_EQ("FALSE", var(kVarIsCancelled).empty() ? "FALSE" : var(kVarIsCancelled));
  }
}

TEST_F(NativeSpoolerTest, ASingleActionRunsAtOnceAndAFailedOneGivesFalse) {
  EXPECT_TRUE(spooler.Spool("Create Folder", "C:\\A", false, 7));
  EXPECT_EQ((std::vector<std::string>{"Create Folder#7:C:\\A"}), actions.seen);
  EXPECT_EQ((std::vector<std::string>{"      <NATIVE INSTALL>", "      </NATIVE INSTALL>"}),
            traced);
  // Fails without setting the cancel variable, so the answer false comes from the job result 0 and
  // not from the handling of a cancel.
  actions.onAction = [](TNativeThread&, const std::string&) { return false; };
  EXPECT_FALSE(spooler.Spool("Install Files", "x", false, 8));
  EXPECT_EQ(0, state.jobResult);
  EXPECT_TRUE(prompter.shown().empty()) << "no cancel, no box";
}

TEST_F(NativeSpoolerTest, RollbackRunsUncancelledBackwardsAndRestoresTheCancel) {
  set(kVarIsCancelled, "TRUE");
  std::string cancelDuring;
  // The cancel that led to the rollback is set aside while the replay runs and put back
  // afterwards, so the hook has to see FALSE.
  replay.onReplay = [&](TNativeThread& t) {
    cancelDuring = var(kVarIsCancelled);
    // Set by the hook because no queue has given a total here. The bar runs down from it: 1000 -
    // 100 - 150 = 750.
    state.progressTotal = 1000;
    t.NativeProgressStep("undo", 100);
    t.NativeProgressStep("undo", 150);
    // Says the replay stopped early. The job still reports 1 and Spool true, so a caller that
    // needs the difference must look at the state's `replayResult`.
    return 0;
  };
  EXPECT_TRUE(spooler.Spool("ROLLBACK", "", false, 0));
  EXPECT_EQ("FALSE", cancelDuring);
  EXPECT_EQ("TRUE", var(kVarIsCancelled));
  EXPECT_EQ(1, state.jobResult) << "a rollback always reports success";
  EXPECT_EQ("750", var(kVarJobProgress)) << "total minus the running sum";
  EXPECT_TRUE(prompter.shown().empty());
  EXPECT_EQ((std::vector<std::string>{"ROLLBACK"}), replay.calls);
}

TEST_F(NativeSpoolerTest, TheCancelMatrix) {
  struct Case {
    bool abortedAlready;
    bool silent;
    bool abortOnError;
    bool box;
    bool answer;
  };
  // Three rules lie behind the rows. The box appears only when the run was not aborted already and
  // is not silent. The answer is false exactly when ABORTONERROR is TRUE. ABORTEDONERROR ends as
  // TRUE when it was so before or when ABORTONERROR is FALSE. The second row, for example, shows
  // the box, answers true and sets ABORTEDONERROR.
  const Case cases[] = {
      {false, false, true, true, false}, {false, false, false, true, true},
      {true, false, true, false, false}, {false, true, true, false, false},
      {false, true, false, false, true}, {true, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.abortedAlready) + std::to_string(c.silent) +
                 std::to_string(c.abortOnError));
    platform::forms::ScriptedPrompter boxes;
    // Has its own prompter, so the boxes are counted per case. The four callbacks stay empty:
    // calling an empty std::function throws, so neither the job nor its cancel handling may rely
    // on one being set.
    NativeSpoolerParts parts{protocol,     state,  actions,  replay, prompts, wow64,
                             machine.fs(), lister, messages, boxes,  taskbar, pinning,
                             globals,      {},     {},       {},     {}};
    NativeSpooler local(parts);
    taskbar.states.clear();
    set(kVarIsCancelled, "FALSE");
    set("ABORTEDONERROR", c.abortedAlready ? "TRUE" : "FALSE");
    set("ABORTONERROR", c.abortOnError ? "TRUE" : "FALSE");
    variables.setSilentMode(c.silent);
    actions.onAction = [&](TNativeThread&, const std::string&) {
      set(kVarIsCancelled, "TRUE");  // what a prompt's cancel does
      return false;
    };
    if (c.box) boxes.expectBox(Answer::OK, "Setup cancelled");
    EXPECT_EQ(c.answer, local.Spool("Create Folder", "C:\\A", false, 1));
    EXPECT_EQ(c.box ? 1u : 0u, boxes.shown().size());
    // The bar is paused in the error state while the box is up and cleared after it; without a box
    // the taskbar is not touched.
    EXPECT_EQ(c.box ? (std::vector<std::string>{"11", "00"}) : std::vector<std::string>{},
              taskbar.states);
    EXPECT_EQ(c.abortedAlready || !c.abortOnError ? "TRUE" : "FALSE", var("ABORTEDONERROR"));
  }
}

TEST_F(NativeSpoolerTest, CopyProgressCountsDeltasOnlyInFileAndDelayedJobs) {
  std::vector<int> answers;
  actions.onAction = [&](TNativeThread& t, const std::string& kind) {
    // Only this kind marks its job as a file job. The queued copy further down does not, so its
    // bytes count merely because it runs from the queue.
    if (kind == "Install Files") t.setFileJob();
    // The routine is given the bytes of the file so far, not the bytes since the last call. The
    // counter must therefore start at 0 for each file, or the next file would be measured against
    // the last one's end.
    t.beginFileCopy();
    answers.push_back(t.NativeCopyProgressRoutine(10));
    answers.push_back(t.NativeCopyProgressRoutine(25));
    answers.push_back(t.NativeCopyProgressRoutine(25));
    return true;
  };
  set("NATIVE_PROGRESS", "abc");
  spooler.Spool("Create Folder", "C:\\A", false, 1);
  EXPECT_EQ("0", var("NATIVE_PROGRESS")) << "neither a file job nor the queue";
  spooler.Spool("Install Files", "x", false, 2);
  EXPECT_EQ("25", var("NATIVE_PROGRESS")) << "10, then 15, then 0";
  // The pattern matches none of the fixture's files.
  spooler.Spool("Copy/Move Local Files", "C:\\src,none,C:\\to,TRUE,FALSE,", true, 3);
  spooler.Spool("DELAYEDINSTALL", "", false, 0);
  // 25 left by the file job plus 25 from the queue: the sum carries over from one job to the next.
  EXPECT_EQ("50", var("NATIVE_PROGRESS"));
  // Three actions with three calls each, and 0 means go on.
  EXPECT_EQ(std::vector<int>(9, 0), answers);
}

TEST_F(NativeSpoolerTest, PinAndUnpinWithTheirFlagsAndVersionGates) {
  // The flags are single characters: 7 asks for the taskbar, X for the start menu, and 8 sets the
  // option. The second shortcut has none and must not be pinned at all.
  created.add("C:\\m\\a.lnk|78|C:\\a.exe");
  created.add("C:\\m\\b.lnk||C:\\b.exe");
  created.add("C:\\m\\c.lnk|X|C:\\c.exe");
  // Read by UNPIN, while PIN goes through the shortcuts created in this run.
  globals.installedShortcuts.add("C:\\m\\old.lnk|7|C:\\old.exe");
  globals.pinQueue.add("C:\\m\\q.lnk");
  globals.preventPinningShortcuts.add("C:\\m\\p.lnk");
  globals.runAsAdministratorShortcuts.add("C:\\m\\r.lnk");
  globals.excludeFromNewInstallShortcuts.add("C:\\m\\e.lnk");
  // This list holds pairs, the shortcut and then its identity, so entries must be added two at a
  // time.
  globals.shortcutIdentities.add("C:\\m\\i.lnk");
  globals.shortcutIdentities.add("Vendor.App");
  struct Case {
    std::uint32_t major, minor;
    std::vector<std::string> properties;
  };
  // The version decides which properties are written: 10.0 gets "nopin" but not "exclude", 6.1 the
  // reverse, and 6.0 only "admin", though all the lists are filled in each case.
  const Case cases[] = {
      {10,
       0,
       {"nopin C:\\m\\q.lnk", "prevent C:\\m\\p.lnk", "admin C:\\m\\r.lnk",
        "id C:\\m\\i.lnk=Vendor.App"}},
      {6,
       1,
       {"prevent C:\\m\\p.lnk", "admin C:\\m\\r.lnk", "exclude C:\\m\\e.lnk",
        "id C:\\m\\i.lnk=Vendor.App"}},
      {6, 0, {"admin C:\\m\\r.lnk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    platform::machine::OsFacts os;
    os.majorVersion = c.major;
    os.minorVersion = c.minor;
    // The spooler learns the system's version through this object, hence a spooler of its own for
    // each case.
    Wow64 versioned(os, viewMask);
    NativeSpoolerParts parts{protocol,
                             state,
                             actions,
                             replay,
                             prompts,
                             versioned,
                             machine.fs(),
                             lister,
                             messages,
                             prompter,
                             taskbar,
                             pinning,
                             globals,
                             [this]() -> const TextList& { return created; },
                             {},
                             {},
                             {}};
    NativeSpooler local(parts);
    pinning.calls.clear();
    EXPECT_TRUE(local.Spool("PIN", "", false, 0));
    // The properties come before the pin requests, and UNPIN writes them too.
    std::vector<std::string> expected = c.properties;
    expected.push_back("pin C:\\m\\a.lnk (C:\\a.exe) taskbar option");
    expected.push_back("pin C:\\m\\c.lnk (C:\\c.exe) start");
    EXPECT_EQ(expected, pinning.calls);
    pinning.calls.clear();
    EXPECT_TRUE(local.Spool("UNPIN", "", false, 0));
    expected = c.properties;
    expected.push_back("unpin C:\\m\\old.lnk (C:\\old.exe) taskbar");
    EXPECT_EQ(expected, pinning.calls);
  }
  EXPECT_TRUE(actions.seen.empty()) << "no job thread";
}

TEST_F(NativeSpoolerTest, ASilentJobIsAbandonedBySpoolTimerAfterTheCancel) {
  set("ABORTONERROR", "TRUE");
  std::int64_t cancelledAt = -1;
  actions.onAction = [&](TNativeThread& t, const std::string&) {
    set(kVarIsCancelled, "TRUE");
    step(t, 1000);  // the turn that sees the cancel arms the timer
    cancelledAt = clock.nowMs();
    // Leaves only through the checkpoint in step(), once the job is abandoned. Each round waits
    // for the main thread's turn, so the clock cannot run past the moment the timer fires.
    for (;;) step(t, 1000);  // stays silent until given up
    // Not reached; it gives the lambda the bool result that `onAction` needs.
    return true;
  };
  prompter.expectBox(Answer::OK, "Setup cancelled");
  EXPECT_FALSE(spooler.Spool("Create Folder", "C:\\A", false, 1));
  // Exact because time moves in steps of 1000 ms and the interval is a whole number of them.
  EXPECT_EQ(cancelledAt + kKillTimerIntervalMs, clock.nowMs());
  EXPECT_EQ(0, state.jobResult) << "a killed job has failed";
  // The timer must not stay armed, or it would run on into the next native job.
  EXPECT_FALSE(protocol.killTimer(JobKindId::Native)->enabled());
}

TEST_F(NativeSpoolerTest, AFailedStatementRollsBackWhenRollbackIsOn) {
  InstanceIdentity identity;
  NativeEngine engine({spooler, variables, {}, identity, globals, messages, prompter, taskbar, {}});
  actions.onAction = [](TNativeThread&, const std::string&) { return false; };
  // An unset NATIVE_ROLLBACK means on; "false" turns it off, in lower case too.
  for (const char* rollback : {"", "false"}) {
    SCOPED_TRACE(rollback);
    replay.calls.clear();
    set("NATIVE_ROLLBACK", rollback);
    NativeStatementRequest request{"Create Folder", 4, {}, "C:\\A", {}};
    EXPECT_FALSE(engine.InstallNativeStatement(request));
    EXPECT_EQ(std::string(rollback).empty() ? std::vector<std::string>{"ROLLBACK"}
                                            : std::vector<std::string>{},
              replay.calls);
    // No error prompt was shown, so the text falls back to the name of the action's kind.
    EXPECT_EQ("the native action Create Folder failed", request.failure);
  }
  EXPECT_EQ("Create Folder#5:C:\\A", actions.seen.back()) << "1-based index";
}

TEST_F(NativeSpoolerTest, AQueueThatFailsWithoutACancelIsReportedAsAnError) {
  InstanceIdentity identity;
  NativeEngine engine({spooler, variables, {}, identity, globals, messages, prompter, taskbar, {}});
  spooler.Spool("Create Folder", "C:\\A", true, 1);
  actions.onAction = [](TNativeThread&, const std::string&) { return false; };
  int result = 0;
  // True although the queue failed: the failure is in `result`, and false is kept for a cancel
  // that ends the run, as in the second half.
  EXPECT_TRUE(engine.RunDelayedNativeInstall(result));
  EXPECT_EQ(kRunFailed, result);
  EXPECT_EQ((std::vector<std::string>{"ROLLBACK"}), replay.calls);
  EXPECT_EQ(4u, state.queue.size()) << "kept: it did not run through";
  // Works on the same queue, still there from the failed run, but this time the action cancels.
  actions.onAction = [this](TNativeThread&, const std::string&) {
    set(kVarIsCancelled, "TRUE");
    return false;
  };
  set("ABORTONERROR", "TRUE");
  variables.setSilentMode(true);
  EXPECT_FALSE(engine.RunDelayedNativeInstall(result)) << "a cancel that ends the run";
  EXPECT_EQ(0, result);
}

// The error that stopped an action is what the script and the run's last
// line are told: as LASTERROR's text after a failed queue, and after the
// words "Setup cancelled" when NATIVE_ERROR ABORT (or the user) cancelled.
TEST_F(NativeSpoolerTest, TheErrorThatStoppedAnActionIsTheReasonGiven) {
  InstanceIdentity identity;
  NativeEngine engine({spooler, variables, {}, identity, globals, messages, prompter, taskbar, {}});
  variables.setSilentMode(true);
  bool prompted = true;
  actions.onAction = [&](TNativeThread& thread, const std::string&) {
    bool retry = false;
    // The action stops in either case; only a prompted error leaves a text that can be given as
    // the reason.
    if (prompted) thread.errorPrompt("Access denied\r\rC:\\A", retry, 5);
    return false;
  };
  struct Case {
    bool prompted;
    const char* mode;
    bool delayed;
    const char* reason;
  };
  // A failed queue keeps the line breaks of the error text. A statement run at once, and any text
  // after "Setup cancelled", has them folded: the two "\r" become one space.
  const Case cases[] = {
      {true, "IGNORE", true, "Access denied\r\rC:\\A"},
      {false, "IGNORE", true, "General setup failure"},
      {true, "ABORT", true, "Setup cancelled: Access denied C:\\A"},
      {true, "IGNORE", false, "Access denied C:\\A"},
      {true, "ABORT", false, "Setup cancelled: Access denied C:\\A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.prompted ? " prompted" : "") +
                 (c.delayed ? " queued" : " at once"));
    prompted = c.prompted;
    // Besides the failed queue this drops the last stop text, which the unprompted second case
    // would otherwise report as its own.
    state = {};
    set(kVarIsCancelled, "FALSE");
    set("NATIVE_ERROR", c.mode);
    set("ABORTONERROR", "TRUE");
    if (c.delayed) {
      spooler.Spool("Create Folder", "C:\\A", true, 1);
      int result = 0;
      // With ABORTONERROR "TRUE", ABORT turns the error into a cancel that ends the run; IGNORE
      // leaves a plain failure, reported through the error text.
      EXPECT_EQ(std::string_view(c.mode) != "ABORT", engine.RunDelayedNativeInstall(result));
      EXPECT_EQ(c.reason, state.errorText);
    } else {
      NativeStatementRequest request{"Create Folder", 4, {}, "C:\\A", {}};
      EXPECT_FALSE(engine.InstallNativeStatement(request));
      EXPECT_EQ(c.reason, request.failure);
    }
  }
}

TEST_F(NativeSpoolerTest, TheSourcesOfAMaintenanceRunAreLookedFor) {
  InstanceIdentity identity;
  identity.productCode = "{P}";
  identity.publishedDataFolder = "C:\\data\\";
  std::set<std::string> present;
  // The file check looks into `present`, captured by reference, so the test can make a source
  // appear or vanish between the calls.
  NativeEngine engine({spooler,
                       variables,
                       [&](std::string_view path) { return present.count(std::string(path)) > 0; },
                       identity,
                       globals,
                       messages,
                       prompter,
                       taskbar,
                       {}});
  EXPECT_TRUE(engine.AcquireNativeSource()) << "no maintenance";
  set("MAINTENANCE", "TRUE");
  variables.setSilentMode(true);
  // A silent run cannot ask for a folder, so a missing source fails at once with message 18 in
  // LASTERROR.
  EXPECT_FALSE(engine.AcquireNativeSource());
  EXPECT_EQ(messages.text(18), var("LASTERROR"));
  // The path looked for is the published data folder followed by the product code.
  present.insert("C:\\data\\{P}");
  EXPECT_TRUE(engine.AcquireNativeSource());
  present.clear();
  variables.setSilentMode(false);
  present.insert("D:\\media\\data\\{P}");
  prompter.expectFolder("D:\\media");
  EXPECT_TRUE(engine.AcquireNativeSource());
  // The folder found below the user's choice replaces the published one, with its closing
  // backslash, since the product code is appended directly.
  EXPECT_EQ("D:\\media\\data\\", identity.publishedDataFolder);
  // Only the run that asked touched the bar: paused without the error state while the folder was
  // chosen, then cleared.
  EXPECT_EQ((std::vector<std::string>{"10", "00"}), taskbar.states);
}

}  // namespace
}  // namespace setup
