#pragma once
// The Windows tools that setup runs (the self-registration tool, the
// assembly-cache tools, the .NET Framework's native-image, installer-class
// and assembly-registration tools, the ASP.NET registration tool of IIS).
// They are Windows programs, which cannot run on this machine; a stand-in
// answers in their place: it records each call and does what the tool would
// do to the stand-in stores (the self-registration tool registers or
// unregisters the library through the self-registrar; the ASP.NET
// registration tool maps ASP.NET's script maps in the IIS configuration;
// the others change nothing that this machine keeps and succeed).

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

class SelfRegistrar;
class IisObjects;

/// One call of a tool.
struct ToolCall {
  std::string tool;  // its file name, lower case, with ".exe"
  std::vector<std::string> arguments;
  bool operator==(const ToolCall&) const = default;
};

class WindowsTools {
 public:
  virtual ~WindowsTools() = default;
  /// Whether the file name of `program` (ignoring case, ".exe" optional) is
  /// one of the tools.
  static bool isTool(std::string_view program);
  /// Runs the tool in place of the program; its exit code.
  virtual std::int32_t run(std::string_view program, const std::vector<std::string>& arguments) = 0;
};

/// regsvr32's exit codes.
inline constexpr std::int32_t kRegsvr32LoadFailed = 3;
inline constexpr std::int32_t kRegsvr32CallFailed = 5;

/// The stand-in: records, traces the tool's name (with the arguments only
/// for the ASP.NET tool, whose switches and IIS paths hold no secret; the
/// others' may carry what a trace must not show) and acts. Thread-safe (the IIS
/// configuration is changed by one thread at a time: a job runs while the
/// main thread waits for it).
class RecordingWindowsTools : public WindowsTools {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  /// The registrar and the IIS configuration (none: the ASP.NET tool
  /// changes nothing) must outlive the tools.
  RecordingWindowsTools(SelfRegistrar& registrar, TraceSink trace, IisObjects* iis = nullptr)
      : registrar_(registrar), trace_(std::move(trace)), iis_(iis) {}
  std::int32_t run(std::string_view program, const std::vector<std::string>& arguments) override;
  std::vector<ToolCall> calls() const;

 private:
  std::int32_t regsvr32(const std::vector<std::string>& arguments);

  SelfRegistrar& registrar_;
  TraceSink trace_;
  IisObjects* iis_;
  mutable std::mutex mutex_;
  std::vector<ToolCall> calls_;  // guarded by mutex_
};

}  // namespace setup
