/*
 * Builds the objects that bring media into the cache and keeps them alive together, later members
 * being made from earlier ones. Downloads pass through a subclass of the media jobs that first
 * refreshes the web download's settings and then hands over to the base class. The acquisition
 * object sits at the end of the chain and reaches jobs, dialogs and run state by reference.
 */
#include "setup/engines/media/media_engine.h"

#include "platform/forms/desktop.h"
#include "setup/interpreter/file_services.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"

namespace setup {

class MediaEngine::TimedMediaJobs : public EngineMediaJobs {
 public:
  // The base class is initialised first and gets its own share of `web`; moving it into web_
  // before that would hand the base an empty pointer.
  TimedMediaJobs(JobProtocol& protocol, std::shared_ptr<WebDownload> web,
                 ArchiveExtraction& archives, MediaEngineParts& parts)
      : EngineMediaJobs(protocol, web, archives, parts.files, parts.helpers, parts.messages,
                        [&parts](const std::string& path) {
                          parts.fileServices.SetNtfsCompression(path, true);
                        }),
        web_(std::move(web)),
        globals_(parts.globals),
        tempFolder_(parts.tempFolder) {}
  bool GrabMedia(const GrabMediaInputs& inputs) override {
    // Read for each download, so a time-out set after the engine was built still applies.
    web_->setTimeoutSeconds(globals_.DownloadTimeout);
    // Asked only now: the temporary folder is made when it is first asked for.
    if (tempFolder_)
      web_->setInternetCache(AddBackslash(tempFolder_()) + "Temporary Internet Files\\");
    return EngineMediaJobs::GrabMedia(inputs);
  }

 private:
  std::shared_ptr<WebDownload> web_;
  ScriptEngineGlobals& globals_;
  std::function<std::string()> tempFolder_;
};

// Members are initialised in the header's order, not this list's. The lambda and references in
// jobs_ point into parts_, so parts_ must stay declared first.
MediaEngine::MediaEngine(MediaEngineParts parts)
    : parts_(std::move(parts)),
      pump_(parts_.desktop.loop(), parts_.globals.variables),
      protocol_(parts_.desktop.loop(), parts_.globals.variables, pump_),
      archives_(parts_.files, parts_.paths),
      web_(std::make_shared<WebDownload>(WebDownload::Parts{
          parts_.files, parts_.registry, parts_.messages, std::string(), parts_.trace})),
      jobs_(std::make_unique<TimedMediaJobs>(protocol_, web_, archives_, parts_)),
      dialogs_(parts_.desktop, parts_.messages),
      acquisition_({parts_.globals, parts_.identity, parts_.files, parts_.helpers,
                    parts_.fileServices, parts_.messages, *jobs_, dialogs_, parts_.tempFolder,
                    parts_.trace}) {
  dialogs_.setTaskbar(&parts_.taskbar);
}

// Defined here because deleting jobs_ needs the complete TimedMediaJobs, which the header merely
// declares.
MediaEngine::~MediaEngine() = default;

}  // namespace setup
