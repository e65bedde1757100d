/*
 * Keeps a web server's configuration in one text file, as objects that each have a path and named
 * lists of texts. An operation that needs stored data loads the whole file, works on that copy
 * and, if it changed something, saves it whole, so what lasts between calls is the file and the
 * IisObject handles callers hold. create and put touch only such a handle; setInfo turns it into
 * stored data. Until the file exists, loading gives a built-in configuration, which the first save
 * puts on disk. Failed checks are raised as IisObjectError.
 */
#include "setup/engines/iis/web_server_store.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace setup {
namespace {

constexpr std::string_view kWebServicePath = "/LM/W3SVC";
constexpr std::string_view kKeyType = "KeyType";
constexpr std::string_view kServerState = "ServerState";
/// The class of a level that names none.
constexpr std::string_view kPlainKey = "IIsObject";
/// The properties that hold lists: one nobody sets reads as empty.
constexpr std::string_view kListProperties[] = {"MimeMap",
                                                "ServerBindings",
                                                "SecureBindings",
                                                "ScriptMaps",
                                                "EnabledWebServiceExtensions",
                                                "EnabledExtensionFiles"};

/// Whether `path` lies below `ancestor`.
bool isBelow(std::string_view path, std::string_view ancestor) {
  // The slash test keeps /LM/W3SVC/10 from counting as below /LM/W3SVC/1. A path is not below
  // itself.
  return path.size() > ancestor.size() && path[ancestor.size()] == '/' &&
         sameIisName(path.substr(0, ancestor.size()), ancestor);
}

/// The path one level up; "" for a path of one level.
std::string parentPath(std::string_view path) {
  // "/LM" has its slash at 0, so its parent is "", which ends the climb in WebServerStore::get.
  std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

/// The path of `name` (levels joined by "/"; empty levels are skipped)
/// below `parent`.
std::string pathBelow(std::string_view parent, std::string_view name) {
  // "shop//a/" below "/LM" gives "/LM/shop/a". A name of slashes alone is refused, as the result
  // would be the parent's own path.
  std::string path(parent);
  bool any = false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = std::min(name.find('/', start), name.size());
    if (end > start) {
      path += '/';
      path += name.substr(start, end - start);
      any = true;
    }
    start = end + 1;
  }
  if (!any) throw IisObjectError("an object needs a name");
  return path;
}

/// One object of the configuration.
struct MetabaseKey {
  std::string path;
  std::vector<std::pair<std::string, IisValue>> properties;

  const IisValue* find(std::string_view name) const {
    for (const auto& [key, value] : properties) {
      if (sameIisName(key, name)) return &value;
    }
    return nullptr;
  }
  // Replaces a value where it stands, so names stay unique within the object and the saved file
  // keeps its order.
  void set(std::string_view name, IisValue value) {
    for (auto& [key, stored] : properties) {
      if (sameIisName(key, name)) {
        stored = std::move(value);
        return;
      }
    }
    properties.emplace_back(std::string(name), std::move(value));
  }
  std::string className() const {
    const IisValue* type = find(kKeyType);
    return type && !type->empty() ? type->front() : std::string(kPlainKey);
  }
};

using Metabase = std::vector<MetabaseKey>;

Metabase::iterator findKey(Metabase& metabase, std::string_view path) {
  return std::find_if(metabase.begin(), metabase.end(),
                      [&](const MetabaseKey& key) { return sameIisName(key.path, path); });
}

// The reference points into the vector, so it is good only until the metabase gains or loses
// elements.
MetabaseKey& existingKey(Metabase& metabase, std::string_view path) {
  auto key = findKey(metabase, path);
  if (key == metabase.end()) throw IisObjectError("there is no object " + std::string(path));
  return *key;
}

// An empty class name accepts any class, so getObject and deleteObject can be called without one.
void checkClass(const MetabaseKey& key, std::string_view className) {
  if (!className.empty() && !sameIisName(key.className(), className))
    throw IisObjectError(key.path + " is no " + std::string(className));
}

// What a machine without a file starts from: a started site 1 with its root folder, and one
// application pool. As 1 is taken, the lowest free site number is 2.
Metabase freshMetabase() {
  std::string service(kWebServicePath);
  return {
      {service, {{"KeyType", {"IIsWebService"}}, {"AnonymousUserName", {"IUSR"}}}},
      {service + "/AppPools", {{"KeyType", {"IIsApplicationPools"}}}},
      {service + "/AppPools/DefaultAppPool", {{"KeyType", {"IIsApplicationPool"}}}},
      {service + "/1",
       {{"KeyType", {"IIsWebServer"}},
        {"ServerComment", {"Default Web Site"}},
        {"ServerBindings", {":80:"}},
        {"ServerState", {std::to_string(kSiteStarted)}}}},
      {service + "/1/Root",
       {{"KeyType", {"IIsWebVirtualDir"}},
        {"Path", {"C:\\inetpub\\wwwroot"}},
        {"AccessRead", {"True"}},
        {"AppPoolId", {"DefaultAppPool"}}}},
  };
}

std::string escapeMetabase(std::string_view text, bool name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // Unsigned, because a byte from 0x80 up may be negative as a char and would then pass for a
    // control character.
    auto b = static_cast<unsigned char>(c);
    // A line feed becomes %0A and % becomes %25, so an item stays on one line. Names also have =
    // and [ escaped, because parseMetabase splits at the first = and takes a leading [ for an
    // object's header.
    if (b < 0x20 || b == 0x7F || c == '%' || (name && (c == '=' || c == '['))) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Capitals only, as escapeMetabase writes them; "%0a" in a file counts as damage.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescapeMetabase(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie within the text, so a % in one of the last two places is refused. A bad
    // first digit makes `low` -1 as well, which leaves one test for both.
    int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
    if (low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Reads what writeMetabase writes: a [path] line opens an object, and the lines up to the next
// such line are its properties. A name on several lines builds a list in their order, and a name
// without = is an empty list. Blank lines are skipped but counted for the error message.
Metabase parseMetabase(std::string_view text, const std::string& file) {
  Metabase metabase;
  std::size_t lineNumber = 0;
  auto damaged = [&] {
    return IisObjectError(file + " is damaged at line " + std::to_string(lineNumber));
  };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (line.empty()) continue;
    if (line.front() == '[') {
      // The closing ] is unescaped with the path and taken off by pop_back, after the check that
      // it is there. "[]" is refused by its length, as it names no object.
      std::optional<std::string> path = unescapeMetabase(line.substr(1, line.size() - 1));
      if (line.back() != ']' || line.size() < 3 || !path) throw damaged();
      path->pop_back();
      if (findKey(metabase, *path) != metabase.end()) throw damaged();
      metabase.push_back({*path, {}});
      continue;
    }
    std::size_t equals = line.find('=');
    std::optional<std::string> name = unescapeMetabase(line.substr(0, equals));
    // A property line before the first header has no object to belong to.
    if (metabase.empty() || !name || name->empty()) throw damaged();
    IisValue value;
    // Starts from the items read so far, as set replaces the whole list.
    if (const IisValue* stored = metabase.back().find(*name)) value = *stored;
    if (equals != std::string_view::npos) {
      std::optional<std::string> item = unescapeMetabase(line.substr(equals + 1));
      if (!item) throw damaged();
      value.push_back(std::move(*item));
    }
    metabase.back().set(*name, std::move(value));
  }
  return metabase;
}

std::string writeMetabase(const Metabase& metabase) {
  std::string out;
  for (const MetabaseKey& key : metabase) {
    if (!out.empty()) out += '\n';
    out += '[' + escapeMetabase(key.path, false) + "]\n";
    for (const auto& [name, value] : key.properties) {
      std::string written = escapeMetabase(name, true);
      // An empty list still needs its line, or the property would be gone after the next load and
      // could be inherited instead.
      if (value.empty()) out += written + '\n';
      for (const std::string& item : value)
        out += written + '=' + escapeMetabase(item, false) + '\n';
    }
  }
  return out;
}

Metabase loadMetabase(const std::string& file) {
  std::error_code error;
  // Only a missing file gives the fresh configuration; an existing empty file parses to no objects
  // at all.
  if (!std::filesystem::exists(file, error)) {
    if (error) throw IisObjectError(file + " cannot be read");
    return freshMetabase();
  }
  std::ifstream in(file, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (!in && !in.eof()) throw IisObjectError(file + " cannot be read");
  return parseMetabase(text, file);
}

// Writes a neighbouring file and renames it over the target, so a write that fails leaves the old
// configuration in place.
void saveMetabase(const std::string& file, const Metabase& metabase) {
  std::filesystem::path target(file);
  std::filesystem::path next = target;
  next += ".new";
  std::error_code error;
  // The result needs no check here: without the folder the stream below cannot open, and that is
  // reported.
  std::filesystem::create_directories(target.parent_path(), error);
  {
    // The inner block closes the stream before the file is renamed.
    std::ofstream out(next, std::ios::binary | std::ios::trunc);
    out << writeMetabase(metabase);
    out.flush();
    if (!out) {
      std::filesystem::remove(next, error);
      throw IisObjectError(file + " cannot be written");
    }
  }
  std::filesystem::rename(next, target, error);
  if (error) {
    std::filesystem::remove(next, error);
    throw IisObjectError(file + " cannot be written");
  }
}

/// The state a site's ServerState gives.
std::int32_t siteState(const MetabaseKey& site) {
  const IisValue* state = site.find(kServerState);
  // A site without ServerState, such as one just made, counts as stopped, while a text that is no
  // number is an error.
  if (!state || state->empty()) return kSiteStopped;
  std::optional<std::int32_t> number = iisNumber(state->front());
  if (!number) throw IisObjectError(site.path + " has no readable state");
  return *number;
}

}  // namespace

std::string webServerStoreFile(std::string_view machineRoot) {
  return std::string(machineRoot) + "/iis/metabase.txt";
}

IisObject WebServerStore::webService(std::string_view server) {
  // A machine given no `installed` function counts as having IIS.
  if (machine_.installed && !machine_.installed()) throw IisObjectError("IIS is not installed");
  bool local = std::any_of(machine_.serverNames.begin(), machine_.serverNames.end(),
                           [&](const std::string& name) { return sameIisName(name, server); });
  if (!local) throw IisObjectError("the server \"" + std::string(server) + "\" cannot be reached");
  Metabase metabase = loadMetabase(file_);
  MetabaseKey& service = existingKey(metabase, kWebServicePath);
  return {service.path, service.className(), false, {}};
}

IisObject WebServerStore::getObject(const IisObject& parent, std::string_view className,
                                    std::string_view name) {
  Metabase metabase = loadMetabase(file_);
  MetabaseKey& key = existingKey(metabase, pathBelow(parent.path, name));
  checkClass(key, className);
  return {key.path, key.className(), false, {}};
}

// Checks the request and returns a handle marked `created`, without saving. The parent must exist
// already; setInfo checks both conditions again, because the file may have changed by then.
IisObject WebServerStore::create(const IisObject& parent, std::string_view className,
                                 std::string_view name) {
  if (className.empty()) throw IisObjectError("an object needs a class");
  std::string path = pathBelow(parent.path, name);
  Metabase metabase = loadMetabase(file_);
  if (findKey(metabase, path) != metabase.end()) throw IisObjectError(path + " exists already");
  existingKey(metabase, parentPath(path));
  return {path, std::string(className), true, {}};
}

void WebServerStore::deleteObject(const IisObject& parent, std::string_view className,
                                  std::string_view name) {
  Metabase metabase = loadMetabase(file_);
  MetabaseKey& key = existingKey(metabase, pathBelow(parent.path, name));
  checkClass(key, className);
  // Copied, because erase_if moves and destroys elements while the lambda still needs the path.
  std::string path = key.path;
  std::erase_if(metabase, [&](const MetabaseKey& k) {
    return sameIisName(k.path, path) || isBelow(k.path, path);
  });
  saveMetabase(file_, metabase);
}

std::vector<IisObject> WebServerStore::children(const IisObject& parent) {
  std::vector<IisObject> found;
  for (const MetabaseKey& key : loadMetabase(file_)) {
    // Takes direct children only: below /LM/W3SVC the search for a further slash starts at 10, so
    // /LM/W3SVC/1 passes and /LM/W3SVC/1/Root does not.
    if (isBelow(key.path, parent.path) &&
        key.path.find('/', parent.path.size() + 1) == std::string::npos)
      found.push_back({key.path, key.className(), false, {}});
  }
  return found;
}

IisValue WebServerStore::get(const IisObject& object, std::string_view property) {
  // Values put on the handle but not saved yet come before stored ones.
  for (auto change = object.changes.rbegin(); change != object.changes.rend(); ++change) {
    if (sameIisName(change->first, property)) return change->second;
  }
  if (object.created && sameIisName(property, kKeyType)) return {object.className};
  Metabase metabase = loadMetabase(file_);
  // A property that is not set is taken from the nearest level above that has it: without its own
  // AccessRead, /LM/W3SVC/1/Root/shop gets that of /LM/W3SVC/1/Root. A path missing from the file,
  // such as that of an object not saved yet, is passed over.
  for (std::string path = object.path; !path.empty(); path = parentPath(path)) {
    auto key = findKey(metabase, path);
    if (key == metabase.end()) continue;
    if (const IisValue* value = key->find(property)) return *value;
  }
  for (std::string_view list : kListProperties) {
    if (sameIisName(list, property)) return {};
  }
  throw IisObjectError(object.path + " has no property " + std::string(property));
}

void WebServerStore::put(IisObject& object, std::string_view property, IisValue value) {
  if (property.empty()) throw IisObjectError("a property needs a name");
  // Each name has one entry among the changes, so the last value put is the one setInfo stores.
  for (auto& [name, stored] : object.changes) {
    if (sameIisName(name, property)) {
      stored = std::move(value);
      return;
    }
  }
  object.changes.emplace_back(std::string(property), std::move(value));
}

void WebServerStore::setInfo(IisObject& object) {
  Metabase metabase = loadMetabase(file_);
  MetabaseKey* key = nullptr;
  if (object.created) {
    if (findKey(metabase, object.path) != metabase.end())
      throw IisObjectError(object.path + " exists already");
    existingKey(metabase, parentPath(object.path));
    key = &metabase.emplace_back(
        MetabaseKey{object.path, {{std::string(kKeyType), {object.className}}}});
  } else {
    key = &existingKey(metabase, object.path);
  }
  // Applied after the class was stored as KeyType, so a KeyType among the changes prevails;
  // className is then read back from the result.
  for (auto& [name, value] : object.changes) key->set(name, value);
  object.className = key->className();
  // A site is made with its root folder, as IIS's own tools make it, so
  // that folders can be made below it.
  if (object.created && sameIisName(object.className, kIisWebServer)) {
    std::string root = object.path + "/Root";
    // Adding an element can move the others and leave `key` dangling, so `key` must not be used
    // from here on.
    if (findKey(metabase, root) == metabase.end())
      metabase.push_back({root, {{std::string(kKeyType), {std::string(kIisWebVirtualDir)}}}});
  }
  // Saved before the handle is reset: if this throws, `created` and the changes are still there
  // and setInfo can be called again.
  saveMetabase(file_, metabase);
  object.created = false;
  object.changes.clear();
}

void WebServerStore::control(const IisObject& site, SiteControl operation) {
  Metabase metabase = loadMetabase(file_);
  MetabaseKey& key = existingKey(metabase, site.path);
  checkClass(key, kIisWebServer);
  std::int32_t state = siteState(key);
  std::int32_t next = state;
  switch (operation) {
    case SiteControl::Start:
      next = kSiteStarted;
      break;
    case SiteControl::Stop:
      next = kSiteStopped;
      break;
    case SiteControl::Pause:
    case SiteControl::Continue:
      // Start and Stop work from any state, but Pause and Continue need a site that is started or
      // paused.
      if (state != kSiteStarted && state != kSitePaused)
        throw IisObjectError(key.path + " is not running");
      next = operation == SiteControl::Pause ? kSitePaused : kSiteStarted;
      break;
  }
  key.set(kServerState, {std::to_string(next)});
  saveMetabase(file_, metabase);
}

std::int32_t WebServerStore::status(const IisObject& site) {
  Metabase metabase = loadMetabase(file_);
  MetabaseKey& key = existingKey(metabase, site.path);
  checkClass(key, kIisWebServer);
  return siteState(key);
}

}  // namespace setup
