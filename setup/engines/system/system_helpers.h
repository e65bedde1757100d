#pragma once
// Small routines through which the statements and the engines reach the
// system: text splitters, GUID texts, file-name checks, the packed GUID form
// of the installer database, environment expansion, the script's build
// constants, token privileges and a few questions about the operating system.
// Every routine answers failure through its result (false, 0, "") and raises
// nothing. The ones that act on processes, services, windows, the taskbar,
// self-registration and the session live beside this file, each over a small
// stand-in interface.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "setup/interpreter/system_helper_services.h"

namespace platform::machine {
struct OsFacts;
}

namespace setup {

class TextList;

// ---- Texts ----

/// `SplitAtSubstring`: `left` is the text before the first `separator`,
/// `right` the text after it; without one (or with an empty separator)
/// `left` is the whole text and `right` is empty.
void SplitAtSubstring(std::string_view text, std::string_view separator, std::string& left,
                      std::string& right);
/// `SplitNameBeforeStar`: of "C:\src\main.txt*41" the file name of the part
/// before the first "*" without folder and extension ("main"); "" without a "*".
std::string SplitNameBeforeStar(std::string_view text);
/// `SplitNumberAfterStar`: the 32-bit integer after the first "*" (41); 0
/// without a "*" or when the rest is not an integer.
std::int32_t SplitNumberAfterStar(std::string_view text);
/// `IsValidFileName`: the file-name part (after the last "\" or ":") holds
/// none of / * ? " < > |.
bool IsValidFileName(std::string_view path);

// ---- GUIDs ----

/// `NewGuidText`: a new random GUID, "{8-4-4-4-12}" in upper-case hex.
std::string NewGuidText();
/// `NewGuidTextUpper`: the same, upper-cased once more.
std::string NewGuidTextUpper();
/// `PackGuidForMsi`: "{12345678-ABCD-EF01-2345-6789ABCDEF01}" gives
/// "87654321DCBA10FE32547698BADCFE10": the first three groups reversed, the
/// characters of each pair of the last two swapped. "" for a text that is
/// not a GUID in braces.
std::string PackGuidForMsi(std::string_view guid);

// ---- Environment ----

/// Looks up an environment variable by name; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
/// The environment of the machine setup believes it runs on: the process
/// environment (names ignoring case, as Windows compares them), then the
/// variables every Windows session has (SystemRoot, windir, SystemDrive,
/// ProgramFiles, CommonProgramFiles, ProgramData, ALLUSERSPROFILE, APPDATA,
/// LOCALAPPDATA, USERPROFILE, TEMP, TMP, USERNAME, COMPUTERNAME, OS) from
/// the OS facts and the shell folders.
EnvironmentLookup machineEnvironment(const platform::machine::OsFacts& facts);
/// `ExpandEnvironmentText`: every "%NAME%" of a set variable replaced by its
/// value, once (a value's own references stay); unset names and a lone "%"
/// stay as written. A result that would not fit the 266,240-byte buffer
/// leaves the text as it was.
std::string ExpandEnvironmentText(std::string_view text, const EnvironmentLookup& lookup);
inline constexpr std::size_t kEnvironmentBufferSize = 266240;

// ---- Build constants ----

/// `GetBuildConstant`: the value of the first (name, value) pair of the
/// build-constant list whose name equals `name` ignoring case; "" for none.
std::string GetBuildConstant(const TextList& buildConstants, std::string_view name);
/// `GetBuildConstantBool`: GetBuildConstant read as TRUE ("TRUE" in any case,
/// or "-1") or FALSE.
bool GetBuildConstantBool(const TextList& buildConstants, std::string_view name);

// ---- The operating system ----

/// The process token's privileges (the stand-in of the system's token): the
/// setup runs as an administrator, so every privilege the system knows can
/// be enabled. Thread-safe.
class ProcessToken {
 public:
  /// `EnablePrivilege`: enables (or disables) the privilege of that name
  /// ("SeShutdownPrivilege"; names ignore case). On the NT platform false for
  /// a name the system does not know; elsewhere always true.
  bool EnablePrivilege(std::string_view privilege, bool enable,
                       const platform::machine::OsFacts& facts);
  bool enabled(std::string_view privilege) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> enabled_;  // upper-cased names; guarded by mutex_
};

/// `IsServerOS`: the product type is not a workstation's.
bool IsServerOS(const platform::machine::OsFacts& facts);
/// `IsDwmCompositionEnabled`: desktop composition is on, which it is from
/// Windows 6.0 (NT) on.
bool IsDwmCompositionEnabled(const platform::machine::OsFacts& facts);

/// Ending the session: the stand-in of the system's log-off, shut-down and
/// restart request.
class SessionControl {
 public:
  virtual ~SessionControl() = default;
  /// Asks for the session to end as `exitFlags` say (EWX_LOGOFF 0,
  /// EWX_SHUTDOWN 1, EWX_REBOOT 2, EWX_FORCE 4, EWX_POWEROFF 8); true when
  /// the request was accepted.
  virtual bool requestSessionEnd(std::uint32_t exitFlags) = 0;
};

/// The session stand-in of this machine: the host is never shut down or
/// restarted by a setup; the request is accepted and kept, so that the
/// program can say at its end that the machine wants a restart.
class RecordedSessionEnd : public SessionControl {
 public:
  bool requestSessionEnd(std::uint32_t exitFlags) override;
  /// The flags of the last request, or nothing.
  std::optional<std::uint32_t> requested() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::uint32_t> requested_;  // guarded by mutex_
};

/// `ShutdownWindows`: on the NT platform enables "SeShutdownPrivilege"
/// first (a refusal ends it with false), then asks the session to end.
bool ShutdownWindows(SessionControl& session, ProcessToken& token,
                     const platform::machine::OsFacts& facts, std::uint32_t exitFlags);

}  // namespace setup
