/*
 * Carries out the service, ODBC and shortcut steps of an installation, driven by string lists in
 * which the position gives the meaning. The Native functions read those strings, report progress
 * and act through the frame's callbacks and the manager, registry or store handed to them. Failed
 * service calls and shortcut writes go to the user, who can retry, ignore or cancel. A result of
 * false tells the caller to stop; an ignored failure still gives true. Where an undo entry is made
 * ahead of its change, it is dropped again if the change does not happen.
 */
#include "setup/engines/native/native_service_actions.h"

#include <charconv>

#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "setup/engines/shell/shortcut_store.h"
#include "setup/engines/stores/odbc_sources.h"
#include "setup/engines/system/service_table.h"
#include "setup/system/file_helpers.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/value_text.h"

namespace setup {

using namespace platform::registry;

namespace {

// A short list reads as empty strings past its end, so callers need no length check. The static
// string outlives the call, so the returned reference stays valid as long as `fields` does.
const std::string& serviceActionField(const std::vector<std::string>& fields, std::size_t i) {
  static const std::string none;
  return i < fields.size() ? fields[i] : none;
}

// Cuts after the last backslash, slash or colon, so "C:setup.exe" gives "setup.exe". A path with
// none of them is returned whole.
std::string serviceActionFileName(std::string_view path) {
  std::size_t slash = path.find_last_of("\\/:");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Works from left to right and goes on behind each match, so inserted text is not searched again.
// `from` must not be empty, since the position advances by its length.
std::string serviceReplaceAll(std::string_view text, std::string_view from, std::string_view to,
                              bool ignoreCase) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    std::size_t hit = ignoreCase ? platform::text::findNoCase(text, from, at) : text.find(from, at);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(at, hit - at)).append(to);
    at = hit + from.size();
  }
  return out.append(text.substr(at));
}

// The whole text must be one decimal number that fits an int. "12" gives 12, while "", "12x", "+5"
// and an overflowing number give `otherwise`.
int serviceActionInteger(std::string_view text, int otherwise) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value
                                                                                   : otherwise;
}

enum class ServiceAttemptResult { Done, Ignored, Cancelled };

// The attempt loop: perform; on failure ask, and repeat while the answer is retry.
ServiceAttemptResult serviceAttempt(const NativeActionFrame& frame, const std::string& text,
                                    const std::function<std::uint32_t()>& perform) {
  for (;;) {
    std::uint32_t code = perform();
    if (code == 0) return ServiceAttemptResult::Done;
    // Reset on each round, so a prompt that leaves it alone counts as ignore.
    bool retry = false;
    if (frame.errorPrompt(text, code, retry)) return ServiceAttemptResult::Cancelled;
    if (!retry) return ServiceAttemptResult::Ignored;
  }
}

void serviceTraceDone(const NativeActionFrame& frame, std::string_view what) {
  if (frame.trace) frame.trace("        < " + std::string(what) + " >");
}

std::string serviceKeyOf(std::string_view name) {
  return std::string(kServicesKey) + "\\" + std::string(name);
}

}  // namespace

// Builds the null-separated list that CreateService expects, services first, then load-order
// groups marked with "+". For "A[$NULL$]+G[$NULL$]B" the text becomes "A[~]+G[~]B", and the result
// is A, null, B, null, +G, null, null.
std::string BuildServiceDependencies(std::string_view text) {
  std::string all = serviceReplaceAll(text, "$NULL$", "~", false);
  std::vector<std::string> items;
  std::string_view rest = all;
  // `rest` only points into `all`, which must therefore stay unchanged during the split. The
  // separator is three characters long.
  for (std::size_t sep; (sep = rest.find("[~]")) != std::string_view::npos;) {
    items.emplace_back(rest.substr(0, sep));
    rest.remove_prefix(sep + 3);
  }
  // Text behind the last separator is an item too; a trailing separator adds none.
  if (!rest.empty()) items.emplace_back(rest);
  std::vector<std::string> services;
  std::vector<std::string> groups;
  for (std::string& item : items) {
    std::size_t plus = item.find('+');
    if (plus == std::string::npos)
      services.push_back(item);
    else
      groups.push_back(item.erase(plus, 1));
  }
  std::string out;
  for (std::size_t i = 0; i < services.size(); ++i) {
    if (i > 0) out.push_back('\0');
    out += services[i];
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // The null is left out only when a group opens the list, so groups without services do not
    // begin with an empty entry.
    if (i > 0 || !services.empty()) out.push_back('\0');
    out += "+" + groups[i];
  }
  // The first null ends the last entry, the second ends the list.
  out.append(2, '\0');
  return out;
}

// Fills two parallel lists, so names[i] belongs to values[i], and drops their old contents.
// "a=1$NewLine$b=x=y$NEWLINE$c" gives the names a, b, c and the values "1", "x=y" and "".
void SplitAttributeLines(std::string_view text, std::vector<std::string>& names,
                         std::vector<std::string>& values) {
  names.clear();
  values.clear();
  std::string all = serviceReplaceAll(text, "$NEWLINE$", "\r\n", true);
  std::string_view rest = all;
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (line.empty()) continue;
    std::size_t eq = line.find('=');
    names.emplace_back(line.substr(0, eq));
    values.emplace_back(eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1));
  }
}

// Copies the files, then registers the last one that was not declined as the service program,
// provided it was copied. Returns false on a cancel or when the description cannot be written.
bool NativeInstallService(const NativeActionFrame& frame, RegistryServiceManager& manager,
                          const std::vector<std::string>& fields,
                          const std::vector<NativeFilePair>& files) {
  const std::string& name = serviceActionField(fields, 1);
  const std::string& displayName = serviceActionField(fields, 2);
  const std::string& description = serviceActionField(fields, 3);
  std::string folder = AddBackslash(serviceActionField(fields, 6));
  bool lastCopied = false;
  std::string lastFile;
  for (const NativeFilePair& pair : files) {
    std::string target = folder + serviceActionFileName(pair.source);
    frame.progressStep(target, 0);
    NativeFileStep step = frame.installFile(pair.source, target, true);
    if (step == NativeFileStep::Cancelled) return false;
    // A declined file leaves both variables alone: after a copied svc.exe and a declined second
    // file, svc.exe is still registered. A failed second file would clear `lastCopied` instead.
    if (step == NativeFileStep::Declined) continue;
    lastCopied = step == NativeFileStep::Copied;
    lastFile = serviceActionFileName(pair.source);
    serviceTraceDone(frame, target);
  }
  if (!lastCopied) return true;

  std::string detail = name + ", " + displayName + ", " + description;
  frame.progressStep(detail, 0);
  ServiceSettings settings;
  settings.displayName = displayName;
  settings.type = serviceActionField(fields, 7) == "0" ? SERVICE_WIN32_OWN_PROCESS
                                                       : SERVICE_WIN32_SHARE_PROCESS;
  if (TextToBool(serviceActionField(fields, 8))) settings.type |= SERVICE_INTERACTIVE_PROCESS;
  const std::string& start = serviceActionField(fields, 9);
  // Any other text, a missing field included, means disabled. The error control below falls back
  // to severe in the same way.
  settings.startType = start == "0"   ? SERVICE_AUTO_START
                       : start == "1" ? SERVICE_DEMAND_START
                                      : SERVICE_DISABLED;
  const std::string& errors = serviceActionField(fields, 10);
  settings.errorControl = errors == "0"   ? SERVICE_ERROR_IGNORE
                          : errors == "1" ? SERVICE_ERROR_NORMAL
                                          : SERVICE_ERROR_SEVERE;
  settings.imagePath = "\"" + folder + lastFile + "\"";
  if (!serviceActionField(fields, 13).empty())
    settings.imagePath += " " + serviceActionField(fields, 13);
  // An empty field leaves the settings' own default in place, where BuildServiceDependencies would
  // return two nulls.
  if (!serviceActionField(fields, 5).empty())
    settings.dependencies = BuildServiceDependencies(serviceActionField(fields, 5));
  settings.account = serviceActionField(fields, 11);
  if (!serviceActionField(fields, 12).empty()) settings.password = serviceActionField(fields, 12);

  // The product's own service (a repair) stays as it is.
  if (frame.countedByProduct && frame.countedByProduct("Delete Service", name) &&
      manager.queryServiceState("", name)) {
    serviceTraceDone(frame, detail);
    return true;
  }
  ScHandle scm = 0;
  ScHandle service = 0;
  // In the undo log before the service is made, so that whatever stops
  // the action from here on (a failed description, a kill) takes it back.
  frame.recordUndo("Create Service", name);
  ServiceAttemptResult result = serviceAttempt(
      frame, detail, [&] { return manager.OpenSCManager("", SC_MANAGER_ALL_ACCESS, &scm); });
  // Each call has its own attempt loop, so retrying the creation reuses the manager handle already
  // open.
  if (result == ServiceAttemptResult::Done)
    result = serviceAttempt(frame, detail, [&] {
      return manager.CreateService(scm, name, settings, SERVICE_ALL_ACCESS, &service);
    });
  // Keeps the outcome for the returns below, because the handles are closed before them.
  bool created = service != 0;
  if (service != 0) manager.CloseServiceHandle(service);
  if (scm != 0) manager.CloseServiceHandle(scm);
  // Only a service this run created is taken back: an ignored failure (the
  // service was there) must not let an uninstall delete it.
  if (!created) frame.dropLastUndo();
  if (result == ServiceAttemptResult::Cancelled) return false;
  if (!created) return true;
  // The description goes straight into the service's registry key, so the service must exist
  // first. If the write fails, the undo entry stays and the new service can still be removed.
  if (!description.empty() && !frame.registryWrite(HKEY_LOCAL_MACHINE, serviceKeyOf(name),
                                                   "Description", "STRING", description, false))
    return false;
  serviceTraceDone(frame, detail);
  return true;
}

// Field 2 picks the operation: 0 starts, 1 stops, 2 stops and then deletes. An ignored failure
// ends the operation early but still returns true.
bool NativeControlService(const NativeActionFrame& frame, RegistryServiceManager& manager,
                          const std::vector<std::string>& fields) {
  const std::string& name = serviceActionField(fields, 0);
  const std::string& argument = serviceActionField(fields, 1);
  // Larger numbers fold in, so 5 acts as 2, and text that is no number becomes 0, a start. The
  // remainder keeps its sign: -1 stays -1 and meets the check in `run` that does nothing.
  int operation = serviceActionInteger(serviceActionField(fields, 2), 0) % 3;
  bool wait = TextToBool(serviceActionField(fields, 3));
  std::string detail = name + ", " + argument;
  frame.progressStep(detail, 0);

  ScHandle scm = 0;
  ScHandle service = 0;
  // Polls once a second while the service stays in `pending`.
  auto waitWhile = [&](std::uint32_t pending) {
    ServiceStatus status;
    // A failed query ends the wait too. The order of the tests matters, as `status` is read only
    // after a successful query.
    while (manager.QueryServiceStatus(service, &status) == 0 && status.currentState == pending)
      frame.pause(1000);
  };
  // Early returns leave the handles open. They are closed after the call, or in the catch block
  // when something throws.
  auto run = [&]() -> ServiceAttemptResult {
    ServiceAttemptResult r = serviceAttempt(
        frame, detail, [&] { return manager.OpenSCManager("", SC_MANAGER_ALL_ACCESS, &scm); });
    if (r != ServiceAttemptResult::Done) return r;
    r = serviceAttempt(frame, detail, [&] {
      return manager.OpenService(scm, name, SERVICE_ALL_ACCESS, &service);
    });
    if (r != ServiceAttemptResult::Done) return r;
    if (operation == 0) {
      r = serviceAttempt(frame, detail, [&] { return manager.StartService(service, {argument}); });
      if (r == ServiceAttemptResult::Done && wait) waitWhile(kServiceStartPending);
      return r;
    }
    if (operation != 1 && operation != 2) return ServiceAttemptResult::Done;
    r = serviceAttempt(frame, detail, [&] {
      ServiceStatus status;
      return manager.ControlService(service, SERVICE_CONTROL_STOP, &status);
    });
    if (r != ServiceAttemptResult::Done) return r;
    if (wait) waitWhile(kServiceStopPending);
    // Reached only after the stop call has succeeded, and after the wait if one was asked for.
    if (operation == 2)
      r = serviceAttempt(frame, detail, [&] { return manager.DeleteService(service); });
    return r;
  };
  ServiceAttemptResult result;
  try {
    result = run();
  } catch (...) {
    // An abandoned job stops at its poll; the handles still close.
    if (service != 0) manager.CloseServiceHandle(service);
    if (scm != 0) manager.CloseServiceHandle(scm);
    throw;
  }
  if (service != 0) manager.CloseServiceHandle(service);
  if (scm != 0) manager.CloseServiceHandle(scm);
  if (result == ServiceAttemptResult::Cancelled) return false;
  serviceTraceDone(frame, detail);
  return true;
}

namespace {

// Registers an ODBC driver whose driver file was just copied into `folder`.
bool registerOdbcDriver(const NativeActionFrame& frame, Registry& registry,
                        const std::string& driver, const std::string& folder,
                        const std::string& driverFile, const std::string& setupFile,
                        std::string_view attributes) {
  std::vector<std::string> names;
  std::vector<std::string> values;
  SplitAttributeLines(attributes, names, values);
  frame.progressStep(driver, 0);
  std::string key = std::string(kOdbcDriversKey) + "\\" + driver;
  // A driver the product already counts (a repair) is not counted again.
  const bool counted =
      frame.countedByProduct && frame.countedByProduct("Delete ODBC Driver", driver);
  // No key gives 0, and so 1 after the increment. A stored 2 becomes 3, and a key without a usable
  // count is taken as one earlier user and becomes 2.
  DWORD usage = 0;
  HKEY handle = 0;
  if (registry.RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | frame.registryView, &handle) ==
      0) {
    DWORD type = 0;
    DWORD size = sizeof usage;
    if (registry.RegQueryValueExA(handle, "UsageCount", &type, reinterpret_cast<BYTE*>(&usage),
                                  &size) != 0 ||
        type != REG_DWORD || size != sizeof usage)
      usage = 1;
    registry.RegCloseKey(handle);
  }
  if (!counted) usage += 1;
  // A counted driver whose key is gone arrives here with 0, but it still has one user.
  if (usage == 0) usage = 1;
  std::string driverPath = folder + driverFile;
  std::string setupPath = setupFile.empty() ? std::string() : folder + setupFile;
  if (!frame.registryWrite(HKEY_LOCAL_MACHINE, key, "", "STRING", "", true)) return false;
  // Writing the default value and removing it again leaves the key in place without a default
  // value.
  frame.registryRemoveValue(HKEY_LOCAL_MACHINE, key, "");
  if (!frame.registryWrite(HKEY_LOCAL_MACHINE, key, "UsageCount", "INTEGER", std::to_string(usage),
                           true))
    return false;
  // Right after the count it lowers, before the rest of the registration:
  // a stop from here on takes the driver back.
  if (!counted)
    frame.recordUndo("Install ODBC Driver", toCommaText({driver, driverPath, setupPath}));
  // The attributes go in before "Driver" and "Setup", so the paths of the installed files replace
  // attributes of the same name. Without a setup file, a "Setup" attribute stays.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!frame.registryWrite(HKEY_LOCAL_MACHINE, key, names[i], "STRING", values[i], true))
      return false;
  if (!frame.registryWrite(HKEY_LOCAL_MACHINE, key, "Driver", "STRING", driverPath, true))
    return false;
  if (!setupPath.empty() &&
      !frame.registryWrite(HKEY_LOCAL_MACHINE, key, "Setup", "STRING", setupPath, true))
    return false;
  // ODBC lists installed drivers from this key. Written last, the entry is not made if an earlier
  // write fails.
  if (!frame.registryWrite(HKEY_LOCAL_MACHINE, std::string(kOdbcDriversKey) + "\\ODBC Drivers",
                           driver, "STRING", "Installed", true))
    return false;
  serviceTraceDone(frame, driver);
  return true;
}

}  // namespace

// Registers at most one driver per call: the first copied file, with pair.second as its setup
// file.
bool NativeInstallOdbcDriver(const NativeActionFrame& frame, Registry& registry,
                             const std::vector<std::string>& fields,
                             const std::vector<NativeFilePair>& files) {
  std::string folder = AddBackslash(serviceActionField(fields, 2));
  bool allCopied = true;
  bool oneCopied = false;
  for (const NativeFilePair& pair : files) {
    std::string fileName = serviceActionFileName(pair.source);
    std::string target = folder + fileName;
    frame.progressStep(target, 0);
    NativeFileStep step = frame.installFile(pair.source, target, true);
    if (step == NativeFileStep::Cancelled) return false;
    if (step == NativeFileStep::Declined) continue;
    // A failure before the first copied file rules out registration for the whole call, though
    // later files are still copied.
    if (step == NativeFileStep::Failed) {
      allCopied = false;
      continue;
    }
    oneCopied = true;
    serviceTraceDone(frame, target);
    if (oneCopied && allCopied) {
      // Also marks the registration as done. Declined, copied, copied registers the second file;
      // failed, copied registers none.
      allCopied = false;
      if (!registerOdbcDriver(frame, registry, serviceActionField(fields, 1), folder, fileName,
                              pair.second, serviceActionField(fields, 3)))
        return false;
    }
  }
  return true;
}

// Returns true even when the data source could not be made; then no undo entry is recorded.
bool NativeCreateOdbcDsn(const NativeActionFrame& frame, Registry& registry,
                         const SystemLibraries& libraries, const std::vector<std::string>& fields) {
  const std::string& name = serviceActionField(fields, 0);
  const std::string& driver = serviceActionField(fields, 1);
  bool system = TextToBool(serviceActionField(fields, 2));
  frame.progressStep(name, 5120);
  std::uint16_t request = system ? ODBC_ADD_SYS_DSN : ODBC_ADD_DSN;
  // The name Sales with "Server=a" and "Uid=b" on two lines gives DSN=Sales, null, Server=a, null,
  // Uid=b, null, null. The null is passed as a string of length one, because a "\0" literal would
  // convert to an empty view.
  std::string block =
      "DSN=" + name + '\0' +
      serviceReplaceAll(serviceActionField(fields, 3), "\r\n", std::string(1, '\0'), false);
  block.append(2, '\0');
  if (ConfigureOdbcDataSource(registry, libraries, 0, request, driver, block)) {
    frame.recordUndo("Create ODBC DSN", toCommaText({name, driver, serviceActionField(fields, 2)}));
    serviceTraceDone(frame, name);
  }
  return true;
}

// Turns a std::exception into false plus its text, so that the caller can offer a retry. The text
// is cleared on each call.
bool CreateShortcutLink(ShortcutStore& store, std::string_view target,
                        std::string_view workingFolder, std::string_view link,
                        std::string_view arguments, std::string_view description,
                        std::string_view iconFile, int window, int iconIndex,
                        std::string& errorText) {
  errorText.clear();
  try {
    ShellLink shellLink;
    shellLink.target = target;
    shellLink.workingDirectory = workingFolder;
    shellLink.arguments = arguments;
    shellLink.description = description;
    shellLink.showCommand = window;
    shellLink.iconLocation = iconFile;
    shellLink.iconIndex = iconIndex;
    store.write(link, shellLink);
    return true;
  } catch (const std::exception& e) {
    errorText = e.what();
    return false;
  }
}

bool NativeCreateShortcut(const NativeActionFrame& frame, ShortcutStore& store,
                          const std::vector<std::string>& fields) {
  const std::string& folder = serviceActionField(fields, 2);
  // Leaves before any undo entry is made, so there is none to drop.
  if (!frame.folderExists(folder) && !frame.createFolder(folder)) return false;
  std::string link = AddBackslash(folder) + serviceActionField(fields, 0) + ".lnk";
  frame.progressStep(link, 10240);
  const std::string& windowField = serviceActionField(fields, 8);
  // Any other window value shows the program normally.
  int window = windowField == "1" ? 3 : windowField == "2" ? 7 : 1;
  int iconIndex = serviceActionInteger(serviceActionField(fields, 7), 0);
  // Must come before the first write. The result of the optional keepForWrite is what putBack
  // receives if the shortcut is given up; without that callback a plain undo entry is recorded
  // instead.
  const std::string kept = frame.keepForWrite ? frame.keepForWrite(link) : std::string();
  if (!frame.keepForWrite) frame.recordUndo("Create File", link);
  std::string error;
  for (;;) {
    if (CreateShortcutLink(store, serviceActionField(fields, 3),
                           AddBackslash(serviceActionField(fields, 5)), link,
                           serviceActionField(fields, 4), serviceActionField(fields, 1),
                           serviceActionField(fields, 6), window, iconIndex, error)) {
      serviceTraceDone(frame, link);
      return true;
    }
    // An exception may carry an empty text, and the prompt needs something to show.
    if (error.empty()) error = frame.unableToCreateShortcut;
    bool retry = false;
    bool cancelled =
        frame.errorPrompt(error + "\r\r" + link, static_cast<std::uint32_t>(-1), retry);
    if (cancelled || !retry) {
      // Without keepForWrite this drops the "Create File" entry from above, so nothing inside the
      // loop may add an undo entry of its own.
      frame.dropLastUndo();
      if (!kept.empty() && frame.putBack) frame.putBack(kept, link);
      return !cancelled;
    }
  }
}

}  // namespace setup
