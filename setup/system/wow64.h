#pragma once
// The 64-bit registry view and file-system redirection. setup is a 32-bit
// program: on a 64-bit Windows it runs under WOW64, which sends its registry
// accesses to the 32-bit view and its system-folder accesses to the 32-bit
// system folder. A script that installs a 64-bit product switches the
// platform to "x64" or "ia64"; from then on the registry helpers reach the
// 64-bit view and the engines switch redirection off around their work.
// Whether the process runs under WOW64 comes from the OS facts.
//
// Redirection switches nest for the interpreter (unforced calls: only the
// outermost switch-off and its switch-on reach the system; the mark says one
// is in force) and always act for the native engine and the undo replay
// (forced calls, which leave the mark alone). Redirection itself belongs to
// the calling thread (fs_redirection.h); the platform, the view mask, the
// mark and the value kept for the switch-on are shared by all threads.

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/machine/os_facts.h"
#include "platform/registry/registry_types.h"
#include "setup/system/fs_redirection.h"

namespace platform::registry {
class Registry;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class RegistryViewMask;

/// The platform of a 32-bit script; any other text is 64-bit.
inline constexpr std::string_view kPlatformWin32 = "Win32";

class Wow64 {
 public:
  /// `viewMask` must outlive the object. The platform starts as "Win32".
  Wow64(platform::machine::OsFacts facts, RegistryViewMask& viewMask);

  /// The platform string: "Win32", "x64" or "ia64"; compared with "Win32"
  /// exactly, so "win32" counts as 64-bit.
  std::string platform() const;
  void setPlatform(std::string platform);

  /// The process runs under WOW64.
  bool IsWow64() const;
  /// The machine facts it was made with.
  const platform::machine::OsFacts& facts() const { return facts_; }
  /// `RegistryViewMask` := 0 off WOW64; KEY_WOW64_32KEY for "Win32"; else
  /// KEY_WOW64_64KEY.
  void ApplyRegistryView();
  /// `RegistryViewMask` := KEY_WOW64_32KEY under WOW64, else 0.
  void Use32BitRegistryView();

  /// Switch redirection off (on) for the calling thread. Nothing happens off
  /// WOW64 or for the platform "Win32"; an unforced call acts only at the
  /// outermost level.
  void DisableFsRedirection(bool forced);
  void RevertFsRedirection(bool forced);
  /// The redirection mark: an unforced switch-off is in force.
  bool redirectionMarked() const { return mark_.load(); }

  /// The 32-bit system folder; "" on a 32-bit Windows.
  std::string GetSystemWow64Folder() const;
  /// "X86", "AMD64" (or "IA64", "UNKNOWN") for the machine's processor.
  std::string GetNativeArchitectureText() const;

 private:
  bool acts() const;

  const platform::machine::OsFacts facts_;
  RegistryViewMask& viewMask_;
  mutable std::mutex platformMutex_;
  std::string platform_;  // guarded by platformMutex_
  std::atomic<bool> mark_{false};
  std::atomic<FsRedirectionValue> slot_{false};
};

/// A statement's switch to the script's platform: file-system redirection
/// switched off (unforced) and, with `registryView`, the script's registry
/// view applied, for the guard's life; at its end the 32-bit view (when it
/// was switched) and redirection come back, also after a failure.
class ScopedScriptPlatform {
 public:
  /// `wow64` must outlive the guard.
  ScopedScriptPlatform(Wow64& wow64, bool registryView);
  ~ScopedScriptPlatform();
  ScopedScriptPlatform(const ScopedScriptPlatform&) = delete;
  ScopedScriptPlatform& operator=(const ScopedScriptPlatform&) = delete;

 private:
  Wow64& wow64_;
  bool registryView_;
};

/// A job thread's switch: redirection off for the calling thread (forced)
/// for the guard's life, back on at its end, also after a failure.
class ScopedThreadRedirectionOff {
 public:
  /// `wow64` must outlive the guard.
  explicit ScopedThreadRedirectionOff(Wow64& wow64) : wow64_(wow64) {
    wow64_.DisableFsRedirection(true);
  }
  ~ScopedThreadRedirectionOff() { wow64_.RevertFsRedirection(true); }
  ScopedThreadRedirectionOff(const ScopedThreadRedirectionOff&) = delete;
  ScopedThreadRedirectionOff& operator=(const ScopedThreadRedirectionOff&) = delete;

 private:
  Wow64& wow64_;
};

/// A statement's switch to the script's registry view (ApplyRegistryView)
/// for the guard's life, when `apply`; at its end the standing 32-bit view
/// comes back (Use32BitRegistryView), also after a failure.
class ScopedRegistryView {
 public:
  /// `wow64` must outlive the guard.
  explicit ScopedRegistryView(Wow64& wow64, bool apply = true) : wow64_(apply ? &wow64 : nullptr) {
    if (wow64_) wow64_->ApplyRegistryView();
  }
  ~ScopedRegistryView() {
    if (wow64_) wow64_->Use32BitRegistryView();
  }
  ScopedRegistryView(const ScopedRegistryView&) = delete;
  ScopedRegistryView& operator=(const ScopedRegistryView&) = delete;

 private:
  Wow64* wow64_;
};

/// The file is a PE image for another machine than i386 (x64, IA-64...):
/// "MZ", a PE header offset at 60, the "PE\0\0" signature and a machine
/// field other than 0x014C. False for anything else, a short or missing
/// file included.
bool IsImage64Bit(platform::winpath::FileSystem& files, std::string_view path);

/// Deletes the last key of `path` in the 64-bit view whatever the view mask
/// says. False for a path without a backslash, a parent that cannot be
/// opened for writing, or a key that cannot be deleted (one with subkeys).
bool DeleteRegistryKey64(platform::registry::Registry& registry, platform::registry::HKEY root,
                         std::string_view path);

/// The 1-based position of the last `c` in `text`; 0 when there is none.
int LastCharPosition(char c, std::string_view text);

}  // namespace setup
