/*
 * Downloads a media file over libcurl by one of two routes, with progress reports that can stop
 * the transfer. The first route writes into the Internet cache folder, and its closing status
 * makes LightProgress copy the cache file to the target. When bind_ reports that the service is
 * not there, the second route asks for the length with a HEAD and then writes straight to the
 * target, which it can resume. The libcurl callbacks share a transfer struct with the method that
 * started them, and bounds are tested before a block is written. The members lastCacheFile_,
 * targetPath_, contentLength_ and lastValue_ carry state between the steps.
 */
#include "setup/engines/media/web_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/media/curl_library.h"
#include "setup/system/write_room.h"
#include "setup/variables/runtime_messages.h"

namespace setup {

namespace reg = platform::registry;

namespace {

// Runtime messages of the download texts.
constexpr int kMsgPercentComplete = 21;  // "% complete"
constexpr int kMsgBytesReceived = 22;    // "bytes received"
constexpr int kMsgFirstStatus = 54;      // status 0; status n is message 54 + n
constexpr int kMsgTransferringData = kMsgFirstStatus + kStatusDownloadingData;

/// How much of a partial file a resumed download fetches again.
constexpr std::int64_t kResumeOverlap = 2048;
/// The HTTP client's settings.
constexpr const char* kAgent = "Mozilla/3.0 (compatible)";
constexpr const char* kAcceptHeader =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
constexpr long kMaxRedirects = 20;
constexpr long kReceiveBufferBytes = 256 * 1024;

// A text shorter than the prefix never matches, and an empty prefix matches any text. The casts
// matter because std::tolower is undefined for a negative char.
bool startsWithNoCaseWeb(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// The length test comes first, which turns the prefix match into a match of the whole text.
bool equalsNoCaseWeb(std::string_view a, std::string_view b) {
  return a.size() == b.size() && startsWithNoCaseWeb(a, b);
}

// Owns the easy handle and the header list, so it goes by reference: a copy would free both twice.
// When the constructor throws, the destructor does not run, so a null handle never reaches
// easy_cleanup.
struct CurlHandle {
  CurlHandle() {
    handle = curlLibrary().easy_init();
    if (!handle) throw std::runtime_error("the HTTP client cannot be started");
  }
  ~CurlHandle() {
    if (headers) curlLibrary().slist_free_all(headers);
    curlLibrary().easy_cleanup(handle);
  }
  CURL* handle = nullptr;
  // libcurl uses this list without copying it, so it has to live until the transfer is over.
  curl_slist* headers = nullptr;
};

/// The host named in an address ("" when none).
std::string hostOfAddress(std::string_view address) {
  auto scheme = address.find("://");
  std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest);
}

/// The file name an address names, for its Internet cache file.
std::string cacheNameOfAddress(std::string_view address) {
  auto scheme = address.find("://");
  std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto slash = rest.find('/');
  std::string name;
  if (slash != std::string_view::npos) {
    std::string_view path = rest.substr(slash + 1);
    name = std::string(
        path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
  }
  std::string safe;
  // Characters outside this set become '_', so no separator or drive colon can get into the path
  // that is built from the cache folder and this name.
  for (char c : name)
    safe +=
        (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
  // An address with no path, or one that ends in '/', leaves nothing here, and the two dot names
  // mean folders, not files.
  if (safe.empty() || safe == "." || safe == "..") safe = "download";
  return safe;
}

/// The free space where a file of the file layer (a Windows path) goes.
std::uint64_t freeBytesFor(platform::winpath::FileSystem& files, const std::string& file) {
  // Asks about the parent folder, because the file itself may not exist yet.
  return freeBytesAt(std::filesystem::path(files.hostPath(file)).parent_path().string());
}

/// Why `bytes` more (of a file of `announced` bytes) cannot be written
/// within kMaxDownloadBytes and the free space `room` knows; "" when they
/// can.
std::string beyondTheRoom(std::int64_t announced, std::int64_t bytes, const WriteRoom& room) {
  if (announced > kMaxDownloadBytes) {
    return "the server announces " + std::to_string(announced) + " bytes, more than the " +
           std::to_string(kMaxDownloadBytes) + " a download may hold";
  }
  // An unknown length arrives as announced 0, and after a resume offset `bytes` is then negative.
  // The test for more than 0 keeps such a value from turning into a huge unsigned one, so an
  // unknown length passes here and the write callbacks enforce the bounds.
  if (bytes > 0 && !room.fits(static_cast<std::uint64_t>(bytes))) {
    return "the server announces " + std::to_string(announced) +
           " bytes, more than its file system has free";
  }
  return {};
}

/// A file of the download that goes again unless the download kept it, so
/// that a failed one leaves no part of a file behind.
struct RemovedUnlessKept {
  platform::winpath::FileSystem& files;
  std::string path;
  // False by default, so an early return or an exception removes the file unless the caller has
  // said otherwise.
  bool keep = false;
  ~RemovedUnlessKept() {
    if (keep) return;
    // An exception that left a destructor would end the program, so a failed delete is swallowed.
    try {
      if (files.isFile(path)) files.deleteFile(path);
    } catch (const std::exception&) {
      // The next fresh download writes it again from its start.
    }
  }
};

/// A host file opened for the download, closed when it goes.
struct TargetFile {
  // Opens without O_TRUNC, since a resume needs the bytes that are already there; cutAt then
  // decides how many stay. A failed open leaves fd negative, which the callers test before they
  // write.
  explicit TargetFile(const std::string& hostPath)
      : fd(::open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}
  ~TargetFile() {
    if (fd >= 0) ::close(fd);
  }
  // ftruncate does not move the file position, so the seek is needed as well: without it a cut to
  // 0 after earlier writes would leave a gap of zero bytes at the start.
  bool cutAt(std::int64_t offset) {
    return ::ftruncate(fd, offset) == 0 && ::lseek(fd, offset, SEEK_SET) == offset;
  }
  // write may take fewer bytes than it was given, so the loop goes on from where it stopped. On
  // failure a part of the block may already be in the file.
  bool writeAll(const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd, data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  int fd;
};

// libcurl hands over header lines with their line end, which goes here together with the blanks
// around the value.
std::string trimmedWeb(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

void SplitUrlCredentials(std::string& address, std::string& user, std::string& password) {
  user.clear();
  password.clear();
  if (!startsWithNoCaseWeb(address, "http://") && !startsWithNoCaseWeb(address, "https://")) return;
  auto scheme = address.find("://");
  if (scheme == std::string::npos) return;
  std::string rest = address.substr(scheme + 3);
  auto at = rest.find('@');
  auto colon = rest.find(':');
  auto slash = rest.find('/');
  if (at == std::string::npos || colon == std::string::npos || slash == std::string::npos) return;
  if (!(colon < at && at < slash)) return;
  std::string credentials = rest.substr(0, at);
  // The first colon separates the two, so further colons belong to the password.
  auto split = credentials.find(':');
  user = credentials.substr(0, split);
  password = credentials.substr(split + 1);
  address = address.substr(0, scheme + 3) + rest.substr(at + 1);
}

std::string maskUrlCredentials(std::string_view address) {
  std::string plain(address);
  std::string user;
  std::string password;
  SplitUrlCredentials(plain, user, password);
  if (user.empty() && password.empty()) {
    // Credentials of an address of another form are masked as well.
    auto scheme = address.find("://");
    if (scheme == std::string_view::npos) return std::string(address);
    auto rest = address.substr(scheme + 3);
    auto end = rest.find_first_of("/?#");
    // Searches only the part before the path, and takes the last '@' there, so that an '@' inside
    // the credentials does not end them early.
    auto at = rest.substr(0, end).rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    // A user name without a password has nothing to hide, so such an address comes out unchanged.
    auto colon = rest.substr(0, at).find(':');
    std::string shown(address.substr(0, scheme + 3));
    shown += colon == std::string_view::npos ? std::string(rest.substr(0, at))
                                             : std::string(rest.substr(0, colon)) + ":********";
    shown += rest.substr(at);
    return shown;
  }
  auto scheme = plain.find("://");
  return plain.substr(0, scheme + 3) + user + ":********@" + plain.substr(scheme + 3);
}

// Builds the text from the last digit forward, so groups count from the right: 1234567 gives
// "1,234,567" and -1234 gives "-1,234". A group size of zero or less counts as 3, which also
// avoids a modulo by zero.
std::string FormatThousands(std::int64_t value, int group) {
  bool negative = value < 0;
  std::string digits = std::to_string(value);
  // The sign is removed from the text and not by negating the value, so the smallest 64-bit number
  // works too, and the sign is not counted as a digit.
  if (negative) digits.erase(0, 1);
  if (group <= 0) group = 3;
  std::string out;
  int count = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (count > 0 && count % group == 0) out.insert(out.begin(), ',');
    out.insert(out.begin(), *it);
    ++count;
  }
  return negative ? "-" + out : out;
}

// A partial file of 10000 bytes resumes at 7952, so its last 2048 bytes are fetched again. One of
// 2048 bytes or fewer starts over at 0.
std::int64_t resumeOffset(std::int64_t partialSize, bool resume) {
  return resume && partialSize > kResumeOverlap ? partialSize - kResumeOverlap : 0;
}

std::int64_t contentRangeStart(std::string_view value) {
  auto bytes = value.find("bytes");
  if (bytes == std::string_view::npos) return -1;
  std::size_t i = bytes + 5;
  while (i < value.size() && (value[i] == ' ' || value[i] == '=')) ++i;
  std::int64_t start = 0;
  bool digits = false;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
    // A number past any file a download holds is no offset it asked for.
    if (start > (kMaxDownloadBytes - (value[i] - '0')) / 10) return -1;
    // The test above runs before the multiplication, so the result stays within kMaxDownloadBytes
    // and cannot overflow.
    start = start * 10 + (value[i] - '0');
    digits = true;
  }
  // At least one digit with a '-' right behind it is required, so "bytes 500" is refused.
  return digits && i < value.size() && value[i] == '-' ? start : -1;
}

/// "ReceiveTimeout" as it was before the download: its type and bytes as
/// they stood, whatever they were, or that it was not there.
struct WebDownload::SavedTimeout {
  // Set only once the new value has been written; otherwise restoreReceiveTimeout leaves the
  // registry alone.
  bool restore = false;
  bool existed = false;
  reg::DWORD type = 0;
  std::vector<reg::BYTE> data;
};

WebDownload::WebDownload(Parts parts) : parts_(std::move(parts)) {}
WebDownload::~WebDownload() = default;

void WebDownload::trace(const std::string& line) {
  if (parts_.trace) parts_.trace(line);
}

// Keeps the two callbacks in members, where LightProgress and httpProgress find them.
bool WebDownload::DownloadMediaFile(const MediaDownload& download, const DownloadProgress& progress,
                                    const std::function<void()>& wake) {
  progress_ = progress;
  wake_ = wake;
  if (monikerAvailable_) {
    // LightProgress reads this when the data has ended, so it must be set before the transfer
    // starts.
    targetPath_ = download.target;
    if (!download.resume && !lastCacheFile_.empty()) {
      try {
        if (parts_.files.isFile(lastCacheFile_)) parts_.files.deleteFile(lastCacheFile_);
      } catch (const std::exception&) {
        // A cache file that cannot go is replaced by the next download.
      }
    }
    bool ok = DownloadUrlToFile(download.address);
    trace("Download " + maskUrlCredentials(download.address) + ": " + (ok ? "done" : "failed"));
    // A failed transfer is final as long as the service is there. Only a failed bind, which clears
    // monikerAvailable_ inside DownloadUrlToFile, goes on to the HTTP client.
    if (ok || monikerAvailable_) return ok;
    trace("Download: the URL download service is not there; the HTTP client takes over");
  }
  bool ok = httpRoute(download);
  trace("Download (HTTP) " + maskUrlCredentials(download.address) + ": " +
        (ok ? "done" : "failed"));
  return ok;
}

// Writes the timeout under the current user's Internet settings and returns what stood there. With
// a timeout of 0, or when a registry step fails, the result has `restore` false and there is
// nothing to undo.
WebDownload::SavedTimeout WebDownload::setReceiveTimeout() {
  SavedTimeout saved;
  if (timeoutSeconds_ == 0) return saved;
  auto& r = parts_.registry;
  reg::HKEY key = 0;
  if (r.RegCreateKeyExA(reg::HKEY_CURRENT_USER, kInternetSettingsKey, 0, reg::KEY_ALL_ACCESS,
                        &key) != reg::ERROR_SUCCESS)
    return saved;
  reg::DWORD size = 0;
  // The first query passes no buffer and learns only the type and size; the second fetches the
  // bytes into a buffer of that size.
  if (r.RegQueryValueExA(key, kReceiveTimeoutValue, &saved.type, nullptr, &size) ==
      reg::ERROR_SUCCESS) {
    saved.data.resize(size);
    if (r.RegQueryValueExA(key, kReceiveTimeoutValue, &saved.type, saved.data.data(), &size) !=
        reg::ERROR_SUCCESS) {
      // A value that cannot be read back cannot be put back: left alone.
      r.RegCloseKey(key);
      return saved;
    }
    // The second query may report fewer bytes than the first, and only those are written back
    // later.
    saved.data.resize(size);
    saved.existed = true;
  }
  // The registry value is a thousand times the member, so 30 seconds are written as 30000.
  std::uint32_t wanted = static_cast<std::uint32_t>(timeoutSeconds_) * 1000u;
  if (r.RegSetValueExA(key, kReceiveTimeoutValue, reg::REG_DWORD,
                       reinterpret_cast<const reg::BYTE*>(&wanted),
                       sizeof wanted) == reg::ERROR_SUCCESS)
    saved.restore = true;
  r.RegCloseKey(key);
  return saved;
}

void WebDownload::restoreReceiveTimeout(const SavedTimeout& saved) {
  if (!saved.restore) return;
  auto& r = parts_.registry;
  reg::HKEY key = 0;
  if (r.RegOpenKeyExA(reg::HKEY_CURRENT_USER, kInternetSettingsKey, 0, reg::KEY_ALL_ACCESS, &key) !=
      reg::ERROR_SUCCESS)
    return;
  // A value that was not there before is deleted, not written back empty, so that the key ends up
  // as it was found.
  if (!saved.existed)
    r.RegDeleteValueA(key, kReceiveTimeoutValue);
  else
    r.RegSetValueExA(key, kReceiveTimeoutValue, saved.type, saved.data.data(),
                     static_cast<reg::DWORD>(saved.data.size()));
  r.RegCloseKey(key);
}

// Takes the status reports of the service route, and acts on two of them: one names the cache
// file, the other copies it to the target. False means the progress callback wants to stop. File
// operations in here can throw, which the callers catch.
bool WebDownload::LightProgress(std::int64_t position, std::int64_t max, int status,
                                const std::string& extraInfo) {
  // Status numbers index the messages from kMsgFirstStatus on, so one outside the range falls back
  // to status 0.
  if (status < 0 || status > kLastDownloadStatus) status = 0;
  if (status == kStatusCacheFileNameAvailable) lastCacheFile_ = extraInfo;
  std::string text = parts_.messages.text(kMsgFirstStatus + status);
  if (text.empty())
    text = extraInfo;
  else if (!extraInfo.empty())
    text += " " + extraInfo;
  // Holds a byte position on this route but a percentage in httpProgress; httpRoute sets it to 0
  // before it reports anything.
  lastValue_ = position;
  // One more than the rounded-down share, capped at 100: 50 of 200 gives 26 and 200 of 200 gives
  // 100. An unknown maximum shows 1 and avoids a division by zero.
  int percent =
      max == 0 ? 1 : static_cast<int>(std::min<std::int64_t>(100, position * 100 / max + 1));
  std::string transferring = parts_.messages.text(kMsgTransferringData);
  // Recognises the data status by its text and puts the byte count in its place. The test for an
  // empty message is needed because an empty prefix would match any text.
  if (!transferring.empty() && text.compare(0, transferring.size(), transferring) == 0) {
    text = FormatThousands(position) + " " + parts_.messages.text(kMsgBytesReceived);
    if (max != 0)
      text += ", " + std::to_string(percent) + parts_.messages.text(kMsgPercentComplete);
  }
  // Asked before the copy below, so stopping at the closing status leaves the old target
  // untouched.
  if (progress_ && !progress_(percent, text)) return false;
  if (wake_) wake_();
  if (status == kStatusEndDownloadData) {
    auto& files = parts_.files;
    // If the cache file is itself the target, deleting the target would destroy the download.
    // Windows paths ignore case, and so does this comparison.
    if (!equalsNoCaseWeb(lastCacheFile_, targetPath_)) {
      if (files.isFile(targetPath_)) files.deleteFile(targetPath_);
      auto slash = targetPath_.find_last_of("\\/");
      if (slash != std::string::npos) files.createFolders(targetPath_.substr(0, slash));
      files.copyFile(lastCacheFile_, targetPath_, false);
    }
  }
  return true;
}

namespace {

/// What the callbacks of one URL-service transfer share.
struct ServiceTransfer {
  WebDownload* owner = nullptr;
  TargetFile* file = nullptr;
  WriteRoom* room = nullptr;
  std::int64_t written = 0;
  std::int64_t announced = 0;  // 0 = unknown
  // Set by the first block of the body. If it is still false after the transfer, the file was
  // empty and DownloadUrlToFile sends the begin status itself.
  bool began = false;
  bool cancelled = false;
  std::string failure;
  CURL* curl = nullptr;
};

// Any return value other than the block's size makes libcurl end the transfer with a write error,
// so 0 stands for stop and the reason goes into `failure` or `cancelled`. Exceptions are caught
// here because they must not pass through the C library's frames.
size_t serviceWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<ServiceTransfer*>(user);
  std::size_t bytes = size * count;
  try {
    if (!t->began) {
      // libcurl gives -1 for an unknown length, which becomes 0 here, the value LightProgress
      // takes for an unknown maximum.
      curl_off_t length = -1;
      curlLibrary().easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      t->announced = length > 0 ? length : 0;
      t->began = true;
      // This route starts its file from nothing, so the bytes still to come are the whole
      // announced length.
      t->failure = beyondTheRoom(t->announced, t->announced, *t->room);
      if (!t->failure.empty()) return 0;
      if (!t->owner->LightProgress(0, t->announced, kStatusBeginDownloadData, "")) {
        t->cancelled = true;
        return 0;
      }
    }
    // Asked before the write, so a body whose length was not announced, or was announced too
    // small, is bounded as well.
    if (!t->room->take(bytes)) {
      t->failure = "the download passes " + std::to_string(kMaxDownloadBytes) +
                   " bytes or the free space of the Internet cache";
      return 0;
    }
    if (!t->file->writeAll(data, bytes)) {
      t->failure = "the Internet cache file cannot be written";
      return 0;
    }
    t->written += static_cast<std::int64_t>(bytes);
    if (!t->owner->LightProgress(t->written, t->announced, kStatusDownloadingData, "")) {
      t->cancelled = true;
      return 0;
    }
  } catch (const std::exception& e) {
    t->failure = e.what();
    return 0;
  }
  return bytes;
}

// Reports redirects as libcurl passes the header lines one by one. The data has no terminating
// zero, hence the view with a length, and the 9 below is the length of "location:". Returning the
// full size lets the transfer go on.
size_t serviceHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<ServiceTransfer*>(user);
  std::string_view line(data, size * count);
  if (startsWithNoCaseWeb(line, "location:")) {
    try {
      if (!t->owner->LightProgress(0, 0, kStatusRedirecting,
                                   maskUrlCredentials(trimmedWeb(line.substr(9))))) {
        t->cancelled = true;
        return 0;
      }
    } catch (const std::exception& e) {
      t->failure = e.what();
      return 0;
    }
  }
  return size * count;
}

}  // namespace

// Sends the statuses in a fixed order: finding, connecting, begin, data, cache file name, end. The
// copy to the target hangs on the last one. Returns false on failure, on a stop by the callback
// and when the service cannot be bound.
bool WebDownload::DownloadUrlToFile(const std::string& requested) {
  SavedTimeout saved = setReceiveTimeout();
  // A guard object puts the registry value back on each way out, including the failed bind just
  // below and an exception.
  struct RestoreAtEnd {
    WebDownload* self;
    SavedTimeout saved;
    ~RestoreAtEnd() { self->restoreReceiveTimeout(saved); }
  } restoreAtEnd{this, saved};

  // An empty bind_ means there is nothing to test, and the service counts as there.
  if (bind_ && !bind_()) {
    monikerAvailable_ = false;
    return false;
  }
  std::string address = requested;
  std::string user;
  std::string password;
  // Done before the cache name and host are taken from the address, so that both come from the
  // address without credentials.
  SplitUrlCredentials(address, user, password);

  auto& files = parts_.files;
  std::string cacheFolder = parts_.internetCache;
  if (!cacheFolder.empty() && cacheFolder.back() != '\\') cacheFolder += '\\';
  std::string cacheFile = cacheFolder + cacheNameOfAddress(address);
  try {
    files.createFolders(parts_.internetCache);
    if (!LightProgress(0, 0, kStatusFindingResource, hostOfAddress(address))) return false;
    if (!LightProgress(0, 0, kStatusConnecting, hostOfAddress(address))) return false;

    // Declared before the file, so that the file is closed when it goes.
    RemovedUnlessKept cacheCopy{files, cacheFile};
    TargetFile file(files.hostPathForChange(cacheFile));
    // The file is opened without being emptied, so a longer old cache file would otherwise leave
    // its tail behind the new data.
    if (file.fd < 0 || !file.cutAt(0)) {
      trace("Download: the Internet cache file cannot be written");
      return false;
    }
    WriteRoom room([&] { return freeBytesFor(files, cacheFile); },
                   static_cast<std::uint64_t>(kMaxDownloadBytes));
    CurlHandle curl;
    ServiceTransfer transfer;
    transfer.owner = this;
    transfer.file = &file;
    transfer.room = &room;
    transfer.curl = curl.handle;
    CURL* c = curl.handle;
    curlLibrary().easy_setopt(c, CURLOPT_URL, address.c_str());
    curlLibrary().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curlLibrary().easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Makes a status of 400 or above an error, so that the server's error page is not saved as the
    // file.
    curlLibrary().easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curlLibrary().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curlLibrary().easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // This number limits the connection phase and also the stall: the transfer is given up when it
    // stays below one byte a second for that many seconds. A slow but steady download is not cut
    // off.
    long stall = timeoutSeconds_ > 0 ? timeoutSeconds_ : stallSeconds_;
    curlLibrary().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, stall);
    curlLibrary().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curlLibrary().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall);
    if (!user.empty()) {
      // For this transfer only, never kept for the next one.
      curlLibrary().easy_setopt(c, CURLOPT_USERNAME, user.c_str());
      curlLibrary().easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    curlLibrary().easy_setopt(c, CURLOPT_WRITEFUNCTION, serviceWrite);
    curlLibrary().easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curlLibrary().easy_setopt(c, CURLOPT_HEADERFUNCTION, serviceHeader);
    curlLibrary().easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    CURLcode result = curlLibrary().easy_perform(c);
    if (!password.empty()) std::fill(password.begin(), password.end(), '\0');
    if (result != CURLE_OK) {
      // When a callback stopped the transfer, libcurl knows only that a write failed, so the
      // callback's own reason comes first.
      trace("Download: " + (transfer.failure.empty()
                                ? std::string(curlLibrary().easy_strerror(result))
                                : transfer.failure));
      return false;
    }
    // An empty body does not set `began`, so the begin status is sent here to keep the order
    // complete.
    if (!transfer.began && !LightProgress(0, 0, kStatusBeginDownloadData, "")) return false;
    // Has to come before the closing status, because this call stores the path in lastCacheFile_,
    // from which the copy is made. Position and maximum are equal, so a file with content shows
    // 100 percent.
    if (!LightProgress(transfer.written, transfer.written, kStatusCacheFileNameAvailable,
                       cacheFile))
      return false;
    // The copy happens inside this call while the cache file is still open; its bytes went out by
    // plain write calls, so none wait in a buffer. If the copy throws, `keep` stays false and the
    // cache file is removed.
    cacheCopy.keep = LightProgress(transfer.written, transfer.written, kStatusEndDownloadData, "");
    return cacheCopy.keep;
  } catch (const std::exception& e) {
    trace(std::string("Download: ") + e.what());
    return false;
  }
}

namespace {

/// What the callbacks of one HTTP-client GET share.
struct HttpTransfer {
  WebDownload* owner = nullptr;
  TargetFile* file = nullptr;
  WriteRoom* room = nullptr;
  bool tooLarge = false;  // the file would pass its bounds
  CURL* curl = nullptr;
  std::int64_t offset = 0;    // where the file was cut for this GET
  std::int64_t position = 0;  // the file's length so far
  bool checked = false;       // the answer's kind was checked
  bool cancelled = false;
  std::string failure;
  std::string contentRange;  // of the last answer
  std::function<bool(std::int64_t)> report;
};

// With redirects libcurl passes the headers of more than one answer. A status line starts a new
// answer, so the range of an earlier one is dropped there.
size_t httpHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  std::string_view line(data, size * count);
  if (startsWithNoCaseWeb(line, "HTTP/")) t->contentRange.clear();
  if (startsWithNoCaseWeb(line, "content-range:")) t->contentRange = trimmedWeb(line.substr(14));
  return size * count;
}

// Checks the kind of answer once, at the first block, before anything is written: a wrong answer
// must not be appended to the part that was kept.
size_t httpWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  std::size_t bytes = size * count;
  if (!t->checked) {
    long status = 0;
    curlLibrary().easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // After a request for "7952-" the answer's range must start at 7952. A missing Content-Range
    // reads as -1 and is refused too.
    if (status == 206) {
      // A part of the file is sound only where it was asked for.
      if (contentRangeStart(t->contentRange) != t->offset) {
        t->failure = "the server sent a part of the file other than the one asked for";
        return 0;
      }
    } else if (t->offset > 0) {
      // The server ignored the range: the whole file comes again.
      if (!t->file->cutAt(0)) {
        t->failure = "the target file cannot be written";
        return 0;
      }
      // The length now counts from the start again, because the part kept for the resume has been
      // cut away.
      t->position = 0;
    }
    // Stays false when no body arrives, which httpRoute uses to recognise an empty answer.
    t->checked = true;
  }
  // Both tests are needed: `room` is asked only for newly received bytes, while `position` also
  // counts the part kept from before. The subtraction avoids an overflow that adding the two sizes
  // could cause.
  if (static_cast<std::int64_t>(bytes) > kMaxDownloadBytes - t->position || !t->room->take(bytes)) {
    t->failure = "the file passes " + std::to_string(kMaxDownloadBytes) +
                 " bytes or the free space of its file system";
    t->tooLarge = true;
    return 0;
  }
  if (!t->file->writeAll(data, bytes)) {
    t->failure = "the target file cannot be written";
    return 0;
  }
  t->position += static_cast<std::int64_t>(bytes);
  if (!t->report(t->position)) {
    t->cancelled = true;
    return 0;
  }
  return bytes;
}

// Shared by the HEAD and the GET, so that both ask through the same proxy with the same headers.
// The option to fail on error statuses is not set here: the HEAD inspects its status itself and
// the GET adds the option.
void httpClientOptions(CURL* c, CurlHandle& curl, const MediaDownload& d, long stallSeconds) {
  curlLibrary().easy_setopt(c, CURLOPT_URL, d.address.c_str());
  curlLibrary().easy_setopt(c, CURLOPT_USERAGENT, kAgent);
  curl.headers = curlLibrary().slist_append(curl.headers, kAcceptHeader);
  curlLibrary().easy_setopt(c, CURLOPT_HTTPHEADER, curl.headers);
  curlLibrary().easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curlLibrary().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curlLibrary().easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curlLibrary().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curlLibrary().easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curlLibrary().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, stallSeconds);
  curlLibrary().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curlLibrary().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds);
  if (!d.proxyServer.empty()) {
    curlLibrary().easy_setopt(c, CURLOPT_PROXY, d.proxyServer.c_str());
    // Used when the port is empty, not a number or too large for a long, since std::stol throws
    // for the last two.
    long port = 80;
    try {
      if (!d.proxyPort.empty()) port = std::stol(d.proxyPort);
    } catch (const std::exception&) {
      port = 80;
    }
    curlLibrary().easy_setopt(c, CURLOPT_PROXYPORT, port);
    if (!d.proxyUser.empty()) {
      curlLibrary().easy_setopt(c, CURLOPT_PROXYUSERNAME, d.proxyUser.c_str());
      curlLibrary().easy_setopt(c, CURLOPT_PROXYPASSWORD, d.proxyPassword.c_str());
    }
  }
}

}  // namespace

// With a known length the percentage is worked out as in LightProgress: 5000 of 10000 gives 51.
// Otherwise it only shows movement, rising by one per report from 1 to 100, then to 0 and round
// again.
bool WebDownload::httpProgress(std::int64_t receivedTotal) {
  int percent;
  if (contentLength_ > 0)
    percent =
        static_cast<int>(std::min<std::int64_t>(100, receivedTotal * 100 / contentLength_ + 1));
  else
    percent = static_cast<int>((lastValue_ + 1) % 101);
  std::string text = FormatThousands(receivedTotal) + " " + parts_.messages.text(kMsgBytesReceived);
  if (contentLength_ > 0)
    text += ", " + std::to_string(percent) + parts_.messages.text(kMsgPercentComplete);
  bool goOn = !progress_ || progress_(percent, text);
  if (goOn && wake_) wake_();
  // The next report of a download without a known length counts on from this value.
  lastValue_ = percent;
  return goOn;
}

// Measures the partial target, asks for the length, checks the bounds, cuts the file at the resume
// offset and fetches the rest. A transfer that breaks off leaves its part in place for a later
// resume.
bool WebDownload::httpRoute(const MediaDownload& d) {
  auto& files = parts_.files;
  std::int64_t received = 0;
  try {
    if (files.isFile(d.target)) received = static_cast<std::int64_t>(files.fileSize(d.target));
  } catch (const std::exception&) {
    received = 0;
  }
  contentLength_ = 0;
  lastValue_ = 0;
  try {
    {
      CurlHandle head;
      httpClientOptions(head.handle, head, d, stallSeconds_);
      curlLibrary().easy_setopt(head.handle, CURLOPT_NOBODY, 1L);
      CURLcode result = curlLibrary().easy_perform(head.handle);
      long status = 0;
      curlLibrary().easy_getinfo(head.handle, CURLINFO_RESPONSE_CODE, &status);
      // Only an error status ends the download here. A HEAD that fails without one leaves the
      // length unknown, and the GET is still tried.
      if (status >= 400) {
        trace("Download (HTTP): HEAD answered " + std::to_string(status));
        return false;
      }
      curl_off_t length = -1;
      curlLibrary().easy_getinfo(head.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      // While this stays 0 the length is unknown: the progress shows no share and the final length
      // check is skipped.
      if (result == CURLE_OK && length > 0) contentLength_ = length;
    }
    std::int64_t offset = resumeOffset(received, d.resume);
    // A file that cannot be had within the bounds is refused before the
    // target is touched.
    WriteRoom room([&] { return freeBytesFor(files, d.target); },
                   static_cast<std::uint64_t>(kMaxDownloadBytes));
    // Only the missing bytes need free space: with 10000 of 50000 bytes there, the offset is 7952
    // and 42048 are still to come.
    if (std::string refused = beyondTheRoom(contentLength_, contentLength_ - offset, room);
        !refused.empty()) {
      trace("Download (HTTP): " + refused);
      return false;
    }
    // Declared before the file, so that the file is closed when it goes: a
    // broken transfer keeps its part for a resume, one past the bounds not.
    RemovedUnlessKept partial{files, d.target, true};
    TargetFile file(files.hostPathForChange(d.target));
    // Drops the overlap at the end of the partial file, so the first byte received lands exactly
    // at the offset.
    if (file.fd < 0 || !file.cutAt(offset)) {
      trace("Download (HTTP): the target file cannot be written");
      return false;
    }
    CurlHandle get;
    httpClientOptions(get.handle, get, d, stallSeconds_);
    curlLibrary().easy_setopt(get.handle, CURLOPT_FAILONERROR, 1L);
    std::string range = std::to_string(offset) + "-";
    // A start from 0 sends no range and so gets an ordinary whole answer.
    if (offset > 0) curlLibrary().easy_setopt(get.handle, CURLOPT_RANGE, range.c_str());
    HttpTransfer transfer;
    transfer.owner = this;
    transfer.file = &file;
    transfer.curl = get.handle;
    transfer.room = &room;
    transfer.offset = offset;
    // The kept part counts towards the length, so that the progress and the final comparison refer
    // to the whole file.
    transfer.position = offset;
    transfer.report = [this](std::int64_t total) { return httpProgress(total); };
    curlLibrary().easy_setopt(get.handle, CURLOPT_WRITEFUNCTION, httpWrite);
    curlLibrary().easy_setopt(get.handle, CURLOPT_WRITEDATA, &transfer);
    curlLibrary().easy_setopt(get.handle, CURLOPT_HEADERFUNCTION, httpHeader);
    curlLibrary().easy_setopt(get.handle, CURLOPT_HEADERDATA, &transfer);
    CURLcode result = curlLibrary().easy_perform(get.handle);
    if (result != CURLE_OK) {
      trace("Download (HTTP): " + (transfer.cancelled         ? std::string("cancelled")
                                   : transfer.failure.empty() ? curlLibrary().easy_strerror(result)
                                                              : transfer.failure));
      // A part of a file that cannot be had whole is of no use to a resume.
      partial.keep = !transfer.tooLarge;
      return false;
    }
    if (!transfer.checked && offset > 0) {
      // An empty answer to a resumed GET: only a 206 for nothing is sound.
      long status = 0;
      curlLibrary().easy_getinfo(get.handle, CURLINFO_RESPONSE_CODE, &status);
      if (status != 206) {
        file.cutAt(0);
        transfer.position = 0;
      }
    }
    // Catches a transfer that libcurl considers complete but whose file differs from the announced
    // length. The file is kept here, so a later resume can go on from it.
    if (contentLength_ > 0 && transfer.position != contentLength_) {
      trace("Download (HTTP): " + std::to_string(transfer.position) + " of " +
            std::to_string(contentLength_) + " bytes received");
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    trace(std::string("Download (HTTP): ") + e.what());
    return false;
  }
}

}  // namespace setup
