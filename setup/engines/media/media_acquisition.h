#pragma once
// `AcquireMedia`: before a statement that needs data from the installer
// cache runs, its block is brought into the cache's data folder once: the
// offline block copied from beside the setup, a web block's archive taken
// from beside the setup or downloaded, then extracted and placed. A marker
// file (the block folder + the revision code) says a block is complete.
// After a failed download or extraction the user chooses what to try next
// (the retry windows, media_dialogs.h); a silent run gives up with the
// error instead. The work runs in the media jobs (media_jobs.h), one at a
// time, while the main thread waits.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "setup/engines/cache/instance_cache.h"
#include "setup/engines/media/media_jobs.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class ArchiveExtraction;
class FileHelpers;
class FileServices;
class RuntimeMessages;
class WebDownload;
struct InstanceIdentity;
struct ScriptEngineGlobals;

/// Starts a media job and waits for it.
class MediaJobStarter {
 public:
  virtual ~MediaJobStarter() = default;
  virtual bool GrabMedia(const GrabMediaInputs& inputs) = 0;
  virtual JobOutputs ExtractMedia(const ExtractMediaInputs& inputs) = 0;
  virtual bool CopyMedia(const CopyMediaInputs& inputs) = 0;
  /// Whether downloads still go through the URL download service.
  virtual bool monikerAvailable() const = 0;
};

/// The media jobs over the job protocol, the download and the archive
/// library.
class EngineMediaJobs : public MediaJobStarter {
 public:
  /// All must outlive this; `compress` (may be empty) compresses a file.
  EngineMediaJobs(JobProtocol& protocol, std::shared_ptr<WebDownload> web,
                  ArchiveExtraction& archives, platform::winpath::FileSystem& files,
                  FileHelpers& helpers, const RuntimeMessages& messages,
                  std::function<void(const std::string&)> compress);
  bool GrabMedia(const GrabMediaInputs& inputs) override;
  JobOutputs ExtractMedia(const ExtractMediaInputs& inputs) override;
  bool CopyMedia(const CopyMediaInputs& inputs) override;
  bool monikerAvailable() const override;

 private:
  JobProtocol& protocol_;
  std::shared_ptr<WebDownload> web_;
  ArchiveExtraction& archives_;
  platform::winpath::FileSystem& files_;
  FileHelpers& helpers_;
  const RuntimeMessages& messages_;
  std::function<void(const std::string&)> compress_;
};

/// What the retry windows ask; each answers false for Cancel / No.
class MediaRetryDialogs {
 public:
  virtual ~MediaRetryDialogs() = default;
  /// `TkivProxyEx`: OK with the resume choice (in: the current one).
  virtual bool retryDownload(bool& resume) = 0;
  /// `TkivProxy`: Yes with the proxy settings (in: the ones entered before).
  virtual bool retryDownloadWithProxy(std::string& server, std::string& port, std::string& user,
                                      std::string& password) = 0;
  /// `TkivExtract`: OK with `freshDownload` true for `Download`, false for
  /// `Extract`.
  virtual bool retryExtraction(bool& freshDownload) = 0;
};

/// Everything the acquisition reaches; each must outlive it.
struct MediaAcquisitionParts {
  ScriptEngineGlobals& globals;
  InstanceIdentity& identity;
  platform::winpath::FileSystem& files;
  FileHelpers& helpers;
  FileServices& fileServices;
  const RuntimeMessages& messages;
  MediaJobStarter& jobs;
  MediaRetryDialogs& dialogs;
  /// The temporary folder (GetTempPath).
  std::function<std::string()> tempFolder;
  std::function<void(std::string_view)> trace;
};

class MediaAcquisition : public CacheMedia {
 public:
  explicit MediaAcquisition(MediaAcquisitionParts parts);
  /// What "Download a fresh copy" starts again (the cache's relocation
  /// before the acquisition); default: the acquisition itself.
  void setRestart(std::function<bool(MediaBlockRequest&)> restart) {
    restart_ = std::move(restart);
  }

  bool AcquireMedia(MediaBlockRequest& request) override;
  bool TransferFolderTree(std::string_view source, std::string_view destination,
                          bool move) override;

 private:
  /// Makes the folder with its parents, compressed as the variable says.
  void prepareFolder(const std::string& folder);
  /// Empties the block folder three times and removes it.
  void clearBlockFolder(const std::string& folder);
  void createMarker(const std::string& marker);
  bool acquireOffline(const std::string& blockFolder, const std::string& marker);
  bool acquireWeb(MediaBlockRequest& request, const std::string& blockFolder,
                  const std::string& marker);
  std::string webSourceFolder() const;
  bool silent() const;
  bool cancelled() const;
  void trace(const std::string& line);

  MediaAcquisitionParts parts_;
  std::function<bool(MediaBlockRequest&)> restart_;
  /// Upper-cased local archives whose extraction failed and that the user
  /// asked to replace by a fresh download; not used again this run.
  std::set<std::string> failedArchives_;
};

/// The longest run of damaged-archive extractions before the user is asked.
inline constexpr int kDamagedExtractionAttempts = 10;

}  // namespace setup
