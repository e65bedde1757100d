// The exports of kiv.lib over libarchive's 7z reader and its disk writer.
//
// An extraction reads the archive twice: once for the entries' total size
// (cheap for 7z: its headers sit together, and skipping data that has not
// been decoded yet decodes nothing), then to write the selected entries.
// Every entry's place is decided here (entry_paths.h), and each is written
// here too, from its folder held open (extraction_folders.h): no link is
// written through, no folder the extraction made is looked up again, and a
// file's times are set on its open descriptor. libarchive only reads.

#include "setup/kivlib/kiv_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "setup/kivlib/entry_paths.h"
#include "setup/kivlib/extraction_folders.h"
#include "setup/system/write_room.h"

namespace {

thread_local std::int32_t lastError = 0;

/// The bytes read from the archive file per call.
constexpr std::size_t kReadBlockSize = 128 * 1024;
/// Seconds from 1601-01-01 (FILETIME's epoch) to 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 11644473600;
constexpr std::int32_t kAttributeReadOnly = 0x1;
constexpr std::int32_t kAttributeDirectory = 0x10;
constexpr std::int32_t kAttributeArchive = 0x20;
constexpr std::int32_t kAttributeReparsePoint = 0x400;

/// libarchive converts the names it reads (UTF-16 in 7z) to the thread's
/// locale: UTF-8 for the length of a call, whatever the program's locale.
class Utf8Names {
 public:
  Utf8Names() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (locale_) previous_ = uselocale(locale_);
  }
  ~Utf8Names() {
    if (!locale_) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(0);
};

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

/// Opens a 7z archive (or a zip archive, whose AES-encrypted entries this
/// library can read with a password), or gives the error code.
Reader openArchive(const char* path, std::int32_t& error, const std::string& passphrase = {}) {
  struct stat info {};
  if (::stat(path, &info) != 0) {
    error = errno == ENOENT || errno == ENOTDIR ? KIV_ERROR_NOT_FOUND : KIV_ERROR_CANNOT_OPEN;
    return nullptr;
  }
  Reader reader(archive_read_new());
  archive_read_support_format_7zip(reader.get());
  archive_read_support_format_zip_seekable(reader.get());
  if (!passphrase.empty()) archive_read_add_passphrase(reader.get(), passphrase.c_str());
  if (archive_read_open_filename(reader.get(), path, kReadBlockSize) != ARCHIVE_OK) {
    error = KIV_ERROR_CANNOT_OPEN;
    return nullptr;
  }
  return reader;
}

/// The next header: 1 an entry, 0 the end, -1 a damaged header.
int nextHeader(archive* reader, archive_entry** entry) {
  int r = archive_read_next_header(reader, entry);
  if (r == ARCHIVE_EOF) return 0;
  // A warning (a name that does not convert whole) still gives the entry.
  return r >= ARCHIVE_WARN ? 1 : -1;
}

/// The password of one call, asked of the callback once, when the first
/// encrypted entry needs it; wiped when the call ends.
class CallPassword {
 public:
  explicit CallPassword(KivPasswordCallback callback) : callback_(callback) {}
  ~CallPassword() { std::fill(value_.begin(), value_.end(), '\0'); }
  CallPassword(const CallPassword&) = delete;
  CallPassword& operator=(const CallPassword&) = delete;
  const std::string& get() {
    if (asked_) return value_;
    asked_ = true;
    if (callback_) {
      std::vector<char> buffer(KIV_PASSWORD_BUFFER_SIZE, '\0');
      if (callback_(buffer.data()) != 0) {
        buffer.back() = '\0';
        value_ = buffer.data();
      }
      std::fill(buffer.begin(), buffer.end(), '\0');
    }
    return value_;
  }

 private:
  KivPasswordCallback callback_;
  bool asked_ = false;
  std::string value_;
};

/// An encrypted entry met while reading without a password: whether the
/// archive must be read again with the password (the format decrypts and
/// a password was given). Else the entry cannot be read.
bool readAgainWithPassword(archive* reader, CallPassword& password) {
  bool decrypts =
      (archive_read_format_capabilities(reader) & ARCHIVE_READ_FORMAT_CAPS_ENCRYPT_DATA) != 0;
  return !password.get().empty() && decrypts;
}

/// Whether the password opens the current encrypted entry: a first byte of
/// its data decrypts (a wrong password fails at once).
bool passwordOpensEntry(archive* reader, archive_entry* entry) {
  if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_size(entry) == 0) return true;
  char first = 0;
  return archive_read_data(reader, &first, 1) >= 0;
}

std::uint64_t fileTimeOf(archive_entry* entry) {
  if (!archive_entry_mtime_is_set(entry)) return 0;
  std::int64_t seconds = archive_entry_mtime(entry) + kFileTimeEpochOffset;
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * 10000000u +
         static_cast<std::uint64_t>(archive_entry_mtime_nsec(entry)) / 100u;
}

std::int32_t attributesOf(archive_entry* entry) {
  std::int32_t attributes = 0;
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      attributes = kAttributeDirectory;
      break;
    case AE_IFLNK:
      attributes = kAttributeReparsePoint;
      break;
    default:
      attributes = kAttributeArchive;
  }
  if ((archive_entry_perm(entry) & S_IWUSR) == 0) attributes |= kAttributeReadOnly;
  return attributes;
}

// ---- Listing ----

struct Listing {
  std::vector<std::string> names;
  std::vector<ArchiveListEntry> records;
};

std::mutex listingsMutex;
std::set<Listing*> openListings;  // guarded by listingsMutex

// ---- Extraction ----

/// One extraction call: its inputs, the folders it writes into and its
/// running totals.
class Extraction {
 public:
  Extraction(std::string root, bool keepFolders, setup::WriteRoom& room,
             KivProgressCallback progress, KivTwoValueCallback twoValue,
             KivOverwriteCallback overwrite)
      : root_(std::move(root)),
        keepFolders_(keepFolders),
        room_(room),
        progress_(progress),
        twoValue_(twoValue),
        overwrite_(overwrite),
        folders_(root_) {}

  bool ok() const { return folders_.ok(); }
  void setTotal(std::int64_t total) { total_ = total; }
  std::int32_t error() const { return error_; }
  bool stopped() const { return stopped_; }

  /// Writes one selected entry; false when the extraction must stop.
  bool extract(archive* reader, archive_entry* entry, std::int32_t index);
  /// Once every entry is in place: each link written that leads outside the
  /// destination (through other links, or a loop of them) is removed again
  /// and refused.
  void refuseLinksLeadingOut();
  /// Gives the folders their times, now that nothing more goes into them;
  /// false when that fails.
  bool close();

 private:
  /// Notes a failed entry; false when the caller asks to stop.
  bool entryFailed(std::int32_t index, std::int32_t code) {
    fail(code);
    if (twoValue_ && twoValue_(index, code) == 0) stopped_ = true;
    return !stopped_;
  }
  void fail(std::int32_t code) {
    if (error_ == 0) error_ = code;
  }
  bool stop(std::int32_t code) {
    fail(code);
    stopped_ = true;
    return false;
  }
  /// Something is at `name` in the open folder `folder` where a file or link
  /// is to go: an empty folder gives way; a file or link is replaced when the
  /// overwrite callback says so. 1 the place is free, 0 keep what is there,
  /// -1 stop, -2 it cannot be freed.
  int clearPlace(int folder, const std::string& name, const std::string& path, archive_entry* entry,
                 std::int32_t index);
  bool writeFile(archive* reader, archive_entry* entry, std::int32_t index, int folder,
                 const std::string& name, const std::string& path, const std::string& stored);
  bool writeLink(archive_entry* entry, std::int32_t index, int folder, const std::string& name,
                 const std::string& path);
  enum class Data { Written, Failed, Stop };
  Data copyData(archive* reader, archive_entry* entry, const std::string& name, int fd);

  std::string root_;
  bool keepFolders_;
  setup::WriteRoom& room_;
  KivProgressCallback progress_;
  KivTwoValueCallback twoValue_;
  KivOverwriteCallback overwrite_;
  kiv::ExtractionFolders folders_;
  std::int64_t total_ = 0;
  std::int64_t completed_ = 0;
  std::int32_t error_ = 0;
  bool stopped_ = false;
  /// The links written: entry index and path below the destination.
  std::vector<std::pair<std::int32_t, std::string>> links_;
  /// The folders of folder entries (path below the destination) and their
  /// times, given once every entry is in.
  struct FolderTimes {
    std::string path;
    struct timespec times[2];
  };
  std::vector<FolderTimes> folderTimes_;
};

/// The access and write times an entry carries, as utimensat takes them
/// (the one missing is now); false when it carries neither.
bool timesOf(archive_entry* entry, struct timespec (&times)[2]) {
  const bool access = archive_entry_atime_is_set(entry) != 0;
  const bool write = archive_entry_mtime_is_set(entry) != 0;
  if (!access && !write) return false;
  times[0] = access ? timespec{archive_entry_atime(entry), archive_entry_atime_nsec(entry)}
                    : timespec{0, UTIME_NOW};
  times[1] = write ? timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}
                   : timespec{0, UTIME_NOW};
  return true;
}

/// The folder part of a path below the destination ("" for none) and its
/// last name.
std::pair<std::string, std::string> splitLast(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

/// The most links one path may pass through, as the kernel allows.
constexpr int kMaxLinksFollowed = 40;

/// Where the absolute host path `start` leads once every link on it is
/// followed, component by component as the kernel does; a component that
/// does not exist is taken as written. Nothing for a loop of links.
std::optional<std::string> followLinks(const std::string& start) {
  std::vector<std::string> pending;  // components still to walk, the next one last
  auto push = [&pending](const std::string& path) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (std::size_t slash; (slash = path.find('/', begin)) != std::string::npos; begin = slash + 1)
      parts.push_back(path.substr(begin, slash - begin));
    parts.push_back(path.substr(begin));
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  push(start);
  std::string resolved;  // "" stands for "/"
  int followed = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      resolved.erase(std::min(resolved.size(), resolved.rfind('/')));
      continue;
    }
    std::string next = resolved + "/" + part;
    struct stat info {};
    if (::lstat(next.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      if (++followed > kMaxLinksFollowed) return std::nullopt;
      std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
      ssize_t length = ::readlink(next.c_str(), target.data(), target.size() - 1);
      if (length < 0) return std::nullopt;
      std::string text(target.data(), static_cast<std::size_t>(length));
      if (!text.empty() && text[0] == '/') resolved.clear();
      push(text);
      continue;
    }
    resolved = std::move(next);
  }
  return resolved;
}

void Extraction::refuseLinksLeadingOut() {
  for (const auto& [index, path] : links_) {
    std::string full = root_ + "/" + path;
    std::optional<std::string> target = followLinks(full);
    bool inside = target && (*target == root_ || target->rfind(root_ + "/", 0) == 0);
    if (inside) continue;
    // Also after a stop: no link out may stay behind.
    ::unlink(full.c_str());
    fail(KIV_ERROR_ENTRY_REFUSED);
    if (!stopped_ && twoValue_ && twoValue_(index, KIV_ERROR_ENTRY_REFUSED) == 0) stopped_ = true;
  }
}

int Extraction::clearPlace(int folder, const std::string& name, const std::string& path,
                           archive_entry* entry, std::int32_t index) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 1 : -2;
  if (S_ISDIR(info.st_mode)) {
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) return -2;
    folders_.forget(path);
    return 1;
  }
  std::int32_t answer = KIV_REPLACE;
  if (overwrite_) {
    auto low = [](std::uint64_t v) { return static_cast<std::int32_t>(v & 0xFFFFFFFFu); };
    auto high = [](std::uint64_t v) { return static_cast<std::int32_t>(v >> 32); };
    auto existingSize = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t existingTime =
        (static_cast<std::uint64_t>(info.st_mtim.tv_sec + kFileTimeEpochOffset)) * 10000000u +
        static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 100u;
    auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
    std::uint64_t time = fileTimeOf(entry);
    answer = overwrite_(index, 0, low(existingSize), high(existingSize), low(existingTime),
                        high(existingTime), low(size), high(size), low(time), high(time));
  }
  if (answer == 0) return -1;
  if (answer != KIV_REPLACE) return 0;
  // The old file (or link) goes first, so nothing is written through a link.
  return ::unlinkat(folder, name.c_str(), 0) == 0 ? 1 : -2;
}

Extraction::Data Extraction::copyData(archive* reader, archive_entry* entry,
                                      const std::string& name, int fd) {
  std::int64_t end = 0;  // how far the entry's data reached
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) {
      // Data that ends before the size the entry declares is damaged: the
      // file would end in zeros.
      if (archive_entry_size_is_set(entry) && end < archive_entry_size(entry)) {
        stop(KIV_ERROR_DAMAGED_DATA);
        return Data::Stop;
      }
      return Data::Written;
    }
    if (r < ARCHIVE_WARN) {
      stop(KIV_ERROR_DAMAGED_DATA);
      return Data::Stop;
    }
    if (!room_.take(size)) {
      stop(KIV_ERROR_TOO_LARGE);
      return Data::Stop;
    }
    // Any write short of the whole block (a full disk) fails the entry; the
    // rest of it is skipped with the next header.
    const char* bytes = static_cast<const char*>(block);
    for (std::size_t done = 0; done < size;) {
      ssize_t n = ::pwrite(fd, bytes + done, size - done, offset + static_cast<la_int64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Data::Failed;
      done += static_cast<std::size_t>(n);
    }
    end = std::max<std::int64_t>(end, offset + static_cast<std::int64_t>(size));
    completed_ += static_cast<std::int64_t>(size);
    if (progress_ && progress_(name.c_str(), completed_, total_) == 0) {
      stop(KIV_ERROR_STOPPED);
      return Data::Stop;
    }
  }
}

bool Extraction::writeFile(archive* reader, archive_entry* entry, std::int32_t index, int folder,
                           const std::string& name, const std::string& path,
                           const std::string& stored) {
  // Made new, never opened through a link: what is in the way is dealt
  // with only when the name is taken.
  const mode_t mode = archive_entry_perm(entry) & 0777;
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(folder, name.c_str(), flags, mode);
  if (fd < 0 && errno == EEXIST) {
    int place = clearPlace(folder, name, path, entry, index);
    if (place == 0) return true;
    if (place == -1) return stop(KIV_ERROR_STOPPED);
    if (place == 1) fd = ::openat(folder, name.c_str(), flags, mode);
  }
  if (fd < 0) return entryFailed(index, KIV_ERROR_WRITE_FAILED);
  Data data = Data::Written;
  if (archive_entry_size(entry) > 0) data = copyData(reader, entry, stored, fd);
  struct timespec times[2];
  if (data == Data::Written && timesOf(entry, times) && ::futimens(fd, times) != 0)
    data = Data::Failed;
  if (::close(fd) != 0 && data == Data::Written) data = Data::Failed;
  if (data == Data::Written) return true;
  // No file whose data did not go in whole stays behind.
  ::unlinkat(folder, name.c_str(), 0);
  if (data == Data::Stop) return false;
  return entryFailed(index, KIV_ERROR_WRITE_FAILED);
}

bool Extraction::writeLink(archive_entry* entry, std::int32_t index, int folder,
                           const std::string& name, const std::string& path) {
  const char* target = archive_entry_symlink(entry);
  int made = ::symlinkat(target, folder, name.c_str());
  if (made != 0 && errno == EEXIST) {
    int place = clearPlace(folder, name, path, entry, index);
    if (place == 0) return true;
    if (place == -1) return stop(KIV_ERROR_STOPPED);
    if (place == 1) made = ::symlinkat(target, folder, name.c_str());
  }
  if (made != 0) return entryFailed(index, KIV_ERROR_WRITE_FAILED);
  struct timespec times[2];
  if (timesOf(entry, times)) ::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
  links_.emplace_back(index, path);
  return true;
}

bool Extraction::extract(archive* reader, archive_entry* entry, std::int32_t index) {
  const char* storedName = archive_entry_pathname(entry);
  const std::string stored = storedName ? storedName : "";
  std::optional<std::string> path = kiv::entryPathBelowDestination(stored, keepFolders_);
  const auto type = archive_entry_filetype(entry);
  const bool folder = type == AE_IFDIR;
  if (path && path->empty() && folder) return true;  // the destination itself
  if (folder && !keepFolders_) return true;
  if (!path || path->empty() || archive_entry_hardlink(entry) ||
      (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
    return entryFailed(index, KIV_ERROR_ENTRY_REFUSED);
  if (type == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    if (!kiv::linkTargetStaysInside(*path, target ? target : ""))
      return entryFailed(index, KIV_ERROR_ENTRY_REFUSED);
  }
  // The entry's folder, opened level by level from the destination: a link
  // on the way refuses the entry.
  const auto [parentPath, name] = splitLast(*path);
  kiv::ExtractionFolders::Failure failure = kiv::ExtractionFolders::Failure::None;
  const int parent = folders_.open(parentPath, failure);
  if (parent < 0) {
    return entryFailed(index, failure == kiv::ExtractionFolders::Failure::Link
                                  ? KIV_ERROR_ENTRY_REFUSED
                                  : KIV_ERROR_WRITE_FAILED);
  }
  if (folder) {
    if (folders_.make(parent, *path, name, archive_entry_perm(entry)) != 0)
      return entryFailed(index, errno == ELOOP ? KIV_ERROR_ENTRY_REFUSED : KIV_ERROR_WRITE_FAILED);
    FolderTimes noted{*path, {}};
    if (timesOf(entry, noted.times)) folderTimes_.push_back(std::move(noted));
    return true;
  }
  if (type == AE_IFLNK) return writeLink(entry, index, parent, name, *path);
  return writeFile(reader, entry, index, parent, name, *path, stored);
}

bool Extraction::close() {
  bool done = true;
  for (const FolderTimes& noted : folderTimes_) {
    const auto [parentPath, name] = splitLast(noted.path);
    kiv::ExtractionFolders::Failure failure = kiv::ExtractionFolders::Failure::None;
    const int parent = folders_.open(parentPath, failure);
    // A folder that a later entry took away has no times to get.
    if (parent >= 0 && ::utimensat(parent, name.c_str(), noted.times, AT_SYMLINK_NOFOLLOW) == 0)
      continue;
    if (parent < 0 || errno != ENOENT) done = false;
  }
  if (!done) fail(KIV_ERROR_WRITE_FAILED);
  return done;
}

/// The destination made (with its missing parents) and resolved, so that
/// no link lies on the way to it: libarchive then refuses any link met
/// below it. "" stands for "/". Nothing when it cannot be had.
std::optional<std::string> resolvedDestination(const char* destination) {
  std::string path(destination);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0777);
  }
  ::mkdir(path.c_str(), 0777);
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  struct stat info {};
  if (::stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  std::string root(resolved);
  if (root == "/") root.clear();  // entries then start with their own "/"
  return root;
}

/// The selected names, or an error for a malformed list.
bool selectedNames(const TSZW_TARGETFILES* names, std::unordered_set<std::string>& selected) {
  if (!names) return true;
  if (names->count < 0 || (names->count > 0 && !names->names)) return false;
  for (std::int32_t i = 0; i < names->count; ++i) {
    const char* name = names->names[i];
    if (!name || !*name) return false;
    selected.emplace(name);
  }
  return true;
}

std::int32_t failWith(std::int32_t code) {
  lastError = code;
  return 0;
}

}  // namespace

extern "C" {

std::int32_t ExtractArchive(const char* archivePath, std::int32_t, const char* destination,
                            const TSZW_TARGETFILES* names, std::int32_t mode, const char*,
                            KivPasswordCallback passwordCallback,
                            KivProgressCallback progressCallback,
                            KivTwoValueCallback twoValueCallback,
                            KivOverwriteCallback overwriteCallback) {
  lastError = 0;
  if (!archivePath || !*archivePath || !destination || !*destination)
    return failWith(KIV_ERROR_BAD_ARGUMENT);
  std::unordered_set<std::string> selected;
  if (!selectedNames(names, selected)) return failWith(KIV_ERROR_BAD_NAME_LIST);
  auto isSelected = [&](archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    return !names || selected.count(name ? name : "") > 0;
  };
  Utf8Names utf8;

  // First pass: the total, and whether every selected entry can be read
  // (an encrypted one only with a password that opens it).
  std::int32_t error = 0;
  CallPassword password(passwordCallback);
  std::string passphrase;
  Reader reader;
  std::int64_t total = 0;
  archive_entry* entry = nullptr;
  for (bool again = true; again;) {
    again = false;
    reader = openArchive(archivePath, error, passphrase);
    if (!reader) return failWith(error);
    total = 0;
    bool verified = false;
    for (int r; (r = nextHeader(reader.get(), &entry)) != 0;) {
      if (r < 0) return failWith(KIV_ERROR_CANNOT_OPEN);
      if (!isSelected(entry)) continue;
      if (archive_entry_is_encrypted(entry)) {
        if (passphrase.empty()) {
          if (!readAgainWithPassword(reader.get(), password))
            return failWith(KIV_ERROR_CANNOT_OPEN);
          passphrase = password.get();
          again = true;
          break;
        }
        if (!verified && !passwordOpensEntry(reader.get(), entry))
          return failWith(KIV_ERROR_CANNOT_OPEN);
        verified = verified ||
                   (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size(entry) > 0);
      }
      if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size(entry) > 0) {
        // Declared sizes are the archive's word: added without overflow.
        const std::int64_t size = archive_entry_size(entry);
        total = size > INT64_MAX - total ? INT64_MAX : total + size;
      }
    }
  }

  std::optional<std::string> root = resolvedDestination(destination);
  if (!root) {
    std::fill(passphrase.begin(), passphrase.end(), '\0');
    return failWith(KIV_ERROR_BAD_ARGUMENT);
  }
  // Nothing is written when the entries declare more than the room there is.
  const std::string freeSpaceFolder = root->empty() ? "/" : *root;
  setup::WriteRoom room([&freeSpaceFolder] { return setup::freeBytesAt(freeSpaceFolder); },
                        static_cast<std::uint64_t>(KIV_MAX_EXTRACTED_BYTES));
  if (!room.fits(static_cast<std::uint64_t>(total))) {
    std::fill(passphrase.begin(), passphrase.end(), '\0');
    return failWith(KIV_ERROR_TOO_LARGE);
  }
  reader = openArchive(archivePath, error, passphrase);
  std::fill(passphrase.begin(), passphrase.end(), '\0');
  if (!reader) return failWith(error);
  Extraction extraction(*root, mode != KIV_MODE_NO_PATHS, room, progressCallback, twoValueCallback,
                        overwriteCallback);
  if (!extraction.ok()) return failWith(KIV_ERROR_BAD_ARGUMENT);
  extraction.setTotal(total);
  std::int32_t index = 0;
  bool damaged = false;
  for (int r; !extraction.stopped() && (r = nextHeader(reader.get(), &entry)) != 0; ++index) {
    if (r < 0) {
      damaged = true;
      break;
    }
    if (isSelected(entry)) extraction.extract(reader.get(), entry, index);
  }
  extraction.refuseLinksLeadingOut();
  if (damaged) return failWith(KIV_ERROR_DAMAGED_DATA);
  extraction.close();
  lastError = extraction.error();
  return lastError == 0 ? 1 : 0;
}

std::int32_t GetLastArchiveError() {
  return lastError;
}

std::intptr_t OpenListArchive(const char* archivePath, std::int32_t,
                              KivPasswordCallback passwordCallback, std::int32_t, std::int32_t,
                              std::int32_t, const char*, ArchiveListEntry** entries,
                              std::int32_t* count) {
  lastError = 0;
  if (!archivePath || !*archivePath || !entries || !count) return failWith(KIV_ERROR_BAD_ARGUMENT);
  Utf8Names utf8;
  std::int32_t error = 0;
  CallPassword password(passwordCallback);
  std::string passphrase;
  Reader reader = openArchive(archivePath, error);
  if (!reader) return failWith(error);
  auto listing = std::make_unique<Listing>();
  std::vector<ArchiveListEntry> records;
  archive_entry* entry = nullptr;
  bool verified = false;
  for (int r; (r = nextHeader(reader.get(), &entry)) != 0;) {
    if (r < 0) return failWith(KIV_ERROR_CANNOT_OPEN);
    if (archive_entry_is_encrypted(entry) && !verified) {
      // A listing that holds encrypted entries is made only with a password
      // that opens them.
      if (passphrase.empty()) {
        if (!readAgainWithPassword(reader.get(), password)) return failWith(KIV_ERROR_CANNOT_OPEN);
        passphrase = password.get();
        reader = openArchive(archivePath, error, passphrase);
        std::fill(passphrase.begin(), passphrase.end(), '\0');
        passphrase = "(given)";
        if (!reader) return failWith(error);
        listing = std::make_unique<Listing>();
        records.clear();
        continue;
      }
      if (!passwordOpensEntry(reader.get(), entry)) return failWith(KIV_ERROR_CANNOT_OPEN);
      verified = archive_entry_filetype(entry) == AE_IFREG && archive_entry_size(entry) > 0;
    }
    const char* name = archive_entry_pathname(entry);
    listing->names.emplace_back(name ? name : "");
    ArchiveListEntry record{};
    record.size = archive_entry_size(entry);
    record.fileTime = fileTimeOf(entry);
    record.attributes = attributesOf(entry);
    records.push_back(record);
  }
  if (records.size() > static_cast<std::size_t>(INT32_MAX)) return failWith(KIV_ERROR_CANNOT_OPEN);
  // The names are all in place now: their addresses no longer move.
  for (std::size_t i = 0; i < records.size(); ++i) records[i].name = listing->names[i].c_str();
  listing->records = std::move(records);
  *entries = listing->records.empty() ? nullptr : listing->records.data();
  *count = static_cast<std::int32_t>(listing->records.size());
  std::lock_guard lock(listingsMutex);
  Listing* handle = listing.release();
  openListings.insert(handle);
  return reinterpret_cast<std::intptr_t>(handle);
}

std::int32_t CloseListArchive(std::intptr_t handle) {
  auto* listing = reinterpret_cast<Listing*>(handle);
  std::lock_guard lock(listingsMutex);
  if (openListings.erase(listing) == 0) return 0;
  delete listing;
  return 1;
}

}  // extern "C"
