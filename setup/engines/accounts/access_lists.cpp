/*
 * Reads, edits and stores access lists as descriptor text kept with each object: in an extended
 * attribute for files, in registry values for shares, services and printers, and through the key
 * security calls for registry keys. Each read ends in fromText, which supplies the default list
 * where nothing is stored, and each write starts from descriptorText. The edited objects take
 * their list when they are made, change it in memory and store it only on writeBack, through a
 * callback into the store that made them. That store must therefore outlive them.
 */
#include "setup/engines/accounts/access_lists.h"

#include <sys/xattr.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <functional>

#include "platform/registry/registry.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/accounts/account_store.h"
#include "setup/engines/accounts/share_store.h"
#include "setup/engines/cache/standin_services.h"
#include "setup/engines/system/service_table.h"

namespace setup {
namespace {

using platform::registry::HKEY;
using platform::registry::HKEY_LOCAL_MACHINE;

constexpr const char* kFileSecurityAttribute = "user.kevarun.security";
constexpr std::string_view kPrintersKey = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
constexpr std::string_view kDaclPrefix = "D:";
constexpr std::string_view kNoList = "NO_ACCESS_CONTROL";
// Limits the key security calls to the discretionary list; owner, group and audit list are not
// asked for or set.
constexpr platform::registry::DWORD kDaclSecurityInformation = 4;
constexpr std::string_view kSystemSid = "S-1-5-18";
constexpr std::string_view kAdministratorsSid = "S-1-5-32-544";
constexpr std::string_view kUsersSid = "S-1-5-32-545";

/// The descriptor language's inheritance flags, in the order it writes them.
struct InheritanceCode {
  std::string_view code;
  std::uint8_t bit;
};
// Each code must stay two characters long, since parseInheritance steps through the text by two.
constexpr InheritanceCode kInheritanceCodes[] = {
    {"OI", kObjectInherit}, {"CI", kContainerInherit}, {"NP", 0x04}, {"IO", kInheritOnly}};

// Turns a run of codes into bits: "OICI" gives kObjectInherit | kContainerInherit, and empty text
// gives 0. One unknown code rejects the whole text, so that no flag is silently lost.
std::optional<std::uint8_t> parseInheritance(std::string_view text) {
  std::uint8_t bits = 0;
  while (!text.empty()) {
    const InheritanceCode* found = nullptr;
    for (const InheritanceCode& c : kInheritanceCodes) {
      if (text.starts_with(c.code)) found = &c;
    }
    if (!found) return std::nullopt;
    bits |= found->bit;
    text.remove_prefix(2);
  }
  return bits;
}

/// One "(A;flags;0xmask;;;sid)" entry without its parentheses.
std::optional<AccessEntry> parseEntry(std::string_view text) {
  std::vector<std::string_view> fields;
  // Cuts at each ";" and keeps empty fields, because the count and position of the fields matter:
  // "A;OICI;0x1f01ff;;;S-1-5-18" gives six, the fourth and fifth empty.
  for (std::size_t start = 0;;) {
    std::size_t end = text.find(';', start);
    fields.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Accepts just the shape descriptorText writes. Deny entries, rights given as letters and
  // account abbreviations such as "BA" are rejected, not approximated.
  if (fields.size() != 6 || fields[0] != "A" || !fields[3].empty() || !fields[4].empty() ||
      !fields[5].starts_with("S-") || !fields[2].starts_with("0x")) {
    return std::nullopt;
  }
  std::optional<std::uint8_t> inheritance = parseInheritance(fields[1]);
  std::string_view hex = fields[2].substr(2);
  std::uint32_t mask = 0;
  // from_chars takes no "0x", hence the cut above. It reports an error for no digits and for a
  // value over 32 bits; comparing `end` also rejects digits followed by other characters.
  auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), mask, 16);
  if (!inheritance || error != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
  return AccessEntry{std::string(fields[5]), mask, *inheritance};
}

/// An object's list as it is edited: read when the object is made, stored
/// by writeBack through `store`.
class EditedSecurityObject : public SecurityObject {
 public:
  using Store = std::function<std::uint32_t(const AccessList&)>;
  EditedSecurityObject(AccessListStore::Read read, Store store)
      : readError_(read.error), list_(std::move(read.list)), store_(std::move(store)) {}

  void removeEntries(std::string_view sid) override {
    // With no list there is nothing to remove, and the object stays without one; creating an empty
    // list here would shut everybody out.
    if (list_) std::erase_if(*list_, [&](const AccessEntry& e) { return e.sid == sid; });
  }
  void addAllowed(std::string_view sid, std::uint32_t mask, std::uint8_t inheritance) override {
    // Adding to an object without a list gives it one, so from then on only the accounts listed
    // have access.
    makeEmptyListIfNone();
    list_->push_back({std::string(sid), mask, inheritance});
  }
  void makeEmptyListIfNone() override {
    if (!list_) list_.emplace();
  }
  void removeList() override { list_.reset(); }
  // After a failed read list_ holds no list, and storing it would open the object to everybody.
  // The read's error is returned instead and the edits are dropped.
  std::uint32_t writeBack() override { return readError_ != 0 ? readError_ : store_(list_); }

 private:
  std::uint32_t readError_;
  AccessList list_;
  Store store_;
};

}  // namespace

std::string descriptorText(const AccessList& list) {
  std::string out(kDaclPrefix);
  // No list and an empty list must stay distinct: the first is "D:NO_ACCESS_CONTROL", the second
  // just "D:".
  if (!list) return out + std::string(kNoList);
  for (const AccessEntry& entry : *list) {
    out += "(A;";
    for (const InheritanceCode& c : kInheritanceCodes) {
      if (entry.inheritance & c.bit) out += c.code;
    }
    // Room for "0x", at most eight hex digits and the terminating null, 11 bytes in all.
    char mask[16];
    std::snprintf(mask, sizeof mask, "0x%x", entry.mask);
    out += ";" + std::string(mask) + ";;;" + entry.sid + ")";
  }
  return out;
}

std::optional<AccessList> parseDescriptorText(std::string_view text) {
  if (!text.starts_with(kDaclPrefix)) return std::nullopt;
  text.remove_prefix(kDaclPrefix.size());
  // The outer optional is set and holds an AccessList without a value: the text was readable and
  // says there is no list. A nullopt return means the text was not readable.
  if (text == kNoList) return AccessList();
  std::vector<AccessEntry> entries;
  while (!text.empty()) {
    std::size_t close = text.find(')');
    // The check for "(" also keeps `close` above 0, so that close - 1 below cannot wrap around.
    if (text.front() != '(' || close == std::string_view::npos) return std::nullopt;
    std::optional<AccessEntry> entry = parseEntry(text.substr(1, close - 1));
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
    text.remove_prefix(close + 1);
  }
  return AccessList(std::move(entries));
}

AccessList defaultAccessList() {
  constexpr std::uint8_t inherited = kObjectInherit | kContainerInherit;
  return std::vector<AccessEntry>{{std::string(kAdministratorsSid), kFileAllAccess, inherited},
                                  {std::string(kSystemSid), kFileAllAccess, inherited},
                                  {std::string(kUsersSid), kFileGenericRead, inherited}};
}

AccessListStore::AccessListStore(platform::registry::Registry& registry,
                                 platform::winpath::FileSystem& files, AccountStore& accounts,
                                 TraceSink trace)
    : registry_(registry),
      helpers_(registry, nativeView_),
      files_(files),
      accounts_(accounts),
      trace_(std::move(trace)) {}

std::unique_ptr<SavedKeySecurity> AccessListStore::SaveRegistryPermissions(platform::registry::HKEY,
                                                                           std::string_view key) {
  // The sink is empty by default, and calling an empty std::function throws.
  if (trace_)
    trace_(standInLine("SaveRegistryPermissions: the security of " + std::string(key) +
                       " is left as it is"));
  return nullptr;
}

bool AccessListStore::RestorePermissions(std::unique_ptr<SavedKeySecurity> saved) {
  return false;
}

std::optional<AccessListStore::Place> AccessListStore::placeOf(SecuredObjectKind kind,
                                                               std::string_view name) const {
  std::string object(name);
  // Service and printer names become one component of a key path. A separator in the name would
  // lead to another key, such as Services\a\b for "a\b", so such names and empty ones get no
  // place.
  bool oneLevel = !name.empty() && name.find_first_of("\\/") == std::string_view::npos;
  switch (kind) {
    case SecuredObjectKind::Share:
      // For a share "Docs", the value "Docs" of the shares key shows that the share exists, and
      // the value of the same name in the Security subkey holds its list.
      return Place{std::string(kSharesKey) + "\\Security", object, std::string(kSharesKey), object,
                   kNerrNetNameNotFound};
    case SecuredObjectKind::Service: {
      if (!oneLevel) return std::nullopt;
      std::string key = std::string(kServicesKey) + "\\" + object;
      return Place{key + "\\Security", "Security", key, "", kErrorServiceDoesNotExist};
    }
    case SecuredObjectKind::Printer: {
      if (!oneLevel) return std::nullopt;
      std::string key = std::string(kPrintersKey) + "\\" + object;
      return Place{key, "Security", key, "", kErrorInvalidPrinterName};
    }
    default:
      return std::nullopt;
  }
}

AccessListStore::HostFile AccessListStore::hostFile(std::string_view path) const {
  try {
    // Existence is tested before the kind of path, so a missing host path gives
    // ERROR_FILE_NOT_FOUND and an existing one ERROR_ACCESS_DENIED.
    if (path.empty() || !files_.exists(path)) return {platform::winpath::ERROR_FILE_NOT_FOUND, {}};
    // A host path names a file of the host, whose security is not ours.
    if (files_.fullPath(path).starts_with('/')) return {platform::winpath::ERROR_ACCESS_DENIED, {}};
    return {0, files_.hostPath(path)};
  } catch (const platform::winpath::FileError& e) {
    return {e.win32, {}};
  }
}

AccessListStore::Read AccessListStore::fromText(std::optional<std::string> text) const {
  // Absent and empty text both mean that no list was ever given. Text that is present but
  // unreadable is an error below, so it is never mistaken for the default.
  if (!text || text->empty()) return {0, defaultAccessList()};
  std::optional<AccessList> list = parseDescriptorText(*text);
  if (!list) return {kErrorInvalidSecurityDescr, {}};
  return {0, std::move(*list)};
}

AccessListStore::Read AccessListStore::read(SecuredObjectKind kind, std::string_view name) {
  if (kind == SecuredObjectKind::File) {
    HostFile file = hostFile(name);
    if (file.error != 0) return {file.error, {}};
    const char* host = file.path.c_str();
    // A null buffer of size 0 asks for the attribute's length only; the second call fetches the
    // text.
    ssize_t size = ::getxattr(host, kFileSecurityAttribute, nullptr, 0);
    // ENODATA says the file has no such attribute, which is the normal state of a file never given
    // a list. Other errors are reported.
    if (size < 0 && errno == ENODATA) return fromText(std::nullopt);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) size = ::getxattr(host, kFileSecurityAttribute, text.data(), text.size());
    if (size < 0) return {platform::winpath::win32FromErrno(errno), {}};
    // The attribute may have become shorter between the two calls, so the length of the second one
    // counts.
    text.resize(static_cast<std::size_t>(size));
    return fromText(text);
  }
  std::optional<Place> place = placeOf(kind, name);
  if (!place)
    return {kind == SecuredObjectKind::Share ? kNerrNetNameNotFound
                                             : platform::winpath::ERROR_INVALID_NAME,
            {}};
  // A place with an objectValue needs that value to exist; for the others the key alone is enough.
  bool exists =
      place->objectValue.empty()
          ? helpers_.RegKeyExists(HKEY_LOCAL_MACHINE, place->objectKey)
          : helpers_.RegValueExists(HKEY_LOCAL_MACHINE, place->objectKey, place->objectValue);
  if (!exists) return {place->missing, {}};
  RegRead<std::string> kept =
      helpers_.RegGetBinaryByPath(HKEY_LOCAL_MACHINE, place->key + "\\" + place->value);
  // A value that could not be read counts as never set and gives the default list.
  return fromText(kept ? std::optional<std::string>(kept.value) : std::nullopt);
}

std::uint32_t AccessListStore::write(SecuredObjectKind kind, std::string_view name,
                                     const AccessList& list) {
  // Reading first makes sure that the object exists, so no list is stored for a missing one. An
  // unreadable descriptor does not stop the write, since the new text replaces it whole.
  Read current = read(kind, name);
  if (current.error != 0 && current.error != kErrorInvalidSecurityDescr) return current.error;
  std::string text = descriptorText(list);
  if (kind == SecuredObjectKind::File) {
    // The security of what a link leads to off the machine is not ours.
    std::string host;
    try {
      host = files_.hostPathForChange(name);
    } catch (const platform::winpath::FileError& e) {
      return e.win32;
    }
    // Flag 0 creates the attribute or replaces the one there.
    if (::setxattr(host.c_str(), kFileSecurityAttribute, text.data(), text.size(), 0) != 0)
      return platform::winpath::win32FromErrno(errno);
    return 0;
  }
  std::optional<Place> place = placeOf(kind, name);
  // `place` is set here: for a name without a place, read has already returned an error that ends
  // this method above.
  RegResult written = helpers_.RegPutBinary(HKEY_LOCAL_MACHINE, place->key, place->value, text);
  return written ? 0 : written.error;
}

AccessListStore::Read AccessListStore::readKey(HKEY key) {
  platform::registry::DWORD size = 0;
  platform::registry::LONG e =
      registry_.RegGetKeySecurity(key, kDaclSecurityInformation, nullptr, &size);
  // The call without a buffer is there to learn the size, so ERROR_MORE_DATA is an expected answer
  // and not a failure. A size of 0 leaves the text empty, which gives the default list.
  if (e != 0 && e != platform::registry::ERROR_MORE_DATA)
    return {static_cast<std::uint32_t>(e), {}};
  std::string text(size, '\0');
  if (size > 0) {
    e = registry_.RegGetKeySecurity(key, kDaclSecurityInformation,
                                    reinterpret_cast<platform::registry::BYTE*>(text.data()),
                                    &size);
    if (e != 0) return {static_cast<std::uint32_t>(e), {}};
    text.resize(size);
  }
  return fromText(text);
}

std::uint32_t AccessListStore::writeKey(HKEY key, const AccessList& list) {
  std::string text = descriptorText(list);
  // The text is stored without a terminating null; its length comes back from the size that
  // readKey asks for.
  return static_cast<std::uint32_t>(registry_.RegSetKeySecurity(
      key, kDaclSecurityInformation, reinterpret_cast<const platform::registry::BYTE*>(text.data()),
      static_cast<platform::registry::DWORD>(text.size())));
}

std::unique_ptr<SecurityObject> AccessListStore::securityObject(SecuredObjectKind kind,
                                                                std::string_view name) {
  // The callback runs at writeBack, when the text behind `name` may be gone, so it holds its own
  // copy.
  std::string object(name);
  return std::make_unique<EditedSecurityObject>(
      read(kind, name),
      [this, kind, object](const AccessList& list) { return write(kind, object, list); });
}

std::unique_ptr<SecurityObject> AccessListStore::keySecurityObject(HKEY key) {
  // The callback keeps the handle itself, so the key must stay open until writeBack has run.
  return std::make_unique<EditedSecurityObject>(
      readKey(key), [this, key](const AccessList& list) { return writeKey(key, list); });
}

std::string AccessListStore::processUserSid() {
  return accounts_.processUserSid();
}

std::string AccessListStore::accountSid(std::string_view name) {
  SidLookup found = accounts_.LookupAccountName("", name);
  // Any lookup error gives an empty text; the error code is not passed on.
  return found.error == 0 ? found.sid : std::string();
}

}  // namespace setup
