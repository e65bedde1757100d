#pragma once
// What the statements ask of the engines' small system helpers: the
// expansion of environment references, the end of the session (a restart)
// and the self-registration of libraries, programs and type libraries.
// setup/engines implements it; tests use a fake. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

/// The exit flag of a restart (`EWX_REBOOT`).
inline constexpr std::uint32_t kExitWindowsReboot = 2;
/// Where a setup that asked for a restart is started again (a value named
/// by its product code): once at the next logon, or at every logon until a
/// later run of the product removes it.
inline constexpr std::string_view kRunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class SystemHelperServices {
 public:
  virtual ~SystemHelperServices() = default;

  /// `ExpandEnvironmentText`: every "%NAME%" of a set environment variable
  /// replaced by its value; the rest as written.
  virtual std::string ExpandEnvironmentText(std::string_view text) = 0;
  /// `ShutdownWindows`: enables the shutdown privilege, then asks for the
  /// session to end as `exitFlags` say; true when the request was accepted.
  virtual bool ShutdownWindows(std::uint32_t exitFlags) = 0;
  /// `RegisterLibrary`: registers (or unregisters) the file by its
  /// extension (".TLB" a type library, ".EXE" a server program, anything
  /// else a library's entry), with the file's folder as the current folder
  /// during the call. False on any failure; never throws.
  virtual bool RegisterLibrary(std::string_view file, bool registering) = 0;
};

}  // namespace setup
