#pragma once
// The trace log that the switch "/l=" asks for: the one writer of that
// file. The file is kept open and each line (or the few lines that tell of
// one change together) is appended by one write as it comes, in order
// (nothing waits in the program: a killed run leaves every line it wrote,
// each one there before the change it tells of); it is opened again only
// when the path changes. The first line of a
// run empties the file first. On the NT platform the lines are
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
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::winpath {
class FileSystem;
class OpenFile;
}  // namespace platform::winpath

namespace setup {

struct ScriptEngineGlobals;

class TraceLog {
 public:
  /// Both must outlive the log. `ntPlatform` chooses UTF-16. `report` (may
  /// be empty) tells the user of the first line dropped.
  TraceLog(platform::winpath::FileSystem& files, const ScriptEngineGlobals& globals,
           bool ntPlatform, std::function<void(std::string_view)> report = {});
  ~TraceLog();

  /// `AppendTraceLine`: appends one line. Before the run's first line is
  /// written, a file that cannot be made or written throws
  /// platform::winpath::FileError to the caller; afterwards the line is
  /// dropped (see above).
  void AppendTraceLine(std::string_view text);
  /// The same for several lines that tell of one change, all in one write
  /// (each line masked and escaped on its own): a killed run leaves all of
  /// them or none. Lines of one change only: one held back across a change
  /// would be lost with a run killed after it.
  void AppendTraceLines(const std::vector<std::string>& lines);

  /// `WriteLogLine`'s bytes: the text and CR LF as UTF-16 code units of the
  /// system code page.
  static std::string utf16Line(std::string_view text);

 private:
  /// A line's bytes in the file: masked (`hidden`: the names whose values
  /// are secret), escaped, encoded, with its CR LF.
  std::string lineBytes(std::string_view text, const std::string& hidden) const;
  /// Appends `bytes` (whole lines) to the log at `path` in one write.
  void write(const std::string& path, const std::string& bytes);

  platform::winpath::FileSystem& files_;
  const ScriptEngineGlobals& globals_;
  const bool ntPlatform_;
  const std::function<void(std::string_view)> report_;
  std::mutex mutex_;  // guards what follows and keeps lines whole
  std::unique_ptr<platform::winpath::OpenFile> file_;
  std::string filePath_;    // the path `file_` was opened by
  bool firstWrite_ = true;  // the run has not written yet
  bool written_ = false;    // a line of the run reached the file
  bool dropReported_ = false;
};

}  // namespace setup
