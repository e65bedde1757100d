#pragma once
// The account routines behind "Create User", "Delete User", "Create Group"
// and "Delete Group" (`uUserGroup`): the network management calls of
// netapi32.dll, bound by name on their first use and kept for the rest of
// the run, and the account lookups of advapi32.dll, over the account store.
// Built-in groups may be named in English; they are found under their local
// names through their well-known identifiers.
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/system/system_libraries.h"
#include "setup/interpreter/account_services.h"

namespace setup {

class AccountStore;

/// `BuiltinGroupSid`: the well-known identifier of a built-in group named
/// in English, ignoring case ("administrators" gives "S-1-5-32-544"); "" for
/// any other name.
std::string BuiltinGroupSid(std::string_view group);

class LocalAccounts : public AccountServices {
 public:
  /// Both must outlive the routines.
  LocalAccounts(AccountStore& store, const SystemLibraries& libraries)
      : store_(store), libraries_(libraries) {}

  std::uint32_t AddLocalGroup(std::string_view server, std::string_view group,
                              std::string_view comment) override;
  /// The record of `NetUserAdd` (level 2): the name, the password, user
  /// privilege, the comment, the flags 1 (logon script) + 0x40 (cannot
  /// change the password) + 0x10000 (never expires) + 2 (disabled) as
  /// asked, the full name, an account that never expires. Then each group
  /// in order, whatever the add gave: a built-in group named in English is
  /// the local name of its identifier (none: no membership), any other
  /// name is used as written (AddLocalGroupMember).
  std::uint32_t CreateLocalUser(const NewLocalUser& user,
                                const std::vector<std::string>& groups) override;
  std::uint32_t DeleteLocalUser(std::string_view server, std::string_view user) override;
  std::uint32_t DeleteLocalGroup(std::string_view server, std::string_view group) override;

  /// `AddLocalGroupMember`: 0 without a call when a name is empty or the
  /// account has no identifier; else the status of NetLocalGroupAddMembers.
  std::uint32_t AddLocalGroupMember(std::string_view server, std::string_view account,
                                    std::string_view group);
  /// `AccountNameToSid`: 0 and the account's identifier, or the lookup's
  /// error code and none.
  struct SidResult {
    std::uint32_t error = 0;
    std::optional<std::string> sid;
  };
  SidResult AccountNameToSid(std::string_view server, std::string_view account);
  /// `SidTextToAccountName`: the account's name without its domain; none
  /// when the identifier is unknown or advapi32.dll's
  /// ConvertStringSidToSidW cannot be found.
  std::optional<std::string> SidTextToAccountName(std::string_view sid);

 private:
  enum Entry {
    kNetUserAdd,
    kNetUserDel,
    kNetLocalGroupAdd,
    kNetLocalGroupDel,
    kNetLocalGroupAddMembers,
    kEntryCount
  };
  /// `BindNetApiEntry`: throws std::runtime_error "Library not found:
  /// netapi32.dll" or "Function not found: netapi32.dll <entry>" when the
  /// entry cannot be found; a bound entry is kept for the run.
  void BindNetApiEntry(Entry entry);

  AccountStore& store_;
  const SystemLibraries& libraries_;
  bool bound_[kEntryCount] = {};
};

}  // namespace setup
