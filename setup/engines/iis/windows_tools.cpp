#include "setup/engines/iis/windows_tools.h"

#include "platform/text/casefold.h"
#include "setup/engines/iis/iis_adsi_road.h"
#include "setup/engines/system/self_registration.h"

namespace setup {
namespace {

struct KnownTool {
  std::string_view name;
  /// Its arguments are switches and IIS paths, never a secret: the trace
  /// shows them.
  bool argumentsTraced;
};
const KnownTool kTools[] = {
    {"regsvr32.exe", false},  // self-registration
    // the assembly cache
    {"gacutil.exe", false},
    {"mgac.exe", false},
    {"mgacy.exe", false},
    // the .NET Framework
    {"ngen.exe", false},
    {"installutil.exe", false},
    {"regasm.exe", false},
    {"aspnet_regiis.exe", true},  // ASP.NET in IIS
};

/// The tool's file name in lower case with ".exe"; "" for another program.
std::string toolOf(std::string_view program) {
  std::size_t slash = program.find_last_of("\\/:");
  std::string name =
      platform::text::lowerAscii(slash == std::string_view::npos ? program : program.substr(slash + 1));
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".exe") != 0) name += ".exe";
  for (const KnownTool& tool : kTools) {
    if (tool.name == name) return name;
  }
  return "";
}

/// The trace line of a call: the tool's name, and its arguments, each in
/// brackets, where they may be shown.
std::string toolTraceLine(const std::string& tool, const std::vector<std::string>& arguments) {
  std::string line = "<StandInTool>" + tool;
  for (const KnownTool& known : kTools) {
    if (known.name != tool || !known.argumentsTraced) continue;
    for (const std::string& argument : arguments) line += " [" + argument + "]";
  }
  return line + "</StandInTool>";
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
  if (trace_) trace_(toolTraceLine(tool, arguments));
  if (tool == "regsvr32.exe") return regsvr32(arguments);
  if (tool == "aspnet_regiis.exe" && iis_)
    return registerAspNetScriptMaps(*iis_, program, arguments);
  return 0;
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
