#include "setup/startup/trace_log.h"

#include "platform/text/codepage.h"
#include "platform/winpath/file_system.h"
#include "setup/script/engine_globals.h"
#include "setup/variables/secret_values.h"
#include "setup/variables/value_text.h"

namespace setup {

TraceLog::TraceLog(platform::winpath::FileSystem& files, const ScriptEngineGlobals& globals,
                   bool ntPlatform, std::function<void(std::string_view)> report)
    : files_(files), globals_(globals), ntPlatform_(ntPlatform), report_(std::move(report)) {}

TraceLog::~TraceLog() = default;

std::string TraceLog::utf16Line(std::string_view text) {
  std::string bytes = platform::text::toUtf16Le(text);
  bytes.append("\r\0\n\0", 4);
  return bytes;
}

namespace {

/// Set while this thread writes a line: a line that the write itself gives
/// rise to (the file layer telling of a refusal of the log's own path) has
/// no log to go to.
thread_local bool writingLine = false;

}  // namespace

std::string TraceLog::lineBytes(std::string_view text, const std::string& hidden) const {
  // No value in the line can end it and forge a line of its own.
  std::string line = escapeControlCharacters(maskSecretAssignments(text, hidden));
  return ntPlatform_ ? utf16Line(line) : line + "\r\n";
}

void TraceLog::AppendTraceLine(std::string_view text) {
  const std::string path = globals_.traceLogPath;
  if (path.empty() || writingLine) return;
  write(path, lineBytes(text, globals_.variables.GetVariable(kHiddenPropertiesVariable)));
}

void TraceLog::AppendTraceLines(const std::vector<std::string>& lines) {
  const std::string path = globals_.traceLogPath;
  if (path.empty() || writingLine || lines.empty()) return;
  std::string bytes;
  const std::string hidden = globals_.variables.GetVariable(kHiddenPropertiesVariable);
  for (const std::string& line : lines) bytes += lineBytes(line, hidden);
  write(path, bytes);
}

void TraceLog::write(const std::string& path, const std::string& bytes) {
  std::lock_guard lock(mutex_);
  writingLine = true;
  struct Written {
    ~Written() { writingLine = false; }
  } written;
  try {
    if (!file_ || path != filePath_) {
      file_.reset();
      if (firstWrite_) {
        files_.writeFile(path, "");
        firstWrite_ = false;
      }
      file_ = files_.openFile(path, platform::winpath::OpenMode::Append);
      filePath_ = path;
    }
    file_->write(bytes);
    written_ = true;
  } catch (const platform::winpath::FileError& e) {
    file_.reset();  // the next line tries the path afresh
    if (!written_) throw platform::winpath::FileError(e.win32, "write the trace log", path);
    if (!dropReported_ && report_)
      report_("the trace log " + path + " cannot be written (" + e.what() +
              "); the run goes on without its further lines");
    dropReported_ = true;
  }
}

}  // namespace setup
