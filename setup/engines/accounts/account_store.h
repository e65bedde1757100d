#pragma once
// The machine's local users and groups: the stand-in of the system's
// account database, shaped like the network management calls (netapi32)
// and the account lookups (advapi32) that the account routines make, with
// their status codes. It lives in the machine's registry, so a later run
// sees what an earlier one made, below HKLM\SAM\Accounts:
//
//   "DomainSid" (REG_SZ)  the computer's identifier, made at first use
//   "NextRid" (REG_DWORD) the relative identifier of the next account (1001 on)
//   Users\<name>          "Name", "Sid", "FullName", "Comment" (REG_SZ); "Flags",
//                         "Privilege", "AccountExpires", "PasswordSet" (REG_DWORD)
//   Groups\<name>         "Name", "Sid", "Comment" (REG_SZ); "Members" (REG_MULTI_SZ of Sids)
//   Builtin\<Sid>         "Members" of a built-in group
//
// No password text is kept: only whether one was set. An account's "Sid" is
// written last: a key without one (a creation cut short) is no account. Names ignore case and
// keep the spelling they were made with. The built-in groups always exist,
// under the names of the OS facts' language (English, or German for the
// German locales); so do "Everyone", "Authenticated Users" and "SYSTEM", and
// the profile's user, who runs the setup (relative identifier 1000, not
// kept in the store and not deletable). Only this computer is reachable:
// "" or its name, with or without a leading "\\".
// Thread-safe as the registry is; the calls of one change are not one
// transaction.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/os_facts.h"
#include "setup/system/registry_helpers.h"

namespace platform::registry {
class Registry;
}

namespace setup {

// Status codes of the calls.
inline constexpr std::uint32_t kNetSuccess = 0;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorBadNetPath = 53;  // another computer
inline constexpr std::uint32_t kErrorInvalidAccountName = 1315;
inline constexpr std::uint32_t kErrorNoneMapped = 1332;     // no account of that name or SID
inline constexpr std::uint32_t kErrorMemberInAlias = 1378;  // already a member
inline constexpr std::uint32_t kErrorAliasExists = 1379;    // the group exists
inline constexpr std::uint32_t kErrorNoSuchMember = 1387;   // the member's SID is unknown
inline constexpr std::uint32_t kNerrBadUsername = 2202;
inline constexpr std::uint32_t kNerrGroupNotFound = 2220;
inline constexpr std::uint32_t kNerrUserNotFound = 2221;
inline constexpr std::uint32_t kNerrGroupExists = 2223;
inline constexpr std::uint32_t kNerrUserExists = 2224;
inline constexpr std::uint32_t kNerrSpeGroupOp = 2234;  // a built-in group

/// The server names that reach this computer: "" or its name, with or
/// without a leading "\\", ignoring case.
bool isThisComputer(std::string_view server, std::string_view computerName);

/// User account flags (USER_INFO_2 usri2_flags).
inline constexpr std::uint32_t kUfScript = 0x0001;
inline constexpr std::uint32_t kUfAccountDisable = 0x0002;
inline constexpr std::uint32_t kUfPasswdCantChange = 0x0040;
inline constexpr std::uint32_t kUfDontExpirePasswd = 0x10000;
inline constexpr std::uint32_t kUserPrivUser = 1;
inline constexpr std::uint32_t kTimeqForever = 0xFFFFFFFF;

/// An account the system always has: its identifier and its English and
/// German names. `localGroup`: one of the built-in local groups.
struct WellKnownAccount {
  std::string_view sid;
  std::string_view english;
  std::string_view german;
  bool localGroup;
};
/// The built-in local groups, then "Everyone", "Authenticated Users" and
/// "SYSTEM".
std::span<const WellKnownAccount> wellKnownAccounts();

/// The user record NetUserAdd is given (level 2; the fields the account
/// statements fill).
struct UserInfo2 {
  std::string name;
  std::string password;
  std::uint32_t privilege = kUserPrivUser;
  std::string comment;
  std::uint32_t flags = 0;
  std::string fullName;
  std::uint32_t accountExpires = kTimeqForever;
};

/// A user as the store keeps it.
struct StoredUser {
  std::string name;
  std::string sid;
  std::string fullName;
  std::string comment;
  std::uint32_t flags = 0;
  std::uint32_t privilege = 0;
  std::uint32_t accountExpires = 0;
  bool passwordSet = false;
};

/// A local group with its members' names (the name of each member's SID;
/// the SID itself when it has none).
struct StoredGroup {
  std::string name;
  std::string sid;
  std::string comment;
  std::vector<std::string> members;
};

/// The answer of an account lookup: 0 and the SID, or an error code.
struct SidLookup {
  std::uint32_t error = 0;
  std::string sid;
};

class AccountStore {
 public:
  /// `facts`: the computer's name, the profile's user and the language.
  /// The registry must outlive the store.
  AccountStore(platform::registry::Registry& registry, platform::machine::OsFacts facts);

  // The network management calls.
  std::uint32_t NetUserAdd(std::string_view server, const UserInfo2& user);
  std::uint32_t NetUserDel(std::string_view server, std::string_view user);
  std::uint32_t NetLocalGroupAdd(std::string_view server, std::string_view group,
                                 std::string_view comment);
  std::uint32_t NetLocalGroupDel(std::string_view server, std::string_view group);
  /// Adds the account of `memberSid` to the group (a local group's name, or
  /// a built-in group's local name).
  std::uint32_t NetLocalGroupAddMembers(std::string_view server, std::string_view group,
                                        std::string_view memberSid);

  // The account lookups.
  /// LookupAccountName: a name, or "<computer>\name", "BUILTIN\name" or
  /// "NT AUTHORITY\name".
  SidLookup LookupAccountName(std::string_view server, std::string_view name);
  /// LookupAccountSid on this computer: the account's name (no domain).
  std::optional<std::string> LookupAccountSid(std::string_view sid);
  /// The SID of the profile's user.
  std::string processUserSid();

  // What is kept, for the tests and the program's own checks.
  std::optional<StoredUser> user(std::string_view name);
  /// A local group or a built-in group (by its local name).
  std::optional<StoredGroup> group(std::string_view name);

 private:
  struct GroupKey;
  std::string domainSid();
  std::string newSid();
  /// Gives the account of `key` its new identifier: the last write of a
  /// creation.
  std::uint32_t storeSid(const std::string& key);
  std::string wellKnownName(const WellKnownAccount& account) const;
  const WellKnownAccount* builtinByLocalName(std::string_view name) const;
  std::optional<GroupKey> groupKey(std::string_view name);
  bool nameTaken(std::string_view name, std::uint32_t& status);
  std::vector<std::string> members(const GroupKey& key);
  void removeMemberEverywhere(std::string_view sid);

  RegistryViewMask nativeView_;  // 0: SAM is one key in both views
  RegistryHelpers helpers_;
  platform::machine::OsFacts facts_;
};

}  // namespace setup
