/*
 * Calls CallPluginRunTimeExecute on real plug-in libraries, one table row for each way a plug-in
 * can answer or fail, and compares both the returned code and the result text.
 */
#include "setup/engines/programs/plugin_call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace setup {
namespace {

std::int32_t answerGoOn(std::int32_t, const char*) {
  return 1;
}

struct PluginCase {
  const char* library;
  const char* parameter;
  std::int32_t code;
  const char* result;
};

TEST(CallPluginRunTimeExecute, NoAnnouncedLengthIsTrustedAndEveryFaultIsNoResultOrEmpty) {
  // The code comes from the first call, so THROWSECOND keeps its announced 9 while the text stays
  // empty: the buffer is copied out only after the second call has returned.
  const std::vector<PluginCase> cases = {
      {PLUGIN_MISBEHAVING, "NORESULT", -1, ""},
      {PLUGIN_MISBEHAVING, "EMPTY", 0, ""},  // called again with 1 byte
      {PLUGIN_MISBEHAVING, "NEGATIVE", -1, ""},
      {PLUGIN_MISBEHAVING, "HUGE", -1, ""},
      {PLUGIN_MISBEHAVING, "UNTERMINATED", 5, "ABCDE"},
      {PLUGIN_MISBEHAVING, "THROWFIRST", -1, ""},
      {PLUGIN_MISBEHAVING, "THROWSECOND", 9, ""},
      {"/nonexistent/plugin.so", "", -1, ""},
      {SELF_REGISTERING_MODULE, "", -1, ""},  // a library without the export
      {PLUGIN_WELL_BEHAVED, "B=2;-C", 7, "A,1,B,2"},
  };
  for (const PluginCase& c : cases) {
    std::int32_t reserved = 0;
    // Text put in beforehand shows that the call empties it even where it returns early, as for
    // the library that cannot be loaded.
    std::string result = "left over from an earlier call";
    EXPECT_EQ(c.code, CallPluginRunTimeExecute(0, c.library, "A,1,C,3", c.parameter, &answerGoOn,
                                               &reserved, result))
        << c.parameter;
    EXPECT_EQ(c.result, result) << c.parameter;
  }
}

}  // namespace
}  // namespace setup
