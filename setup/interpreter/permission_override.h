#pragma once
// The permission override of the native engine, as the interpreter's own
// statements use it: when the script sets NATIVE_OVERRIDE_PERMISSIONS, a
// file's owner and access list are saved and full control taken before a
// change, and put back afterwards. setup/engines implements it; tests use
// a fake. Main thread only.

#include <memory>
#include <string_view>

namespace setup {

/// A file's or folder's saved owner and access list (`TSecurityStuff`).
class SavedSecurity {
 public:
  virtual ~SavedSecurity() = default;
};

class PermissionOverride {
 public:
  virtual ~PermissionOverride() = default;
  /// `SavePermissions`: the saved security of `path`, with full control
  /// granted to the current user (with `prepareCopy`, the inherited rights
  /// cut off instead); none when the override is off or the security cannot
  /// be read. Never throws.
  virtual std::unique_ptr<SavedSecurity> SavePermissions(std::string_view path,
                                                         bool prepareCopy) = 0;
  /// `RestorePermissions`: puts the saved owner and access list back on the
  /// path they were saved from, and on `newPath` when it is not empty; true
  /// when done. Never throws.
  virtual bool RestorePermissions(const SavedSecurity& saved, std::string_view newPath) = 0;
};

}  // namespace setup
