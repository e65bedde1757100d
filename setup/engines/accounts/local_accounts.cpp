/*
 * Creates and deletes local users and groups by passing each request to the account store, once
 * the netapi32.dll entry that the request stands for has been found. A library or entry that
 * cannot be found throws before the store call that needs it. Creating a user also adds
 * memberships, each of which first turns the account name into an identifier. The one state kept
 * here is which entries are already bound.
 */
#include "setup/engines/accounts/local_accounts.h"

#include <stdexcept>

#include "platform/text/casefold.h"
#include "setup/engines/accounts/account_store.h"

namespace setup {
namespace {

// Indexed by the Entry enumeration, so both lists must keep the same order.
constexpr std::string_view kNetApiEntries[] = {"NetUserAdd", "NetUserDel", "NetLocalGroupAdd",
                                               "NetLocalGroupDel", "NetLocalGroupAddMembers"};
constexpr std::string_view kConvertStringSid = "ConvertStringSidToSidW";

}  // namespace

std::string BuiltinGroupSid(std::string_view group) {
  for (const WellKnownAccount& account : wellKnownAccounts()) {
    // The localGroup test leaves out accounts such as Everyone, which have a well-known identifier
    // but are no group to join.
    if (account.localGroup && platform::text::equalsNoCase(account.english, group))
      return std::string(account.sid);
  }
  return {};
}

void LocalAccounts::BindNetApiEntry(Entry entry) {
  // A bound entry is not looked up again, so removing the library later does not affect it.
  if (bound_[entry]) return;
  if (!libraries_.hasLibrary(kNetApiLibrary))
    throw std::runtime_error("Library not found: " + std::string(kNetApiLibrary));
  if (!libraries_.hasEntry(kNetApiLibrary, kNetApiEntries[entry])) {
    throw std::runtime_error("Function not found: " + std::string(kNetApiLibrary) + " " +
                             std::string(kNetApiEntries[entry]));
  }
  // Reached only when both checks passed; after a failure the next call tries again.
  bound_[entry] = true;
}

std::uint32_t LocalAccounts::AddLocalGroup(std::string_view server, std::string_view group,
                                           std::string_view comment) {
  BindNetApiEntry(kNetLocalGroupAdd);
  return store_.NetLocalGroupAdd(server, group, comment);
}

std::uint32_t LocalAccounts::CreateLocalUser(const NewLocalUser& user,
                                             const std::vector<std::string>& groups) {
  UserInfo2 record;
  record.name = user.name;
  record.password = user.password;
  record.privilege = kUserPrivUser;
  record.comment = user.comment;
  record.flags = kUfScript;
  // Each option adds its own bit to the script flag. Never expires and disabled together give 0x1
  // + 0x10000 + 0x2 = 0x10003.
  if (user.cannotChangePassword) record.flags |= kUfPasswdCantChange;
  if (user.passwordNeverExpires) record.flags |= kUfDontExpirePasswd;
  if (user.disabled) record.flags |= kUfAccountDisable;
  record.fullName = user.fullName;
  record.accountExpires = kTimeqForever;
  BindNetApiEntry(kNetUserAdd);
  // The status is kept and returned at the end, because the groups are handled even when the add
  // fails, for instance for a user who already exists.
  std::uint32_t status = store_.NetUserAdd(user.computer, record);
  for (const std::string& group : groups) {
    // On a German system "administrators" becomes S-1-5-32-544 and then "Administratoren". The
    // statuses of the membership calls are not passed on.
    std::string sid = BuiltinGroupSid(group);
    if (sid.empty()) {
      AddLocalGroupMember(user.computer, user.name, group);
    } else if (std::optional<std::string> local = SidTextToAccountName(sid)) {
      AddLocalGroupMember(user.computer, user.name, *local);
    }
  }
  return status;
}

std::uint32_t LocalAccounts::DeleteLocalUser(std::string_view server, std::string_view user) {
  BindNetApiEntry(kNetUserDel);
  return store_.NetUserDel(server, user);
}

std::uint32_t LocalAccounts::DeleteLocalGroup(std::string_view server, std::string_view group) {
  BindNetApiEntry(kNetLocalGroupDel);
  return store_.NetLocalGroupDel(server, group);
}

std::uint32_t LocalAccounts::AddLocalGroupMember(std::string_view server, std::string_view account,
                                                 std::string_view group) {
  if (account.empty() || group.empty()) return 0;
  // The lookup comes before the binding, so an unknown account gives 0 even where the membership
  // entry cannot be found.
  SidResult member = AccountNameToSid(server, account);
  if (member.error != 0 || !member.sid) return 0;
  BindNetApiEntry(kNetLocalGroupAddMembers);
  return store_.NetLocalGroupAddMembers(server, group, *member.sid);
}

LocalAccounts::SidResult LocalAccounts::AccountNameToSid(std::string_view server,
                                                         std::string_view account) {
  SidLookup found = store_.LookupAccountName(server, account);
  if (found.error != 0) return {found.error, std::nullopt};
  return {0, found.sid};
}

std::optional<std::string> LocalAccounts::SidTextToAccountName(std::string_view sid) {
  // Only the presence of the entry matters; the store takes the identifier as text.
  if (!libraries_.hasEntry(kAdvApiLibrary, kConvertStringSid)) return std::nullopt;
  return store_.LookupAccountSid(sid);
}

}  // namespace setup
