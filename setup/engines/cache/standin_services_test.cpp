// The interim answers of the engines and the wizard's runtime not built yet.
#include "setup/engines/cache/standin_services.h"

#include <gtest/gtest.h>

#include "platform/loop/clock.h"
#include "setup/engines/system/engines_test_util.h"
#include "setup/engines/undo/locked_files.h"
#include "setup/engines/undo/native_undo_log.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

// Collects the lines handed to its sink. The function from sink() holds this object's address, so
// the trace must stay in place and outlive whatever keeps the sink; the test declares it ahead of
// the dialogs for that reason.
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
  EXPECT_TRUE(dialogs.PumpDialogProgress("copying", false, 40, 100, 0));
  EXPECT_EQ("", vars.GetVariable(kVarJobCancelled));
  vars.SetVariable(kVarIsCancelled, "FALSE", "test");
  // The call above passes false as its second argument and leaves kVarJobCancelled empty although
  // it answers true. This one passes true, and the variable then holds "FALSE" in the case it was
  // set.
  EXPECT_FALSE(dialogs.PumpDialogProgress("$KOLV$", true, -1, 0, 0));
  EXPECT_EQ("FALSE", vars.GetVariable(kVarJobCancelled));
  EXPECT_EQ(std::vector<std::string>(
                2, "      <StandIn>PumpDialogProgress: no page to show the progress on</StandIn>"),
            trace.lines);
}

}  // namespace
}  // namespace setup
