// The interim answers of the engines and the wizard's runtime not built yet.
#include "setup/engines/standin_services.h"

#include <gtest/gtest.h>

#include "platform/loop/clock.h"
#include "setup/engines/engines_test_util.h"
#include "setup/engines/locked_files.h"
#include "setup/engines/native_undo_log.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

// Collects trace lines in call order, copying each because a view need not outlive the call. The
// sink captures this object's address, so the object must stay in place for as long as the sink is
// used.
struct StandInTrace {
  std::vector<std::string> lines;
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

TEST(StandIns, ProgressWithoutAPageOnlyRecordsAndAnswersTheCancel) {
  EngineMachine m;
  platform::loop::VirtualClock clock;
  StandInTrace trace;
  VariableDialogServices dialogs(m.globals.variables, clock, trace.sink());
  ScriptVariables& vars = m.globals.variables;
  vars.SetVariable(kVarIsCancelled, "true", "test");
  // With record false the cancel is answered but not stored, so the job variable is still empty on
  // the next line.
  EXPECT_TRUE(dialogs.PumpDialogProgress("copying", false, 40, 100, 0));
  EXPECT_EQ("", vars.GetVariable(kVarJobCancelled));
  vars.SetVariable(kVarIsCancelled, "FALSE", "test");
  EXPECT_FALSE(dialogs.PumpDialogProgress("$KOLV$", true, -1, 0, 0));
  // The second call had record set, so a state of "not cancelled" is written out too instead of
  // leaving the variable empty.
  EXPECT_EQ("FALSE", vars.GetVariable(kVarJobCancelled));
  EXPECT_EQ(std::vector<std::string>(
                2, "      <StandIn>PumpDialogProgress: no page to show the progress on</StandIn>"),
            trace.lines);
}

}  // namespace
}  // namespace setup

namespace setup {
namespace {

// Walks the package engine through its states in order: idle, a log to replay, a queued action, a
// pending reboot. Later steps build on what earlier ones left behind, so they cannot be reordered
// freely.
TEST(StandIns, PackageRunsWithoutWindowsInstallerOrNativeEngine) {
  EngineMachine m;
  StandInTrace trace;
  NativeUndoLog log(m.globals.variables, m.globals.pendingUndo, m.fs(), m.registryHelpers, m.wow64,
                    m.cache);
  LockedFiles lockedFiles(m.fs(), *m.registry, m.registryHelpers, m.globals.variables, m.cache,
                          m.facts);
  NoPackageEngines engines(m.globals.pendingUndo, log, m.fs(), lockedFiles, trace.sink());

  std::string error;
  EXPECT_EQ(kRunFailed, engines.RunWindowsInstaller({}, error));
  EXPECT_EQ(kNoWindowsInstaller, error);

  // Nothing queued and nothing to replay: every job is done.
  for (std::string_view job : {"PIN", "UNPIN", "UNINSTALL"}) {
    int result = 0;
    EXPECT_TRUE(engines.RunNativeJob(job, result));
    EXPECT_EQ(kRunDone, result) << job;
  }
  int result = 0;
  EXPECT_TRUE(engines.RunDelayedNativeInstall(result));
  EXPECT_EQ(kRunDone, result);
  EXPECT_EQ("", engines.NativeLastError());

  // An uninstall with entries to replay needs the engine.
  std::string base = log.GetNativeLogBase();
  // The log base is a path plus a name stem; cutting it at the last backslash gives the folder
  // that must hold the log files.
  m.fs().createFolders(base.substr(0, base.rfind('\\')));
  // The whole set is written, since an incomplete log counts as nothing to replay.
  for (const std::string& file : nativeLogFiles(base)) m.fs().writeFile(file, "x\r\n");
  EXPECT_TRUE(engines.RunNativeJob("UNINSTALL", result));
  EXPECT_EQ(kRunFailed, result);
  EXPECT_EQ(kNativeEngineNotBuilt, engines.NativeLastError());
  // The log files are still there, but only "UNINSTALL" consults them.
  EXPECT_TRUE(engines.RunNativeJob("PIN", result));
  EXPECT_EQ(kRunDone, result) << "the pin has nothing queued";

  // A pending undo entry means an action was queued for the engine.
  m.globals.pendingUndo.inverseNames.add("Delete Folder");
  // The delayed install was done earlier in this test; the queued entry alone turns it into a
  // failure.
  EXPECT_TRUE(engines.RunDelayedNativeInstall(result));
  EXPECT_EQ(kRunFailed, result);

  EXPECT_FALSE(engines.NativeRebootFlag());
  lockedFiles.setRebootPending();
  EXPECT_TRUE(engines.NativeRebootFlag());
  EXPECT_EQ("", engines.EditedPackagePath());
  // One line for the Windows Installer run, three for the loop, two for the delayed installs and
  // one each for the later "UNINSTALL" and "PIN" make eight; the reboot flag and the package path
  // add none.
  EXPECT_EQ(8u, trace.lines.size()) << "each answer traced";
}

}  // namespace
}  // namespace setup
