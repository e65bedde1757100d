/*
 * Turns a key path as a program names it into the path under which the key is stored. A view is
 * settled first, by viewOf from access flags or by defaultView from the machine, and physicalPath
 * then spells out the root and adds the extra level where the 32-bit view has its own copy.
 * Results depend on the arguments alone, apart from name comparison, which folds by the system
 * code page.
 */
#include "platform/registry/registry_view.h"

#include <algorithm>
#include <optional>

#include "platform/text/casefold.h"

namespace platform::registry {
namespace {

constexpr const char* kRedirectedNode = "WOW6432Node";

/// The class keys each view keeps apart; every other class key is shared.
constexpr const char* kSplitClassKeys[] = {"CLSID", "DirectShow", "Interface", "Media Type",
                                           "MediaFoundation"};

bool is(const std::string& name, const char* expected) {
  return platform::text::equalsNoCase(name, expected);
}

/// Whether the 32-bit view moves a path below HKLM\SOFTWARE (`rest`: the
/// levels after SOFTWARE) under WOW6432Node.
bool redirectedBelowSoftware(const std::vector<std::string>& rest) {
  // SOFTWARE itself moves too, so a 32-bit listing of it shows the 32-bit keys.
  if (rest.empty()) return true;
  // A path that names the node itself is left alone, or the level would be added twice.
  if (is(rest[0], kRedirectedNode)) return false;
  if (!is(rest[0], "Classes")) return true;
  return rest.size() > 1 && std::any_of(std::begin(kSplitClassKeys), std::end(kSplitClassKeys),
                                        [&](const char* k) { return is(rest[1], k); });
}

}  // namespace

View defaultView(Bitness bitness) {
  return bitness.is64BitOs && !bitness.wow64 ? View::Bits64 : View::Bits32;
}

std::optional<View> viewOf(REGSAM access, View inherited) {
  bool want64 = access & KEY_WOW64_64KEY;
  bool want32 = access & KEY_WOW64_32KEY;
  if (want64 && want32) return std::nullopt;
  return want64 ? View::Bits64 : want32 ? View::Bits32 : inherited;
}

std::vector<std::string> physicalPath(Bitness bitness, View view, HKEY root,
                                      const std::vector<std::string>& levels) {
  std::vector<std::string> path;
  if (root == HKEY_CLASSES_ROOT) {
    path = {"HKEY_LOCAL_MACHINE", "SOFTWARE", "Classes"};
  } else {
    path = {std::string(rootName(root))};
  }
  path.insert(path.end(), levels.begin(), levels.end());
  // HKEY_CLASSES_ROOT is already expanded here, so one test serves both spellings: {"CLSID"} below
  // it has become HKEY_LOCAL_MACHINE, SOFTWARE, Classes, CLSID and gets the node at index 2,
  // before Classes.
  if (bitness.is64BitOs && view == View::Bits32 && path.size() >= 2 &&
      is(path[0], "HKEY_LOCAL_MACHINE") && is(path[1], "SOFTWARE") &&
      redirectedBelowSoftware({path.begin() + 2, path.end()})) {
    path.insert(path.begin() + 2, kRedirectedNode);
  }
  return path;
}

}  // namespace platform::registry
