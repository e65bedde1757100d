/*
 * Stands in for the machine in tests: a call is written to one shared list as text, then answered
 * from public fields the test may change at any moment. Account calls can throw instead of
 * answering, and IIS calls can be passed on to another IisServices while still being noted here.
 * Security objects handed out write to the same list, so edits to an access list appear in
 * sequence with the calls around them. A few plain queries, such as the one for the process user,
 * answer without leaving a line.
 */
#pragma once
// A recording fake of the system actions the statements call: accounts,
// shares, access control, IIS and the program starter (one fake, so the
// calls keep their order). Each call is noted as a line ("AddLocalGroup
// PC|Staff|Our staff", "iis host localhost"...); answers are plain fields.
// A password is noted only as set or not.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "setup/interpreter/access_control_services.h"
#include "setup/interpreter/account_services.h"
#include "setup/interpreter/iis_services.h"
#include "setup/interpreter/program_starter.h"
#include "setup/interpreter/share_services.h"

namespace setup {

// The object must outlive the security objects it hands out, which refer back to it. The engine in
// iisEngine is used through a plain pointer and not deleted here, so its owner must keep it alive
// while IIS calls are made.
class RecordingSystemActions : public AccountServices,
                               public ShareServices,
                               public AccessControlServices,
                               public IisServices,
                               public ProgramStarter {
 public:
  // Nothing in this class empties the list, so a test that reuses the object clears it itself to
  // see only later calls.
  std::vector<std::string> calls;

  // Answers.
  std::uint32_t status = 0;
  // Used only while iisEngine is null, like the other IIS answers below.
  bool iis7Helper = false;
  bool iisResult = true;
  std::string siteList;
  std::int32_t siteId = 0;
  // One answer for whatever property is asked for; the name and site asked for are visible only in
  // the noted line.
  PropertyValue property{true, "value"};
  std::string anonymousUser = "IUSR";
  std::string processSid = "S-1-5-21-1-2-3-1000";
  std::int32_t exitCode = 0;
  /// Exit codes of particular programs (arguments[0]), before exitCode.
  std::map<std::string, std::int32_t> programExitCodes;
  /// When set, the account calls throw it (a missing system library).
  std::string accountError;
  /// When set, the IIS calls are noted and then answered by these routines.
  IisServices* iisEngine = nullptr;

  void note(std::string line) { calls.push_back(std::move(line)); }
  // The note comes before the throw, so an account call that fails this way still appears in the
  // list. The thrown error replaces the return of status, and an empty accountError means no
  // throw.
  void noteAccountCall(std::string line) {
    note(std::move(line));
    if (!accountError.empty()) throw std::runtime_error(accountError);
  }
  static std::string flag(bool b) { return b ? "1" : "0"; }
  // Empty items keep their place: {"PC", "Staff", ""} gives "PC|Staff|". The text is copied into
  // the result, so the views need to last only for the call and may point at temporaries such as
  // std::to_string results.
  static std::string joined(std::initializer_list<std::string_view> items) {
    std::string out;
    bool first = true;
    for (std::string_view item : items) {
      out += (first ? "" : "|") + std::string(item);
      first = false;
    }
    return out;
  }

  // Accounts.
  std::uint32_t AddLocalGroup(std::string_view computer, std::string_view group,
                              std::string_view comment) override {
    noteAccountCall("AddLocalGroup " + joined({computer, group, comment}));
    return status;
  }
  // The three flag digits follow the order below. A user with a password that never expires, in
  // one group, gives "CreateLocalUser PC|ann|Ann|Tester password set flags 010 groups [Staff]".
  std::uint32_t CreateLocalUser(const NewLocalUser& u,
                                const std::vector<std::string>& groups) override {
    std::string line = "CreateLocalUser " + joined({u.computer, u.name, u.fullName, u.comment}) +
                       " password " + (u.password.empty() ? "none" : "set") + " flags " +
                       flag(u.cannotChangePassword) + flag(u.passwordNeverExpires) +
                       flag(u.disabled) + " groups";
    for (const std::string& g : groups) line += " [" + g + "]";
    noteAccountCall(line);
    return status;
  }
  std::uint32_t DeleteLocalUser(std::string_view computer, std::string_view user) override {
    noteAccountCall("DeleteLocalUser " + joined({computer, user}));
    return status;
  }
  std::uint32_t DeleteLocalGroup(std::string_view computer, std::string_view group) override {
    noteAccountCall("DeleteLocalGroup " + joined({computer, group}));
    return status;
  }

  // Shares.
  std::uint32_t CreateShare(std::string_view folder, std::string_view share,
                            std::string_view remark, std::string_view computer) override {
    note("CreateShare " + joined({folder, share, remark, computer}));
    return status;
  }
  std::uint32_t DeleteShare(std::string_view share, std::string_view computer) override {
    note("DeleteShare " + joined({share, computer}));
    return status;
  }

  // Access control.
  class Object : public SecurityObject {
   public:
    explicit Object(RecordingSystemActions& owner) : owner_(owner) {}
    void removeEntries(std::string_view sid) override { owner_.note("remove " + std::string(sid)); }
    void addAllowed(std::string_view sid, std::uint32_t mask, std::uint8_t inheritance) override {
      // 64 bytes are ample: the longest text is a space, "0x", eight hex digits, a space and three
      // decimal digits.
      char text[64];
      std::snprintf(text, sizeof text, " 0x%X %u", mask, inheritance);
      owner_.note("allow " + std::string(sid) + text);
    }
    void makeEmptyListIfNone() override { owner_.note("empty if none"); }
    void removeList() override { owner_.note("remove list"); }
    // Returns the same status as the account and share calls, so a nonzero value set for one of
    // them also shows up here.
    std::uint32_t writeBack() override {
      owner_.note("write");
      return owner_.status;
    }

   private:
    RecordingSystemActions& owner_;
  };
  std::unique_ptr<SecurityObject> securityObject(SecuredObjectKind kind,
                                                 std::string_view name) override {
    // Indexed by the numeric value of the kind, so the names must stay in the order of the
    // enumerators, and a new kind needs a name here.
    static const char* const kinds[] = {"file", "share", "key", "service", "printer"};
    note(std::string("object ") + kinds[static_cast<int>(kind)] + " " + std::string(name));
    return std::make_unique<Object>(*this);
  }
  // The handle's value is left out of the line, so expected lines do not depend on it.
  std::unique_ptr<SecurityObject> keySecurityObject(platform::registry::HKEY key) override {
    note("object key handle");
    return std::make_unique<Object>(*this);
  }
  std::string processUserSid() override { return processSid; }
  /// The permission override takes keys over (SaveRegistryPermissions
  /// gives a saved security).
  bool overridesKeySecurity = false;
  // Carries no data; only whether one exists matters to RestorePermissions.
  class SavedSecurity : public SavedKeySecurity {};
  std::unique_ptr<SavedKeySecurity> SaveRegistryPermissions(platform::registry::HKEY root,
                                                            std::string_view key) override {
    char text[16];
    // Pads to eight digits, so a root of 0x1F is noted as "0000001F".
    std::snprintf(text, sizeof text, "%08X", root);
    note("SaveRegistryPermissions " + std::string(text) + " " + std::string(key));
    // With the default setting the caller gets null, and passing that on to RestorePermissions
    // notes "none" and returns false.
    if (!overridesKeySecurity) return nullptr;
    return std::make_unique<SavedSecurity>();
  }
  // Takes ownership, so the saved security is destroyed once the call is over.
  bool RestorePermissions(std::unique_ptr<SavedKeySecurity> saved) override {
    note(saved ? "RestorePermissions" : "RestorePermissions none");
    return saved != nullptr;
  }
  // An empty name or "nobody" plays the unknown account and gives an empty string; "Staff" gives
  // "SID(Staff)". The lookup is not noted.
  std::string accountSid(std::string_view name) override {
    return name.empty() || name == "nobody" ? "" : "SID(" + std::string(name) + ")";
  }

  // IIS.
  void setIisHostName(std::string_view host) override {
    note("iis host " + std::string(host));
    if (iisEngine) iisEngine->setIisHostName(host);
  }
  bool UseIis7Helper() override { return iisEngine ? iisEngine->UseIis7Helper() : iis7Helper; }
  bool CreateWebSite(const WebSiteSettings& s) override {
    // Bindings that hold no value are noted as "none", which keeps them apart from empty ones.
    note("CreateWebSite " +
         joined({s.description, s.siteNumber, s.serverBindings().value_or("none"),
                 s.secureBindings().value_or("none")}) +
         " timeout " + std::to_string(s.connectionTimeout) + " flags " + flag(s.keepAlive) +
         flag(s.logging) + flag(s.aspExtension) + flag(s.exeExtension) +
         flag(s.unlimitedConnections) + flag(s.helperFlag) + " max " +
         std::to_string(s.maxConnections) + " size " + std::to_string(s.serverSize));
    // The note is already made here, so the line is present whatever the engine answers.
    return iisEngine ? iisEngine->CreateWebSite(s) : iisResult;
  }
  // Flag digits follow the order of the fields below: "flags 010010" means read and logVisits
  // only.
  bool CreateVirtualDirectory(const VirtualFolderSettings& f) override {
    note("CreateVirtualDirectory " +
         joined({f.folderPath, std::to_string(f.siteNumber), f.physicalPath}) + " flags " +
         flag(f.sourceAccess) + flag(f.read) + flag(f.write) + flag(f.directoryBrowsing) +
         flag(f.logVisits) + flag(f.indexed) + " mode " + std::to_string(f.applicationMode) +
         " pool " + f.applicationPool + " execute " + std::to_string(f.executeLevel) + " docs " +
         flag(f.defaultDocumentEnabled) + " " + joined({f.defaultDocuments, f.footer}) + " auth " +
         flag(f.anonymous) + flag(f.ntlm) + flag(f.basic) + " mime " + f.mimeMap + " framework " +
         std::to_string(f.frameworkCode));
    return iisEngine ? iisEngine->CreateVirtualDirectory(f) : iisResult;
  }
  std::string ListWebSites() override {
    note("ListWebSites");
    return iisEngine ? iisEngine->ListWebSites() : siteList;
  }
  std::int32_t FindWebSiteId(std::string_view description) override {
    note("FindWebSiteId " + std::string(description));
    return iisEngine ? iisEngine->FindWebSiteId(description) : siteId;
  }
  PropertyValue GetIISProperty(std::int32_t site, bool onSite, std::string_view folderPath,
                               std::string_view name, bool extended) override {
    note("GetIISProperty " + joined({std::to_string(site), flag(onSite), folderPath, name}) +
         (extended ? " extended" : ""));
    return iisEngine ? iisEngine->GetIISProperty(site, onSite, folderPath, name, extended)
                     : property;
  }
  bool SetIISProperty(std::int32_t site, bool onSite, std::string_view folderPath,
                      std::string_view name, std::string_view value, bool extended) override {
    note("SetIISProperty " + joined({std::to_string(site), flag(onSite), folderPath, name, value}) +
         (extended ? " extended" : ""));
    return iisEngine ? iisEngine->SetIISProperty(site, onSite, folderPath, name, value, extended)
                     : iisResult;
  }
  bool DeleteWebSite(std::int32_t site) override {
    note("DeleteWebSite " + std::to_string(site));
    return iisEngine ? iisEngine->DeleteWebSite(site) : iisResult;
  }
  bool DeleteVirtualDirectory(std::int32_t site, std::string_view folderPath) override {
    note("DeleteVirtualDirectory " + joined({std::to_string(site), folderPath}));
    return iisEngine ? iisEngine->DeleteVirtualDirectory(site, folderPath) : iisResult;
  }
  bool ControlWebSite(std::int32_t site, std::int32_t operation) override {
    note("ControlWebSite " + joined({std::to_string(site), std::to_string(operation)}));
    return iisEngine ? iisEngine->ControlWebSite(site, operation) : iisResult;
  }
  std::string GetIISAnonymousUser() override {
    note("GetIISAnonymousUser");
    return iisEngine ? iisEngine->GetIISAnonymousUser() : anonymousUser;
  }

  // Programs.
  std::int32_t ShellExecuteAndWait(const std::vector<std::string>& arguments,
                                   std::string_view folder, bool shown, bool wait) override {
    // Brackets keep arguments with spaces apart, as in "Run [setup.exe] [/q] in C:\Temp hidden
    // wait".
    std::string line = "Run";
    for (const std::string& a : arguments) line += " [" + a + "]";
    note(line + " in " + std::string(folder) + (shown ? " shown" : " hidden") +
         (wait ? " wait" : ""));
    // The empty check comes first because arguments[0] does not exist in an empty list; such a
    // call gets exitCode. The program name must match the map key exactly, including case.
    auto it = arguments.empty() ? programExitCodes.end() : programExitCodes.find(arguments[0]);
    return it == programExitCodes.end() ? exitCode : it->second;
  }
};

}  // namespace setup
