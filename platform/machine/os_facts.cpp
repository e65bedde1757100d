/*
 * Builds the profile of the Windows machine the programs see. Built-in defaults take the host's
 * user and computer names, then the lines of osfacts.ini go over them, and bad lines become
 * problem texts instead of stopping the load. A scoped override in mutex-guarded globals replaces
 * the whole result. Without one, osFacts() resolves the root and reads the file at each call, so a
 * changed file takes effect at the next call.
 */
#include "platform/machine/os_facts.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/machine/machine_root.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/text/lines.h"

namespace platform::machine {
namespace {

std::mutex factsOverrideMutex;
OsFacts overrideFacts;          // guarded by factsOverrideMutex
bool hasFactsOverride = false;  // guarded by factsOverrideMutex

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Takes the whole text or nothing: "12a", "-1", "" and values beyond 64 bits give nullopt. A bare
// "0x" is too short for the hex branch and fails as decimal at the 'x'.
std::optional<std::uint64_t> parseNumber(std::string_view v) {
  int base = 10;
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    v.remove_prefix(2);
    base = 16;
  }
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n, base);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return std::nullopt;
  return n;
}

std::optional<bool> parseBool(std::string_view v) {
  using platform::text::equalsNoCaseAscii;
  if (v == "1" || equalsNoCaseAscii(v, "true") || equalsNoCaseAscii(v, "yes")) return true;
  if (v == "0" || equalsNoCaseAscii(v, "false") || equalsNoCaseAscii(v, "no")) return false;
  return std::nullopt;
}

// Leaves the field alone on failure. The caller's max must fit T, since the cast does not check:
// productType is 8 bits wide, hence its 255.
template <typename T>
bool setNumber(T& field, std::string_view v, std::uint64_t max) {
  auto n = parseNumber(v);
  if (!n || *n > max) return false;
  field = static_cast<T>(*n);
  return true;
}

/// A comma list of 32-bit numbers; "" is the empty list.
bool setNumberList(std::vector<std::uint32_t>& field, std::string_view v) {
  // Collected aside and moved in at the end, so that "544,x" leaves the field's old list whole
  // instead of half replaced.
  std::vector<std::uint32_t> numbers;
  while (!v.empty()) {
    std::size_t comma = v.find(',');
    // Without a comma, find gives npos and substr takes the rest. An empty element, as in
    // "544,,545", is a bad number and fails the list.
    auto n = parseNumber(trim(v.substr(0, comma)));
    if (!n || *n > UINT32_MAX) return false;
    numbers.push_back(static_cast<std::uint32_t>(*n));
    v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
  }
  field = std::move(numbers);
  return true;
}

/// Sets one fact; false when the key is unknown or the value bad.
bool applyKey(OsFacts& f, std::string_view key, std::string_view v, std::string& why) {
  using platform::text::equalsNoCaseAscii;
  auto is = [&](const char* name) { return equalsNoCaseAscii(key, name); };
  bool ok = true;
  if (is("Major"))
    ok = setNumber(f.majorVersion, v, UINT32_MAX);
  else if (is("Minor"))
    ok = setNumber(f.minorVersion, v, UINT32_MAX);
  else if (is("Build"))
    ok = setNumber(f.buildNumber, v, UINT32_MAX);
  else if (is("ProductType"))
    ok = setNumber(f.productType, v, 255);
  else if (is("LocaleID"))
    ok = setNumber(f.localeId, v, UINT32_MAX);
  else if (is("ANSICodePage"))
    ok = setNumber(f.ansiCodePage, v, 65535);
  else if (is("OEMCodePage"))
    ok = setNumber(f.oemCodePage, v, 65535);
  else if (is("ScreenWidth"))
    ok = setNumber(f.screenWidth, v, 65535);
  else if (is("ScreenHeight"))
    ok = setNumber(f.screenHeight, v, 65535);
  else if (is("ScreenDpi"))
    ok = setNumber(f.screenDpi, v, 65535);
  else if (is("CSDVersion"))
    f.csdVersion = std::string(v);
  else if (is("UserName"))
    f.userName = std::string(v);
  else if (is("ComputerName"))
    f.computerName = std::string(v);
  else if (is("RegisteredOwner"))
    f.registeredOwner = std::string(v);
  else if (is("RegisteredOrganization"))
    f.registeredOrganization = std::string(v);
  else if (is("UserDomain"))
    f.userDomain = std::string(v);
  else if (is("BuiltinGroups"))
    ok = setNumberList(f.builtinGroups, v);
  else if (is("PlatformNT") || is("Is64BitOS") || is("WOW64") || is("Elevated") || is("TabletPC") ||
           is("MediaCenter") || is("VisualThemes") || is("DesktopComposition")) {
    // The eight boolean keys share one parse. The final else below is WOW64, the one name in the
    // condition without a branch of its own, so a new boolean key needs both a place in the
    // condition and a branch.
    auto b = parseBool(v);
    if (!b)
      ok = false;
    else if (is("PlatformNT"))
      f.platformNt = *b;
    else if (is("Is64BitOS"))
      f.is64BitOs = *b;
    else if (is("Elevated"))
      f.elevated = *b;
    else if (is("TabletPC"))
      f.tabletPc = *b;
    else if (is("MediaCenter"))
      f.mediaCenter = *b;
    else if (is("VisualThemes"))
      f.visualThemes = *b;
    else if (is("DesktopComposition"))
      f.desktopComposition = *b;
    else
      f.wow64 = *b;
  } else {
    why = "unknown key";
    return false;
  }
  if (!ok) why = "bad value \"" + std::string(v) + "\"";
  return ok;
}

/// The host's user and computer names as the host gives them (UTF-8),
/// looked up once: a run asks for the facts a dozen times, and each look-up
/// of the user reads the system's user database.
struct HostNames {
  std::string user, computer;
};

const HostNames& hostNames() {
  // A function-local static is initialised once even when threads race here; later changes to USER
  // or the host name are not seen.
  static const HostNames names = [] {
    HostNames found;
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
      found.user = pw->pw_name;
    else if (const char* user = std::getenv("USER"); user && *user)
      found.user = user;
    // Zero-filled and offered one byte short, so the text ends in a null even if gethostname cuts
    // a long name without adding one.
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) == 0) found.computer = buf;
    return found;
  }();
  return names;
}

std::string hostUserName() {
  const std::string& user = hostNames().user;
  return user.empty() ? "User" : platform::text::fromUtf8(user);
}

std::string hostComputerName() {
  std::string name = hostNames().computer;
  // Without a dot, find gives npos and the whole name is kept. "shop-01.example" becomes
  // "shop-01", then "SHOP-01".
  name = name.substr(0, name.find('.'));
  // Converted to the code page before the cut, so the limit of 15 counts code-page bytes and not
  // the longer UTF-8 sequences.
  name = platform::text::upper(platform::text::fromUtf8(name)).substr(0, 15);
  return name.empty() ? "KEVARUN-PC" : name;
}

}  // namespace

OsFacts defaultOsFacts() {
  OsFacts f;
  f.userName = hostUserName();
  f.computerName = hostComputerName();
  f.registeredOwner = f.userName;
  f.userDomain = f.computerName;
  return f;
}

ParsedOsFacts parseOsFacts(std::string_view text, OsFacts base) {
  ParsedOsFacts out{std::move(base), {}};
  // Needed after the loop to tell a name the profile gave from one that came with the base.
  std::set<std::string> keys;  // the keys set, upper-cased
  int number = 0;
  for (const std::string& raw : platform::text::splitLines(text)) {
    // Skipped lines count too, so the number in a problem text matches the line in the file.
    ++number;
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[') continue;
    std::size_t eq = line.find('=');
    // Stays as the reason when the line has no '='; otherwise applyKey replaces it on failure.
    std::string why = "no \"=\"";
    if (eq != std::string_view::npos &&
        applyKey(out.facts, trim(line.substr(0, eq)), trim(line.substr(eq + 1)), why)) {
      keys.insert(platform::text::upperAscii(trim(line.substr(0, eq))));
      continue;
    }
    out.problems.push_back("osfacts line " + std::to_string(number) + ": " + why + ": " +
                           std::string(line));
  }
  // Done after the loop so that the order of the lines does not matter. Without it, a profile with
  // UserName=anna alone would keep the base's owner, usually the host's user.
  if (keys.count("USERNAME") && !keys.count("REGISTEREDOWNER"))
    out.facts.registeredOwner = out.facts.userName;
  if (keys.count("COMPUTERNAME") && !keys.count("USERDOMAIN"))
    out.facts.userDomain = out.facts.computerName;
  // Also checked last, as either key may come first. WOW64 is on by default, so over the defaults
  // a profile with just Is64BitOS=no reports this problem too; adding WOW64=no avoids it.
  if (out.facts.wow64 && !out.facts.is64BitOs) {
    out.facts.wow64 = false;
    out.problems.push_back("osfacts: WOW64 needs a 64-bit OS; WOW64 cleared");
  }
  return out;
}

ParsedOsFacts loadOsFacts(std::string_view root) {
  std::string path = std::string(root) + "/osfacts.ini";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ParsedOsFacts out{defaultOsFacts(), {}};
    // A missing file is normal and silent; one that exists but did not open is reported, and the
    // defaults are used either way.
    if (access(path.c_str(), F_OK) == 0) out.problems.push_back("osfacts: cannot read " + path);
    return out;
  }
  std::ostringstream text;
  // An empty file sets the fail bit of text, but str() still gives "" and the defaults come back.
  text << in.rdbuf();
  return parseOsFacts(text.str(), defaultOsFacts());
}

OsFacts osFacts() {
  {
    std::lock_guard<std::mutex> lock(factsOverrideMutex);
    // The copy is made while the lock is held, so a scope ending on another thread cannot change
    // it midway.
    if (hasFactsOverride) return overrideFacts;
  }
  return loadOsFacts(machineRoot()).facts;
}

std::optional<std::string> useAnsiCodePage(const OsFacts& facts) {
  try {
    // Acts on the whole process. The catch below relies on a refused code page leaving the old one
    // in place, and names that one in the text.
    text::setSystemCodePage(static_cast<int>(facts.ansiCodePage));
  } catch (const std::invalid_argument&) {
    return "osfacts: ANSICodePage=" + std::to_string(facts.ansiCodePage) +
           " is not a single-byte code page this host knows; code page " +
           std::to_string(text::systemCodePage()) + " stays";
  }
  return std::nullopt;
}

ScopedOsFacts::ScopedOsFacts(OsFacts facts) {
  std::lock_guard<std::mutex> lock(factsOverrideMutex);
  // The facts in force move into this object and come back in the destructor. That chain is why
  // scopes must end in reverse order: ending an outer one first would bring back the wrong facts.
  previous_ = std::move(overrideFacts);
  hadPrevious_ = hasFactsOverride;
  overrideFacts = std::move(facts);
  hasFactsOverride = true;
}

ScopedOsFacts::~ScopedOsFacts() {
  std::lock_guard<std::mutex> lock(factsOverrideMutex);
  overrideFacts = std::move(previous_);
  hasFactsOverride = hadPrevious_;
}

}  // namespace platform::machine
