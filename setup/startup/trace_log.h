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
// Threads: the main thread and the one job that runs while it waits both
// write; a mutex keeps one line whole. The path is read from the run's
// globals at each line (the interpreter refreshes it before each statement).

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
  /// Both must outlive the log. `ntPlatform` chooses UTF-16.
  TraceLog(platform::winpath::FileSystem& files, const ScriptEngineGlobals& globals,
           bool ntPlatform);

  /// `AppendTraceLine`: appends one line. A file that cannot be made or
  /// written throws platform::winpath::FileError to the caller.
  void AppendTraceLine(std::string_view text);

  /// `WriteLogLine`'s bytes: the text and CR LF as UTF-16 code units of the
  /// system code page.
  static std::string utf16Line(std::string_view text);

 private:
  platform::winpath::FileSystem& files_;
  const ScriptEngineGlobals& globals_;
  const bool ntPlatform_;
  std::mutex mutex_;        // guards firstWrite_ and keeps lines whole
  bool firstWrite_ = true;  // the run has not written yet
};

}  // namespace setup
