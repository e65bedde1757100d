#pragma once
// One call of a plug-in library's RunTimeExecute (the contract for plug-in
// writers is plugin/run_time_execute.h): load the library by its full path,
// ask for the result's length, ask again with a buffer of that size, free
// the library.
//
// No length a plug-in announces is trusted: a negative one other than -1
// counts as -1, one above KIV_PLUGIN_MAX_RESULT is refused (-1, nothing
// called again), and the buffer is zero-filled and read only up to the
// announced length, so a plug-in that writes no NUL cannot make the host
// read past it. The result text is emptied before every call, so a second
// call that fails never hands on an earlier plug-in's variables.
//
// Any thread: it runs on the plug-in job's thread.

#include <cstdint>
#include <string>

#include "setup/engines/programs/plugin/run_time_execute.h"

namespace setup {

/// What CallPluginRunTimeExecute returns for no result.
inline constexpr std::int32_t kPluginNoResult = KIV_PLUGIN_NO_RESULT;

/// `CallPluginRunTimeExecute`: the first call's result (the result text's
/// length, or -1 when the library cannot be loaded, lacks the export, throws
/// in the first call, or announces a length that is refused). `libraryPath`
/// is a host path. `resultText` is "" unless a second call wrote one.
std::int32_t CallPluginRunTimeExecute(std::int32_t window, const std::string& libraryPath,
                                      const std::string& variables, const std::string& parameter,
                                      KivPluginProgress progress, std::int32_t* reserved,
                                      std::string& resultText);

}  // namespace setup
