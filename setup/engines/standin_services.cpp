/*
 * Answers for a silent run that has no page, tray, media cache or package engine behind it. Where
 * nothing can be done, a method writes a line in the standInLine form and returns a fixed refusal;
 * folder creation, compression and worker progress are handed on to free functions that do the
 * work. RunNativeJob is the exception that decides: it looks at the pending undo entries and, for
 * an uninstall, at the native log, and reports success only when there was nothing to do.
 */
#include "setup/engines/standin_services.h"

#include "platform/machine/os_facts.h"
#include "platform/winpath/file_system.h"
#include "platform/winpath/win_path.h"
#include "setup/engines/assembly_cache.h"
#include "setup/engines/locked_files.h"
#include "setup/engines/native_undo_log.h"
#include "setup/engines/ntfs_compression.h"
#include "setup/interpreter/media_request.h"
#include "setup/script/engine_globals.h"
#include "setup/system/shell_folders.h"
#include "setup/variables/value_text.h"
#include "setup/variables/worker_progress.h"

namespace setup {

std::string standInLine(std::string_view text) {
  return "      <StandIn>" + std::string(text) + "</StandIn>";
}

StandInEngineServices::StandInEngineServices(platform::winpath::FileSystem& files, TraceSink trace)
    : files_(files), trace_(std::move(trace)) {}

void StandInEngineServices::AppendTraceLine(std::string_view line) {
  // The line goes out as given, without the wrapper that interim answers get.
  if (trace_) trace_(line);
}

bool NoCacheMedia::AcquireMedia(MediaBlockRequest&) {
  if (trace_) trace_(standInLine("AcquireMedia: refused"));
  throw std::runtime_error(std::string(kMediaModeTwoRefused));
}

bool NoCacheMedia::TransferFolderTree(std::string_view, std::string_view, bool) {
  if (trace_) trace_(standInLine("TransferFolderTree: no folder tree is moved"));
  return false;
}

bool StandInEngineServices::ForceFolder(std::string_view path, std::vector<std::string>& created) {
  // The qualifier reaches the free function, which also takes the file system; the bare name would
  // find this member.
  return setup::ForceFolder(files_, path, created);
}

void VariableDialogServices::ReportWorkerProgress(std::string_view text, std::int64_t minimum,
                                                  std::int64_t maximum, std::int64_t position) {
  reportWorkerProgress(variables_, clock_.tickCount(), text, minimum, maximum, position);
}

void StandInEngineServices::SetNtfsCompression(std::string_view path, bool on) {
  // Without the qualifier this would call itself endlessly, since the member takes the same
  // arguments.
  setup::SetNtfsCompression(path, on);
}

bool VariableDialogServices::PumpDialogProgress(std::string_view, bool record, std::int64_t,
                                                std::int64_t, std::int64_t) {
  bool cancelled = TextToBool(variables_.GetVariable(kVarIsCancelled));
  // The cancel state is stored in its normalised spelling, not copied as text, and only when the
  // caller asks for it. The return value reports the cancel in both cases.
  if (record) variables_.store().SetValue(kVarJobCancelled, BoolToText(cancelled));
  if (trace_) trace_(standInLine("PumpDialogProgress: no page to show the progress on"));
  return cancelled;
}

void VariableDialogServices::traceLine(const std::string& text) const {
  if (trace_) trace_(standInLine(text));
}

bool VariableDialogServices::ShowTrayIcon(std::string_view) {
  traceLine("ShowTrayIcon: no tray");
  return false;
}

void VariableDialogServices::ShowTrayBalloon(std::string_view title, std::string_view text,
                                             int iconKind, int seconds, std::string_view) {
  static constexpr const char* kKinds[] = {"information", "warning", "error"};
  // The range check guards the array index: 1 gives "warning", while -1 or 3 falls back to "note".
  const char* kind = iconKind >= 0 && iconKind <= 2 ? kKinds[iconKind] : "note";
  traceLine("ShowTrayBalloon: no tray; " + std::string(kind) + " for " + std::to_string(seconds) +
            " s: " + std::string(title));
  // The balloon output is optional; the trace line above is written either way.
  if (!balloonOut_) return;
  std::string line = "[" + std::string(title) + "] " + std::string(text) + " (" + kind + ")";
  *balloonOut_ << (convert_ ? convert_(line) : line) << std::endl;
}

void VariableDialogServices::HidePageInTray(std::uint32_t) {
  traceLine("HidePageInTray: no tray; the page stays");
}

void VariableDialogServices::RestorePageFromTray(std::uint32_t) {
  traceLine("RestorePageFromTray: no tray; nothing to restore");
}

void NoPackageEngines::standIn(std::string_view text) {
  if (trace_) trace_(standInLine(text));
}

int NoPackageEngines::RunWindowsInstaller(const WindowsInstallerRun& run, std::string& errorText) {
  standIn(std::string(run.patch ? "RunWindowsInstaller (patch): " : "RunWindowsInstaller: ") +
          std::string(kNoWindowsInstaller));
  errorText = std::string(kNoWindowsInstaller);
  return kRunFailed;
}

// Tells whether an uninstall would have native work. A log held in memory takes precedence over
// the files on disk, and only the first element of its lines is looked at.
bool NoPackageEngines::entriesToReplay() {
  const std::optional<HeldNativeLog>& held = log_.heldNativeLog();
  if (held) return !held->lines[0].empty();
  try {
    return ReadNativeLogSet(files_, log_.GetNativeLogBase()).size() > 0;
  } catch (const NativeLogError&) {
    return false;  // no complete log: nothing the uninstall could replay
  } catch (const platform::winpath::FileError&) {
    return false;
  }
}

bool NoPackageEngines::RunNativeJob(std::string_view job, int& result) {
  // Pending undo entries make any job fail, while the log counts for "UNINSTALL" alone. The short
  // circuit keeps the log from being read for other jobs.
  bool idle = pending_.inverseNames.empty() && (job != "UNINSTALL" || !entriesToReplay());
  if (idle) {
    standIn("native job " + std::string(job) + ": nothing to do, done");
    lastError_.clear();
    result = kRunDone;
  } else {
    standIn("native job " + std::string(job) + ": " + std::string(kNativeEngineNotBuilt));
    lastError_ = std::string(kNativeEngineNotBuilt);
    result = kRunFailed;
  }
  // True in both branches: the outcome travels in result and lastError_, so callers must not take
  // the return value for success.
  return true;
}

bool NoPackageEngines::RunDelayedNativeInstall(int& result) {
  return RunNativeJob("DELAYEDINSTALL", result);
}

bool NoPackageEngines::NativeRebootFlag() {
  return lockedFiles_.RebootPending();
}

}  // namespace setup
