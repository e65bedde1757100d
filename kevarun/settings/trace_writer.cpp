#include "kevarun/settings/trace_writer.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "kevarun/basic/number_text.h"
#include "platform/forms/list_controls.h"
#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

namespace {

constexpr int kListLimit = 1000;
// Further rollovers of one day get "_1", "_2", ... up to this suffix.
constexpr int kMaxRolloverSuffix = 999;

std::tm localTime(std::chrono::system_clock::time_point t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

template <class... Numbers>
std::string format(const char* pattern, Numbers... numbers) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, numbers...);
  return buffer;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

/// Tells the writer, through the loop, when its trace file is deleted, moved
/// away or replaced in its host folder, or the folder itself goes. Only
/// changes to the folder's entries are watched: a watch on the file's
/// contents would put every line written through the kernel's notification
/// path.
class TraceWriter::FolderWatch {
 public:
  /// Null when the folder cannot be watched (missing, the watch limits of the
  /// host reached).
  static std::unique_ptr<FolderWatch> make(platform::loop::EventLoop& loop,
                                           const std::string& hostFile,
                                           std::function<void()> gone) {
    const std::filesystem::path path(hostFile);
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    const std::string folder = path.parent_path().string();
    constexpr std::uint32_t kMask =
        IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd, folder.empty() ? "." : folder.c_str(), kMask) < 0) {
      ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<FolderWatch>(
        new FolderWatch(loop, fd, hostFile, path.filename().string(), std::move(gone)));
  }
  ~FolderWatch() {
    loop_.unwatchFd(id_);
    ::close(fd_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  /// The host path the watch was made for.
  const std::string& hostFile() const { return hostFile_; }
  /// The folder went or moved: the watch sees nothing more.
  bool dead() const { return dead_; }

 private:
  FolderWatch(platform::loop::EventLoop& loop, int fd, std::string hostFile, std::string name,
              std::function<void()> gone)
      : loop_(loop),
        fd_(fd),
        hostFile_(std::move(hostFile)),
        name_(std::move(name)),
        gone_(std::move(gone)) {
    id_ = loop_.watchFd(fd_, platform::loop::kReadable, [this](unsigned) { readEvents(); });
  }

  void readEvents() {
    alignas(inotify_event) char buffer[4096];
    bool gone = false;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW)) {
          dead_ = dead_ || !(e->mask & IN_Q_OVERFLOW);
          gone = true;
          continue;
        }
        if (e->len == 0 || !sameNameIgnoringCase(e->name, name_)) continue;
        if (e->mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) gone = true;
      }
    }
    if (dead_) loop_.changeWatch(id_, 0);
    // A copy: the handler may end this watch.
    if (gone) {
      auto onGone = gone_;
      onGone();
    }
  }

  platform::loop::EventLoop& loop_;
  int fd_;
  platform::loop::WatchId id_ = 0;
  std::string hostFile_;
  std::string name_;
  std::function<void()> gone_;
  bool dead_ = false;
};

std::string traceFileStamp(const std::tm& t) {
  return format("%02d-%02d-%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec);
}

std::string traceListStamp(const std::tm& t) {
  return format("%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec);
}

TraceWriter::TraceWriter(platform::winpath::FileSystem& files, platform::loop::EventLoop& loop,
                         std::string traceFile, std::string oldTraceFolder)
    : files_(files),
      loop_(loop),
      clock_(loop.clock()),
      traceFile_(std::move(traceFile)),
      oldTraceFolder_(std::move(oldTraceFolder)) {}

TraceWriter::~TraceWriter() {
  *self_ = nullptr;
  flush();
}

void TraceWriter::SCRIVITRACE(bool Visualizza, bool SuFile, std::string_view Testo, int Livello) {
  write(Visualizza, SuFile, Testo, Livello, false);
}

void TraceWriter::SCRIVITRACEHeld(bool Visualizza, bool SuFile, std::string_view Testo,
                                  int Livello) {
  write(Visualizza, SuFile, Testo, Livello, true);
}

void TraceWriter::flush() {
  try {
    writeHeld();
  } catch (const std::exception&) {
    // Nowhere to report it: the lines are lost.
  }
}

void TraceWriter::write(bool Visualizza, bool SuFile, std::string_view Testo, int Livello,
                        bool hold) {
  if (Testo.empty()) return;
  try {
    // Texts from outside (a client PC's message, the register's echo of it,
    // a file name) must not split or forge a line of the list or the file.
    // Most texts hold no control character: they are taken as they are.
    std::string escaped;
    std::string_view line = Testo;
    if (std::any_of(Testo.begin(), Testo.end(), [](char c) {
          const auto byte = static_cast<unsigned char>(c);
          return byte < 32 || byte == 127;
        })) {
      escaped = platform::text::escapedControls(Testo);
      line = escaped;
    }
    if (Visualizza) addToList(line);
    if (list_) list_->setListIndex(list_->listCount() - 1);
    if (!SuFile || (Livello != 0 && Livello != 1)) return;
    appendToFile(line, hold);
  } catch (const std::exception&) {
    // Nowhere to report it: the line is lost, the next call starts afresh.
  }
}

void TraceWriter::addToList(std::string_view text) {
  if (!list_) return;
  if (list_->listCount() > kListLimit && flags.FlagSeparatoreTrace) list_->clear();
  const bool send = contains(text, "S:");
  const bool reply = contains(text, "R:");
  if (flags.FlagTraceMs && (send || reply)) {
    latestTick_ = static_cast<std::int32_t>(clock_.tickCount());
    list_->addItem(str(latestTick_) + std::string(text));
    if (send) sendTick_ = latestTick_;
    if (reply) {
      // The tick count wraps; the difference of two 32-bit ticks still holds.
      auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(latestTick_) -
                                               static_cast<std::uint32_t>(sendTick_));
      list_->addItem(str(elapsed));
    }
    return;
  }
  list_->addItem(traceListStamp(localTime(clock_.wallNow())) + std::string(text));
}

void TraceWriter::appendToFile(std::string_view text, bool hold) {
  // Lines come in bursts: the stamp is made once per second.
  const auto wall = clock_.wallNow();
  const std::time_t second = std::chrono::system_clock::to_time_t(wall);
  if (second != stampSecond_ || stamp_.empty()) {
    stampSecond_ = second;
    stampTime_ = localTime(wall);
    stamp_ = traceFileStamp(stampTime_) + " : ";
  }
  held_ += stamp_;
  held_ += text;
  held_ += "\r\n";
  if (!hold) {
    writeHeld();
    return;
  }
  if (flushKept_) return;
  flushKept_ = true;
  // One pointer's worth of capture: the call is kept without an allocation.
  loop_.beforeWaiting([self = self_] {
    if (!*self) return;
    (*self)->flushKept_ = false;
    (*self)->flush();
  });
}

void TraceWriter::writeHeld() {
  if (held_.empty()) return;
  // Cleared, not given away: the buffer keeps its room for the next lines.
  struct Clear {
    std::string& lines;
    ~Clear() { lines.clear(); }
  } clear{held_};
  if (!file_) open(true);
  if (size_ > kRolloverBytes) {
    size_ = file_->size();  // what others did to it counts too (a truncation)
    if (size_ > kRolloverBytes) {
      rollOver(stampTime_);
      held_.insert(0, stamp_ + "Creazione nuovo TRACE.\r\n");
    }
  }
  try {
    file_->write(held_);
  } catch (const std::exception&) {
    close();  // the next line starts afresh
    throw;
  }
  size_ += held_.size();
  if (!watch_ || watch_->dead()) close();
}

void TraceWriter::open(bool blankLine) {
  if (blankLine && !files_.fileInfo(traceFile_)) files_.appendFile(traceFile_, " \r\n");
  file_ = files_.openFile(traceFile_, platform::winpath::OpenMode::Append);
  size_ = file_->size();
  const std::string host = files_.hostPath(traceFile_);
  if (!watch_ || watch_->dead() || watch_->hostFile() != host) {
    watch_.reset();
    watch_ = FolderWatch::make(loop_, host, [this] { close(); });
  }
}

void TraceWriter::close() {
  file_.reset();
}

void TraceWriter::rollOver(const std::tm& now) {
  close();
  if (files_.isDirectory(oldTraceFolder_)) {
    const std::string day = format("%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    std::string keep = rolloverName(day);
    if (!keep.empty()) {
      try {
        files_.moveFile(traceFile_, keep);
      } catch (const std::exception&) {
        // A trace that cannot be kept is still started afresh.
      }
    }
    pruneOldTraces();
  }
  if (files_.exists(traceFile_)) files_.deleteFile(traceFile_);
  open(false);
}

// The first free name of the day in the old-trace folder: "YYYYMMDDTrace.txt",
// then "YYYYMMDDTrace_1.txt", ... so a second rollover keeps the first.
// Empty when every name is taken.
std::string TraceWriter::rolloverName(const std::string& day) const {
  const std::string base = oldTraceFolder_ + "\\" + day + "Trace";
  for (int n = 0; n <= kMaxRolloverSuffix; ++n) {
    std::string name = base + (n == 0 ? "" : "_" + std::to_string(n)) + ".txt";
    if (!files_.exists(name)) return name;
  }
  return {};
}

std::optional<OldTraceName> parseOldTraceName(std::string_view name) {
  constexpr std::string_view kWord = "trace";
  constexpr std::string_view kExtension = ".txt";
  constexpr std::size_t kDayDigits = 8;
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  };
  const std::string folded = lower(name);
  if (folded.size() < kDayDigits + kWord.size() + kExtension.size()) return std::nullopt;
  for (std::size_t i = 0; i < kDayDigits; ++i) {
    if (folded[i] < '0' || folded[i] > '9') return std::nullopt;
  }
  if (folded.compare(kDayDigits, kWord.size(), kWord) != 0) return std::nullopt;
  if (folded.compare(folded.size() - kExtension.size(), kExtension.size(), kExtension) != 0) {
    return std::nullopt;
  }
  const std::string suffix = folded.substr(
      kDayDigits + kWord.size(), folded.size() - kDayDigits - kWord.size() - kExtension.size());
  OldTraceName parsed{folded.substr(0, kDayDigits), 0};
  if (suffix.empty()) return parsed;
  if (suffix.size() < 2 || suffix.size() > 4 || suffix[0] != '_') return std::nullopt;
  for (std::size_t i = 1; i < suffix.size(); ++i) {
    if (suffix[i] < '0' || suffix[i] > '9') return std::nullopt;
    parsed.number = parsed.number * 10 + (suffix[i] - '0');
  }
  return parsed;
}

void TraceWriter::pruneOldTraces() {
  const std::int32_t keep = keepOldTraces_ ? keepOldTraces_() : 0;
  if (keep <= 0) return;
  struct Copy {
    OldTraceName order;
    std::string name;
  };
  std::vector<Copy> copies;
  try {
    for (const platform::winpath::FindEntry& entry :
         files_.findFiles(oldTraceFolder_ + "\\*Trace*.txt")) {
      if (entry.isDirectory()) continue;
      if (std::optional<OldTraceName> order = parseOldTraceName(entry.name)) {
        copies.push_back({*order, entry.name});
      }
    }
  } catch (const std::exception&) {
    return;  // nothing is known to be too much
  }
  if (copies.size() <= static_cast<std::size_t>(keep)) return;
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return std::tie(a.order.day, a.order.number) < std::tie(b.order.day, b.order.number);
  });
  const std::size_t extra = copies.size() - static_cast<std::size_t>(keep);
  for (std::size_t i = 0; i < extra; ++i) {
    try {
      files_.deleteFile(oldTraceFolder_ + "\\" + copies[i].name);
    } catch (const std::exception&) {
      // Kept for now; the next rollover tries again.
    }
  }
}

}  // namespace kevarun
