#pragma once
// The program's engine and dialog services until the engines of this folder
// and the wizard's progress pump provide them, one interface at a time (the
// program hands this one object in for each): what a silent run of a script
// needs and no more. Trace lines go to a sink; the Windows Installer
// properties and the taskbar are not kept; media kept in the installer cache cannot be had.
// Main thread only, except ReportWorkerProgress (any thread).

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include "platform/loop/clock.h"
#include "setup/engines/cache/instance_cache.h"
#include "setup/engines/shell/shortcut_pinning.h"
#include "setup/engines/system/installer_cache.h"
#include "setup/interpreter/dialog_services.h"
#include "setup/interpreter/engine_services.h"
#include "setup/interpreter/file_services.h"
#include "setup/interpreter/installer_services.h"
#include "setup/interpreter/native_engine_services.h"
#include "setup/interpreter/package_run_services.h"
#include "setup/interpreter/pin_option_timer.h"
#include "setup/interpreter/taskbar_services.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class ScriptVariables;

/// The trace line of an interim answer: "<StandIn>" + text + "</StandIn>".
std::string standInLine(std::string_view text);

class StandInEngineServices : public EngineServices,
                              public FileServices,
                              public InstallerServices,
                              public TaskbarServices {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  /// Everything must outlive the services.
  StandInEngineServices(platform::winpath::FileSystem& files, TraceSink trace);

  void AppendTraceLine(std::string_view line) override;
  bool ForceFolder(std::string_view path, std::vector<std::string>& created) override;
  void SetNtfsCompression(std::string_view path, bool on) override;
  void AddMsiProperty(std::string_view, std::string_view) override {}
  void UpdateTaskbarProgressState(bool, bool) override {}

 private:
  platform::winpath::FileSystem& files_;
  TraceSink trace_;
};

/// The media jobs not built yet: a block cannot be brought into the
/// installer cache (an error that says so) and no folder tree is moved.
class NoCacheMedia : public CacheMedia {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  explicit NoCacheMedia(TraceSink trace) : trace_(std::move(trace)) {}
  bool AcquireMedia(MediaBlockRequest& request) override;
  bool TransferFolderTree(std::string_view source, std::string_view destination,
                          bool move) override;

 private:
  TraceSink trace_;
};

/// What NoCacheMedia::AcquireMedia raises.
inline constexpr std::string_view kMediaModeTwoRefused =
    "installation data kept in the installer cache (media mode 2) cannot be fetched: this "
    "setup cannot acquire media blocks yet";

/// Worker progress into the job variables; no tray icon to hide; no page
/// to pump progress into: PumpDialogProgress only records and answers the
/// cancel state, traced. No tray either: the icon cannot be shown, a
/// balloon is a line on the terminal (when one is given), the page is
/// neither hidden nor restored, all traced.
class VariableDialogServices : public DialogServices {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  /// Both must outlive the services.
  VariableDialogServices(ScriptVariables& variables, const platform::loop::Clock& clock,
                         TraceSink trace = {})
      : variables_(variables), clock_(clock), trace_(std::move(trace)) {}
  void ReportWorkerProgress(std::string_view text, std::int64_t minimum, std::int64_t maximum,
                            std::int64_t position) override;
  void HideTrayIcon() override {}
  bool PumpDialogProgress(std::string_view text, bool record, std::int64_t position,
                          std::int64_t maximum, std::int64_t minimum) override;
  bool ShowTrayIcon(std::string_view hint) override;
  void ShowTrayBalloon(std::string_view title, std::string_view text, int iconKind, int seconds,
                       std::string_view hint) override;
  void HidePageInTray(std::uint32_t pageWindow) override;
  void RestorePageFromTray(std::uint32_t pageWindow) override;
  void HideTrayOverlay() override {}
  /// Where balloons are written (code-page text, converted by `convert`);
  /// none: balloons are only traced.
  void setBalloonOutput(std::ostream* out, std::function<std::string(std::string_view)> convert) {
    balloonOut_ = out;
    convert_ = std::move(convert);
  }

 private:
  void traceLine(const std::string& text) const;
  ScriptVariables& variables_;
  const platform::loop::Clock& clock_;
  TraceSink trace_;
  std::ostream* balloonOut_ = nullptr;
  std::function<std::string(std::string_view)> convert_;
};

}  // namespace setup
