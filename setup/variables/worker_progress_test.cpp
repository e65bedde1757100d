/*
 * Checks which job variables a progress report changes, by comparing all five as one joined
 * string. Each case starts from old|1|9|5 and reports the range 0 to 200 with tick 77.
 */
#include "setup/variables/worker_progress.h"

#include <gtest/gtest.h>

#include "setup/variables/script_variables.h"

namespace setup {
namespace {

TEST(ReportWorkerProgress, StoresWhatTheReportCarries) {
  struct Case {
    const char* text;
    std::int64_t position;
    const char* expected;  // text|min|max|position|tick
  };
  // The reported range differs from the stored one, so the string shows which source won: "$KOLV$"
  // ignores the arguments 3, 0 and 200 and keeps 5, 1 and 9.
  const Case cases[] = {
      {"Copying", 40, "Copying|0|200|40|77"},
      {"$IGNORE$", 50, "old|0|200|50|77"},       // the text stays
      {"Next step", -1, "Next step|1|9|5|77"},   // the numbers stay
      {"$KOLV$", 3, "old|1|9|5|77"},             // all from the variables
      {"", 8000000000, "|0|200|8000000000|77"},  // 64-bit positions
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new store per case, so no case sees what an earlier one wrote.
    ScriptVariables vars;
    for (auto [name, value] : {std::pair{kVarJobProgressText, "old"},
                               {kVarJobMin, "1"},
                               {kVarJobMax, "9"},
                               {kVarJobProgress, "5"}}) {
      vars.store().SetValue(name, value);
    }
    reportWorkerProgress(vars, 77, c.text, 0, 200, c.position);
    EXPECT_EQ(c.expected, vars.GetVariable(kVarJobProgressText) + "|" +
                              vars.GetVariable(kVarJobMin) + "|" + vars.GetVariable(kVarJobMax) +
                              "|" + vars.GetVariable(kVarJobProgress) + "|" +
                              vars.GetVariable(kVarLastDelegateTick));
  }
}

}  // namespace
}  // namespace setup
