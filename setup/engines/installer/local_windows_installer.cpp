/*
 * Plays the Windows Installer on the program's own registry: it installs, advertises and removes
 * products by writing or deleting their records, and only reports the package's files without
 * copying them. A one-call installation and one through an opened package handle both end in
 * run(), which reads the package, reports to the external UI handler and then changes the records.
 * The product queries find those same records again through findProduct. The mutex guards the log
 * path, the handler with its filter and the open handles; it is released before the log writer,
 * the handler or run() is called.
 */
#include "setup/engines/installer/local_windows_installer.h"

#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/installer/msi_package_edits.h"
#include "setup/engines/system/system_helpers.h"
#include "setup/variables/secret_values.h"

namespace setup {
namespace {

using namespace platform::registry;

// Product records lie in one of two places, per machine below HKEY_CLASSES_ROOT or per user below
// HKEY_CURRENT_USER. Both prefixes end in a backslash because the packed product code is appended
// directly.
constexpr std::string_view kMachineProducts = "Installer\\Products\\";
constexpr std::string_view kUserProducts = "SOFTWARE\\Microsoft\\Installer\\Products\\";
constexpr std::string_view kInProgressKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\InProgress";
/// Set on a product that was advertised and not installed since.
constexpr std::string_view kAdvertisedValue = "Advertised";
constexpr REGSAM kAllAccess = 0xF003F;
constexpr REGSAM kReadAccess = 0x20019;

// The last setting of a name wins, so "A=1 A=2" gives "2". Names are compared exactly, which works
// because the command line parser and MsiSetProperty both store them in upper case. A missing
// property and an empty one both give "".
std::string localPropertyOf(const std::vector<std::pair<std::string, std::string>>& properties,
                            std::string_view name) {
  std::string value;
  for (const auto& [n, v] : properties)
    if (n == name) value = v;
  return value;
}

// Keeps the trailing backslash: "C:\a\b.msi" gives "C:\a\", and a bare file name gives "". The
// length of the result is therefore also where the file name starts, which run() relies on.
std::string localFolderOf(std::string_view path) {
  std::size_t slash = path.find_last_of('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

}  // namespace

// Splits NAME=value pairs at blanks, in their order and with duplicates kept. A value may stand in
// quotes, where a doubled quote means one quote: the line a=1 B="x ""y""" Z gives A with 1 and B
// with x "y", and the lone Z is dropped.
std::vector<std::pair<std::string, std::string>> parseMsiCommandLine(std::string_view line) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::size_t eq = line.find('=', i);
    std::size_t blank = line.find(' ', i);
    // The next '=' belongs to this word only if no blank comes before it. Without the check "X
    // A=1" would yield a property named "X A".
    if (eq == std::string_view::npos || (blank != std::string_view::npos && blank < eq)) {
      i = blank == std::string_view::npos ? line.size() : blank;  // a word without value
      continue;
    }
    std::string name = platform::text::upperAscii(line.substr(i, eq - i));
    i = eq + 1;
    std::string value;
    if (i < line.size() && line[i] == '"') {
      ++i;
      // A quoted value without its closing quote runs to the end of the line.
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            value += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += line[i++];
      }
    } else {
      while (i < line.size() && line[i] != ' ') value += line[i++];
    }
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

LocalWindowsInstaller::LocalWindowsInstaller(Registry& registry,
                                             platform::winpath::FileSystem& files, LogWriter log)
    : registry_(registry), files_(files), log_(std::move(log)) {}

// Looks for the product per machine first, then for the current user, and gives the place of the
// first record found. The two outputs are set only when it returns true. A code that cannot be
// packed is treated as not found.
bool LocalWindowsInstaller::findProduct(std::string_view productCode, std::uint32_t& root,
                                        std::string& key) {
  std::string packed = PackGuidForMsi(platform::text::upperAscii(productCode));
  if (packed.empty()) return false;
  const std::pair<HKEY, std::string_view> places[] = {{HKEY_CLASSES_ROOT, kMachineProducts},
                                                      {HKEY_CURRENT_USER, kUserProducts}};
  for (const auto& [r, base] : places) {
    HKEY k = 0;
    std::string path = std::string(base) + packed;
    if (registry_.RegOpenKeyExA(r, path, 0, kReadAccess, &k) != ERROR_SUCCESS) continue;
    DWORD size = 0;
    // Only the presence of the value matters, so no buffer is passed. run() writes PackageCode
    // into the product key itself, while a key made just to hold a SourceList lacks it.
    bool recorded =
        registry_.RegQueryValueExA(k, "PackageCode", nullptr, nullptr, &size) == ERROR_SUCCESS;
    registry_.RegCloseKey(k);
    if (!recorded) continue;  // a source list left behind is no product
    root = r;
    key = path;
    return true;
  }
  return false;
}

// Tells an advertised product from an installed one by the marker value that run() sets on
// advertising and deletes on installing.
int LocalWindowsInstaller::MsiQueryProductState(std::string_view productCode) {
  std::uint32_t root = 0;
  std::string key;
  if (!findProduct(productCode, root, key)) return kInstallStateUnknown;
  HKEY k = 0;
  bool advertised = false;
  if (registry_.RegOpenKeyExA(root, key, 0, kReadAccess, &k) == ERROR_SUCCESS) {
    DWORD size = 0;
    advertised =
        registry_.RegQueryValueExA(k, kAdvertisedValue, nullptr, nullptr, &size) == ERROR_SUCCESS;
    registry_.RegCloseKey(k);
  }
  return advertised ? kInstallStateAdvertised : kInstallStateDefault;
}

// Reads a value straight from the product's key, so the property must carry the name it was stored
// under, such as "PackageCode". An unknown product and a failed read both give "".
std::string LocalWindowsInstaller::MsiGetProductInfo(std::string_view productCode,
                                                     std::string_view property) {
  std::uint32_t root = 0;
  std::string key;
  if (!findProduct(productCode, root, key)) return {};
  HKEY k = 0;
  if (registry_.RegOpenKeyExA(root, key, 0, kReadAccess, &k) != ERROR_SUCCESS) return {};
  // Filled with zeros, and the size passed is one byte short of the array, so the text ends in a
  // zero even if the stored data has none.
  char data[1024] = {};
  DWORD size = sizeof data - 1;
  std::string value;
  if (registry_.RegQueryValueExA(k, property, nullptr, reinterpret_cast<BYTE*>(data), &size) ==
      ERROR_SUCCESS)
    value = data;
  registry_.RegCloseKey(k);
  return value;
}

// Compares without regard to case, using at most the first 259 characters of the recorded code.
bool LocalWindowsInstaller::SamePackageCode(std::string_view productCode,
                                            std::string_view revisionCode) {
  std::string code = MsiGetProductInfo(productCode, "PackageCode").substr(0, 259);
  return platform::text::lowerAscii(code) == platform::text::lowerAscii(revisionCode);
}

void LocalWindowsInstaller::MsiEnableLog(std::uint32_t, std::string_view path, std::uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  logPath_ = std::string(path);
}

void LocalWindowsInstaller::MsiSetExternalUI(MsiExternalUi handler, std::uint32_t filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
  filter_ = filter;
}

// Copies the path under the lock and writes after releasing it, so a slow log writer does not hold
// up the other calls.
void LocalWindowsInstaller::logLine(std::string_view line) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    path = logPath_;
  }
  if (path.empty() || !log_) return;
  try {
    log_(path, line);
  } catch (const std::exception&) {
    // A log that cannot be written does not stop the installation.
  }
}

// Sends a message to the external handler and returns its answer; run() takes 2 as the user's wish
// to cancel. Without a handler, or when the filter lacks the bit for this kind of message, the
// answer is 1 and the work goes on.
int LocalWindowsInstaller::message(std::uint32_t type, const std::string& text) {
  MsiExternalUi handler;
  std::uint32_t filter = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler = handler_;
    filter = filter_;
  }
  // The kind of message is in the top byte of the type; the lower bits are masked off before the
  // filter bit is looked up.
  if (!handler || !(filter & msiFilterBit(type & 0xFF000000u))) return 1;
  return handler(type, text);
}

std::uint32_t LocalWindowsInstaller::MsiInstallProduct(std::string_view package,
                                                       std::string_view commandLine) {
  return run(std::string(package), parseMsiCommandLine(commandLine));
}

// Checks first (another installation running, package readable, product present for a removal),
// then reports progress, and touches the registry only at the end. Every early return therefore
// leaves the records as they were.
std::uint32_t LocalWindowsInstaller::run(
    const std::string& package, const std::vector<std::pair<std::string, std::string>>& props) {
  // Names the properties whose values must not appear in the log. Each value goes through
  // traceableValue with this list, so keep raw property values out of the log lines.
  std::string hidden = localPropertyOf(props, "MSIHIDDENPROPERTIES");
  logLine("=== Logging started: local Windows Installer ===");
  std::string shown;
  for (const auto& [name, value] : props)
    shown += name + "=" + traceableValue(name, value, hidden) + " ";
  logLine("Command line: " + shown);
  // The mere existence of this key means busy; it is opened only to find that out and closed again
  // at once.
  HKEY busy = 0;
  if (registry_.RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInProgressKey, 0, kReadAccess, &busy) ==
      ERROR_SUCCESS) {
    registry_.RegCloseKey(busy);
    logLine("Another installation is in progress.");
    return kMsiInstallBusy;
  }
  // A package without a product code is refused like an unreadable one, because the code is the
  // name under which the records are filed.
  std::optional<MsiPackageFacts> facts = readMsiPackageFacts(files_.hostPathForReading(package));
  if (!facts || facts->productCode.empty()) {
    logLine("The package " + package + " cannot be opened.");
    message(kMsiError, "This installation package could not be opened.");
    return kMsiBadPackage;
  }
  std::uint32_t root = 0;
  std::string key;
  // Also true for a product that is only advertised. The place found here is the one a removal
  // deletes from.
  bool installed = findProduct(facts->productCode, root, key);
  bool removal = platform::text::equalsNoCaseAscii(localPropertyOf(props, "REMOVE"), "ALL");
  // ADVERTISE with a value publishes the product without installing it.
  bool advertise = !removal && !localPropertyOf(props, "ADVERTISE").empty();
  if (removal && !installed) {
    logLine("Product: " + facts->productName + " -- not installed.");
    return kMsiUnknownProduct;
  }
  message(kMsiInitialize, "");
  // The announced total equals the sum of the steps sent per file below: files of 100 and 50 bytes
  // announce 150 and then advance by 100 and 50. An advertisement sends no steps, so its total is
  // 0.
  std::int64_t total = 0;
  for (const auto& file : facts->files) total += file.second;
  if (advertise) total = 0;
  const char* action = removal     ? "RemoveFiles. Removing files"
                       : advertise ? "PublishProduct. Publishing product information"
                                   : "InstallFiles. Copying new files";
  if (message(kMsiProgress, "1: 0 2: " + std::to_string(total) + " 3: 0 4: 1 ") == 2 ||
      message(kMsiActionStart, std::string("Action 00:00:00: ") + action) == 2) {
    logLine("Product: " + facts->productName + " -- cancelled by the user.");
    return kMsiUserExit;
  }
  // The log gets the action text up to its first blank, with the full stop: "InstallFiles." from
  // "InstallFiles. Copying new files".
  std::string_view actionName(action);
  logLine("Action start: " + std::string(actionName.substr(0, actionName.find(' '))));
  // An advertisement copies no file.
  for (const auto& [name, size] : facts->files) {
    if (advertise) break;
    // Cancelling between files needs no rollback, since nothing has been copied or recorded yet.
    if (message(kMsiActionData, name) == 2 ||
        message(kMsiProgress, "1: 2 2: " + std::to_string(size) + " ") == 2) {
      logLine("Product: " + facts->productName + " -- cancelled by the user.");
      return kMsiUserExit;
    }
  }
  std::string packed = PackGuidForMsi(platform::text::upperAscii(facts->productCode));
  if (removal) {
    // Deepest keys first, as RegDeleteKey does not delete a key that still has subkeys; the empty
    // suffix at the end is the product key itself.
    for (std::string_view sub : {"\\SourceList\\Media", "\\SourceList\\Net", "\\SourceList", ""})
      registry_.RegDeleteKeyA(root, key + std::string(sub));
    logLine("Product: " + facts->productName + " -- Removal completed successfully.");
  } else {
    // Only the value "1" records the product for the whole machine; anything else, or no value,
    // records it for the current user.
    bool allUsers = localPropertyOf(props, "ALLUSERS") == "1";
    HKEY r = allUsers ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
    std::string path = std::string(allUsers ? kMachineProducts : kUserProducts) + packed;
    // The size counts the terminating zero, as the registry expects for a REG_SZ value.
    auto set = [&](HKEY k, std::string_view name, const std::string& value) {
      registry_.RegSetValueExA(k, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>(value.size() + 1));
    };
    HKEY k = 0;
    // PackageCode is what makes the key count as a product in findProduct, so it must be among the
    // values written.
    if (registry_.RegCreateKeyExA(r, path, 0, kAllAccess, &k) == ERROR_SUCCESS) {
      set(k, "ProductName", facts->productName);
      set(k, "Version", facts->productVersion);
      set(k, "PackageCode", facts->packageCode);
      // Installing an advertised product has to delete the marker, or MsiQueryProductState would
      // go on reporting it as advertised.
      if (advertise)
        set(k, kAdvertisedValue, "1");
      else
        registry_.RegDeleteValueA(k, kAdvertisedValue);
      registry_.RegCloseKey(k);
    }
    // Splits the package path for the source list: "C:\a\b.msi" records the folder "C:\a\" and the
    // package name "b.msi".
    std::string folder = localFolderOf(package);
    if (registry_.RegCreateKeyExA(r, path + "\\SourceList", 0, kAllAccess, &k) == ERROR_SUCCESS) {
      set(k, "LastUsedSource", "n;1;" + folder);
      set(k, "PackageName", package.substr(folder.size()));
      registry_.RegCloseKey(k);
    }
    if (registry_.RegCreateKeyExA(r, path + "\\SourceList\\Media", 0, kAllAccess, &k) ==
        ERROR_SUCCESS) {
      set(k, "MediaPackage", localPropertyOf(props, "MEDIAPACKAGEPATH"));
      registry_.RegCloseKey(k);
    }
    if (registry_.RegCreateKeyExA(r, path + "\\SourceList\\Net", 0, kAllAccess, &k) ==
        ERROR_SUCCESS) {
      set(k, "1", folder);
      registry_.RegCloseKey(k);
    }
    // The flag was read before the records were written, so installing a product again is logged
    // as a configuration.
    logLine("Product: " + facts->productName + " -- " +
            (advertise   ? "Advertisement completed successfully."
             : installed ? "Configuration completed successfully."
                         : "Installation completed successfully."));
  }
  message(kMsiTerminate, "");
  logLine("=== Logging stopped ===");
  return kMsiSuccess;
}

std::uint32_t LocalWindowsInstaller::MsiApplyPatch(std::string_view patch,
                                                   std::string_view commandLine) {
  static_cast<void>(commandLine);
  logLine("=== Logging started: local Windows Installer (patch " + std::string(patch) + ") ===");
  // The stand-in keeps no patch records: a patch is applied to nothing.
  logLine("The patch cannot be applied: no product it updates is installed.");
  return kMsiUnknownProduct;
}

// Adds a source under the next free number of the product's network sources. The second argument
// is ignored.
std::uint32_t LocalWindowsInstaller::MsiSourceListAddSource(std::string_view productCode,
                                                            std::string_view,
                                                            std::string_view source) {
  std::uint32_t root = 0;
  std::string key;
  if (!findProduct(productCode, root, key)) return kMsiUnknownProduct;
  HKEY k = 0;
  // Creates the key if it is not there, so a product recorded without network sources can be given
  // one.
  if (registry_.RegCreateKeyExA(root, key + "\\SourceList\\Net", 0, kAllAccess, &k) !=
      ERROR_SUCCESS)
    return kMsiInstallFailure;
  // Counts up from 1 to the first unused number. After an installation "1" holds the package's
  // folder, so the first added source becomes "2"; a gap in the numbers is filled before the list
  // grows.
  int number = 1;
  for (;; ++number) {
    DWORD size = 0;
    if (registry_.RegQueryValueExA(k, std::to_string(number), nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
      break;
  }
  std::string value(source);
  registry_.RegSetValueExA(k, std::to_string(number), REG_SZ,
                           reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
  registry_.RegCloseKey(k);
  return kMsiSuccess;
}

// Returns a handle for the package, or 0 with the error in the result. Only the path is kept, and
// run() reads the package again when the action starts.
std::uint32_t LocalWindowsInstaller::MsiOpenPackage(std::string_view package,
                                                    std::uint32_t& result) {
  if (!readMsiPackageFacts(files_.hostPathForReading(package))) {
    result = kMsiBadPackage;
    return 0;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t handle = nextHandle_++;
  handles_[handle] = {std::string(package), {}};
  result = kMsiSuccess;
  return handle;
}

// Adds to the handle's list without looking for an earlier setting; setting a name twice still
// works because the lookup in run() takes the last one. The name is put in upper case to match
// those lookups.
std::uint32_t LocalWindowsInstaller::MsiSetProperty(std::uint32_t handle, std::string_view name,
                                                    std::string_view value) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return kMsiInvalidHandle;
  it->second.second.emplace_back(platform::text::upperAscii(name), std::string(value));
  return kMsiSuccess;
}

// Runs the installation with the properties collected on the handle. An unknown handle is reported
// before the action is looked at, and INSTALL, in exactly this spelling, is the one action
// accepted.
std::uint32_t LocalWindowsInstaller::MsiDoAction(std::uint32_t handle, std::string_view action) {
  // A copy, so the lock can be released before run(), which locks the same mutex in logLine and
  // message and would otherwise block on itself. Closing the handle meanwhile does not disturb the
  // running installation.
  std::pair<std::string, std::vector<std::pair<std::string, std::string>>> opened;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return kMsiInvalidHandle;
    opened = it->second;
  }
  if (action != "INSTALL") return kMsiInstallFailure;
  return run(opened.first, opened.second);
}

// An unknown or already closed handle is ignored.
void LocalWindowsInstaller::MsiCloseHandle(std::uint32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  handles_.erase(handle);
}

}  // namespace setup
