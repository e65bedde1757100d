#pragma once
// The stand-in of the IIS configuration: one text file under the machine
// root ("<root>/iis/metabase.txt") that both roads of the IIS routines use,
// the older one through these objects (iis_objects.h), IIS 7 and later
// through the helper libraries, which are built over this store too. Every
// call reads the file afresh and every write replaces it in one step, so a
// change made on one road is seen on the other.
//
// The file: one section per object, in the configuration's order, headed by
// its metabase path in brackets, then one line per property item
// ("Name=text"; a list property has a line per item, an empty one the bare
// name); the class is the property KeyType. '%', control characters, and in
// names '=' and '[', are written as "%XX". A file that does not read as such
// is refused (each call raises) and left as it is. A machine without the
// file has a fresh configuration: the service with its anonymous user
// "IUSR" (the account of IIS 7 and later), the pool "DefaultAppPool" and
// site 1, "Default Web Site", started, bound to port 80, its root
// "C:\inetpub\wwwroot"; the file is first written by the first change. A
// site written for the first time gets its root folder ("Root", an
// IIsWebVirtualDir with no properties of its own).
//
// One thread at a time (the file is the state; nothing is cached).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/iis/iis_objects.h"

namespace setup {

/// The file of the store in a machine root (a host path).
std::string webServerStoreFile(std::string_view machineRoot);

/// What the store knows of the machine it stands for.
struct WebServerMachine {
  /// The server names that reach this machine, ignoring case.
  std::vector<std::string> serverNames = {"localhost"};
  /// Whether IIS is installed; empty: it is.
  std::function<bool()> installed;
};

class WebServerStore : public IisObjects {
 public:
  WebServerStore(std::string file, WebServerMachine machine)
      : file_(std::move(file)), machine_(std::move(machine)) {}

  IisObject webService(std::string_view server) override;
  IisObject getObject(const IisObject& parent, std::string_view className,
                      std::string_view name) override;
  IisObject create(const IisObject& parent, std::string_view className,
                   std::string_view name) override;
  void deleteObject(const IisObject& parent, std::string_view className,
                    std::string_view name) override;
  std::vector<IisObject> children(const IisObject& parent) override;
  IisValue get(const IisObject& object, std::string_view property) override;
  void put(IisObject& object, std::string_view property, IisValue value) override;
  void setInfo(IisObject& object) override;
  void control(const IisObject& site, SiteControl operation) override;
  std::int32_t status(const IisObject& site) override;

  const std::string& file() const { return file_; }

 private:
  std::string file_;
  WebServerMachine machine_;
};

}  // namespace setup
