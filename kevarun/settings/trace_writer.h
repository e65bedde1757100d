#pragma once
// `SCRIVITRACE`, the bridge's one trace writer. A trace line can go to the
// main window's trace list, where the operator watches the program work,
// and to the instance's trace file, which rolls over into the `OldTrace`
// folder when it grows past 2,000,000 bytes.
//
// A control character of a text (CR, LF, tab...) is written as "<0D>" and
// so on (platform::text::escapedControls): a line is one line.
// File lines read "DD-MM-YYYY hh:mm:ss : text" and end with CR LF; a file
// the writer creates begins with a line holding one blank. List items carry
// the local date and time directly before the text, or, in the millisecond
// mode, the tick count for the send (" S:") and receive (" R:") lines and
// one more item with the milliseconds the reply took.
//
// The trace file stays open between lines and the writer counts its size
// itself, so a line costs one write to the kernel. A line may be held back
// (SCRIVITRACEHeld) to go out with the next one: the reply line of an
// exchange goes with the send line of the next, so an exchange with the
// register costs one write, and every line is in the file before the next
// frame leaves. Held lines are also written as soon as the loop is about to
// wait for anything, and when the writer goes. The loop tells the writer (a watch on the file's
// folder) when the file is deleted, moved or replaced, or its folder goes,
// and the next line opens it afresh, beginning a new file with its blank
// line. Changes made while a handler runs are seen when the loop next
// dispatches. The size counted is checked against the file's own before a
// rollover, so a file shortened by hand is not rolled over early; what others
// append to it in place counts only from then. Where no watch can be made,
// the file is opened and closed for every line.
//
// After each rollover the copies in `OldTrace` are pruned to the number the
// settings keep ("KeepOldTraces"): the oldest go first.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kevarun/basic/error_trap.h"

namespace platform::forms {
class ListBox;
}
namespace platform::loop {
class Clock;
class EventLoop;
}  // namespace platform::loop
namespace platform::winpath {
class FileSystem;
class OpenFile;
}  // namespace platform::winpath

namespace kevarun {

/// The switches the trace callers read and the writer itself reads.
struct TraceFlags {
  /// The usual show-in-list argument of ordinary traces (the console's
  /// `FlagMonitor`), derived from `Monitorizza`.
  bool FlagTraceLista = false;
  /// The usual write-to-file argument, derived from `Trace`.
  bool FlagTraceFile = false;
  /// `FlagTraceLista` kept by the reconnect retries while they run.
  bool FlagTraceListaSalvato = false;
  /// Set by the folder poll only while it traces the separator line before
  /// a command file: a list of more than 1000 items is cleared first.
  bool FlagSeparatoreTrace = false;
  /// The millisecond mode (Ctrl+Alt+M on the main window).
  bool FlagTraceMs = false;
};

/// One instance's trace writer. Loop thread only. The file system, the loop
/// (whose clock stamps the lines) and the list (when set) must outlive the
/// writer.
class TraceWriter {
 public:
  /// A trace file above this size is rolled over before the next line.
  static constexpr std::uint64_t kRolloverBytes = 2000000;

  /// `traceFile`: the trace file's Windows path (program folder + trace file
  /// name); `oldTraceFolder`: where full trace files are kept (program folder
  /// + temporary folder + "\OldTrace").
  TraceWriter(platform::winpath::FileSystem& files, platform::loop::EventLoop& loop,
              std::string traceFile, std::string oldTraceFolder);
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  /// The trace list (the main window's `List1`); null: lines reach no list.
  void setList(platform::forms::ListBox* list) { list_ = list; }

  /// How many rolled-over copies `OldTrace` keeps, asked at each rollover;
  /// 0 or less, or none given: every copy is kept.
  void keepOldTraces(std::function<std::int32_t()> count) { keepOldTraces_ = std::move(count); }

  TraceFlags flags;

  /// `SCRIVITRACE(Visualizza, SuFile, Testo, Livello)`: an empty text does
  /// nothing. With `Visualizza` the text goes to the list; the list's last
  /// item is selected in any case. With `SuFile` and `Livello` 0 or 1 the
  /// line is appended to the file. A failure ends the call silently (the
  /// writer cannot trace its own errors): that line is lost, the next call
  /// tries again.
  void SCRIVITRACE(bool Visualizza, bool SuFile, std::string_view Testo, int Livello);

  /// SCRIVITRACE whose file line is held back: it is written with the next
  /// file line, or once the loop is about to wait (EventLoop::beforeWaiting),
  /// whichever comes first; in order either way. A failure loses the held
  /// lines with the line that could not be written.
  void SCRIVITRACEHeld(bool Visualizza, bool SuFile, std::string_view Testo, int Livello);
  /// Writes the lines held back now; a failure loses them silently.
  void flush();

  /// An ordinary trace: SCRIVITRACE(FlagTraceLista, FlagTraceFile, text, 0).
  void trace(std::string_view text) {
    SCRIVITRACE(flags.FlagTraceLista, flags.FlagTraceFile, text, 0);
  }
  /// Error tails and banners: SCRIVITRACE(False, True, text, 0).
  void traceFileOnly(std::string_view text) { SCRIVITRACE(false, true, text, 0); }
  /// traceFileOnly as a TraceSink for the error traps. Valid while the
  /// writer lives.
  TraceSink fileOnlySink() {
    return [this](const std::string& text) { traceFileOnly(text); };
  }

  const std::string& traceFile() const { return traceFile_; }

 private:
  class FolderWatch;

  void write(bool Visualizza, bool SuFile, std::string_view Testo, int Livello, bool hold);
  void addToList(std::string_view text);
  /// Adds the file line of `text` to the held lines, then writes them all
  /// unless `hold`.
  void appendToFile(std::string_view text, bool hold);
  /// Writes the held lines in one write, rolling the file over first when
  /// it is full. Raises what the file layer raises; the lines are lost then.
  void writeHeld();
  /// Opens the trace file for appending, creating it with its blank line
  /// when missing (`blankLine`), and learns its size.
  void open(bool blankLine);
  /// Closes the trace file; the next line opens it again.
  void close();
  void rollOver(const std::tm& now);
  std::string rolloverName(const std::string& day) const;
  /// Deletes the oldest copies in `OldTrace` beyond those to keep; a copy
  /// that cannot be deleted stays.
  void pruneOldTraces();

  platform::winpath::FileSystem& files_;
  platform::loop::EventLoop& loop_;
  const platform::loop::Clock& clock_;
  std::string traceFile_;
  std::string oldTraceFolder_;
  /// The open trace file, and its size as written so far; null while closed.
  std::unique_ptr<platform::winpath::OpenFile> file_;
  std::uint64_t size_ = 0;
  std::unique_ptr<FolderWatch> watch_;
  /// The file stamp of the second `stampSecond_` ("DD-MM-YYYY hh:mm:ss : ").
  std::time_t stampSecond_ = 0;
  std::tm stampTime_{};
  std::string stamp_;
  platform::forms::ListBox* list_ = nullptr;
  std::int32_t latestTick_ = 0;  // tick of the latest stamped line
  std::int32_t sendTick_ = 0;    // tick of the latest stamped " S:" line
  std::function<std::int32_t()> keepOldTraces_;
  /// File lines not written yet, with their stamps and CR LF.
  std::string held_;
  /// A flush is kept for the loop's next wait.
  bool flushKept_ = false;
  /// This writer for the calls kept by the loop; null once it is gone.
  std::shared_ptr<TraceWriter*> self_ = std::make_shared<TraceWriter*>(this);
};

/// A rolled-over copy's name read back: "YYYYMMDDTrace.txt" is (day, 0),
/// "YYYYMMDDTrace_n.txt" (day, n); letter case does not count.
struct OldTraceName {
  std::string day;
  int number = 0;
};
/// Nothing for a name the rollover does not make.
std::optional<OldTraceName> parseOldTraceName(std::string_view name);

/// The stamp of a file line for a local time: "DD-MM-YYYY hh:mm:ss".
std::string traceFileStamp(const std::tm& local);
/// The stamp of a list item: the local date and time, "DD/MM/YYYY hh:mm:ss".
std::string traceListStamp(const std::tm& local);

}  // namespace kevarun
