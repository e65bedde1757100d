/*
 * Brings one block of installation data into the cache folder and marks it complete, and wraps the
 * grab, extract and copy jobs that do the work. AcquireMedia returns early for a block that has
 * its marker, then goes to acquireOffline or acquireWeb. The web path downloads unless a usable
 * archive lies beside the setup, extracts in a loop, and on failure asks the retry dialogs or
 * throws. The marker is written last on both paths, so an interrupted run leaves a folder without
 * one and the block is acquired again. Changed proxy and resume choices are written back into the
 * caller's request.
 */
#include "setup/engines/media/media_acquisition.h"

#include <stdexcept>
#include <utility>

#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/media/web_download.h"
#include "setup/interpreter/file_services.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/media_request.h"
#include "setup/script/engine_globals.h"
#include "setup/script/statement_data.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_layer.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/value_text.h"
#include "setup/variables/worker_progress.h"

namespace setup {

namespace {

// Runtime messages of the acquisition.
constexpr int kMsgCannotCopy = 12;      // "Unable to copy installation data to local folders"
constexpr int kMsgDownloading = 13;     // "Downloading Web Media: "
constexpr int kMsgCannotDownload = 14;  // "Unable to download installation data from the web"
constexpr int kMsgExtracting = 15;      // "Extracting Web Media: "
constexpr int kMsgCannotExtract = 16;   // "Unable to extract installation data downloaded ..."

// Compared with the request's block as it stands, so the trailing backslash is part of the match.
constexpr std::string_view kOfflineBlock = "OFFLINE\\";
constexpr std::string_view kCompressCacheVariable = "KOLV_COMPRESS_INSTALLER_CACHE";
constexpr std::string_view kExtractCancelContext = "GrabMediaEx Extract Failure Cancel Trickle";

std::string withoutTrailingBackslash(const std::string& text) {
  return RemoveBackslash(text);
}

}  // namespace

// ---- EngineMediaJobs ------------------------------------------------------------

EngineMediaJobs::EngineMediaJobs(JobProtocol& protocol, std::shared_ptr<WebDownload> web,
                                 ArchiveExtraction& archives, platform::winpath::FileSystem& files,
                                 FileHelpers& helpers, const RuntimeMessages& messages,
                                 std::function<void(const std::string&)> compress)
    : protocol_(protocol),
      web_(std::move(web)),
      archives_(archives),
      files_(files),
      helpers_(helpers),
      messages_(messages),
      compress_(std::move(compress)) {}

bool EngineMediaJobs::GrabMedia(const GrabMediaInputs& inputs) {
  return protocol_.run(std::make_shared<TGrabMedia>(protocol_, web_, files_, inputs)).success;
}

// Returns the whole outputs and not just success, because acquireWeb also reads damagedArchive to
// decide whether to retry without asking.
JobOutputs EngineMediaJobs::ExtractMedia(const ExtractMediaInputs& inputs) {
  return protocol_.run(
      std::make_shared<TExtractMedia>(protocol_, archives_, files_, helpers_, messages_, inputs));
}

bool EngineMediaJobs::CopyMedia(const CopyMediaInputs& inputs) {
  return protocol_
      .run(std::make_shared<TCopyMedia>(protocol_, files_, helpers_, messages_, inputs, compress_))
      .success;
}

bool EngineMediaJobs::monikerAvailable() const {
  return web_->monikerAvailable();
}

// ---- MediaAcquisition -----------------------------------------------------------

MediaAcquisition::MediaAcquisition(MediaAcquisitionParts parts) : parts_(std::move(parts)) {}

// The trace function may be empty, as it is in the tests; calling an empty std::function would
// throw.
void MediaAcquisition::trace(const std::string& line) {
  if (parts_.trace) parts_.trace(line);
}

bool MediaAcquisition::silent() const {
  return parts_.globals.variables.silentMode();
}

// Reads the variable anew on each call, since it can turn true while a job runs.
bool MediaAcquisition::cancelled() const {
  return TextToBool(parts_.globals.variables.GetVariable(kVarIsCancelled));
}

// The folder has to exist before its compression can be set, hence the order.
void MediaAcquisition::prepareFolder(const std::string& folder) {
  parts_.helpers.ForceDirectoriesAnsi(folder);
  parts_.fileServices.SetNtfsCompression(
      folder, TextToBool(parts_.globals.variables.GetVariable(kCompressCacheVariable)));
}

// Only the removal of the folder itself is allowed to fail quietly; an exception from emptying it
// would reach the caller.
void MediaAcquisition::clearBlockFolder(const std::string& folder) {
  for (int i = 0; i < 3; ++i) parts_.helpers.DeleteFolderContents(folder, true);
  try {
    parts_.files.removeFolder(withoutTrailingBackslash(folder));
  } catch (const std::exception&) {
    // What cannot go is emptied again by the next acquisition.
  }
}

void MediaAcquisition::createMarker(const std::string& marker) {
  parts_.files.writeFile(marker, "");
}

// Takes the first of the three variables that is not empty. EXEDIR is the last resort and is
// returned even when empty.
std::string MediaAcquisition::webSourceFolder() const {
  const ScriptVariables& vars = parts_.globals.variables;
  for (std::string_view name : {"GPOPATH", "SFXPATH", "EXEDIR"}) {
    std::string value = vars.GetVariable(name);
    if (!value.empty() || name == "EXEDIR") return value;
  }
  return {};
}

bool MediaAcquisition::TransferFolderTree(std::string_view source, std::string_view destination,
                                          bool move) {
  // The qualifier is needed: inside the class the member of the same name hides the free function.
  return setup::TransferFolderTree(parts_.files, parts_.helpers, source, destination, move);
}

// True means nothing is left to do, which includes a REMOVE run and an offline block without a
// source. Failures of the jobs are thrown as std::runtime_error with a runtime message, not
// returned as false.
bool MediaAcquisition::AcquireMedia(MediaBlockRequest& request) {
  ScriptVariables& vars = parts_.globals.variables;
  if (TextToBool(vars.GetVariable("REMOVE"))) return true;
  const std::string blockFolder = AddBackslash(parts_.identity.dataFolder) + request.block;
  // For block "Web1\" and data folder "C:\Cache\{rev}\" the marker is "C:\Cache\{rev}\Web1\{rev}".
  // It lies inside the block folder, so emptying the folder also takes the marker away.
  const std::string marker = AddBackslash(blockFolder) + parts_.identity.revisionCode;
  if (parts_.helpers.DirectoryExistsAnsi(blockFolder)) {
    if (parts_.helpers.FileExistsAnsi(marker)) return true;
    // An earlier acquisition was interrupted: the block comes again.
    for (int i = 0; i < 3; ++i) parts_.helpers.DeleteFolderContents(blockFolder, true);
  }
  trace("AcquireMedia: " + request.block);
  if (request.block == kOfflineBlock) return acquireOffline(blockFolder, marker);
  return acquireWeb(request, blockFolder, marker);
}

bool MediaAcquisition::acquireOffline(const std::string& blockFolder, const std::string& marker) {
  ScriptVariables& vars = parts_.globals.variables;
  // Checked before prepareFolder, so that a run without offline data does not create the block
  // folder either.
  if (!offlineMediaSource(parts_.helpers, parts_.identity.mediaSourceFolder)) {
    // Nothing to copy from here: the block is not marked as had, so that a
    // run started where the offline data are fetches it then.
    trace("AcquireMedia: OFFLINE\\: no offline data beside the setup (" +
          parts_.identity.mediaSourceFolder + "); nothing copied");
    return true;
  }
  prepareFolder(blockFolder);
  CopyMediaInputs in;
  in.compress = TextToBool(vars.GetVariable(kCompressCacheVariable));
  in.sourceFolder = parts_.identity.mediaSourceFolder;
  in.cacheDataFolder = AddBackslash(parts_.identity.dataFolder);
  // Both conditions must hold: the build constant expands to TRUE in any letter case, and the
  // script's cache mode is 2.
  in.keepSources = platform::text::upper(ExpandBuildConstants(parts_.globals.script.buildConstants,
                                                              "#CACHESOURCES#")) == "TRUE" &&
                   parts_.globals.script.mediaCacheMode == 2;
  in.copyWebBlock = vars.GetVariable("COPYWEBLOCK");
  if (!in.copyWebBlock.empty())
    in.selfExtractor = AddBackslash(vars.GetVariable("SFXPATH")) + vars.GetVariable("SFXFILE");
  // The half-copied folder is cleared before the error is thrown, so the next run starts from
  // nothing.
  if (!parts_.jobs.CopyMedia(in)) {
    clearBlockFolder(blockFolder);
    throw std::runtime_error(parts_.messages.text(kMsgCannotCopy));
  }
  prepareFolder(blockFolder);
  createMarker(marker);
  return true;
}

bool MediaAcquisition::acquireWeb(MediaBlockRequest& request, const std::string& blockFolder,
                                  const std::string& marker) {
  ScriptVariables& vars = parts_.globals.variables;
  const std::string blockName = withoutTrailingBackslash(request.block);
  // The archive keeps its file name and changes only its folder: "C:\Cache\{rev}\Web1.7zip" is
  // looked for as "C:\Setup\Web1.7zip" when the setup folder is "C:\Setup\".
  const std::string localArchive = AddBackslash(webSourceFolder()) + namePart(request.archivePath);
  // An archive the user has already rejected is passed over although the file is still there. The
  // names are compared in upper case, so that a difference in letter case does not bring it back.
  const bool usable = parts_.helpers.FileExistsAnsi(localArchive) &&
                      !failedArchives_.count(platform::text::upper(localArchive));

  // The condition never changes inside the loop: a usable local archive skips the download
  // altogether, otherwise only the break after a good download or the throw below ends it.
  while (!usable) {
    // Built again on each pass, because the dialogs may have changed the proxy settings or the
    // resume choice in the request.
    GrabMediaInputs grab;
    grab.addresses = request.addresses;
    grab.archivePath = request.archivePath;
    grab.proxyServer = request.proxyServer;
    grab.proxyPort = request.proxyPort;
    grab.proxyUser = request.proxyUser;
    grab.proxyPassword = request.proxyPassword;
    grab.resume = request.resume;
    grab.caption = parts_.messages.text(kMsgDownloading) + blockName;
    if (parts_.jobs.GrabMedia(grab)) break;
    trace("AcquireMedia: the download of " + blockName + " failed");
    bool again;
    if (parts_.jobs.monikerAvailable()) {
      bool resume = request.resume;
      // A silent run stops at the first operand, so no window opens and the download counts as
      // given up.
      again = !silent() && parts_.dialogs.retryDownload(resume);
      if (again) request.resume = resume;
    } else {
      // The dialog edits copies, so a refused window leaves the request's own proxy settings as
      // they were.
      std::string server = request.proxyServer, port = request.proxyPort, user = request.proxyUser,
                  password = request.proxyPassword;
      again = !silent() && parts_.dialogs.retryDownloadWithProxy(server, port, user, password);
      if (again) {
        request.proxyServer = server;
        request.proxyPort = port;
        request.proxyUser = user;
        request.proxyPassword = password;
      }
    }
    if (!again) {
      // No later attempt resumes it: a part of the archive goes now.
      try {
        if (parts_.helpers.FileExistsAnsi(request.archivePath))
          parts_.files.deleteFile(request.archivePath);
      } catch (const std::exception&) {
        // A part that cannot go is rewritten from its start by a fresh download.
      }
      throw std::runtime_error(parts_.messages.text(kMsgCannotDownload));
    }
  }

  prepareFolder(blockFolder);
  std::string temp = AddBackslash(parts_.tempFolder ? parts_.tempFolder() : std::string());
  prepareFolder(temp + "kolv\\");
  int attempts = 0;
  // Each pass is one extraction. It ends by success, by an exception, or by handing over to a
  // fresh acquisition; a plain retry uses the same archive again.
  for (;;) {
    ExtractMediaInputs extract;
    extract.archive = usable ? localArchive : request.archivePath;
    extract.password = SecretText(request.archivePassword);
    extract.local = usable;
    extract.cacheDataFolder = AddBackslash(parts_.identity.dataFolder);
    extract.caption = parts_.messages.text(kMsgExtracting) + blockName;
    extract.mediaTable = mediaTriples(parts_.globals.script.mediaFiles.lines());
    extract.tempFolder = temp;
    extract.copyWebBlock = vars.GetVariable("COPYWEBLOCK");
    JobOutputs out = parts_.jobs.ExtractMedia(extract);
    // A job that succeeded while the run was being cancelled counts as failed, so its block is
    // cleared and gets no marker.
    if (out.success && !cancelled()) break;
    trace("AcquireMedia: the extraction of " + blockName + " failed" +
          (out.damagedArchive ? " (the archive cannot be opened)" : ""));
    clearBlockFolder(blockFolder);
    // With a limit of 10, damaged archives 1 to 9 are retried silently and the tenth reaches the
    // dialog. The count is not reset when the user picks Extract, so the eleventh failure asks at
    // once. Any other kind of failure skips the count and asks the first time.
    if (!cancelled() && out.damagedArchive && ++attempts < kDamagedExtractionAttempts) continue;
    // After a cancel there is no question to ask; the error goes straight out.
    if (cancelled()) throw std::runtime_error(parts_.messages.text(kMsgCannotExtract));
    bool freshDownload = true;
    if (silent() || !parts_.dialogs.retryExtraction(freshDownload)) {
      // Giving up on an extraction, also in a silent run, marks the whole run as cancelled. A
      // failed download above only throws.
      vars.SetVariable(kVarIsCancelled, "TRUE", kExtractCancelContext);
      throw std::runtime_error(parts_.messages.text(kMsgCannotExtract));
    }
    if (freshDownload) {
      if (!usable) {
        try {
          if (parts_.helpers.FileExistsAnsi(request.archivePath))
            parts_.files.deleteFile(request.archivePath);
        } catch (const std::exception&) {
          // The fresh download writes it again from its start.
        }
      } else {
        // The file beside the setup is not deleted, only remembered, so the next acquireWeb of
        // this object downloads instead.
        failedArchives_.insert(platform::text::upper(localArchive));
      }
      // The old archive has just been rejected, so the download must not continue from any part of
      // it.
      request.resume = false;
      // Without a restart function this recurses with the changed request. The new call counts its
      // damaged attempts from zero.
      return restart_ ? restart_(request) : AcquireMedia(request);
    }
  }
  // A failed pass removed the folder, so it is made again before the marker is written into it.
  prepareFolder(blockFolder);
  createMarker(marker);
  return true;
}

}  // namespace setup
