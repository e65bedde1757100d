#pragma once
// Web media downloads (`DownloadMediaFile`), over libcurl. Two routes, as a
// setup has always had them:
//
// - The URL download service (`DownloadUrlToFile`): the file is fetched
//   into the Internet cache folder under the machine root and copied to the
//   target when the transfer ends; its progress goes through the bind
//   statuses of that service (`LightProgress`). It honours the receive
//   time-out (written to "ReceiveTimeout" under the user's Internet Settings
//   for the length of one download, and used as curl's stall limit) and the
//   credentials written into the address, which are used for that transfer
//   only.
// - The HTTP client, once the service could not be bound (from then on for
//   the rest of the run): proxy with credentials, HTTP/1.0, redirects
//   followed, a partial file resumed 2048 bytes before its end.
//
// A transfer is sound only when the server's answer says so: a resume takes
// a 206 whose Content-Range starts at the asked offset (a 200 rewrites the
// file from its start, anything else fails), a length announced and not
// reached fails, and so does every transport error. The percentage is taken
// from the whole length that HEAD announced. An address that carries
// "user:password@" is masked in every trace line and progress text.
//
// Bounds: no file grows past kMaxDownloadBytes nor past the free space of
// its file system; an announced length past either fails before the file is
// touched. A failed download leaves no part of a file behind, except the
// HTTP client's partial target after a broken transfer, which the next
// attempt may resume (the media acquisition removes it when it gives up).
//
// Certificate checks stay on. One download at a time (the media job's
// thread); the object is made and dropped on the main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::winpath {
class FileSystem;
}
namespace platform::registry {
class Registry;
}

namespace setup {

class RuntimeMessages;

/// `SplitUrlCredentials`: for an "http://" or "https://" address whose text
/// after "://" holds "user:password@" before the first "/", takes the two
/// out and leaves the address without them; any other address stays as it
/// is with user and password empty.
void SplitUrlCredentials(std::string& address, std::string& user, std::string& password);
/// The address as a trace or a progress text may show it: a credential part
/// ("user:password@") becomes "user:********@".
std::string maskUrlCredentials(std::string_view address);
/// `FormatThousands`: the decimal digits with "," between groups of `group`.
std::string FormatThousands(std::int64_t value, int group = 3);
/// Where a resumed download starts: 2048 bytes before the end of a partial
/// file longer than that, else 0 (also without resume).
std::int64_t resumeOffset(std::int64_t partialSize, bool resume);
/// The first byte a "Content-Range" value ("bytes a-b/c") names; -1 for a
/// value of another form or a number past what a download may hold.
std::int64_t contentRangeStart(std::string_view value);

/// The largest file a download writes: the HTTP client resumes at 32-bit
/// offsets, so a file stays below 2147483647 bytes. A server that announces
/// more, or sends more, fails the download; so does one whose file would not
/// fit in the free space of the target's file system.
inline constexpr std::int64_t kMaxDownloadBytes = 2147483646;

/// The key and value the URL download service reads its receive time-out
/// from (HKEY_CURRENT_USER).
inline constexpr std::string_view kInternetSettingsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr std::string_view kReceiveTimeoutValue = "ReceiveTimeout";

/// The percentage and text of one progress report; false cancels.
using DownloadProgress = std::function<bool(int percent, const std::string& text)>;

/// One download: the address, the target (a Windows path), the proxy and
/// the resume choice. The proxy password is held in memory only.
struct MediaDownload {
  std::string address;
  std::string target;
  std::string proxyServer;
  std::string proxyPort;
  std::string proxyUser;
  std::string proxyPassword;
  bool resume = false;
};

/// The bind statuses the URL download service reports (`TDownloadStatus`).
enum DownloadStatus : int {
  kStatusFindingResource = 1,
  kStatusConnecting = 2,
  kStatusRedirecting = 3,
  kStatusBeginDownloadData = 4,
  kStatusDownloadingData = 5,
  kStatusEndDownloadData = 6,
  kStatusCacheFileNameAvailable = 14,
};
/// The highest status the service knows; a higher one is passed as 0.
inline constexpr int kLastDownloadStatus = 33;

/// `TkivWebForm` with its download state (`ukivWebForm`).
class WebDownload {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  struct Parts {
    platform::winpath::FileSystem& files;
    platform::registry::Registry& registry;
    const RuntimeMessages& messages;
    /// The Internet cache folder (Windows path) the service downloads into.
    std::string internetCache;
    TraceSink trace;
  };
  explicit WebDownload(Parts parts);
  ~WebDownload();
  WebDownload(const WebDownload&) = delete;
  WebDownload& operator=(const WebDownload&) = delete;

  /// `DownloadMediaFile`: true when the target holds the whole file.
  /// `wake` (may be empty) is called after each accepted progress report.
  bool DownloadMediaFile(const MediaDownload& download, const DownloadProgress& progress,
                         const std::function<void()>& wake = {});

  /// The moniker-available flag: false once the URL download service could
  /// not be bound; it never turns true again.
  bool monikerAvailable() const { return monikerAvailable_; }
  /// The receive time-out of the service in seconds (KOLV_TIMEOUT); 0
  /// leaves the registry alone.
  void setTimeoutSeconds(int seconds) { timeoutSeconds_ = seconds; }
  /// How the service is bound; false means it is not there (then the HTTP
  /// client takes over). Default: always there.
  void setBinding(std::function<bool()> bind) { bind_ = std::move(bind); }
  /// The stall limit of the HTTP client in seconds (no byte for that long
  /// ends the transfer), also its connect limit. Default 30.
  void setStallSeconds(int seconds) { stallSeconds_ = seconds; }
  /// The Internet cache folder (Windows path), when it is known only later.
  void setInternetCache(std::string folder) { parts_.internetCache = std::move(folder); }
  /// The Internet cache file of the last download through the service.
  const std::string& lastCacheFile() const { return lastCacheFile_; }

  /// `LightProgress`: one bind status of the service. False cancels.
  bool LightProgress(std::int64_t position, std::int64_t max, int status,
                     const std::string& extraInfo);

 private:
  /// `DownloadUrlToFile` with the use-cache flag set.
  bool DownloadUrlToFile(const std::string& address);
  bool httpRoute(const MediaDownload& download);
  /// `HttpDocData`'s report for the bytes received so far.
  bool httpProgress(std::int64_t receivedTotal);
  /// Sets "ReceiveTimeout"; what to restore afterwards.
  struct SavedTimeout;
  SavedTimeout setReceiveTimeout();
  void restoreReceiveTimeout(const SavedTimeout& saved);
  void trace(const std::string& line);

  Parts parts_;
  bool monikerAvailable_ = true;
  int timeoutSeconds_ = 10;
  int stallSeconds_ = 30;
  std::function<bool()> bind_;
  DownloadProgress progress_;
  std::function<void()> wake_;
  std::int64_t contentLength_ = 0;
  std::int64_t lastValue_ = 0;
  std::string lastCacheFile_;
  std::string targetPath_;
};

}  // namespace setup
