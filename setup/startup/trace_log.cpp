#include "setup/startup/trace_log.h"

#include "platform/text/codepage.h"
#include "platform/winpath/file_system.h"
#include "setup/script/engine_globals.h"
#include "setup/variables/secret_values.h"
#include "setup/variables/value_text.h"

namespace setup {

TraceLog::TraceLog(platform::winpath::FileSystem& files, const ScriptEngineGlobals& globals,
                   bool ntPlatform)
    : files_(files), globals_(globals), ntPlatform_(ntPlatform) {}

std::string TraceLog::utf16Line(std::string_view text) {
  std::string bytes;
  bytes.reserve((text.size() + 2) * 2);
  auto put = [&](char32_t unit) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  };
  for (char c : text) put(platform::text::toCodePoint(static_cast<unsigned char>(c)));
  put(U'\r');
  put(U'\n');
  return bytes;
}

void TraceLog::AppendTraceLine(std::string_view text) {
  const std::string path = globals_.traceLogPath;
  if (path.empty()) return;
  // No value in the line can end it and forge a line of its own.
  std::string line = escapeControlCharacters(
      maskSecretAssignments(text, globals_.variables.GetVariable(kHiddenPropertiesVariable)));
  std::string bytes = ntPlatform_ ? utf16Line(line) : line + "\r\n";
  std::lock_guard lock(mutex_);
  try {
    if (firstWrite_) {
      files_.writeFile(path, "");
      firstWrite_ = false;
    }
    files_.appendFile(path, bytes);
  } catch (const platform::winpath::FileError& e) {
    throw platform::winpath::FileError(e.win32, "write the trace log", path);
  }
}

}  // namespace setup
