#include "setup/engines/windows_tools.h"

#include <algorithm>

#include "platform/text/casefold.h"
#include "setup/engines/self_registration.h"

namespace setup {
namespace {

const std::string_view kTools[] = {
    "regsvr32.exe",  // self-registration
    "gacutil.exe",    "mgac.exe", "mgacy.exe",  // the assembly cache
    "ngen.exe",       "installutil.exe", "regasm.exe",  // the .NET Framework
    "aspnet_regiis.exe",                                 // ASP.NET in IIS
};

/// The tool's file name in lower case with ".exe"; "" for another program.
std::string toolOf(std::string_view program) {
  std::size_t slash = program.find_last_of("\\/:");
  std::string name =
      platform::text::lowerAscii(slash == std::string_view::npos ? program : program.substr(slash + 1));
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".exe") != 0) name += ".exe";
  return std::find(std::begin(kTools), std::end(kTools), name) != std::end(kTools) ? name : "";
}

}  // namespace

bool WindowsTools::isTool(std::string_view program) {
  return !toolOf(program).empty();
}

std::int32_t RecordingWindowsTools::run(std::string_view program,
                                        const std::vector<std::string>& arguments) {
  std::string tool = toolOf(program);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({tool, arguments});
  }
  if (trace_) trace_("<StandInTool>" + tool + "</StandInTool>");
  return tool == "regsvr32.exe" ? regsvr32(arguments) : 0;
}

// regsvr32 [/u] [/s] [/n] [/i[:line]] file: /u unregisters; the others
// (silence, no DllRegisterServer with /i) change nothing here.
std::int32_t RecordingWindowsTools::regsvr32(const std::vector<std::string>& arguments) {
  bool registering = true;
  std::string file;
  for (const std::string& argument : arguments) {
    if (!argument.empty() && (argument[0] == '/' || argument[0] == '-')) {
      if (platform::text::equalsNoCaseAscii(argument.substr(1), "u")) registering = false;
    } else if (file.empty()) {
      file = argument;
    }
  }
  if (file.empty()) return kRegsvr32LoadFailed;
  try {
    return registrar_.RegisterDllServer(file, registering) ? 0 : kRegsvr32CallFailed;
  } catch (const std::exception&) {
    return kRegsvr32CallFailed;
  }
}

std::vector<ToolCall> RecordingWindowsTools::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

}  // namespace setup
