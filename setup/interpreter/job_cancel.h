#pragma once
// What the user's cancel of a worker job means to the run, decided once the
// wait for the job has ended. Every statement that waits for a job (the
// programs, the extraction, the file search, the plug-ins) ends the same
// way:
// - unless ABORTEDONERROR is already true or the run is silent, the box
//   "Setup cancelled" (runtime message 116) with the wizard caption, the
//   taskbar button in its error state while it is up;
// - with ABORTONERROR true the native rollback runs and the script ends
//   (the statement leaves the loop by its normal exit and stores nothing);
// - otherwise ABORTEDONERROR := "TRUE" with the job's cancel context
//   ("Cancel at Run-Program Time") and the statement goes on.
// Main thread only.

#include <string_view>

namespace setup {

struct InterpreterParts;

enum class CancelOutcome {
  NotCancelled,  // KOLV_IsCancelled is not true: nothing happened
  Recorded,      // ABORTEDONERROR set; the statement goes on
  ScriptEnds,    // the rollback ran; the statement must leave the loop
};

/// Reads KOLV_IsCancelled and acts as the top of this file says.
CancelOutcome settleJobCancel(const InterpreterParts& parts, std::string_view cancelContext);

}  // namespace setup
