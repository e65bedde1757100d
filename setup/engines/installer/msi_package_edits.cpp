/*
 * Edits a Windows Installer package in place through libmsi and points the installer's registry
 * records at the folders now in use. Each package edit opens the file for change, runs its
 * statements and ends with a commit, so one edit's result is the next one's input. Properties
 * travel from a queue, where line breaks are held as tokens, into the Property table. For a new
 * instance the order is fixed: component ids, product and revision codes, the copy for the cache,
 * then the queued values. The mutex covers the queue and the copy's path, not the shared identity.
 */
#include "setup/engines/installer/msi_package_edits.h"

#include <memory>
#include <variant>

#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/installer/msi_database.h"
#include "setup/engines/system/system_helpers.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

// Looked up by a plain scan that ignores case, so neither the mixed spelling nor the names listed
// twice change an answer. The list is also handed out as data, so its order and its repeats can be
// seen by callers.
const std::vector<std::string_view> kReservedMsiProperties = {
    "MSIDISABLEEEUI",
    "MSIUNINSTALLSUPERSEDEDCOMPONENTS",
    "MSIRESTARTMANAGERCONTROL",
    "MSIARPSETTINGSIDENTIFIER",
    "MsiLogging",
    "MsiLogFileLocation",
    "MsiSystemRebootPending",
    "MsiRunningElevated",
    "MsiRestartManagerSessionKey",
    "MSIDISABLERMRESTART",
    "MSIRMSHUTDOWN",
    "MSIUSEREALADMINDETECTION",
    "MinorUpdateTargetRTM",
    "MSIDISABLELUAPATCHING",
    "MSIENFORCEUPGRADECOMPONENTRULES",
    "MSIPATCHREMOVE",
    "MsiPatchRemovalList",
    "MsiUISourceResOnly",
    "MsiUIHideCancel",
    "MsiUIProgressOnly",
    "ACTION",
    "ALLUSERS",
    "ARPAUTHORIZEDCDFPREFIX",
    "ARPCOMMENTS",
    "ARPCONTACT",
    "ARPINSTALLLOCATION",
    "ARPNOMODIFY",
    "ARPNOREMOVE",
    "ARPNOREPAIR",
    "ARPPRODUCTICON",
    "ARPREADME",
    "ARPSIZE",
    "ARPINSTALLLOCATION",
    "ARPSYSTEMCOMPONENT",
    "ARPURLINFOABOUT",
    "ARPURLUPDATEINFO",
    "AVAILABLEFREEREG",
    "CCP_DRIVE",
    "DEFAULTUIFONT",
    "DISABLEADVTSHORTCUTS",
    "DISABLEMEDIA",
    "DISABLEROLLBACK",
    "EXECUTEACTION",
    "EXECUTEMODE",
    "FASTOEM",
    "INSTALLLEVEL",
    "LIMITUI",
    "LOGACTION",
    "MEDIAPACKAGEPATH",
    "MSINODISABLEMEDIA",
    "MSIENFORCEUPGRADECOMPONENTRULES",
    "PRIMARYFOLDER",
    "PRIVILEGED",
    "PROMPTROLLBACKCOST",
    "REBOOT",
    "REBOOTPROMPT",
    "ROOTDRIVE",
    "SEQUENCE",
    "SHORTFILENAMES",
    "TRANSFORMS",
    "TRANSFORMSATSOURCE",
    "TRANSFORMSSECURE",
    "DATE",
    "TIME",
    "ADDDEFAULT",
    "ADDLOCAL",
    "ADDSOURCE",
    "ADVERTISE",
    "COMPADDLOCAL",
    "COMPADDSOURCE",
    "FILEADDDEFAULT",
    "FILEADDLOCAL",
    "FILEADDSOURCE",
    "MSIPATCHREMOVE",
    "PATCH",
    "REINSTALL",
    "REINSTALLMODE",
    "REMOVE",
    "ALPHA",
    "BORDERSIDE",
    "BORDERTOP",
    "CAPTIONHEIGHT",
    "COLORBITS",
    "INTEL",
    "INTEL64",
    "MSIAMD64",
    "PHYSICALMEMORY",
    "SCREENX",
    "SCREENY",
    "TEXTHEIGHT",
    "VIRTUALMEMORY",
    "AFTERREBOOT",
    "COSTINGCOMPLETE",
    "INSTALLED",
    "MSICHECKCRCS",
    "MSIUIHIDECANCEL",
    "MSIUIPROGRESSONLY",
    "MSIUISOURCERESONLY",
    "NOCOMPANYNAME",
    "NOUSERNAME",
    "OUTOFDISKSPACE",
    "OUTOFNORBDISKSPACE",
    "PRESELECTED",
    "PRIMARYVOLUMEPATH",
    "PRIMARYVOLUMESPACEAVAILABLE",
    "PRIMARYVOLUMESPACEREMAINING",
    "PRIMARYVOLUMESPACEREQUIRED",
    "PRODUCTLANGUAGE",
    "REPLACEINUSEFILES",
    "RESUME",
    "ROLLBACKDISABLED",
    "UILEVEL",
    "UPDATESTARTED",
    "UPGRADINGPRODUCTCODE",
    "VERSIONMSI",
    "ADMINPROPERTIES",
    "COMPANYNAME",
    "LOGONUSER",
    "MSIHIDDENPROPERTIES",
    "PIDKEY",
    "PRODUCTID",
    "USERLANGUAGEID",
    "USERNAME",
    "USERSID",
    "ADMINTOOLSFOLDER",
    "APPDATAFOLDER",
    "COMMONAPPDATAFOLDER",
    "COMMONFILES64FOLDER",
    "COMMONFILESFOLDER",
    "DESKTOPFOLDER",
    "FAVORITESFOLDER",
    "FONTSFOLDER",
    "LOCALAPPDATAFOLDER",
    "MYPICTURESFOLDER",
    "PERSONALFOLDER",
    "PROGRAMFILES64FOLDER",
    "PROGRAMFILESFOLDER",
    "PROGRAMMENUFOLDER",
    "SENDTOFOLDER",
    "STARTMENUFOLDER",
    "STARTUPFOLDER",
    "SYSTEM16FOLDER",
    "SYSTEM64FOLDER",
    "SYSTEMFOLDER",
    "TEMPFOLDER",
    "TEMPLATEFOLDER",
    "WINDOWSFOLDER",
    "WINDOWSVOLUME",
    "PATCHNEWPACKAGECODE",
    "PATCHNEWSUMMARYCOMMENTS",
    "PATCHNEWSUMMARYSUBJECT",
    "ARPHELPLINK",
    "ARPHELPTELEPHONE",
    "DISKPROMPT",
    "ISADMINPACKAGE",
    "LEFTUNI",
    "MANUFACTURER",
    "MediaSourceDir",
    "MSIINSTANCEGUID",
    "MSINEWINSTANCE",
    "PIDTEMPLATE",
    "PRODUCTCODE",
    "PRODUCTNAME",
    "PRODUCTSTATE",
    "PRODUCTVERSION",
    "UPGRADECODE",
    "ADMINUSER",
    "COMPUTERNAME",
    "MSINTPRODUCTTYPE",
    "MSINTSUITEBACKOFFICE",
    "MSINTSUITEDATACENTER",
    "MSINTSUITEENTERPRISE",
    "MSINTSUITESMALLBUSINESS",
    "MSINTSUITESMALLBUSINESSRESTRICTED",
    "MSINTSUITEWEBSERVER",
    "MSINTSUITEPERSONAL",
    "MSINETASSEMBLYSUPPORT",
    "MSIWIN32ASSEMBLYSUPPORT",
    "OLEADVTSUPPORT",
    "REDIRECTEDDLLSUPORT",
    "REMOTEADMINTS",
    "SERVICEPACKLEVEL",
    "SERVICEPACKLEVELMINOR",
    "SHAREDWINDOWS",
    "SHELLADVTSUPPORT",
    "SYSTEMLANGUAGEID",
    "TERMINALSERVER",
    "TTCSUPPORT",
    "VERSION9X",
    "VERSIONDATABASE",
    "VERSIONNT",
    "VERSIONNT64",
    "WINDOWSBUILD",
    "ORIGINALDATABASE",
    "SourceDir",
    "SRCDIR",
    "",
    "CLEANUPUNINSTALLROLLBACK",
    "CLIENTPROCESSID",
    "CLIENTUILEVEL",
    "CURRENTDIRECTORY",
    "DATABASE",
    "SUPPORTDIR",
    "ORIGINALDATABASE",
    "PACKAGECODE",
    "PACKAGECODECHANGING",
    "SOURCEDIRPRODUCT",
    "VERSIONMSI",
};

/// The summary information of an open package, for update.
class MsiSummary {
 public:
  // The updates argument is how many property changes the handle accepts: 0 only reads, and the
  // default of 1 is enough because each edit here sets one property. When the package or its
  // summary cannot be opened, si_ stays null and the other methods do nothing or return an empty
  // text.
  explicit MsiSummary(MsiPackageFile& package, unsigned updates = 1) : msi_(msiLibrary()) {
    if (!package.ok()) return;
    GError* error = nullptr;
    si_.reset(msi_.summary_info_new(package.get(), updates, &error));
    msi_.clear_error(&error);
  }
  // The text is copied into the result, and a property that is missing or cannot be read gives an
  // empty one. Clearing the error frees it, as libmsi hands its ownership to the caller.
  std::string text(LibmsiProperty property) {
    if (!si_) return {};
    GError* error = nullptr;
    const gchar* value = msi_.summary_info_get_string(si_.get(), property, &error);
    msi_.clear_error(&error);
    return value ? value : "";
  }
  // The change stays in the summary handle until persist() puts it into the package, and the
  // package's own commit must follow that.
  void setText(LibmsiProperty property, const std::string& value) {
    if (!si_) return;
    GError* error = nullptr;
    msi_.summary_info_set_string(si_.get(), property, value.c_str(), &error);
    msi_.clear_error(&error);
  }
  void setInt(LibmsiProperty property, int value) {
    if (!si_) return;
    GError* error = nullptr;
    msi_.summary_info_set_int(si_.get(), property, value, &error);
    msi_.clear_error(&error);
  }
  void persist() {
    if (!si_) return;
    GError* error = nullptr;
    msi_.summary_info_persist(si_.get(), &error);
    msi_.clear_error(&error);
  }

 private:
  const MsiLibrary& msi_;
  GPtr<LibmsiSummaryInfo> si_;
};

// Bits of the Attributes column in the Component table, used by SetPackagePlatform. A component
// with 0x200 set comes out of a platform change with neither bit.
constexpr std::uint32_t kComponent64Bit = 0x100;
constexpr std::uint32_t kComponentKeepsPlatform = 0x200;

}  // namespace

// Opens the package read-only, so reading facts leaves the file alone. A property the table lacks
// leaves its field empty, and only a package that fails to open gives no result.
std::optional<MsiPackageFacts> readMsiPackageFacts(const std::string& hostPath) {
  MsiPackageFile package = MsiPackageFile::openReadOnly(hostPath);
  if (!package.ok()) return std::nullopt;
  MsiPackageFacts facts;
  for (const auto& row : package.rows("SELECT `Property`, `Value` FROM `Property`", 2)) {
    if (row[0] == "ProductCode") facts.productCode = row[1];
    if (row[0] == "ProductName") facts.productName = row[1];
    if (row[0] == "ProductVersion") facts.productVersion = row[1];
  }
  // The name is kept as the column holds it, which in a File table can be the short and the long
  // name joined by a bar. A size that does not parse counts as 0.
  for (const auto& row : package.rows("SELECT `FileName`, `FileSize` FROM `File`", 2, 2))
    facts.files.emplace_back(row[0], parseInteger64(row[1]).value_or(0));
  MsiSummary summary(package, 0);
  facts.packageCode = summary.text(LIBMSI_PROPERTY_UUID);
  return facts;
}

const std::vector<std::string_view>& reservedMsiProperties() {
  return kReservedMsiProperties;
}

bool IsReservedMsiProperty(std::string_view name) {
  for (std::string_view reserved : kReservedMsiProperties)
    if (platform::text::equalsNoCase(reserved, name)) return true;
  return false;
}

// Expansion comes first, so backslashes brought in by a variable are folded as well, and a
// variable can supply the UNC prefix.
std::string ExpandMsiPath(const ScriptVariables& variables, std::string_view text) {
  std::string t = variables.ExpandVariables(text);
  bool unc = t.rfind("\\\\", 0) == 0;
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    out += t[i];
    // Skips the second of a pair, so a run of two becomes one and a run of three becomes two. For
    // \\srv\\share the loop yields \srv\share, and the return puts one backslash back in front to
    // give \\srv\share.
    if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '\\') ++i;
  }
  return unc ? "\\" + out : out;
}

// The domain is cut to 255 characters. Without a user the result is empty rather than a bare
// domain, while an empty domain still leaves the leading backslash.
std::string GetCurrentAccountName(std::string_view domain, std::string_view user) {
  if (user.empty()) return {};
  return std::string(domain.substr(0, 255)) + "\\" + std::string(user);
}

// The same name may be queued twice: entries are written in queue order, so the later value ends
// up in the package. Line breaks are stored as tokens here and turned back in
// WritePackageProperties.
void LibmsiPackageEdits::AddMsiProperty(std::string_view name, std::string_view value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!queued_) queued_.emplace();
  queued_->emplace_back(std::string(name), CrLfToNewlineTokens(value));
}

// Returns a copy taken under the lock, since the job thread may set or clear the path.
std::string LibmsiPackageEdits::EditedPackagePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return editedPackage_;
}

// Gives every component a GUID of its own. Windows Installer tracks a component by this id across
// products, so an instance that kept the package's ids would share its components with the first
// installation.
void LibmsiPackageEdits::NewComponentIds(const std::string& package) {
  MsiPackageFile db(files_.hostPathForChange(package));
  for (const auto& row : db.rows("SELECT `Component` FROM `Component`", 1))
    db.run("UPDATE `Component` SET `ComponentId` = ? WHERE `Component` = ?",
           {NewGuidTextUpper(), row[0]});
  db.commit();
}

// Writes the queue into the package and empties it; for a new instance it first renews the
// identities and leaves a copy for the installer cache. A second call with nothing queued since
// then changes no property.
void LibmsiPackageEdits::WritePackageProperties(const std::string& package) {
  // Stands before the queue check, so a new instance gets its component ids even when no property
  // is queued, and before the copy below, so the copy carries the same ids. The flag is set ahead
  // of the work and keeps later calls from renewing them again.
  if (identity_.newInstance && !identity_.componentsRenewed) {
    identity_.componentsRenewed = true;
    NewComponentIds(package);
  }
  // Held to the end of the method, because queued refers into queued_ and an entry added meanwhile
  // could move the elements.
  std::lock_guard<std::mutex> lock(mutex_);
  // With nothing queued the product and revision codes are not written and no copy is made, so
  // editedPackage_ keeps whatever it had.
  if (!queued_) return;
  const auto& queued = *queued_;
  if (!queued.empty() && identity_.newInstance) {
    // The new instance's identity is all the installer cache keeps of this
    // edit: its copy of the package is taken before any queued property is
    // written, since those hold the run's secrets (a service's password)
    // and a package never forgets a text it once held. A later run queues
    // the properties again from the cached list.
    {
      MsiPackageFile db(files_.hostPathForChange(package));
      MsiSummary summary(db);
      // The summary's revision number is the package code. Windows Installer takes two packages
      // with the same code to be the same package, so the new instance needs its own.
      summary.setText(LIBMSI_PROPERTY_UUID, identity_.revisionCode);
      summary.persist();
      db.run("UPDATE `Property` SET `Value` = ? WHERE `Property` = ?",
             {identity_.productCode, std::string("ProductCode")});
      db.commit();
    }
    // For C:\KR\demo.msi the copy is C:\KR\demo.msi.cached. The block above has ended by now, so
    // the package is committed and no longer held by db when it is copied.
    const std::string cached = package + std::string(kCachedPackageSuffix);
    try {
      files_.copyFile(package, cached, false);
      editedPackage_ = cached;
    } catch (const std::exception&) {
      editedPackage_.clear();  // the cache keeps the package beside the setup instead
    }
  }
  // Opened a second time, after the copy, so that the queued values go into the run's package
  // alone.
  MsiPackageFile db(files_.hostPathForChange(package));
  for (std::size_t i = 0; i < queued.size(); ++i) {
    std::string value = NewlineTokensToCrLf(queued[i].second);
    std::string quoted;
    // Every apostrophe becomes the token $QUOTE$, so Bob's Shop is stored as Bob$QUOTE$s Shop.
    // Whatever reads the property during the installation has to know the token.
    for (char c : value) quoted += c == '\'' ? std::string("$QUOTE$") : std::string(1, c);
    // The pair works as insert-or-replace. The insert fails on a name the table already has and
    // that failure is ignored; the update then sets the value, and for a new name it only repeats
    // it.
    db.run("INSERT INTO `Property` (`Property`, `Value`) VALUES (?, ?)", {queued[i].first, quoted});
    db.run("UPDATE `Property` SET `Value` = ? WHERE `Property` = ?", {quoted, queued[i].first});
  }
  db.commit();
  // Ends the life of what queued refers to, so it must stay the last use of the queue. It also
  // makes the next call return early unless something new is queued.
  queued_.reset();
}

// Rewrites the platform half of the summary's Template and, only if that half really changes, the
// 64-bit mark of the components. The first block closes the package before it is opened again for
// the component pass.
void LibmsiPackageEdits::SetPackagePlatform(const std::string& package, std::string_view platform) {
  bool unchanged = false;
  {
    MsiPackageFile db(files_.hostPathForChange(package));
    MsiSummary summary(db);
    std::string templ = summary.text(LIBMSI_PROPERTY_TEMPLATE).substr(0, 259);
    std::size_t semi = templ.find(';');
    std::string part = semi == std::string::npos ? templ : templ.substr(0, semi);
    // The Template reads platform;languages: Intel;1033 splits into Intel and 1033. Without a
    // semicolon the whole text is used for both halves.
    std::string languages = semi == std::string::npos ? templ : templ.substr(semi + 1);
    // A platform other than these three keeps the present one, which makes unchanged true and
    // leaves the components alone.
    std::string wanted = platform == "Win32"  ? "Intel"
                         : platform == "ia64" ? "Intel64"
                         : platform == "x64"  ? "x64"
                                              : part;
    unchanged = part == wanted;
    summary.setText(LIBMSI_PROPERTY_TEMPLATE, wanted + ";" + languages);
    summary.persist();
    db.commit();
  }
  // Matters for more than speed: the component pass clears the 0x200 marks, so running it without
  // a change of platform would lose them.
  if (unchanged) return;
  MsiPackageFile db(files_.hostPathForChange(package));
  for (const auto& row : db.rows("SELECT `Component`, `Attributes` FROM `Component`", 2, 2)) {
    // Attributes that do not parse count as 0.
    auto a = static_cast<std::uint32_t>(parseInteger(row[1]).value_or(0));
    bool had = a & kComponentKeepsPlatform;
    a &= ~kComponentKeepsPlatform;
    // For x64, a component with 0 gets 256, while one with 512 drops to 0 and stays 32-bit. The
    // 0x200 mark is gone afterwards, so a later change of platform treats that component like any
    // other.
    if (had || platform == "Win32")
      a &= ~kComponent64Bit;
    else
      a |= kComponent64Bit;
    db.run("UPDATE `Component` SET `Attributes` = ? WHERE `Component` = ?",
           {static_cast<int>(a), row[0]});
  }
  db.commit();
}

void LibmsiPackageEdits::MarkPackageNoElevation(const std::string& package) {
  MsiPackageFile db(files_.hostPathForChange(package));
  MsiSummary summary(db);
  // This property holds the Word Count flags, where 8 says that no elevated privileges are needed.
  // The value is replaced whole, not combined with the flags already there.
  summary.setInt(LIBMSI_PROPERTY_SOURCE, 8);
  summary.persist();
  db.commit();
}

// Each triple is directory key, name, description. Rows are found by directory, so all shortcuts
// of one directory receive the same texts.
void LibmsiPackageEdits::SetShortcutTexts(const std::string& package,
                                          const std::vector<std::string>& triples) {
  MsiPackageFile db(files_.hostPathForChange(package));
  // An incomplete triple at the end is left out: with four entries only the first three are used.
  // Adding 2 to i, instead of taking 2 from the size, keeps a list of fewer than two entries from
  // wrapping around.
  for (std::size_t i = 0; i + 2 < triples.size(); i += 3) {
    db.run("UPDATE `Shortcut` SET `Name` = ? WHERE `Directory_` = ?", {triples[i + 1], triples[i]});
    db.run("UPDATE `Shortcut` SET `Description` = ? WHERE `Directory_` = ?",
           {triples[i + 2], triples[i]});
  }
  db.commit();
}

// Each triple is the present ProgId, the new ProgId, and the description.
void LibmsiPackageEdits::SetProgIdTexts(const std::string& package,
                                        const std::vector<std::string>& triples) {
  MsiPackageFile db(files_.hostPathForChange(package));
  for (std::size_t i = 0; i + 2 < triples.size(); i += 3) {
    // The description goes first because both statements find the row by its present ProgId, which
    // the next one replaces.
    db.run("UPDATE `ProgId` SET `Description` = ? WHERE `ProgId` = ?",
           {triples[i + 2], triples[i]});
    db.run("UPDATE `ProgId` SET `ProgId` = ? WHERE `ProgId` = ?", {triples[i + 1], triples[i]});
  }
  db.commit();
}

// Deletes the values whose name contains the product code. The code is put into upper case but the
// names are compared as stored, so a name that spells the code in lower case stays.
void LibmsiPackageEdits::ClearTempPackages(std::string_view productCode) {
  using namespace platform::registry;
  std::string code = platform::text::upper(productCode);
  HKEY key = 0;
  if (registry_.RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\"
                              "TempPackages",
                              0, 0x2001F, &key) != ERROR_SUCCESS)
    return;
  // The names are gathered before anything is deleted, since a deletion during the enumeration
  // would shift the indexes and skip entries.
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[16384];
    // Must be set anew for each call: it goes in as the room in the buffer and comes back as the
    // length of the name.
    DWORD size = sizeof name;
    if (registry_.RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.emplace_back(name, size);
  }
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    if (it->find(code) != std::string::npos) registry_.RegDeleteValueA(key, *it);
  registry_.RegCloseKey(key);
}

namespace {

// Asks for the size first, then for the data. Nothing means the value is missing or unreadable,
// which callers can tell from a value that is present but empty. Trailing NULs are dropped, so new
// text can be appended directly.
std::optional<std::string> readRegistryText(platform::registry::Registry& registry,
                                            platform::registry::HKEY key, std::string_view name) {
  using namespace platform::registry;
  DWORD type = 0, size = 0;
  if (registry.RegQueryValueExA(key, name, &type, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::string data(size, '\0');
  if (registry.RegQueryValueExA(key, name, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  data.resize(size);
  while (!data.empty() && data.back() == '\0') data.pop_back();
  return data;
}

}  // namespace

// Points an installed product's source list at new folders. The three keys are handled
// independently and are opened, not created, so whatever the installer has not registered under
// this root is passed over.
void LibmsiPackageEdits::RegisterSourceList(std::string_view base, std::uint32_t root,
                                            std::string_view productCode,
                                            std::string_view packageFolder,
                                            std::string_view dataFolder,
                                            std::string_view mediaFolder) {
  using namespace platform::registry;
  std::string keyBase = std::string(base) + PackGuidForMsi(productCode) + "\\SourceList\\";
  DWORD textType = platformNt_ ? REG_EXPAND_SZ : REG_SZ;
  // The view is copied because it need not end in a NUL, and the registry expects text with its
  // terminator, hence the size plus one.
  auto writeText = [&](HKEY key, std::string_view name, std::string_view value) {
    std::string data(value);
    registry_.RegSetValueExA(key, name, textType, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>(data.size() + 1));
  };
  HKEY key = 0;
  if (registry_.RegOpenKeyExA(root, keyBase, 0, 0x2001F, &key) == ERROR_SUCCESS) {
    std::string last = readRegistryText(registry_, key, "LastUsedSource").value_or("");
    std::size_t semi = last.find_last_of(';');
    writeText(key, "LastUsedSource",
              (semi == std::string::npos ? std::string() : last.substr(0, semi + 1)) +
                  std::string(packageFolder));
    registry_.RegCloseKey(key);
  }
  if (registry_.RegOpenKeyExA(root, keyBase + "Media\\", 0, 0x2001F, &key) == ERROR_SUCCESS) {
    // Replaced only where it exists; a product registered without a media package does not gain
    // one.
    if (readRegistryText(registry_, key, "MediaPackage"))
      writeText(key, "MediaPackage", mediaFolder);
    registry_.RegCloseKey(key);
  }
  if (registry_.RegOpenKeyExA(root, keyBase + "Net\\", 0, 0x2001F, &key) == ERROR_SUCCESS) {
    long long number = 1;
    for (DWORD i = 0;; ++i) {
      char name[16384];
      DWORD size = sizeof name;
      if (registry_.RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
      // Finds one past the highest numbered entry. With 1 and 3 present the new entries are 4 and
      // 5: the gap at 2 is not filled and the old sources stay. Names that are not numbers are
      // ignored, and an empty key starts at 1.
      if (auto n = parseInteger(std::string_view(name, size)); n && *n >= number) number = *n + 1;
    }
    writeText(key, std::to_string(number), packageFolder);
    writeText(key, std::to_string(number + 1), dataFolder);
    registry_.RegCloseKey(key);
  }
}

void LibmsiPackageEdits::RegisterSourceLists(std::string_view productCode,
                                             std::string_view packageFolder,
                                             std::string_view dataFolder,
                                             std::string_view mediaFolder) {
  // Covers the per-user registration and the one visible under the classes root. A product usually
  // has only one of them, and the root without its keys is left untouched.
  RegisterSourceList("SOFTWARE\\Microsoft\\Installer\\Products\\",
                     platform::registry::HKEY_CURRENT_USER, productCode, packageFolder, dataFolder,
                     mediaFolder);
  RegisterSourceList("Installer\\Products\\", platform::registry::HKEY_CLASSES_ROOT, productCode,
                     packageFolder, dataFolder, mediaFolder);
}

}  // namespace setup
