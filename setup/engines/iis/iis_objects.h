#pragma once
// The IIS configuration as older IIS hands it out: the automation objects of
// the IIS namespace (the web service "w3svc", its sites, their virtual
// folders, the application pools), each a bag of named properties below a
// metabase path ("/LM/W3SVC/1/Root/shop"). Property changes are kept in the
// object until SetInfo writes them; Create makes an object that exists from
// its first SetInfo; Delete, Start, Stop, Pause and Continue act at once.
// Every call raises IisObjectError where the automation call would fail.
//
// Values are texts: a boolean is "True" or "False", a number its decimal
// form; a list property (bindings, MIME map, script maps) holds one text per
// item. Names of objects and properties compare ignoring ASCII case.
//
// This header and its implementations use only the standard library: the IIS
// helper libraries (setup/engines/iis/iis_helpers) are built from them too.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace setup {

/// A failed call on an IIS object (an automation error).
class IisObjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A property's value: one text, or the items of a list property.
using IisValue = std::vector<std::string>;

/// The classes (`KeyType`) of the objects the IIS routines use.
inline constexpr std::string_view kIisWebService = "IIsWebService";
inline constexpr std::string_view kIisWebServer = "IIsWebServer";
inline constexpr std::string_view kIisWebVirtualDir = "IIsWebVirtualDir";
inline constexpr std::string_view kIisApplicationPools = "IIsApplicationPools";
inline constexpr std::string_view kIisApplicationPool = "IIsApplicationPool";

/// The states a site's status reports (ServerState).
inline constexpr std::int32_t kSiteStarted = 2;
inline constexpr std::int32_t kSiteStopped = 4;
inline constexpr std::int32_t kSitePaused = 6;

/// The texts of an automation boolean.
inline std::string iisBool(bool value) {
  return value ? "True" : "False";
}

/// Names of objects and properties compare ignoring ASCII case.
inline bool sameIisName(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return fold(x) == fold(y); });
}

/// A value as text (an automation value converted to a string): a list
/// of other than one item has none, and raises.
inline std::string iisText(const IisValue& value) {
  if (value.size() != 1) throw IisObjectError("a list is not a text");
  return value.front();
}

/// A 32-bit number written in decimal ("-" allowed, nothing else around
/// it); nothing for any other text.
inline std::optional<std::int32_t> iisNumber(std::string_view text) {
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// One object as GetObject or Create hands it out.
struct IisObject {
  std::string path;       // its metabase path: "/LM/W3SVC", "/LM/W3SVC/1/Root"
  std::string className;  // its KeyType
  bool created = false;   // made by Create and not written yet
  /// The values Put since the last SetInfo, in order.
  std::vector<std::pair<std::string, IisValue>> changes;

  /// The last level of the path (a site's number, a pool's name).
  std::string name() const { return path.substr(path.find_last_of('/') + 1); }
};

/// What a site is asked to do.
enum class SiteControl { Start, Stop, Pause, Continue };

class IisObjects {
 public:
  virtual ~IisObjects() = default;

  /// The namespace object's GetObject("IIsWebService", server + "/w3svc").
  /// Raises when IIS is not installed or `server` is not this machine.
  virtual IisObject webService(std::string_view server) = 0;
  /// parent.GetObject(className, name): the object `name` (levels joined
  /// by "/") below `parent`. Raises when there is none, or when its class
  /// is not `className` ("" takes any class).
  virtual IisObject getObject(const IisObject& parent, std::string_view className,
                              std::string_view name) = 0;
  /// parent.Create(className, name): a new object, written by its first
  /// SetInfo. Raises when the name is taken or the level above it is
  /// missing.
  virtual IisObject create(const IisObject& parent, std::string_view className,
                           std::string_view name) = 0;
  /// parent.Delete(className, name): the object and everything below it.
  virtual void deleteObject(const IisObject& parent, std::string_view className,
                            std::string_view name) = 0;
  /// The objects right below `parent`, in the configuration's order.
  virtual std::vector<IisObject> children(const IisObject& parent) = 0;
  /// Get(property): the object's change not yet written, else its own
  /// value, else the nearest value above it (inherited); a list property
  /// nobody sets is empty. Raises for any other property nobody sets.
  virtual IisValue get(const IisObject& object, std::string_view property) = 0;
  /// Put(property, value): kept in the object until SetInfo.
  virtual void put(IisObject& object, std::string_view property, IisValue value) = 0;
  /// SetInfo: writes the object (when created) and its changes.
  virtual void setInfo(IisObject& object) = 0;
  /// Start, Stop, Pause or Continue a site, at once. Pause and Continue
  /// raise for a stopped site.
  virtual void control(const IisObject& site, SiteControl operation) = 0;
  /// The site's state (kSiteStarted...); a site never started is stopped.
  virtual std::int32_t status(const IisObject& site) = 0;
};

}  // namespace setup
