#pragma once
// The media jobs that bring installation data into the installer cache:
// `TGrabMedia` downloads a web block's archive, `TExtractMedia` extracts it
// and places its files where the script's media table says, and
// `TCopyMedia` copies (or moves) the offline block and the merge modules
// from beside the setup into the cache. Each is an EngineJob of its kind
// (job_protocol.h); its starter gives it every input it reads, so the body
// touches no run state of its own. `TransferFolderTree` moves or copies a
// folder tree into the cache.
//
// Our file functions take every name the host takes, so the wide-call
// fallbacks of the placement are one more attempt of the same calls, kept
// for the failures a first attempt may meet (a file in use).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/jobs/job_protocol.h"
#include "setup/script/secret_text.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class ArchiveExtraction;
class FileHelpers;
class RuntimeMessages;
class WebDownload;

/// One line of the media table: the block, the path inside it and the
/// target folder below the cache data folder (with a trailing "\").
struct MediaTriple {
  std::string block;
  std::string path;
  std::string targetFolder;
};
/// The payload's media files read three lines at a time (a last incomplete
/// triple is dropped).
std::vector<MediaTriple> mediaTriples(const std::vector<std::string>& lines);

/// `TransferFolderTree`: every file below `source` moved (or copied) to the
/// same place below `destination`; false at the first file that fails
/// (nothing undone). After a move the source tree is emptied and removed.
bool TransferFolderTree(platform::winpath::FileSystem& files, FileHelpers& helpers,
                        std::string_view source, std::string_view destination, bool move);

/// `TGrabMedia`'s inputs.
struct GrabMediaInputs {
  std::vector<std::string> addresses;
  std::string archivePath;
  std::string proxyServer;
  std::string proxyPort;
  std::string proxyUser;
  std::string proxyPassword;  // memory only
  bool resume = true;
  std::string caption;
};

class TGrabMedia : public EngineJob {
 public:
  /// The download and the files must outlive the job (the download is
  /// shared so that an abandoned job keeps it).
  TGrabMedia(JobProtocol& protocol, std::shared_ptr<WebDownload> web,
             platform::winpath::FileSystem& files, GrabMediaInputs inputs);
  /// `GrabMediaProgress`: caption + CR + the text at the percent; false once
  /// the job was asked to terminate. Job's thread.
  bool GrabMediaProgress(int percent, const std::string& text);

 protected:
  void work() override;

 private:
  std::shared_ptr<WebDownload> web_;
  platform::winpath::FileSystem& files_;
  const GrabMediaInputs inputs_;
};

/// `TExtractMedia`'s inputs.
struct ExtractMediaInputs {
  std::string archive;
  SecretText password;
  /// The archive lies beside the setup: it is never deleted.
  bool local = false;
  std::string cacheDataFolder;
  std::string caption;
  bool copyMode = false;
  std::vector<MediaTriple> mediaTable;
  /// The temporary folder with a trailing "\" (the extraction goes to its
  /// "kolv\").
  std::string tempFolder;
  /// COPYWEBLOCK: where a copy of the archive goes ("" for none).
  std::string copyWebBlock;
};

class TExtractMedia : public EngineJob {
 public:
  /// The library, files, helpers and messages must outlive the job.
  TExtractMedia(JobProtocol& protocol, ArchiveExtraction& archives,
                platform::winpath::FileSystem& files, FileHelpers& helpers,
                const RuntimeMessages& messages, ExtractMediaInputs inputs);
  /// `ExtractMediaProgress`: caption + CR + "<file name>, <percent>% complete";
  /// a total of 0 is 100 %. False once the job was asked to terminate.
  bool ExtractMediaProgress(std::string_view entryName, std::int64_t done, std::int64_t total);
  /// Whether the last run placed its files by copying (after a failed move).
  bool copyMode() const { return copyMode_; }

 protected:
  void work() override;
  /// `ExtractMediaFinished`: a downloaded archive goes after a success.
  void onFinished(JobOutputs& finished) override;

 private:
  /// One run of the job; false when it must run again in copy mode.
  bool runOnce();
  /// Places the media table's files of the block; false on a failure that
  /// ends the job (result false), `rerun` set when it must run again.
  bool placeFiles(const std::string& extraction, const std::string& base, bool& rerun);

  ArchiveExtraction& archives_;
  platform::winpath::FileSystem& files_;
  FileHelpers& helpers_;
  const RuntimeMessages& messages_;
  const ExtractMediaInputs inputs_;
  bool copyMode_ = false;
};

/// The folder that holds the setup's offline block ("offline\") and merge
/// modules ("mergemod\"): `sourceFolder`, else its parent; nothing when
/// neither holds either (the block is not there to copy).
std::optional<std::string> offlineMediaSource(FileHelpers& helpers,
                                              const std::string& sourceFolder);

/// `TCopyMedia`'s inputs.
struct CopyMediaInputs {
  bool compress = false;
  std::string sourceFolder;
  std::string cacheDataFolder;
  /// `#CACHESOURCES#` is "TRUE" and the media mode 2: the setup's files are
  /// copied, not moved.
  bool keepSources = false;
  /// COPYWEBLOCK, and the setup's own archive (SFXPATH + SFXFILE) to copy
  /// there.
  std::string copyWebBlock;
  std::string selfExtractor;
};

class TCopyMedia : public EngineJob {
 public:
  /// `compress` (may be empty) compresses a placed file.
  TCopyMedia(JobProtocol& protocol, platform::winpath::FileSystem& files, FileHelpers& helpers,
             const RuntimeMessages& messages, CopyMediaInputs inputs,
             std::function<void(const std::string&)> compress = {});

 protected:
  void work() override;

 private:
  platform::winpath::FileSystem& files_;
  FileHelpers& helpers_;
  const RuntimeMessages& messages_;
  const CopyMediaInputs inputs_;
  std::function<void(const std::string&)> compress_;
};

/// Copies `source` over `destination` when their sizes differ (a missing
/// file counts 0), making the destination's folder; a destination that is
/// a link is left alone. Nothing is reported.
void copyWhenSizesDiffer(platform::winpath::FileSystem& files, const std::string& source,
                         const std::string& destination);

}  // namespace setup
