#pragma once
// The media acquisition as a run wires it: its own job protocol over the
// run's event loop, the archive library, the web download (its receive
// time-out following KOLV_TIMEOUT), the media jobs and the retry windows.
// Main thread only; everything it is given must outlive it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "setup/engines/jobs/job_protocol.h"
#include "setup/engines/media/media_acquisition.h"
#include "setup/engines/media/media_dialogs.h"
#include "setup/engines/media/sevenzip_wrap.h"
#include "setup/engines/media/web_download.h"

namespace platform::forms {
class Desktop;
}
namespace platform::registry {
class Registry;
}

namespace setup {

class PathLayer;
class TaskbarServices;

struct MediaEngineParts {
  ScriptEngineGlobals& globals;
  InstanceIdentity& identity;
  platform::winpath::FileSystem& files;
  platform::registry::Registry& registry;
  FileHelpers& helpers;
  PathLayer& paths;
  FileServices& fileServices;
  const RuntimeMessages& messages;
  platform::forms::Desktop& desktop;
  /// The taskbar button's paused state while a retry window shows.
  TaskbarServices& taskbar;
  /// The temporary folder (GetTempPath), with a trailing "\".
  std::function<std::string()> tempFolder;
  std::function<void(std::string_view)> trace;
};

class MediaEngine {
 public:
  explicit MediaEngine(MediaEngineParts parts);
  ~MediaEngine();
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  CacheMedia& cacheMedia() { return acquisition_; }
  FormMediaRetryDialogs& dialogs() { return dialogs_; }

 private:
  /// The media jobs with the receive time-out taken before each download.
  class TimedMediaJobs;

  MediaEngineParts parts_;
  LoopJobPump pump_;
  JobProtocol protocol_;
  SevenZipWrap archives_;
  std::shared_ptr<WebDownload> web_;
  std::unique_ptr<TimedMediaJobs> jobs_;
  FormMediaRetryDialogs dialogs_;
  MediaAcquisition acquisition_;
};

}  // namespace setup
