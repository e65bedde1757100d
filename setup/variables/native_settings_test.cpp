/*
 * Walks one variable store through three stages: nothing defined, every setting defined, then
 * single settings overwritten. The stages depend on their order, since each assertion sees what
 * the earlier calls left in the store, and a getter that kept an old answer would fail in the
 * later ones.
 */
#include "setup/variables/native_settings.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

TEST(NativeSettings, ReadAfreshIgnoringCase) {
  ScriptVariables vars;
  EXPECT_FALSE(IsNativeEngine(vars));
  EXPECT_TRUE(IsNativeRollbackEnabled(vars));  // undefined counts as enabled
  EXPECT_EQ(NativeErrorMode::Prompt, GetErrorMode(vars));
  EXPECT_EQ(NativeOverwriteMode{}, GetOverwriteMode(vars));

  vars.DefineVariable("NATIVE_ENGINE", "True", "test");
  vars.DefineVariable("DELAYUNTIL_APPLYCHANGES", "TRUE ", "test");
  vars.DefineVariable("NATIVE_ROLLBACK", "false", "test");
  vars.DefineVariable("NATIVE_ERROR", "ignore", "test");
  vars.DefineVariable("NATIVE_OVERWRITE", "Never", "test");
  vars.DefineVariable("NATIVE_OVERWRITE_OLDER", "TRUE", "test");
  EXPECT_TRUE(IsNativeEngine(vars));
  EXPECT_FALSE(IsDelayUntilApplyChanges(vars));  // the whole value counts
  EXPECT_FALSE(IsNativeRollbackEnabled(vars));
  EXPECT_EQ(NativeErrorMode::Ignore, GetErrorMode(vars));
  // The kind and the older flag are set together here, which shows that NEVER does not suppress
  // the flag.
  EXPECT_EQ((NativeOverwriteMode{true, NativeOverwriteKind::Never}), GetOverwriteMode(vars));

  struct Case {
    const char* error;
    NativeErrorMode mode;
  };
  // Starts from "ignore", set above, so the empty and unknown values must really return to Prompt
  // and not keep the last valid mode.
  for (Case c : {Case{"ABORT", NativeErrorMode::Abort}, Case{"Retry", NativeErrorMode::Retry},
                 Case{"", NativeErrorMode::Prompt}, Case{"yes", NativeErrorMode::Prompt}}) {
    vars.SetVariable("NATIVE_ERROR", c.error, "test");
    EXPECT_EQ(c.mode, GetErrorMode(vars)) << c.error;
  }
  vars.SetVariable("NATIVE_ROLLBACK", "", "test");
  EXPECT_TRUE(IsNativeRollbackEnabled(vars));
  vars.SetVariable("NATIVE_OVERWRITE", "always", "test");
  vars.SetVariable("NATIVE_OVERWRITE_OLDER", "no", "test");
  EXPECT_EQ((NativeOverwriteMode{false, NativeOverwriteKind::Always}), GetOverwriteMode(vars));
}

}  // namespace
}  // namespace setup
