#include "kevarun/settings/trace_writer.h"

#include <cstdio>
#include <exception>

#include "kevarun/basic/number_text.h"
#include "platform/forms/list_controls.h"
#include "platform/loop/clock.h"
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

}  // namespace

std::string traceFileStamp(const std::tm& t) {
  return format("%02d-%02d-%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec);
}

std::string traceListStamp(const std::tm& t) {
  return format("%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec);
}

TraceWriter::TraceWriter(platform::winpath::FileSystem& files, const platform::loop::Clock& clock,
                         std::string traceFile, std::string oldTraceFolder)
    : files_(files),
      clock_(clock),
      traceFile_(std::move(traceFile)),
      oldTraceFolder_(std::move(oldTraceFolder)) {}

void TraceWriter::SCRIVITRACE(bool Visualizza, bool SuFile, std::string_view Testo, int Livello) {
  if (Testo.empty()) return;
  try {
    if (Visualizza) addToList(Testo);
    if (list_) list_->setListIndex(list_->listCount() - 1);
    if (!SuFile || (Livello != 0 && Livello != 1)) return;
    appendToFile(Testo);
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

void TraceWriter::appendToFile(std::string_view text) {
  const std::tm now = localTime(clock_.wallNow());
  auto info = files_.fileInfo(traceFile_);
  if (!info) files_.appendFile(traceFile_, " \r\n");

  bool fresh = false;
  if (info && info->size > kRolloverBytes) {
    if (files_.isDirectory(oldTraceFolder_)) {
      const std::string day =
          format("%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
      std::string keep = rolloverName(day);
      if (!keep.empty()) {
        try {
          files_.moveFile(traceFile_, keep);
        } catch (const std::exception&) {
          // A trace that cannot be kept is still started afresh.
        }
      }
    }
    if (files_.exists(traceFile_)) files_.deleteFile(traceFile_);
    fresh = true;
  }

  const std::string stamp = traceFileStamp(now) + " : ";
  std::string lines;
  if (fresh) lines += stamp + "Creazione nuovo TRACE.\r\n";
  lines += stamp;
  lines += text;
  lines += "\r\n";
  files_.appendFile(traceFile_, lines);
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

}  // namespace kevarun
