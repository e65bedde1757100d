/*
 * Turns script statements on local accounts, shares and access lists into calls on the services
 * held in the interpreter's parts. addAccountStatements registers a handler for each statement
 * name, and the handler expands or translates its parameters and makes its calls at once. Access
 * control takes two steps: setAccessControl first settles on one object, then one of three helpers
 * edits that object's list and writes it back. Registry view, redirection and the open key are
 * tied to scope, so each is undone on every way out of a handler.
 */
#include "setup/statements/account_statements.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/machine/os_facts.h"
#include "platform/registry/registry.h"
#include "setup/interpreter/access_control_services.h"
#include "setup/interpreter/account_services.h"
#include "setup/interpreter/share_services.h"
#include "setup/interpreter/statement_table.h"
#include "setup/statements/statement_support.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/comma_text.h"

namespace setup {
namespace {

using namespace platform::registry;

// ---- Accounts ----------------------------------------------------------------

/// The group names of "Create User": the first element of each item.
std::vector<std::string> groupNames(const std::string& text) {
  // Splits twice: the item "A,x" is first taken whole, then cut to A. An item without elements,
  // such as the blank one in Users,,B, adds no name.
  std::vector<std::string> names;
  for (const std::string& item : fromCommaText(text)) {
    std::vector<std::string> elements = fromCommaText(item);
    if (!elements.empty()) names.push_back(elements.front());
  }
  return names;
}

// The last argument of localizedExpanded numbers the translated parameters of a statement, not all
// of them: here p2 is the first; in createUser p2, p3 and p9 are 1, 2 and 3.
void createGroup(Statement& s) {
  s.parts().accounts.AddLocalGroup(s.expanded(3), s.expanded(1), localizedExpanded(s, 2, 1));
}

void createUser(Statement& s) {
  NewLocalUser user;
  user.name = s.expanded(1);
  user.fullName = localizedExpanded(s, 2, 1);
  user.comment = localizedExpanded(s, 3, 2);
  user.password = s.expanded(4);
  user.cannotChangePassword = pathFlag(s, 5);
  user.passwordNeverExpires = pathFlag(s, 6);
  user.disabled = pathFlag(s, 7);
  user.computer = s.expanded(8);
  s.parts().accounts.CreateLocalUser(user, groupNames(localizedExpanded(s, 9, 3)));
}

// ---- Shares ------------------------------------------------------------------

/// The text before the first "|" and the text after it, each normalised.
std::pair<std::string, std::string> normalisedAtBar(const Statement& s, const std::string& text) {
  // Without a bar the second half is empty, and the share calls then get an empty computer name.
  auto [before, after] = splitAtFirstBar(text);
  return {s.variables().NormalizePath(before), s.variables().NormalizePath(after)};
}

/// A shared folder has no trailing backslash, except a drive's root ("C:\").
std::string shareFolder(std::string folder) {
  // The order matters: "C:\" is first cut to "C:" and then gets its backslash back, the same step
  // that completes a bare "C:". "C:\Data\" just loses its last character, and an empty folder
  // stays empty.
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';
  return folder;
}

void createShare(Statement& s) {
  // Declared first, so that it covers the normalising of the path as well as the share call.
  ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
  auto [folder, computer] = normalisedAtBar(s, s.param(1));
  s.parts().shares.CreateShare(shareFolder(folder), localizedPath(s, 2, 1), localizedPath(s, 3, 2),
                               computer);
}

void deleteShare(Statement& s) {
  ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
  auto [share, computer] = normalisedAtBar(s, s.text(1, 1));
  s.parts().shares.DeleteShare(share, computer);
}

// ---- Access control ----------------------------------------------------------

struct RootPrefix {
  // The backslash is part of the prefix, so what follows it is the subkey path as it stands, and
  // no entry is the beginning of another.
  std::string_view prefix;
  HKEY root;
};
// Compared case-sensitively: "hklm\" names no key.
constexpr RootPrefix kRootPrefixes[] = {{"HKCR\\", HKEY_CLASSES_ROOT},
                                        {"HKCU\\", HKEY_CURRENT_USER},
                                        {"HKLM\\", HKEY_LOCAL_MACHINE},
                                        {"HKU\\", HKEY_USERS},
                                        {"HKCC\\", HKEY_CURRENT_CONFIG}};

/// The rights the grants give, by platform and object kind.
struct Grants {
  // One pair serves files, shares, keys and services alike; printers have masks of their own
  // below.
  std::uint32_t read;
  std::uint32_t full;
};
constexpr Grants kNtGrants{0x1200A9, 0x1F01FF};
constexpr Grants k9xGrants{0x81, 0xB7};
constexpr std::uint32_t kPrinterPrint = 0x20008;
constexpr std::uint32_t kPrinterAdminister = 0xF000C;
constexpr std::uint32_t kPrinterDocuments = 0xF0010;
constexpr std::uint8_t kInherited = kObjectInherit | kContainerInherit;

/// An open key, closed when the statement ends.
class OpenedKey {
 public:
  explicit OpenedKey(Registry& registry) : registry_(registry) {}
  ~OpenedKey() {
    // The handle stays 0 until open is called, and there is nothing to close then.
    if (key_ != 0) registry_.RegCloseKey(key_);
  }
  // Two copies would close the same handle twice.
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  /// Opens the key of "HKLM\path" and the like; false when the path names
  /// no root or the key cannot be opened.
  bool open(std::string_view path, DWORD viewMask) {
    for (const RootPrefix& r : kRootPrefixes) {
      if (!path.starts_with(r.prefix)) continue;
      // WRITE_DAC besides reading and writing: the key's list is what
      // changes.
      REGSAM access = viewMask | KEY_READ | KEY_WRITE | WRITE_DAC;
      // The first prefix that fits decides: "HKLM\SOFTWARE\Shop" opens SOFTWARE\Shop under
      // HKEY_LOCAL_MACHINE, in the view that the mask names.
      return registry_.RegOpenKeyExA(r.root, path.substr(r.prefix.size()), 0, access, &key_) ==
             ERROR_SUCCESS;
    }
    return false;
  }
  HKEY key() const { return key_; }

 private:
  Registry& registry_;
  HKEY key_ = 0;
};

void grantAccess(Statement& s, SecurityObject& object, bool printer) {
  AccessControlServices& security = s.parts().accessControl;
  Grants grants = platform::machine::osFacts().platformNt ? kNtGrants : k9xGrants;
  std::vector<std::string> accounts;
  // An account chosen by two flags is handled twice, with the same end, since each grant removes
  // the account's entries before it adds its own.
  if (pathFlag(s, 2)) accounts.emplace_back(kEveryoneSid);
  if (pathFlag(s, 3)) accounts.push_back(security.processUserSid());
  if (pathFlag(s, 4)) accounts.emplace_back(kAuthenticatedUsersSid);
  if (pathFlag(s, 5)) accounts.push_back(security.accountSid(localizedPath(s, 6, 2)));
  bool read = pathFlag(s, 7);
  bool full = pathFlag(s, 8);
  for (const std::string& sid : accounts) {
    if (sid.empty()) continue;  // no account of that name
    if (read) {
      // Removing first makes the grant replace what the account had. With both flags set, the full
      // grant below removes this read entry again and stands alone.
      object.removeEntries(sid);
      if (printer) {
        object.addAllowed(sid, kPrinterPrint, 0);
      } else {
        object.addAllowed(sid, grants.read, kInherited);
      }
    }
    // Outside the condition: each account found is written back twice, even when just one grant
    // was asked for.
    object.writeBack();
    if (full) {
      object.removeEntries(sid);
      if (printer) {
        // A printer needs two entries: one for the printer itself, and an inherit-only one that
        // does not apply to the printer but passes to the documents in it.
        object.addAllowed(sid, kPrinterAdminister, 0);
        object.addAllowed(sid, kPrinterDocuments, kInheritOnly | kObjectInherit);
      } else {
        object.addAllowed(sid, grants.full, kInherited);
      }
    }
    object.writeBack();
  }
}

/// Nobody keeps access: the object ends with an empty list.
void emptyAccessList(SecurityObject& object) {
  // The last two edits decide the outcome: removeList drops the list with its entries, then an
  // empty one takes its place before the final write. In the opposite order the object would end
  // without a list, which Windows treats as access for everybody.
  object.makeEmptyListIfNone();
  object.writeBack();
  object.removeList();
  object.writeBack();
  object.makeEmptyListIfNone();
  object.writeBack();
  object.removeList();
  object.makeEmptyListIfNone();
  object.writeBack();
}

/// Everybody gets access: the object ends with no list.
void removeAccessList(SecurityObject& object) {
  object.makeEmptyListIfNone();
  object.writeBack();
  object.removeList();
  object.writeBack();
}

void setAccessControl(Statement& s) {
  const InterpreterParts& parts = s.parts();
  bool keyKind = pathFlag(s, 14);
  ScopedRegistryView view(parts.wow64, keyKind);
  std::string name = localizedPath(s, 1, 1);
  // Declared after the view and before the object: destruction runs backwards, so the object goes
  // while its key is still open, and the key is closed before the view is restored.
  OpenedKey key(parts.registry);
  std::unique_ptr<SecurityObject> object;
  bool printer = false;
  // Each kind asked for makes its object in turn; the last one is changed.
  const SecuredObjectKind kinds[] = {SecuredObjectKind::File, SecuredObjectKind::Share,
                                     SecuredObjectKind::RegistryKey, SecuredObjectKind::Service,
                                     SecuredObjectKind::Printer};
  // Flag p12 + i belongs to kinds[i], so the array must keep the order of the parameters; i = 2 is
  // p14, the registry key.
  for (int i = 0; i < 5; ++i) {
    if (!pathFlag(s, 12 + i)) continue;
    if (kinds[i] == SecuredObjectKind::RegistryKey) {
      // Ends the whole statement, even if an earlier kind made an object. Nothing has been changed
      // by then, as the edits come after the loop.
      if (!key.open(name, parts.viewMask.get())) return;
      object = parts.accessControl.keySecurityObject(key.key());
    } else {
      object = parts.accessControl.securityObject(kinds[i], name);
    }
    printer = kinds[i] == SecuredObjectKind::Printer;
  }
  if (!object) return;
  // The first flag set wins: p10 and p11 together give the empty list, and with p9 neither counts.
  // With none of the three, the object is made but left as it is.
  if (pathFlag(s, 9)) {
    grantAccess(s, *object, printer);
  } else if (pathFlag(s, 10)) {
    emptyAccessList(*object);
  } else if (pathFlag(s, 11)) {
    removeAccessList(*object);
  }
}

}  // namespace

void addAccountStatements(StatementHandlers& handlers) {
  handlers.set("Create Group", createGroup);
  handlers.set("Create User", createUser);
  // The service takes the computer first, so p2 goes before p1.
  handlers.set("Delete User", [](Statement& s) {
    s.parts().accounts.DeleteLocalUser(s.expanded(2), s.expanded(1));
  });
  handlers.set("Delete Group", [](Statement& s) {
    s.parts().accounts.DeleteLocalGroup(s.expanded(2), s.expanded(1));
  });
  handlers.set("Create Share", createShare);
  handlers.set("Delete Share", deleteShare);
  handlers.set("Set Access Control", setAccessControl);
}

}  // namespace setup
