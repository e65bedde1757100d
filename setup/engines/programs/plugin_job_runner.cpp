/*
 * Runs one plug-in as a job, waits for it on the protocol's loop and hands back the job's result
 * text. In a silent run a timer on the same loop measures the time since the plug-in's last call
 * back and abandons the job once the limit is reached. The trace and report lines are written
 * after the wait is over.
 */
#include "setup/engines/programs/plugin_job_runner.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include "platform/loop/event_loop.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/programs/script_thread.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"
#include "setup/variables/worker_progress.h"

namespace setup {

namespace {

/// The longest time-out a variable can set (a year), so that the
/// milliseconds stay far from the 64-bit limit.
constexpr std::int64_t kLongestPluginTimeoutSeconds = 365LL * 24 * 3600;

}  // namespace

// Text that is no whole number, zero and negative values all give the default. The cap comes
// before the multiplication, so "30" gives 30000 and "99999999999" gives 31536000000.
std::int64_t silentPluginTimeoutMs(const ScriptVariables& variables) {
  std::optional<std::int64_t> seconds =
      parseInteger64(variables.GetVariable(kPluginTimeoutVariable));
  if (!seconds || *seconds <= 0) seconds = kDefaultPluginTimeoutSeconds;
  return std::min(*seconds, kLongestPluginTimeoutSeconds) * 1000;
}

std::string PluginJobRunner::RunPlugin(const PluginCall& call) {
  ScriptJobInputs inputs;
  inputs.libraryPath = files_.hostPath(call.library);
  inputs.variables = call.variables;
  inputs.parameter = call.parameter;
  inputs.window = static_cast<std::int32_t>(call.window);
  inputs.redirectionOff = call.redirectionOff;
  auto job = std::make_shared<TScriptThread>(protocol_, wow64_, std::move(inputs));

  // The silent run's watch: it looks again when the time-out would end
  // counted from the last call back it saw.
  ScriptVariables& vars = protocol_.variables();
  std::optional<platform::loop::Timer> watch;
  bool givenUp = false;
  const std::int64_t limit = vars.silentMode() ? silentPluginTimeoutMs(vars) : 0;
  if (limit > 0) {
    platform::loop::EventLoop& loop = protocol_.loop();
    // The variable may still hold a tick from an earlier plug-in; only a value that differs from
    // this one counts as a call back of this run.
    const std::string before = vars.store().GetValue(kVarLastDelegateTick);
    const std::uint32_t start = loop.clock().tickCount();
    // The timer takes an int. A limit beyond its range makes the timer fire early, and the handler
    // then sets it again for the rest.
    auto interval = [](std::int64_t ms) {
      return static_cast<int>(std::clamp<std::int64_t>(ms, 1, std::numeric_limits<int>::max()));
    };
    watch.emplace(loop, std::function<void()>{}, interval(limit), true);
    // The handler sets the interval through `watch`, so it can be given only once the timer
    // exists.
    watch->setHandler([&, before, start, interval] {
      std::uint32_t last = start;
      std::string seen = vars.store().GetValue(kVarLastDelegateTick);
      if (seen != before) {
        if (std::optional<std::int64_t> tick = parseInteger64(seen))
          last = static_cast<std::uint32_t>(*tick);
      }
      // The 32-bit unsigned difference stays right when the tick count wraps: last 4294967290 and
      // now 10 give 16.
      const std::int64_t quiet = static_cast<std::uint32_t>(loop.clock().tickCount() - last);
      if (quiet < limit) {
        // With a limit of 5000 and a call back 2000 ms ago, the next look comes in 3000 ms.
        watch->setInterval(interval(limit - quiet));
        return;
      }
      givenUp = true;
      watch->setEnabled(false);
      protocol_.abandonJob(JobKindId::Script);
    });
  }
  protocol_.run(job, call.window);
  // The handler abandons by job kind, not by this job, so the timer must not live on past the
  // wait.
  watch.reset();
  if (givenUp) {
    std::string line = "the plug-in library " + call.library + " did not call back for " +
                       std::to_string(limit / 1000) + " s and was given up (" +
                       std::string(kPluginTimeoutVariable) + " sets the time-out)";
    if (trace_) trace_("      <PlugIn>" + line + "</PlugIn>");
    if (report_) report_(line);
  }
  return job->resultText();
}

}  // namespace setup
