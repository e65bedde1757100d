/*
 * Keeps local users and groups as registry keys named after the accounts and answers lookups
 * between names and SIDs. The network calls first check the server name, then the account or
 * group, and only then write; their result is a status code. Group names are resolved in one
 * place, which tries the built-in groups before the stored ones, and a stored account counts as
 * present only if its key has a SID. Nothing read from the registry is cached, so each call sees
 * the current state. Members are stored as SIDs and turned into names only when a group is read.
 */
#include "setup/engines/accounts/account_store.h"

#include <algorithm>
#include <random>

#include "platform/registry/registry.h"
#include "platform/text/casefold.h"

namespace setup {
namespace {

using platform::registry::HKEY_LOCAL_MACHINE;

constexpr std::string_view kAccountsKey = "SAM\\Accounts";
constexpr std::string_view kUsersKey = "SAM\\Accounts\\Users";
constexpr std::string_view kGroupsKey = "SAM\\Accounts\\Groups";
constexpr std::string_view kBuiltinKey = "SAM\\Accounts\\Builtin";
constexpr std::uint32_t kFirstRid = 1001;
// Appended to the computer's SID as text, dash included. It lies just below kFirstRid, so a newly
// numbered account cannot get the SID of the profile's user.
constexpr std::string_view kProcessUserRid = "-1000";
constexpr std::size_t kMaxUserName = 20;
constexpr std::size_t kMaxGroupName = 255;
/// The German primary language (LANG_GERMAN) of a locale identifier.
constexpr std::uint32_t kLangGerman = 0x07;

// clang-format off
constexpr WellKnownAccount kWellKnown[] = {
    {"S-1-5-32-544", "Administrators", "Administratoren", true},
    {"S-1-5-32-551", "Backup Operators", "Sicherungs-Operatoren", true},
    {"S-1-5-32-569", "Cryptographic Operators", "Kryptografie-Operatoren", true},
    {"S-1-5-32-562", "Distributed COM Users", "Distributed COM-Benutzer", true},
    {"S-1-5-32-573", "Event Log Readers", "Ereignisprotokollleser", true},
    {"S-1-5-32-546", "Guests", "G\xE4ste", true},
    {"S-1-5-32-556", "Network Configuration Operators", "Netzwerkkonfigurations-Operatoren", true},
    {"S-1-5-32-559", "Performance Log Users", "Leistungsprotokollbenutzer", true},
    {"S-1-5-32-558", "Performance Monitor Users", "Leistungs\xFC" "berwachungsbenutzer", true},
    {"S-1-5-32-547", "Power Users", "Hauptbenutzer", true},
    {"S-1-5-32-555", "Remote Desktop Users", "Remotedesktopbenutzer", true},
    {"S-1-5-32-552", "Replicator", "Replikations-Operator", true},
    {"S-1-5-32-545", "Users", "Benutzer", true},
    {"S-1-1-0", "Everyone", "Jeder", false},
    {"S-1-5-11", "Authenticated Users", "Authentifizierte Benutzer", false},
    {"S-1-5-18", "SYSTEM", "SYSTEM", false},
};
// clang-format on

std::string keyOf(std::string_view folder, std::string_view name) {
  // The name goes into the path unescaped, so a backslash in it would lead to a deeper key. User
  // and group names must pass validAccountName before they get here.
  return std::string(folder) + "\\" + std::string(name);
}

/// A name the system takes for an account: not empty, not only dots and
/// blanks, none of the characters it forbids, and short enough.
bool validAccountName(std::string_view name, std::size_t maxLength) {
  if (name.empty() || name.size() > maxLength) return false;
  if (name.find_first_not_of(". ") == std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Without the cast, a platform with signed char would see \xE4 as -28, below 0x20, and refuse
    // names with umlauts.
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view("\"/\\[]:;|=,+*?<>").find(c) != std::string_view::npos;
  });
}

std::vector<std::string> splitMultiString(const std::string& items) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < items.size()) {
    std::size_t end = items.find('\0', start);
    if (end == std::string::npos) end = items.size();
    // Empty pieces are dropped, so doubled or trailing nulls do not produce members with an empty
    // SID: "a\0\0b" gives "a" and "b".
    if (end > start) out.push_back(items.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string joinMultiString(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    // The null goes between items only; no terminator is added after the last one.
    if (!out.empty()) out += '\0';
    out += item;
  }
  return out;
}

/// The keys right below `folder`, as full key paths.
std::vector<std::string> subKeyPaths(RegistryHelpers& helpers, std::string_view folder) {
  std::vector<std::string> out;
  RegRead<std::string> names = helpers.RegListSubKeys(HKEY_LOCAL_MACHINE, folder);
  std::size_t start = 0;
  // The names arrive as one text separated by line breaks. A failed listing skips the loop and
  // gives an empty result, and the paths are a finished copy, so callers can change values while
  // walking them.
  while (names && start < names.value.size()) {
    std::size_t end = names.value.find("\r\n", start);
    if (end == std::string::npos) end = names.value.size();
    out.push_back(keyOf(folder, names.value.substr(start, end - start)));
    start = end + 2;
  }
  return out;
}

/// The name part of "DOMAIN\name".
std::string_view afterDomain(std::string_view name) {
  // "BUILTIN\Users" gives "Users"; a name ending in a backslash gives an empty text, which
  // LookupAccountName answers with kErrorNoneMapped.
  std::size_t slash = name.rfind('\\');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::span<const WellKnownAccount> wellKnownAccounts() {
  return kWellKnown;
}

/// Where a group's members are kept: its key, and its name and SID.
struct AccountStore::GroupKey {
  // For a built-in group this path may name a key that does not exist yet, because the key is made
  // when the first member is written.
  std::string key;
  std::string name;
  std::string sid;
  bool builtin = false;
};

// The facts are held by value, so a change to the caller's copy after construction has no effect
// on this store.
AccountStore::AccountStore(platform::registry::Registry& registry, platform::machine::OsFacts facts)
    : helpers_(registry, nativeView_), facts_(std::move(facts)) {}

bool isThisComputer(std::string_view server, std::string_view computerName) {
  // A bare "\\" becomes empty here and therefore also means this computer.
  if (server.starts_with("\\\\")) server.remove_prefix(2);
  return server.empty() || platform::text::equalsNoCase(server, computerName);
}

std::string AccountStore::domainSid() {
  RegRead<std::string> kept = helpers_.RegGetString(HKEY_LOCAL_MACHINE, kAccountsKey, "DomainSid");
  // The kept value must be reused: the SIDs of stored accounts begin with it, and the SID of the
  // profile's user is rebuilt from it on each call.
  if (kept && !kept.value.empty()) return kept.value;
  std::random_device random;
  std::uniform_int_distribution<std::uint32_t> part(1, 0xFFFFFFFE);
  std::string sid = "S-1-5-21-" + std::to_string(part(random)) + "-" +
                    std::to_string(part(random)) + "-" + std::to_string(part(random));
  helpers_.RegPutString(HKEY_LOCAL_MACHINE, kAccountsKey, "DomainSid", sid);
  return sid;
}

std::string AccountStore::newSid() {
  RegRead<std::uint32_t> next = helpers_.RegGetDWord(HKEY_LOCAL_MACHINE, kAccountsKey, "NextRid");
  // A missing counter, or one below 1001, starts at 1001. The first account then gets a SID ending
  // in -1001 and the counter is set to 1002.
  std::uint32_t rid = next && next.value >= kFirstRid ? next.value : kFirstRid;
  // The counter moves on before the SID is used, so a creation that stops afterwards leaves a gap
  // in the numbers and not a number given out twice.
  helpers_.RegPutDWord(HKEY_LOCAL_MACHINE, kAccountsKey, "NextRid", rid + 1);
  return domainSid() + "-" + std::to_string(rid);
}

std::uint32_t AccountStore::storeSid(const std::string& key) {
  // The identifier comes last: an account whose creation was cut short
  // has none, counts as missing and is made again over what was left.
  RegResult written = helpers_.RegPutString(HKEY_LOCAL_MACHINE, key, "Sid", newSid());
  return written ? kNetSuccess : written.error;
}

std::string AccountStore::processUserSid() {
  return domainSid() + std::string(kProcessUserRid);
}

std::string AccountStore::wellKnownName(const WellKnownAccount& account) const {
  // The low ten bits of a locale identifier hold the primary language, so 0x0407 (Germany) and
  // 0x0C07 (Austria) both give 0x07. Every other language gets the English names.
  bool german = (facts_.localeId & 0x3FF) == kLangGerman;
  return std::string(german ? account.german : account.english);
}

const WellKnownAccount* AccountStore::builtinByLocalName(std::string_view name) const {
  for (const WellKnownAccount& account : kWellKnown) {
    // Entries such as "Everyone" are passed over because they are not groups that can hold
    // members. Only the name in the current language matches: with German facts "Benutzer" is
    // found and "Users" is not.
    if (account.localGroup && platform::text::equalsNoCase(wellKnownName(account), name))
      return &account;
  }
  return nullptr;
}

std::optional<AccountStore::GroupKey> AccountStore::groupKey(std::string_view name) {
  // Built-in groups are answered from the table without reading the registry, so they exist even
  // on an empty store.
  if (const WellKnownAccount* builtin = builtinByLocalName(name)) {
    return GroupKey{keyOf(kBuiltinKey, builtin->sid), wellKnownName(*builtin),
                    std::string(builtin->sid), true};
  }
  if (!validAccountName(name, kMaxGroupName)) return std::nullopt;
  std::string key = keyOf(kGroupsKey, name);
  RegRead<std::string> sid = helpers_.RegGetString(HKEY_LOCAL_MACHINE, key, "Sid");
  if (!sid) return std::nullopt;
  // The caller may have used other letter case, so the spelling given at creation is read back.
  RegRead<std::string> spelt = helpers_.RegGetString(HKEY_LOCAL_MACHINE, key, "Name");
  return GroupKey{key, spelt ? spelt.value : std::string(name), sid.value, false};
}

// Users and groups share one set of names. `status` is written only when the result is true.
bool AccountStore::nameTaken(std::string_view name, std::uint32_t& status) {
  if (platform::text::equalsNoCase(name, facts_.userName) || user(name)) {
    status = kNerrUserExists;
    return true;
  }
  // This test has to come before groupKey, which also finds built-in groups and would turn their
  // status into kNerrGroupExists.
  if (builtinByLocalName(name)) {
    status = kErrorAliasExists;
    return true;
  }
  if (groupKey(name)) {
    status = kNerrGroupExists;
    return true;
  }
  return false;
}

std::uint32_t AccountStore::NetUserAdd(std::string_view server, const UserInfo2& user) {
  if (!isThisComputer(server, facts_.computerName)) return kErrorBadNetPath;
  if (!validAccountName(user.name, kMaxUserName)) return kNerrBadUsername;
  std::uint32_t status = 0;
  // A key left without a SID does not count as taken, so the writes below go over its old values.
  if (nameTaken(user.name, status)) return status;
  std::string key = keyOf(kUsersKey, user.name);
  RegResult written = helpers_.RegPutString(HKEY_LOCAL_MACHINE, key, "Name", user.name);
  if (!written) return written.error;
  helpers_.RegPutString(HKEY_LOCAL_MACHINE, key, "FullName", user.fullName);
  helpers_.RegPutString(HKEY_LOCAL_MACHINE, key, "Comment", user.comment);
  helpers_.RegPutDWord(HKEY_LOCAL_MACHINE, key, "Flags", user.flags);
  helpers_.RegPutDWord(HKEY_LOCAL_MACHINE, key, "Privilege", user.privilege);
  helpers_.RegPutDWord(HKEY_LOCAL_MACHINE, key, "AccountExpires", user.accountExpires);
  helpers_.RegPutDWord(HKEY_LOCAL_MACHINE, key, "PasswordSet", user.password.empty() ? 0 : 1);
  return storeSid(key);
}

std::uint32_t AccountStore::NetUserDel(std::string_view server, std::string_view name) {
  if (!isThisComputer(server, facts_.computerName)) return kErrorBadNetPath;
  // The profile's user is not in the store, so without this test the answer would be
  // kNerrUserNotFound and not a refusal.
  if (platform::text::equalsNoCase(name, facts_.userName)) return kErrorAccessDenied;
  std::optional<StoredUser> found = user(name);
  if (!found) return kNerrUserNotFound;
  // Memberships go before the key. If the work stops in between, the user still exists and can be
  // deleted again, whereas the other order could leave groups listing a SID without an account.
  removeMemberEverywhere(found->sid);
  RegResult removed = helpers_.RegRemoveKey(HKEY_LOCAL_MACHINE, keyOf(kUsersKey, name));
  return removed ? kNetSuccess : removed.error;
}

std::uint32_t AccountStore::NetLocalGroupAdd(std::string_view server, std::string_view group,
                                             std::string_view comment) {
  if (!isThisComputer(server, facts_.computerName)) return kErrorBadNetPath;
  if (!validAccountName(group, kMaxGroupName)) return kErrorInvalidAccountName;
  std::uint32_t status = 0;
  // For a group call both kinds of group clash are reported as kErrorAliasExists; a clash with a
  // user keeps kNerrUserExists.
  if (nameTaken(group, status)) return status == kNerrGroupExists ? kErrorAliasExists : status;
  std::string key = keyOf(kGroupsKey, group);
  RegResult written = helpers_.RegPutString(HKEY_LOCAL_MACHINE, key, "Name", group);
  if (!written) return written.error;
  helpers_.RegPutString(HKEY_LOCAL_MACHINE, key, "Comment", comment);
  helpers_.RegPutMultiString(HKEY_LOCAL_MACHINE, key, "Members", "");
  return storeSid(key);
}

std::uint32_t AccountStore::NetLocalGroupDel(std::string_view server, std::string_view group) {
  if (!isThisComputer(server, facts_.computerName)) return kErrorBadNetPath;
  std::optional<GroupKey> found = groupKey(group);
  if (!found) return kNerrGroupNotFound;
  if (found->builtin) return kNerrSpeGroupOp;
  RegResult removed = helpers_.RegRemoveKey(HKEY_LOCAL_MACHINE, found->key);
  return removed ? kNetSuccess : removed.error;
}

std::uint32_t AccountStore::NetLocalGroupAddMembers(std::string_view server, std::string_view group,
                                                    std::string_view memberSid) {
  if (!isThisComputer(server, facts_.computerName)) return kErrorBadNetPath;
  std::optional<GroupKey> found = groupKey(group);
  if (!found) return kNerrGroupNotFound;
  // The SID must belong to a well-known account, the profile's user, or a stored user or group.
  // The group is checked first, so an unknown group is reported even if the member is unknown too.
  if (!LookupAccountSid(memberSid)) return kErrorNoSuchMember;
  std::vector<std::string> list = members(*found);
  if (std::find(list.begin(), list.end(), memberSid) != list.end()) return kErrorMemberInAlias;
  list.emplace_back(memberSid);
  RegResult written =
      helpers_.RegPutMultiString(HKEY_LOCAL_MACHINE, found->key, "Members", joinMultiString(list));
  return written ? kNetSuccess : written.error;
}

SidLookup AccountStore::LookupAccountName(std::string_view server, std::string_view name) {
  if (!isThisComputer(server, facts_.computerName)) return {kErrorBadNetPath, {}};
  std::string_view bare = afterDomain(name);
  if (bare.empty()) return {kErrorNoneMapped, {}};
  // The whole table is searched, not just the built-in groups, so that "Everyone" and "SYSTEM" get
  // their SIDs as well.
  for (const WellKnownAccount& account : kWellKnown) {
    if (platform::text::equalsNoCase(wellKnownName(account), bare))
      return {0, std::string(account.sid)};
  }
  if (platform::text::equalsNoCase(bare, facts_.userName)) return {0, processUserSid()};
  if (std::optional<StoredUser> found = user(bare)) return {0, found->sid};
  if (std::optional<GroupKey> found = groupKey(bare)) return {0, found->sid};
  return {kErrorNoneMapped, {}};
}

std::optional<std::string> AccountStore::LookupAccountSid(std::string_view sid) {
  for (const WellKnownAccount& account : kWellKnown) {
    if (account.sid == sid) return wellKnownName(account);
  }
  if (sid == processUserSid()) return facts_.userName;
  // Keys are named by account and not by SID, so this reads the SID of one account after another
  // until one matches.
  for (std::string_view folder : {kUsersKey, kGroupsKey}) {
    for (const std::string& key : subKeyPaths(helpers_, folder)) {
      RegRead<std::string> kept = helpers_.RegGetString(HKEY_LOCAL_MACHINE, key, "Sid");
      if (kept && kept.value == sid)
        return helpers_.RegGetString(HKEY_LOCAL_MACHINE, key, "Name").value;
    }
  }
  return std::nullopt;
}

std::optional<StoredUser> AccountStore::user(std::string_view name) {
  // The longer group limit does no harm here, because the check only keeps unfit names out of the
  // key path. A name of 21 to 255 characters simply has no stored user.
  if (!validAccountName(name, kMaxGroupName)) return std::nullopt;
  std::string key = keyOf(kUsersKey, name);
  RegRead<std::string> sid = helpers_.RegGetString(HKEY_LOCAL_MACHINE, key, "Sid");
  if (!sid) return std::nullopt;
  StoredUser out;
  out.name = helpers_.RegGetString(HKEY_LOCAL_MACHINE, key, "Name").value;
  out.sid = sid.value;
  out.fullName = helpers_.RegGetString(HKEY_LOCAL_MACHINE, key, "FullName").value;
  out.comment = helpers_.RegGetString(HKEY_LOCAL_MACHINE, key, "Comment").value;
  out.flags = helpers_.RegGetDWord(HKEY_LOCAL_MACHINE, key, "Flags").value;
  out.privilege = helpers_.RegGetDWord(HKEY_LOCAL_MACHINE, key, "Privilege").value;
  out.accountExpires = helpers_.RegGetDWord(HKEY_LOCAL_MACHINE, key, "AccountExpires").value;
  out.passwordSet = helpers_.RegGetDWord(HKEY_LOCAL_MACHINE, key, "PasswordSet").value != 0;
  return out;
}

std::optional<StoredGroup> AccountStore::group(std::string_view name) {
  std::optional<GroupKey> found = groupKey(name);
  if (!found) return std::nullopt;
  StoredGroup out;
  out.name = found->name;
  out.sid = found->sid;
  if (!found->builtin)
    out.comment = helpers_.RegGetString(HKEY_LOCAL_MACHINE, found->key, "Comment").value;
  for (const std::string& sid : members(*found))
    out.members.push_back(LookupAccountSid(sid).value_or(sid));
  return out;
}

std::vector<std::string> AccountStore::members(const GroupKey& key) {
  // A built-in group without members may have no key, so this counts on a failed read leaving the
  // value empty.
  return splitMultiString(helpers_.RegGetMultiString(HKEY_LOCAL_MACHINE, key.key, "Members").value);
}

void AccountStore::removeMemberEverywhere(std::string_view sid) {
  // Built-in groups are included because a user can be a member of them too; those without a key
  // have no members to remove.
  for (std::string_view folder : {kGroupsKey, kBuiltinKey}) {
    for (std::string& path : subKeyPaths(helpers_, folder)) {
      GroupKey key{std::move(path), {}, {}, false};
      std::vector<std::string> list = members(key);
      auto kept = std::remove(list.begin(), list.end(), sid);
      // std::remove moves the kept SIDs to the front and returns their new end. If that is still
      // the old end, the user was not a member and the value is not rewritten.
      if (kept == list.end()) continue;
      list.erase(kept, list.end());
      helpers_.RegPutMultiString(HKEY_LOCAL_MACHINE, key.key, "Members", joinMultiString(list));
    }
  }
}

}  // namespace setup
