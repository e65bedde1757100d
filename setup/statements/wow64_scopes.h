#pragma once
// The WOW64 switches that statements hold for their duration and give back
// however they end (also by an exception): file-system redirection off for
// a 64-bit script platform, and the registry view of the script's platform.

#include "setup/system/wow64.h"

namespace setup {

/// Unforced `DisableFsRedirection` now, `RevertFsRedirection` at the end.
class RedirectionOffScope {
 public:
  explicit RedirectionOffScope(Wow64& wow64) : wow64_(wow64) { wow64_.DisableFsRedirection(false); }
  ~RedirectionOffScope() { wow64_.RevertFsRedirection(false); }
  RedirectionOffScope(const RedirectionOffScope&) = delete;
  RedirectionOffScope& operator=(const RedirectionOffScope&) = delete;

 private:
  Wow64& wow64_;
};

/// `ApplyRegistryView` now (when `apply`), `Use32BitRegistryView` at the end.
class RegistryViewScope {
 public:
  RegistryViewScope(Wow64& wow64, bool apply) : wow64_(apply ? &wow64 : nullptr) {
    if (wow64_) wow64_->ApplyRegistryView();
  }
  ~RegistryViewScope() {
    if (wow64_) wow64_->Use32BitRegistryView();
  }
  RegistryViewScope(const RegistryViewScope&) = delete;
  RegistryViewScope& operator=(const RegistryViewScope&) = delete;

 private:
  Wow64* wow64_;
};

}  // namespace setup
