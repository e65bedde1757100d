/*
 * Answers engine, media and dialog calls for a run that has no progress page or tray. Folder
 * creation and NTFS compression are passed on to the namespace functions, while media jobs are
 * turned down. Worker progress and the cancel state go through the script variables, so the dialog
 * object keeps no copy of them. Calls that can't be carried out leave a line in the trace sink,
 * which may be empty.
 */
#include "setup/engines/cache/standin_services.h"

#include "platform/machine/os_facts.h"
#include "platform/winpath/file_system.h"
#include "platform/winpath/win_path.h"
#include "setup/engines/native/assembly_cache.h"
#include "setup/engines/stores/ntfs_compression.h"
#include "setup/engines/undo/locked_files.h"
#include "setup/engines/undo/native_undo_log.h"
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
  // Calling an empty std::function throws std::bad_function_call, hence the test before each use
  // of a sink.
  if (trace_) trace_(line);
}

bool NoCacheMedia::AcquireMedia(MediaBlockRequest&) {
  // Traced first, because the throw below ends the call; no caller ever gets a return value from
  // here.
  if (trace_) trace_(standInLine("AcquireMedia: refused"));
  throw std::runtime_error(std::string(kMediaModeTwoRefused));
}

bool NoCacheMedia::TransferFolderTree(std::string_view, std::string_view, bool) {
  if (trace_) trace_(standInLine("TransferFolderTree: no folder tree is moved"));
  return false;
}

bool StandInEngineServices::ForceFolder(std::string_view path, std::vector<std::string>& created) {
  return setup::ForceFolder(files_, path, created);
}

void VariableDialogServices::ReportWorkerProgress(std::string_view text, std::int64_t minimum,
                                                  std::int64_t maximum, std::int64_t position) {
  reportWorkerProgress(variables_, clock_.tickCount(), text, minimum, maximum, position);
}

void StandInEngineServices::SetNtfsCompression(std::string_view path, bool on) {
  // The qualifier is essential: a bare SetNtfsCompression would find this member and recurse
  // without end.
  setup::SetNtfsCompression(path, on);
}

bool VariableDialogServices::PumpDialogProgress(std::string_view, bool record, std::int64_t,
                                                std::int64_t, std::int64_t) {
  bool cancelled = TextToBool(variables_.GetVariable(kVarIsCancelled));
  // Written on false too, so a recorded call replaces an earlier cancelled value. The result is
  // the same with or without `record`.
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
  // The range test guards the index: 1 gives "warning", while -1 or 3 gives "note".
  const char* kind = iconKind >= 0 && iconKind <= 2 ? kKinds[iconKind] : "note";
  traceLine("ShowTrayBalloon: no tray; " + std::string(kind) + " for " + std::to_string(seconds) +
            " s: " + std::string(title));
  if (!balloonOut_) return;
  // Title "Acme", text "Done" and kind 0 give "[Acme] Done (information)". The whole line is
  // converted at once, or written unchanged without a converter.
  std::string line = "[" + std::string(title) + "] " + std::string(text) + " (" + kind + ")";
  *balloonOut_ << (convert_ ? convert_(line) : line) << std::endl;
}

void VariableDialogServices::HidePageInTray(std::uint32_t) {
  traceLine("HidePageInTray: no tray; the page stays");
}

void VariableDialogServices::RestorePageFromTray(std::uint32_t) {
  traceLine("RestorePageFromTray: no tray; nothing to restore");
}

}  // namespace setup
