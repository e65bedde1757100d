/*
 * Gives a wait loop its turn: one loop item when not silent, otherwise the whole wait for the job,
 * if any.
 */
#include "setup/interpreter/thread_pump.h"

#include "platform/loop/event_loop.h"
#include "setup/variables/script_variables.h"

namespace setup {

void PumpOrWaitThread(platform::loop::EventLoop& loop, const ScriptVariables& variables,
                      const RunningJob* job) {
  if (!variables.silentMode()) {
    loop.pumpOne();
    return;
  }
  if (job) loop.waitUntil([job] { return job->jobFinished(); });
}

}  // namespace setup
