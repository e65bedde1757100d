#pragma once
// The movie frame of setup's pages (`TFlashFrame`): a panel that hosts the
// Shockwave Flash control, sizes itself or the control from the movie's
// header, and, when the machine's control is missing or older than the copy
// the setup carries ("flash.ocx" in the support folder), registers that
// copy.
//
// The control is an outside component reached through FlashHost: creating
// it (which fails when its class is not registered) and registering a
// library. StandInFlashHost is this machine's: a library counts as the
// control when it is a PE image with a version resource, and how far a movie
// is loaded is scripted (or follows whether the movie file exists).
//
// Main thread only.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winpath/file_system.h"
#include "setup/interpreter/wizard_port.h"
#include "setup/wizard/pages/page_classes.h"
#include "setup/wizard/pages/page_loader.h"

namespace setup::wizard {

struct SwfFrameSize {
  int width = 0;   // pixels
  int height = 0;  // pixels
};

/// The frame size of a movie's header bytes: the RECT record at byte 8 (a
/// 5-bit field width, then Xmin, Xmax, Ymin, Ymax, most significant bit
/// first), Xmax and Ymax in twips, 20 to the pixel. A compressed movie
/// ("CWS": zlib after the first 8 bytes) is inflated as far as the record
/// needs. Nothing when the header cannot be read.
std::optional<SwfFrameSize> SwfFrameSizeOf(std::string_view bytes);

/// `ReadSwfFrameSize`: the same for a movie file (Windows path).
std::optional<SwfFrameSize> ReadSwfFrameSize(platform::winpath::FileSystem& files,
                                             const std::string& path);

/// `TShockwaveFlash`: the members of the Flash control that the frame uses,
/// and where the frame puts it. How it plays a movie is its own.
class ShockwaveFlash {
 public:
  /// `percentLoaded` answers `PercentLoaded` for the movie set.
  explicit ShockwaveFlash(std::function<int(const std::string& movie)> percentLoaded)
      : percentLoaded_(std::move(percentLoaded)) {}

  std::string Movie;  // dispatch id 102
  bool Loop = false;  // dispatch id 106
  /// The control fills the frame's client area (`Align` alClient).
  bool alignClient = false;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  /// A left-button-down at 0,0 reached its window (it is active).
  bool activated = false;
  bool playing() const { return playing_; }

  void Play() { playing_ = true; }
  void Stop() { playing_ = false; }
  /// 0..100: the share of the movie that is loaded.
  int PercentLoaded() const { return percentLoaded_(Movie); }

 private:
  std::function<int(const std::string&)> percentLoaded_;
  bool playing_ = false;
};

/// The control's class cannot be made (an OLE system error, such as a
/// class that is not registered).
class FlashOleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Where the Flash control comes from.
class FlashHost {
 public:
  virtual ~FlashHost() = default;
  /// Creates a control; FlashOleError when its class cannot be made.
  virtual std::unique_ptr<ShockwaveFlash> CreateControl() = 0;
  /// Loads the library (Windows path), calls its `DllRegisterServer` when
  /// it exports one and unloads it: true when the export was called, false
  /// when the library cannot be loaded or has none.
  virtual bool RegisterLibrary(const std::string& path) = 0;
};

/// This machine's Flash control. A library loads and registers when it is
/// a PE image with a version resource; the control's class is registered
/// while the library registered last still exists. `PercentLoaded` of each
/// control made takes the next scripted value, and without one 100 when the
/// movie file exists, else 0.
class StandInFlashHost : public FlashHost {
 public:
  explicit StandInFlashHost(platform::winpath::FileSystem& files) : files_(files) {}
  std::unique_ptr<ShockwaveFlash> CreateControl() override;
  bool RegisterLibrary(const std::string& path) override;

  /// The library registered last ("" for none).
  std::string registeredLibrary;
  /// The `PercentLoaded` of the next controls made, one each.
  std::deque<int> percentLoaded;
  /// What was asked, one line per call ("create", "create refused",
  /// "register PATH", "register refused PATH").
  std::vector<std::string> calls;

 private:
  platform::winpath::FileSystem& files_;
};

/// `TFlashFrame`: a panel that owns its Flash control (none until a movie
/// is loaded); its published `AutoSize` (false), `AutoRegisterFlash`
/// (true), `AutoScale` (true) and `Loop` (false) say how.
class FlashFrame : public PageWidget {
 public:
  using PageWidget::PageWidget;
  std::unique_ptr<ShockwaveFlash> flash;
};

/// The runtime message a frame shows when it gets no working control.
inline constexpr std::string_view kFlashUnplayable = "Unable to play Flash movie";

/// What the frames stand on; all must outlive the frames' calls.
struct FlashParts {
  platform::winpath::FileSystem& files;
  FlashHost& host;
  const WizardScript& script;
  /// The Windows system folder, without a trailing backslash.
  std::string systemFolder;
  TraceSink trace;
};

/// The frames' operations, with setup's Flash file that all frames share.
class FlashMovies {
 public:
  explicit FlashMovies(FlashParts parts) : parts_(std::move(parts)) {}

  /// Setup's Flash file: the support folder + "flash.ocx" (page preparation
  /// sets it before it loads or stops a movie).
  std::string FlashFile;

  /// `LoadFlashMovie`: a control with the movie, sized and activated; on
  /// failure the frame's caption shows "Unable to play Flash movie". A
  /// movie that is missing fails without registering anything: the control
  /// is not damaged.
  void LoadFlashMovie(FlashFrame& frame, const std::string& movie);
  /// `PlayFlashMovie`: `Play` when the frame has a control.
  void PlayFlashMovie(FlashFrame& frame);
  /// `StopFlashMovie`: `Stop` and the control freed, when it has one.
  void StopFlashMovie(FlashFrame& frame);
  /// `CreateFlashControl`: registers setup's Flash file first when it is
  /// newer than every "*flash*.ocx" of the system folder; creates the
  /// control (registering and trying once more when its class cannot be
  /// made); false when there is none.
  bool CreateFlashControl(FlashFrame& frame, const std::string& movie);
  /// `RegisterFlashOcx`: with `AutoRegisterFlash` on, setup's Flash file
  /// becomes the system folder's "flash.ocx" (only when newer than every
  /// control installed there: an older or equal copy never replaces one)
  /// and that library is registered; true when its registration was
  /// called.
  bool RegisterFlashOcx(FlashFrame& frame);

  /// The highest version (major << 16 | minor) of the system folder's
  /// "*flash*.ocx" files, its subfolders included, the probe copy
  /// "myflash.ocx" left out; 0 for none.
  std::uint32_t installedFlashVersion();

 private:
  /// The version (major << 16 | minor) of a library; none without one.
  std::optional<std::uint32_t> versionOf(const std::string& path);
  void unplayable(FlashFrame& frame);
  /// Where setup's file is copied to read its version ("myflash.ocx").
  std::string probePath() const;
  void trace(const std::string& line) const;

  FlashParts parts_;
};

}  // namespace setup::wizard
