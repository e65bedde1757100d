#pragma once
// The kinds of worker job a setup run has: one long operation each (the
// native engine, the Windows Installer run, a plug-in call, a file search,
// running a program, running it as another user, and the four archive and
// media jobs). Each kind has its own kill timer on the hidden main form, a
// rule for what that timer does after a cancel, and the windows its job
// wakes when it has finished.

#include <array>
#include <cstdint>
#include <string_view>

namespace setup {

enum class JobKindId : int {
  Native,            // `TNativeThread`
  WindowsInstaller,  // `TMSIThread`
  Script,            // `TScriptThread` (plug-in call)
  FindAllFiles,      // `TFindAllFilesThread`
  RunApp,            // `TRunApp`
  RunAs,             // `TRunAs`
  DirectExtract,     // `TDirectExtractMedia`
  ExtractMedia,      // `TExtractMedia`
  GrabMedia,         // `TGrabMedia`
  CopyMedia,         // `TCopyMedia`
};
inline constexpr int kJobKindCount = 10;

/// What a kind's kill timer does once the starter armed it after a cancel.
enum class KillRule {
  None,       // no timer: the job ends by itself (Windows Installer)
  Compare,    // abandon the job when its heartbeat did not move for a period
  Immediate,  // abandon the job at the first tick
};

/// The windows a job wakes with an empty message after its finish routine.
enum class WakeUp {
  None,
  Application,          // the application window
  PageThenApplication,  // the page shown when the job started, then the application window
};

struct JobKindInfo {
  JobKindId id;
  std::string_view className;  // the thread class, for traces
  std::string_view timerName;  // the kill timer of the hidden main form; "" for none
  KillRule rule;
  WakeUp wakeUp;
  /// The job writes state that the next job of its kind also writes without
  /// a lock (the native engine's undo lists, platform string and progress
  /// total): an abandoned job must have left before the next one starts.
  bool singleWriter;
};

/// Every kill timer's interval.
inline constexpr int kKillTimerIntervalMs = 5000;
/// The exit code a run-program job gets when the user cancelled it.
inline constexpr std::int64_t kCancelledExitCode = -314;

const JobKindInfo& jobKindInfo(JobKindId kind);
const std::array<JobKindInfo, kJobKindCount>& jobKinds();

}  // namespace setup
