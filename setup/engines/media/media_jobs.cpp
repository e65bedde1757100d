/*
 * Does the file work of three media jobs: downloading an archive, extracting and placing it, and
 * copying offline data from beside the setup. Each work() sets its result to failure first and to
 * success at its last step, so an early return counts as a failure. File calls that may throw go
 * through small wrappers that turn exceptions into false, which lets the jobs choose between
 * another attempt, a fallback and giving up. Extraction places the files named by the media table
 * first and then transfers what is left as a tree; both depend on the extraction folder's layout.
 */
#include "setup/engines/media/media_jobs.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/media/sevenzip_wrap.h"
#include "setup/engines/media/web_download.h"
#include "setup/interpreter/archive_port.h"
#include "setup/kivlib/kiv_archive.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_layer.h"
#include "setup/variables/runtime_messages.h"

namespace setup {

namespace {

constexpr int kMediaPercentMessage = 21;  // "% complete"
constexpr std::string_view kUnchangedProgressText = "$IGNORE$";
/// The extraction folder below the temporary folder.
constexpr std::string_view kExtractionFolderName = "kolv\\";

/// Runs a file call; false when it throws.
template <typename F>
bool mediaFileCall(F&& call) {
  // Exceptions derived from std::exception become false; anything else thrown passes through to
  // the caller.
  try {
    call();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool mediaFileExists(platform::winpath::FileSystem& files, const std::string& path) {
  // A query that throws counts as "not there", so callers need no handling of their own.
  try {
    return files.isFile(path);
  } catch (const std::exception&) {
    return false;
  }
}

/// The destination's attributes made normal and the file deleted, when it
/// is there.
void clearMediaDestination(platform::winpath::FileSystem& files, const std::string& path) {
  // Neither step's failure is reported: the move or copy that follows decides whether the file
  // could be placed. The attributes go first because a read-only file would refuse deletion.
  if (!mediaFileExists(files, path)) return;
  mediaFileCall([&] { files.setAttributes(path, platform::winpath::FILE_ATTRIBUTE_NORMAL); });
  mediaFileCall([&] { files.deleteFile(path); });
}

}  // namespace

std::optional<std::string> offlineMediaSource(FileHelpers& helpers,
                                              const std::string& sourceFolder) {
  // With "C:\Setup\data\" the first round looks for the two folders there and the second looks in
  // "C:\Setup\". Either folder is enough, and the result keeps its trailing backslash, which
  // TCopyMedia relies on when it appends names.
  std::string source = AddBackslash(sourceFolder);
  for (int level = 0; level < 2; ++level) {
    if (helpers.DirectoryExistsAnsi(source + "offline") ||
        helpers.DirectoryExistsAnsi(source + "mergemod"))
      return source;
    // Without dropping the backslash first, the folder part would be the same folder again and the
    // parent would not be reached.
    source = folderPart(RemoveBackslash(source));
  }
  return std::nullopt;
}

std::vector<MediaTriple> mediaTriples(const std::vector<std::string>& lines) {
  std::vector<MediaTriple> triples;
  // Seven lines give triples at 0 and 3, and the seventh is dropped. Adding 2 to the index,
  // instead of subtracting it from the size, keeps a list shorter than two from wrapping round.
  for (std::size_t i = 0; i + 2 < lines.size(); i += 3)
    triples.push_back({lines[i], lines[i + 1], lines[i + 2]});
  return triples;
}

void copyWhenSizesDiffer(platform::winpath::FileSystem& files, const std::string& source,
                         const std::string& destination) {
  try {
    auto sourceInfo = files.fileInfo(source);
    auto targetInfo = files.fileInfo(destination);
    std::uint64_t sourceSize = sourceInfo ? sourceInfo->size : 0;
    std::uint64_t targetSize = targetInfo ? targetInfo->size : 0;
    // Equal sizes are taken as the same file, without reading contents. Two missing files also
    // compare equal, 0 and 0, so nothing is tried.
    if (sourceSize == targetSize) return;
    if (targetInfo && targetInfo->isReparsePoint()) return;
    std::string folder = folderPart(destination);
    if (!folder.empty()) files.createFolders(folder);
    files.copyFile(source, destination, false);
  } catch (const std::exception&) {
    // A copy for later runs: its failure is no failure of this one.
  }
}

bool TransferFolderTree(platform::winpath::FileSystem& files, FileHelpers& helpers,
                        std::string_view sourceFolder, std::string_view destinationFolder,
                        bool move) {
  std::string source = AddBackslash(sourceFolder);
  std::string destination = AddBackslash(destinationFolder);
  // The list is complete before the first file is moved, so moving files out does not disturb the
  // walk.
  for (const std::string& path : helpers.FindFilesRecursive(source + "*.*", true)) {
    // The path below the source, for example "C:\Temp\kolv\Web1\rest\r.txt" with source
    // "C:\Temp\kolv\Web1\" gives "rest\". A file directly in the source gives an empty string. The
    // min keeps substr within range, as a start past the end would throw.
    std::string relative =
        folderPart(path).substr(std::min(source.size(), folderPart(path).size()));
    if (!relative.empty()) relative = AddBackslash(relative);
    helpers.ForceDirectoriesAnsi(destination + relative);
    std::string target = destination + relative + namePart(path);
    bool ok;
    if (move) {
      clearMediaDestination(files, target);
      ok = mediaFileCall([&] { files.moveFile(path, target); });
    } else {
      ok = mediaFileCall([&] { files.copyFile(path, target, false); });
    }
    // Files already moved stay at the destination. A caller may therefore call again, and the new
    // listing holds what is still in the source.
    if (!ok) return false;
  }
  if (move) {
    // Repeated passes give leftovers another chance to go. Nothing checks the outcome: all files
    // are in place by now, so a folder that stays behind does not make the transfer fail.
    for (int i = 0; i < 3; ++i) helpers.DeleteFolderContents(source, true);
    mediaFileCall([&] { files.removeFolder(RemoveBackslash(source)); });
  }
  return true;
}

// ---- TGrabMedia -----------------------------------------------------------------

TGrabMedia::TGrabMedia(JobProtocol& protocol, std::shared_ptr<WebDownload> web,
                       platform::winpath::FileSystem& files, GrabMediaInputs inputs)
    : EngineJob(protocol, JobKindId::GrabMedia),
      web_(std::move(web)),
      files_(files),
      inputs_(std::move(inputs)) {}

// The answer goes back to the running download, so a stop request takes effect at the next
// progress report.
bool TGrabMedia::GrabMediaProgress(int percent, const std::string& text) {
  ReportWorkerProgress(inputs_.caption + "\r" + text, 0, 100, percent);
  return !terminateRequested();
}

void TGrabMedia::work() {
  outputs.success = false;
  if (inputs_.archivePath.empty()) return;
  std::string folder = folderPart(inputs_.archivePath);
  // A failure here is passed over; success is decided by the download alone.
  if (!folder.empty()) mediaFileCall([&] { files_.createFolders(folder); });
  // All addresses write to the same archive path, and the first that succeeds ends the job.
  for (const std::string& address : inputs_.addresses) {
    MediaDownload download{address,           inputs_.archivePath, inputs_.proxyServer,
                           inputs_.proxyPort, inputs_.proxyUser,   inputs_.proxyPassword,
                           inputs_.resume};
    bool ok = web_->DownloadMediaFile(
        download,
        [this](int percent, const std::string& text) { return GrabMediaProgress(percent, text); },
        [this] { wakePage(); });
    checkAbandoned();
    if (ok) {
      outputs.success = true;
      return;
    }
    // A download stopped on request also comes back as not ok. Without this check the loop would
    // go on to the next address.
    if (terminateRequested()) return;
  }
}

// ---- TExtractMedia --------------------------------------------------------------

TExtractMedia::TExtractMedia(JobProtocol& protocol, ArchiveExtraction& archives,
                             platform::winpath::FileSystem& files, FileHelpers& helpers,
                             const RuntimeMessages& messages, ExtractMediaInputs inputs)
    : EngineJob(protocol, JobKindId::ExtractMedia),
      archives_(archives),
      files_(files),
      helpers_(helpers),
      messages_(messages),
      inputs_(std::move(inputs)),
      copyMode_(inputs_.copyMode) {}

bool TExtractMedia::ExtractMediaProgress(std::string_view entryName, std::int64_t done,
                                         std::int64_t total) {
  // The percent comes from extractionPercent, which gives 100 for an empty total and 1 for 0 of
  // 10.
  int percent = extractionPercent(done, total);
  ReportWorkerProgress(inputs_.caption + "\r" + namePart(entryName) + ", " +
                           std::to_string(percent) + messages_.text(kMediaPercentMessage),
                       0, 100, percent);
  wakePage();
  return !terminateRequested();
}

void TExtractMedia::work() {
  // Runs at most twice: runOnce asks for another run while copyMode_ is false and sets it before
  // doing so.
  while (!runOnce()) {
  }
}

bool TExtractMedia::runOnce() {
  // Reset for each run, so a second run does not inherit the flags of the first.
  outputs.success = false;
  outputs.damagedArchive = false;
  std::string extraction = AddBackslash(inputs_.tempFolder) + std::string(kExtractionFolderName);
  helpers_.ForceDirectoriesAnsi(inputs_.cacheDataFolder);

  ExtractRequest request;
  request.archive = inputs_.archive;
  // The password is revealed for each run, as the plain copy in the request is overwritten below.
  request.password = inputs_.password.reveal();
  request.destination = extraction;
  request.modeFlag = true;
  request.overwriteAnswer = true;
  request.callbacks.progress = [this](std::string_view name, std::int64_t done,
                                      std::int64_t total) {
    return ExtractMediaProgress(name, done, total);
  };
  ArchiveResult result = archives_.ExtractArchiveFiles(request);
  // Overwrites the request's plain copy of the password once the extraction has returned;
  // inputs_.password still holds its own for a second run.
  request.password.assign(request.password.size(), '\0');
  // Damage is recognised by the error text for an archive that cannot be opened. Other failures, a
  // missing archive among them, leave the flag false.
  outputs.damagedArchive = result.errorText == listingErrorText(KIV_ERROR_CANNOT_OPEN);
  outputs.errorText = result.errorText;
  if (result.ok) {
    // Must come before the job finishes, because onFinished deletes a downloaded archive. In a
    // second run the sizes normally match and nothing is copied again.
    if (!inputs_.copyWebBlock.empty())
      copyWhenSizesDiffer(files_, inputs_.archive,
                          AddBackslash(inputs_.copyWebBlock) + namePart(inputs_.archive));
    // "C:\Cache\Web1.7zip" gives "Web1", which is the block name compared with the media table and
    // also the folder expected inside the archive.
    std::string base = ExtractFileNameNoExt(inputs_.archive);
    bool rerun = false;
    if (!placeFiles(extraction, base, rerun)) {
      if (rerun) {
        // The next run extracts everything again, which brings back the files this run had already
        // moved out of the extraction folder.
        copyMode_ = true;
        return false;
      }
      return true;  // result false, the extraction folder kept
    }
    // Whatever the table did not take away keeps its place below the block: "kolv\Web1\rest\r.txt"
    // goes to "Web1\rest\r.txt" in the cache. If the first transfer stops part way, the second
    // continues with the files that remain.
    std::string from = extraction + base;
    std::string to = AddBackslash(inputs_.cacheDataFolder) + base;
    // The second attempt stands where the wide-call transfer stood.
    if (!TransferFolderTree(files_, helpers_, from, to, true) &&
        !TransferFolderTree(files_, helpers_, from, to, true))
      return true;
    outputs.success = true;
    outputs.errorText.clear();
  }
  // Reached after a success and after a failed extraction; a failed placement or transfer has
  // returned before this.
  mediaFileCall([&] { files_.removeFolder(RemoveBackslash(extraction)); });
  return true;
}

bool TExtractMedia::placeFiles(const std::string& extraction, const std::string& base,
                               bool& rerun) {
  // Remembers where each source went, so a later triple can fetch it back. Keys are lower-cased
  // because table lines may spell the same file differently.
  std::vector<std::pair<std::string, std::string>> moved;  // lower-cased source, destination
  auto movedTo = [&](const std::string& source) -> std::string {
    std::string key = platform::text::lower(source);
    for (const auto& pair : moved)
      if (pair.first == key) return pair.second;
    return {};
  };
  bool failed = false;
  for (const MediaTriple& triple : inputs_.mediaTable) {
    // Triples of other blocks are skipped before any folder is made for them; case does not
    // matter, so "WEB1" matches "Web1".
    if (!platform::text::equalsNoCase(triple.block, base)) continue;
    checkAbandoned();
    std::string targetFolder =
        AddBackslash(AddBackslash(inputs_.cacheDataFolder) + triple.targetFolder);
    helpers_.ForceDirectoriesAnsi(targetFolder);
    std::string destination = targetFolder + namePart(triple.path);
    // For path "D728D828\help.chm" and target "OFFLINE\T\", the source is
    // "kolv\Web1\D728D828\help.chm" below the temporary folder, and the destination
    // "OFFLINE\T\help.chm" below the cache. Folders in the path are not carried over; the target
    // must name them.
    std::string source = extraction + base + "\\" + triple.path;
    // A file the table delivers to several places: its earlier place gives
    // it back for the next one.
    auto restoreMovedSource = [&] {
      // With "a.txt" listed for T1 and T2, the first move empties the source. The second triple
      // copies it back from T1 and then moves it to T2. Copy mode needs none of this, since its
      // sources stay.
      if (mediaFileExists(files_, source)) return;
      std::string earlier = movedTo(source);
      if (!earlier.empty()) mediaFileCall([&] { files_.copyFile(earlier, source, false); });
    };
    auto attempt = [&]() -> bool {
      clearMediaDestination(files_, destination);
      if (copyMode_) return mediaFileCall([&] { files_.copyFile(source, destination, false); });
      restoreMovedSource();
      if (!mediaFileCall([&] { files_.moveFile(source, destination); })) return false;
      moved.emplace_back(platform::text::lower(source), platform::text::lower(destination));
      return true;
    };
    // The file that fails first is tried twice. As the flag stays set, each later file skips this
    // line and gets the single attempt below.
    if (!failed && attempt()) continue;
    // From the first failure on, every file gets the second route.
    failed = true;
    if (attempt()) continue;
    // A failure while moving asks for a second run with copies; a failure while copying is final,
    // which keeps work() from looping.
    if (!copyMode_) rerun = true;
    return false;
  }
  return true;
}

void TExtractMedia::onFinished(JobOutputs& finished) {
  // An archive from beside the setup stays, and so does one whose extraction failed. The
  // deletion's own failure does not change the result.
  if (finished.success && !inputs_.local) mediaFileCall([&] { files_.deleteFile(inputs_.archive); });
}

// ---- TCopyMedia -----------------------------------------------------------------

TCopyMedia::TCopyMedia(JobProtocol& protocol, platform::winpath::FileSystem& files,
                       FileHelpers& helpers, const RuntimeMessages& messages,
                       CopyMediaInputs inputs, std::function<void(const std::string&)> compress)
    : EngineJob(protocol, JobKindId::CopyMedia),
      files_(files),
      helpers_(helpers),
      messages_(messages),
      inputs_(std::move(inputs)),
      compress_(std::move(compress)) {}

void TCopyMedia::work() {
  outputs.success = false;
  ReportWorkerProgress(kUnchangedProgressText, 0, 100, 0);
  std::optional<std::string> found = offlineMediaSource(helpers_, inputs_.sourceFolder);
  if (!found) return;  // nothing to copy: the block cannot be had from here
  const std::string& source = *found;
  std::vector<std::string> list = helpers_.FindFilesRecursive(source + "offline\\*.*", true);
  // Marks where the offline files end in the joined list; the loop below changes folders once it
  // passes this point, so the offline files must come first.
  const std::size_t offlineCount = list.size();
  for (auto& path : helpers_.FindFilesRecursive(source + "mergemod\\*.*", true))
    list.push_back(std::move(path));

  std::string base = "offline\\";
  std::string destinationBase = AddBackslash(inputs_.cacheDataFolder) + "offline\\";
  const std::size_t count = list.size();
  for (std::size_t r = 1; r <= count; ++r) {
    const std::string& path = list[r - 1];
    // r counts from 1, so with two offline files the third entry is the first merge module. Merge
    // modules land directly in the cache folder, without a "mergemod\" level.
    if (r > offlineCount) {
      base = "mergemod\\";
      destinationBase = AddBackslash(inputs_.cacheDataFolder);
    }
    // Counts the files already done, plus one: three files show 1, 34 and 67. An empty list never
    // enters the loop, so count is not zero here.
    int percent = static_cast<int>(std::min<std::size_t>(100, (r - 1) * 100 / count + 1));
    ReportWorkerProgress(kUnchangedProgressText, 0, 100, percent);
    if (terminateRequested()) return;
    std::string folder = AddBackslash(folderPart(path));
    // "C:\Setup\offline\sub\" less "C:\Setup\offline\" leaves "sub\", which is then rebuilt below
    // the destination.
    std::string relative = folder.substr(std::min(folder.size(), (source + base).size()));
    helpers_.ForceDirectoriesAnsi(destinationBase + relative);
    std::string name = namePart(path);
    ReportWorkerProgress(
        name + ", " + std::to_string(percent) + messages_.text(kMediaPercentMessage), 0, 100,
        percent);
    std::string destination = destinationBase + relative + name;
    // A file already in the cache wins: it is neither replaced nor compressed again, and its
    // source stays even when the job moves files.
    if (!helpers_.FileExistsAnsi(destination)) {
      if (inputs_.keepSources) {
        mediaFileCall([&] { files_.copyFile(path, destination, true); });
      } else if (!mediaFileCall([&] { files_.moveFile(path, destination); })) {
        mediaFileCall([&] { files_.copyFile(path, destination, true); });
      }
      if (compress_ && helpers_.FileExistsAnsi(destination)) compress_(destination);
    }
    // The file's presence decides, not the results of the calls above, so one file that did not
    // arrive ends the job as failed. Files placed earlier remain.
    if (!helpers_.FileExistsAnsi(destination)) return;
    wakePage();
  }
  // Done after every file is in place; a failed copy here is swallowed and cannot spoil the
  // result.
  if (!inputs_.copyWebBlock.empty() && !inputs_.selfExtractor.empty())
    copyWhenSizesDiffer(files_, inputs_.selfExtractor,
                        AddBackslash(inputs_.copyWebBlock) + namePart(inputs_.selfExtractor));
  // Also reached when the source folders exist but hold no files.
  outputs.success = true;
}

}  // namespace setup
