#pragma once
// The trace log that the switch "/l=" asks for: the one writer of that
// file. Each line is appended on its own (the file is opened, written and
// closed per line, so a killed run leaves every line it wrote); the first
// line of a run empties the file first. On the NT platform the lines are
// UTF-16 code units (little-endian, no byte-order mark), elsewhere 8-bit
// code-page text; each ends with CR LF. No log path: nothing is written and
// no file is made.
//
// Every line goes through the secret rule (secret_values.h) first, with the
// names that MSIHIDDENPROPERTIES lists at that moment; then its control
// characters are escaped (escapeControlCharacters), so that a value holding
// a line break stays inside its own line.
//
// A log that cannot be made stops the run at its first line (the caller
// gets the error). Once the run has written a line, a line that cannot be
// written is dropped instead: the work the run does (an install that is
// complete) does not turn into a failure for its log's sake. The first such
// line is told once through `report`.
//
// Threads: the main thread and the one job that runs while it waits both
// write; a mutex keeps one line whole. The path is read from the run's
// globals at each line (the interpreter refreshes it before each statement).

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

struct ScriptEngineGlobals;

class TraceLog {
 public:
  /// Both must outlive the log. `ntPlatform` chooses UTF-16. `report` (may
  /// be empty) tells the user of the first line dropped.
  TraceLog(platform::winpath::FileSystem& files, const ScriptEngineGlobals& globals,
           bool ntPlatform, std::function<void(std::string_view)> report = {});

  /// `AppendTraceLine`: appends one line. Before the run's first line is
  /// written, a file that cannot be made or written throws
  /// platform::winpath::FileError to the caller; afterwards the line is
  /// dropped (see above).
  void AppendTraceLine(std::string_view text);

  /// `WriteLogLine`'s bytes: the text and CR LF as UTF-16 code units of the
  /// system code page.
  static std::string utf16Line(std::string_view text);

 private:
  platform::winpath::FileSystem& files_;
  const ScriptEngineGlobals& globals_;
  const bool ntPlatform_;
  const std::function<void(std::string_view)> report_;
  std::mutex mutex_;        // guards the flags below and keeps lines whole
  bool firstWrite_ = true;  // the run has not written yet
  bool written_ = false;    // a line of the run reached the file
  bool dropReported_ = false;
};

}  // namespace setup
