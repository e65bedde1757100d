/*
 * Answers path calls from a list of entries in memory, so tests need no real disk. The 8-bit path
 * calls first test that the path is usable, then widen it and share the lookup of the wide calls;
 * that lookup walks a path level by level, and creating, removing and listing build on it. A test
 * adds its entries parents first, sets the public fields to choose answers and failures, and reads
 * the log afterwards.
 */
#pragma once
// Test helper: the path calls of a Windows machine in memory, where the wide
// and 8-bit calls differ: a name the code page cannot hold shows as "?" to
// the 8-bit calls (which then cannot open it), an entry may have an 8.3
// name, an 8-bit path longer than 259 bytes fails, and substitute drives lead
// to their folders. Every call is logged.

#include <cwctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/casefold.h"
#include "platform/winpath/file_info.h"
#include "platform/winpath/wildcard.h"
#include "setup/system/path_calls.h"
#include "setup/system/wide_text.h"

namespace setup {

class FakePathCalls : public PathCalls {
 public:
  /// The longest 8-bit path the 8-bit calls take (MAX_PATH less the NUL).
  static constexpr std::size_t kAnsiLimit = 259;

  // The drive itself is an entry without a backslash; find needs it as the first level of a path
  // on C:.
  FakePathCalls() { addFolder(L"C:"); }

  /// An entry at a full wide path (its folder must exist), with its 8.3 name.
  void addFolder(const std::wstring& path, const std::wstring& shortName = L"",
                 std::uint32_t extra = 0) {
    // The folder bit is set whatever extra holds, so extra can only add attributes. The parent is
    // not checked here, but without one find never reaches the entry.
    entries_.push_back({path, shortName, platform::winpath::FILE_ATTRIBUTE_DIRECTORY | extra});
  }
  void addFile(const std::wstring& path, const std::wstring& shortName = L"") {
    entries_.push_back({path, shortName, platform::winpath::FILE_ATTRIBUTE_ARCHIVE});
  }

  std::vector<std::string> log;
  // Keyed by drive letter and colon in lower case, because find lowers the first two characters of
  // a path before it looks here: the key "s:" serves both S:\x and s:\x.
  std::map<std::string, std::wstring> drives;  // defined substitute drives
  bool noShortNames = false;                   // a volume without 8.3 names
  bool noLongPathEntry = false;                // GetLongPathNameW missing
  bool defineFails = false;
  std::string tempA = "C:\\Temp\\";
  std::wstring tempW = L"C:\\Temp\\";
  std::string moduleA = "C:\\Setup\\setup.exe";
  std::wstring moduleW = L"C:\\Setup\\setup.exe";
  std::vector<std::string> arguments = {"C:\\Setup\\setup.exe", "/s"};
  // For both shell maps a missing number and a stored nullopt give the same answer: nothing.
  std::map<int, std::optional<ShellFolderAnswer>> shellA;
  std::map<int, std::optional<WideShellFolderAnswer>> shellW;
  bool idListWideMissing = false;

  std::optional<std::uint32_t> fileAttributesA(std::string_view path) override {
    log.push_back("attrA " + std::string(path));
    auto e = ansiLookup(path);
    return e ? std::optional(e->attributes) : std::nullopt;
  }
  std::optional<std::uint32_t> fileAttributesW(std::wstring_view path) override {
    log.push_back("attrW " + WideToOem(path));
    auto e = find(path);
    return e ? std::optional(e->attributes) : std::nullopt;
  }
  std::uint32_t createDirectoryA(std::string_view path) override {
    log.push_back("mkdirA " + std::string(path));
    if (!ansiUsable(path)) return 3;
    return create(toWide(path));
  }
  std::uint32_t createDirectoryW(std::wstring_view path) override {
    log.push_back("mkdirW " + WideToOem(path));
    return create(std::wstring(path));
  }
  std::uint32_t removeDirectoryA(std::string_view path) override {
    log.push_back("rmdirA " + std::string(path));
    if (!ansiUsable(path)) return 3;
    return remove(toWide(path));
  }
  std::uint32_t removeDirectoryW(std::wstring_view path) override {
    log.push_back("rmdirW " + WideToOem(path));
    return remove(std::wstring(path));
  }
  std::vector<AnsiFound> findFilesA(std::string_view pattern) override {
    log.push_back("findA " + std::string(pattern));
    std::vector<AnsiFound> out;
    // Only the folder part must be usable, since a "?" in the mask is a wildcard and not a lost
    // character. With no backslash, npos + 1 wraps to 0 and the folder is empty.
    std::string folder(pattern.substr(0, pattern.rfind('\\') + 1));
    if (!ansiUsable(folder)) return out;
    for (const auto& w : list(toWide(pattern)))
      out.push_back({WideToOem(w.name), WideToOem(w.alternateName), w.attributes});
    return out;
  }
  std::vector<WideFound> findFilesW(std::wstring_view pattern) override {
    log.push_back("findW " + WideToOem(pattern));
    return list(std::wstring(pattern));
  }
  std::optional<std::wstring> longPathNameW(std::wstring_view path) override {
    log.push_back("long " + WideToOem(path));
    if (noLongPathEntry) return std::nullopt;
    auto e = find(path);
    // The path comes back as it was added, so 8.3 levels turn into long names and a trailing
    // backslash is gone.
    return e ? std::optional(e->path) : std::nullopt;
  }
  std::wstring shortPathNameW(std::wstring_view path) override {
    log.push_back("short " + WideToOem(path));
    auto e = find(path);
    if (!e) return L"";
    // The stored path has no final backslash, so the caller's is put back here and at the end.
    if (noShortNames) return e->path + (endsWithSeparator(path) ? L"\\" : L"");
    // Each level by its 8.3 name where it has one.
    std::wstring out;
    std::wstring walked;
    for (const auto& level : split(e->path)) {
      // walked grows by long names because exact compares stored paths, while out takes the 8.3
      // names. With PROGRA~1 as the short name of "C:\Program Files", "C:\Program Files\App" gives
      // "C:\PROGRA~1\App" when App has none.
      walked += (walked.empty() ? L"" : L"\\") + level;
      const Entry* at = exact(walked);
      out += (out.empty() ? L"" : L"\\") + (at && !at->shortName.empty() ? at->shortName : level);
    }
    return out + (endsWithSeparator(path) ? L"\\" : L"");
  }
  std::uint32_t defineDosDeviceW(std::string_view drive, std::wstring_view target) override {
    log.push_back("define " + std::string(drive) + " " + WideToOem(target));
    if (defineFails) return 5;
    drives[std::string(drive)] = std::wstring(target);
    return 0;
  }
  std::uint32_t removeDosDevice(std::string_view drive) override {
    log.push_back("undefine " + std::string(drive));
    // erase returns how many keys it removed, so a defined drive gives 0 and an unknown one 2.
    return drives.erase(std::string(drive)) ? 0 : 2;
  }
  std::string tempPathA() override { return tempA; }
  std::wstring tempPathW() override { return tempW; }
  std::string moduleFileNameA() override { return moduleA; }
  std::wstring moduleFileNameW() override { return moduleW; }
  std::string commandLineArgument(int index) override {
    // An index outside the vector, negative ones included, gives "" instead of reading past it.
    return index >= 0 && static_cast<std::size_t>(index) < arguments.size() ? arguments[index] : "";
  }
  std::optional<ShellFolderAnswer> shellFolderA(int csidl) override {
    auto it = shellA.find(csidl);
    return it == shellA.end() ? std::nullopt : it->second;
  }
  std::optional<WideShellFolderAnswer> shellFolderW(int csidl) override {
    auto it = shellW.find(csidl);
    return it == shellW.end() ? std::nullopt : it->second;
  }
  std::optional<std::string> pathFromIdListA(const ItemIdList& list) override {
    if (list.path.empty()) return std::nullopt;
    return WideToOem(list.path);
  }
  std::optional<std::wstring> pathFromIdListW(const ItemIdList& list) override {
    // The flag fails the wide call alone, so a test can make the 8-bit call the only one that
    // answers.
    if (idListWideMissing || list.path.empty()) return std::nullopt;
    return list.path;
  }

 private:
  struct Entry {
    std::wstring path;  // full, as made
    std::wstring shortName;
    std::uint32_t attributes;
  };

  static bool endsWithSeparator(std::wstring_view p) { return !p.empty() && p.back() == L'\\'; }

  static bool sameName(std::wstring_view a, std::wstring_view b) {
    // Equal length comes first: the loop indexes both texts by the size of a.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::towupper(a[i]) != std::towupper(b[i])) return false;
    return true;
  }

  // Cuts a path at its backslashes and drops empty levels, so "C:\dir" and "C:\dir\" both give
  // "C:" and "dir". find relies on this to ignore trailing and doubled backslashes.
  static std::vector<std::wstring> split(std::wstring_view p) {
    std::vector<std::wstring> levels;
    std::size_t start = 0;
    while (start <= p.size()) {
      std::size_t end = p.find(L'\\', start);
      if (end == std::wstring_view::npos) end = p.size();
      if (end > start) levels.emplace_back(p.substr(start, end - start));
      start = end + 1;
    }
    return levels;
  }

  // Compares whole stored paths, ignoring case; 8.3 names, the long prefix and substitute drives
  // are not understood here.
  const Entry* exact(std::wstring_view path) const {
    for (const auto& e : entries_)
      if (sameName(e.path, path)) return &e;
    return nullptr;
  }

  /// The entry a wide path names (long prefix, substitute drives, 8.3 names
  /// and a trailing backslash understood).
  const Entry* find(std::wstring_view path) const {
    std::wstring p(path);
    // The prefix must go before the drive test, which looks at the first two characters.
    if (p.rfind(L"\\\\?\\", 0) == 0) p = p.substr(4);
    if (p.size() >= 2) {
      auto drive = drives.find(platform::text::lowerAscii(WideToOem(p.substr(0, 2))));
      // Replaced once only: a target that itself lies on a substitute drive is not followed
      // further.
      if (drive != drives.end()) p = drive->second + p.substr(2);
    }
    std::wstring walked;
    const Entry* at = nullptr;
    for (const auto& level : split(p)) {
      const Entry* next = nullptr;
      for (const auto& e : entries_) {
        std::wstring parent =
            e.path.substr(0, e.path.rfind(L'\\') == std::wstring::npos ? 0 : e.path.rfind(L'\\'));
        std::wstring name = e.path.substr(parent.empty() ? 0 : parent.size() + 1);
        bool top = walked.empty() && parent.empty();
        // The first level matches only entries without a parent; each later one matches only
        // children of the entry just found. Because that entry's stored long path is the next
        // parent, "C:\PROGRA~1\App" can mix short and long names. An empty path has no levels and
        // finds nothing.
        if ((top || (at && sameName(parent, at->path))) &&
            (sameName(name, level) || (!e.shortName.empty() && sameName(e.shortName, level)))) {
          next = &e;
          break;
        }
      }
      if (!next) return nullptr;
      at = next;
      walked = at->path;
    }
    return at;
  }

  bool ansiUsable(std::string_view path) const {
    // The limit is inclusive: 259 bytes pass, 260 fail.
    return !hasLostCharacter(path) && path.size() <= kAnsiLimit;
  }

  const Entry* ansiLookup(std::string_view path) const {
    return ansiUsable(path) ? find(toWide(path)) : nullptr;
  }

  // Gives 183 when the path already names an entry, 3 when its parent is absent, and 0 once the
  // folder is added. Prefix and trailing backslashes go first, so that the last backslash parts
  // the parent from the new name.
  std::uint32_t create(const std::wstring& path) {
    std::wstring p = path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
    while (endsWithSeparator(p)) p.pop_back();
    if (find(p)) return 183;
    std::size_t cut = p.rfind(L'\\');
    if (cut == std::wstring::npos || !find(p.substr(0, cut))) return 3;
    // Built on the parent's stored path, not the caller's spelling: with "s:" leading to C:\Temp,
    // "S:\new" is stored as "C:\Temp\new", where find will look for it.
    addFolder(find(p.substr(0, cut))->path + p.substr(cut));
    return 0;
  }

  std::uint32_t remove(const std::wstring& path) {
    const Entry* e = find(path);
    if (!e) return 2;
    // Copied before the erase, because e points into entries_, whose elements erase_if moves.
    std::wstring full = e->path;
    std::erase_if(entries_, [&](const Entry& x) { return x.path == full; });
    return 0;
  }

  std::vector<WideFound> list(const std::wstring& pattern) const {
    std::vector<WideFound> out;
    std::size_t cut = pattern.rfind(L'\\');
    // A pattern without a backslash leaves the folder empty; find then gives nothing and so does
    // the listing.
    std::wstring folder = pattern.substr(0, cut == std::wstring::npos ? 0 : cut);
    std::string mask = WideToOem(pattern.substr(cut == std::wstring::npos ? 0 : cut + 1));
    const Entry* dir = find(folder);
    if (!dir) return out;
    // A drive root has a single level and lists neither "." nor "..", while deeper folders list
    // both when the mask fits.
    if (split(dir->path).size() > 1 && platform::winpath::wildcardMatch(mask, "."))
      out.push_back({L".", L"", platform::winpath::FILE_ATTRIBUTE_DIRECTORY});
    if (split(dir->path).size() > 1 && platform::winpath::wildcardMatch(mask, ".."))
      out.push_back({L"..", L"", platform::winpath::FILE_ATTRIBUTE_DIRECTORY});
    for (const auto& e : entries_) {
      std::size_t at = e.path.rfind(L'\\');
      // Keeps direct children only: the part before the last backslash must be the listed folder
      // itself.
      if (at == std::wstring::npos || !sameName(e.path.substr(0, at), dir->path)) continue;
      std::wstring name = e.path.substr(at + 1);
      // Either name may match, yet an entry is listed once even when both do.
      if (platform::winpath::wildcardMatch(mask, WideToOem(name)) ||
          (!e.shortName.empty() && platform::winpath::wildcardMatch(mask, WideToOem(e.shortName))))
        out.push_back({name, e.shortName, e.attributes});
    }
    return out;
  }

  // Kept in the order of adding, which is also the order of listings. Pointers from find and exact
  // point in here and must not be used after an entry is added or removed.
  std::vector<Entry> entries_;
};

}  // namespace setup
