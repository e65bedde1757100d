/*
 * Keeps network shares as registry values, one per share, whose text is a list of "Name=value"
 * items separated by NUL characters. CreateShare checks its arguments, joins the items and writes
 * the value; share reads it back and picks the items out by name. DeleteShare removes the value
 * and the security value of the same name. Both changing calls first refuse any computer but this
 * one.
 */
#include "setup/engines/accounts/share_store.h"

#include <algorithm>
#include <charconv>

#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/accounts/account_store.h"

namespace setup {
namespace {

using platform::registry::HKEY_LOCAL_MACHINE;

constexpr std::size_t kMaxShareName = 80;
constexpr std::uint32_t kUnlimitedUses = 0xFFFFFFFF;
constexpr std::uint32_t kFullSharePermissions = 0xFF;

bool validShareName(std::string_view name) {
  if (name.empty() || name.size() > kMaxShareName) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // The cast matters for bytes from 0x80 up: where char is signed, 0xE4 would be -28, count as a
    // control character and make the name invalid.
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view("\"/\\[]:|<>+=;,?*").find(c) != std::string_view::npos;
  });
}

/// The "Name=value" item of a share's value, "" when it has none.
std::string field(const std::string& items, std::string_view name) {
  std::size_t start = 0;
  while (start < items.size()) {
    std::size_t end = items.find('\0', start);
    if (end == std::string::npos) end = items.size();
    std::string_view item(items.data() + start, end - start);
    // The size test comes first so that the index stays inside the item. For "Path", the item
    // "Path=C:\Data" has its "=" at index 4 and gives "C:\Data"; an item "PathX=1" has an "X"
    // there and is passed over.
    if (item.size() > name.size() && item[name.size()] == '=' &&
        platform::text::equalsNoCase(item.substr(0, name.size()), name)) {
      return std::string(item.substr(name.size() + 1));
    }
    start = end + 1;
  }
  return {};
}

std::uint32_t number(const std::string& text) {
  std::uint32_t value = 0;
  // Text that is no number, or one too large for 32 bits, leaves the value at 0. 4294967295, the
  // unlimited count, just fits.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

ShareStore::ShareStore(platform::registry::Registry& registry, platform::winpath::FileSystem& files,
                       std::string computerName)
    : helpers_(registry, nativeView_), files_(files), computerName_(std::move(computerName)) {}

std::uint32_t ShareStore::CreateShare(std::string_view folder, std::string_view name,
                                      std::string_view remark, std::string_view computer) {
  // The order of the checks decides which code a request with several errors gets: computer, name,
  // folder, then duplicate.
  if (!isThisComputer(computer, computerName_)) return kErrorBadNetPath;
  if (!validShareName(name)) return kErrorInvalidName;
  if (folder.empty() || !files_.isDirectory(folder)) return kNerrUnknownDevDir;
  if (helpers_.RegValueExists(HKEY_LOCAL_MACHINE, kSharesKey, name)) return kNerrDuplicateShare;
  std::string items;
  for (const std::string& item :
       {std::string("CSCFlags=0"), "MaxUses=" + std::to_string(kUnlimitedUses),
        "Path=" + std::string(folder), "Permissions=" + std::to_string(kFullSharePermissions),
        "Remark=" + std::string(remark), std::string("Type=0")}) {
    // The NUL goes between items only; the last one ends with the text.
    if (!items.empty()) items += '\0';
    items += item;
  }
  RegResult written = helpers_.RegPutMultiString(HKEY_LOCAL_MACHINE, kSharesKey, name, items);
  // A registry failure is handed on with the registry's own error code.
  return written ? 0 : written.error;
}

std::uint32_t ShareStore::DeleteShare(std::string_view name, std::string_view computer) {
  if (!isThisComputer(computer, computerName_)) return kErrorBadNetPath;
  // In the registry an empty value name means the key's default value, which is no share.
  if (name.empty() || !helpers_.RegValueExists(HKEY_LOCAL_MACHINE, kSharesKey, name))
    return kNerrNetNameNotFound;
  RegResult removed = helpers_.RegRemoveValue(HKEY_LOCAL_MACHINE, kSharesKey, name);
  if (!removed) return removed.error;
  // The result is not looked at, since a share without a security value is deleted just as well.
  helpers_.RegRemoveValue(HKEY_LOCAL_MACHINE, std::string(kSharesKey) + "\\Security", name);
  return 0;
}

std::optional<StoredShare> ShareStore::share(std::string_view name) {
  if (name.empty()) return std::nullopt;
  RegRead<std::string> items = helpers_.RegGetMultiString(HKEY_LOCAL_MACHINE, kSharesKey, name);
  if (!items) return std::nullopt;
  StoredShare out;
  // An item that is not in the value gives an empty text, or 0 for the numbers.
  out.path = field(items.value, "Path");
  out.remark = field(items.value, "Remark");
  out.maxUses = number(field(items.value, "MaxUses"));
  out.permissions = number(field(items.value, "Permissions"));
  return out;
}

}  // namespace setup
