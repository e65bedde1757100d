/*
 * Recovers the wide path behind a lossy 8-bit one and, where needed, puts a substitute drive in
 * front of its folder. SafeAnsiPath joins the two halves: AnsiPathToWide finds the real names,
 * then MapWidePathToAnsi reuses or defines a mapping. The wrappers for the temporary, program and
 * shell folders look at the 8-bit answer first and turn to the short wide form when it is
 * unusable. All mappings sit in one flat list of triples under a mutex that is not recursive, so
 * code holding it must not call the public mapping methods.
 */
#include "setup/system/path_layer.h"

#include <cstring>

#include "platform/text/casefold.h"
#include "platform/winpath/file_info.h"
#include "platform/winpath/win_path.h"
#include "setup/system/wide_text.h"

namespace setup {
namespace {

using platform::text::equalsNoCase;
using platform::text::lower;
using platform::winpath::addBackslash;
using platform::winpath::removeBackslash;

constexpr std::string_view kLongPrefix = "\\\\?\\";
constexpr std::string_view kLastingMappingMarker = "0";
/// The buffer of the program path call as the original sizes it.
constexpr std::uint32_t kModuleNameBuffer = 261;

bool isSeparator(char c) {
  return c == '\\' || c == '/' || c == ':';
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// On Windows the prefix lifts the MAX_PATH limit of the wide calls but also turns off their path
// parsing, so the path has to be a full one with backslashes.
std::wstring longForm(std::string_view path) {
  return toWide(kLongPrefix) + toWide(path);
}

bool isDots(std::string_view name) {
  return name == "." || name == "..";
}

/// A path directly below its drive root ("C:\setup.exe"), which is never
/// mapped: its folder is the drive root.
bool directlyBelowDriveRoot(std::string_view path) {
  // For "C:\setup.exe" the folder part is "C:\" and the drive part "C:"; the added backslash makes
  // the two comparable.
  return equalsNoCase(addBackslash(folderPart(path)), addBackslash(drivePart(path)));
}

/// A folder found by a search that a recursive walk enters: no link or
/// mount point, which would lead out of the tree or round in a loop.
template <typename Found>
bool isPlainFolder(const Found& f) {
  return (f.attributes & platform::winpath::FILE_ATTRIBUTE_DIRECTORY) &&
         !(f.attributes & platform::winpath::FILE_ATTRIBUTE_REPARSE_POINT);
}

std::wstring wideFolderPart(std::wstring_view path) {
  std::size_t cut = path.find_last_of(L"\\/:");
  return std::wstring(cut == std::wstring_view::npos ? L"" : path.substr(0, cut + 1));
}

// Cuts at the same place as wideFolderPart, so the two results joined give the path back.
std::wstring wideNamePart(std::wstring_view path) {
  std::size_t cut = path.find_last_of(L"\\/:");
  return std::wstring(cut == std::wstring_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

std::string folderPart(std::string_view path) {
  std::size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1])) --i;
  return std::string(path.substr(0, i));
}

// A path that ends in a separator has an empty name: "C:\a\" gives "". AnsiPathToWide relies on
// this.
std::string namePart(std::string_view path) {
  return std::string(path.substr(folderPart(path).size()));
}

std::string drivePart(std::string_view path) {
  std::string root(path.substr(0, platform::winpath::rootLength(path)));
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  return root;
}

void StrCopyIfAssigned(char* destination, const char* source) {
  if (source) std::memcpy(destination, source, std::strlen(source) + 1);
}

PathLayer::PathLayer(PathCalls& calls, platform::machine::OsFacts facts)
    : calls_(calls), facts_(std::move(facts)) {}

PathLayer::~PathLayer() {
  // The drives are removed through calls_, which is why that object must still be alive here.
  RemovePathMappings(true);
}

bool PathLayer::beforeXp() const {
  // Windows 2000 is 5.0 and XP is 5.1, so minor version 0 still counts as before.
  return facts_.majorVersion < 5 || (facts_.majorVersion == 5 && facts_.minorVersion == 0);
}

bool PathLayer::LongDirectoryExists(std::string_view path) {
  if (path.empty()) return false;
  constexpr std::uint32_t kFolder = platform::winpath::FILE_ATTRIBUTE_DIRECTORY;
  // An answer from the 8-bit call is final, even when it says the entry is a file; the wide call
  // runs only when no attributes could be read.
  if (auto a = calls_.fileAttributesA(path)) return *a & kFolder;
  auto w = calls_.fileAttributesW(longForm(path));
  return w && (*w & kFolder);
}

bool PathLayer::LongCreateDir(std::string_view path) {
  // A folder that already exists fails both calls, so it gives false.
  return calls_.createDirectoryA(path) == 0 || calls_.createDirectoryW(longForm(path)) == 0;
}

bool PathLayer::LongRemoveDir(std::string_view path) {
  return calls_.removeDirectoryA(path) == 0 || calls_.removeDirectoryW(longForm(path)) == 0;
}

bool PathLayer::LongFileExists(std::wstring_view path) {
  auto a = calls_.fileAttributesW(toWide(kLongPrefix) + std::wstring(path));
  return a && !(*a & platform::winpath::FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring PathLayer::GetLongPathWide(std::string_view path, bool wantName) {
  auto found = calls_.longPathNameW(toWide(path));
  if (!found) return {};
  if (!wantName) return *found;
  auto entries = calls_.findFilesW(*found);
  return entries.empty() ? std::wstring() : entries.front().name;
}

std::wstring PathLayer::AnsiPathToWide(std::string_view path) {
  const bool trailing = !path.empty() && path.back() == '\\';
  std::string p(path);
  // An empty name would match no entry. The trailing backslash is dropped for the search and `end`
  // puts it back: "C:\a\" is looked up as "a" in "C:\".
  if (namePart(p).empty()) p = removeBackslash(p);
  const std::string folder = addBackslash(folderPart(p));
  const std::string name = namePart(p);
  const std::wstring end = trailing ? L"\\" : L"";

  // Both listings must use the same folder and mask: index i has to mean the same entry in each,
  // since the match is made on the 8-bit name and the result is taken from the wide one.
  auto wide = calls_.findFilesW(toWide(folder) + L"*.*");
  auto ansi = calls_.findFilesA(folder + "*.*");
  if (wide.empty() || ansi.empty()) {
    // The folder itself is not usable: resolve it first. A folder that gets
    // no shorter (a drive that is not there) ends the search instead of
    // recursing for ever, and an unresolved folder resolves nothing.
    std::string up = removeBackslash(folder);
    if (up.empty() || up.size() >= p.size()) return {};
    std::wstring resolved = AnsiPathToWide(up);
    if (resolved.empty()) return {};
    return resolved + L"\\" + toWide(name) + end;
  }
  for (std::size_t i = 0; i < ansi.size() && i < wide.size(); ++i) {
    const AnsiFound& a = ansi[i];
    if (isDots(a.name)) continue;
    // The comparison is exact, so a name typed in another case is not found here; SafeAnsiPath
    // then falls back to GetLongPathWide.
    if (a.name == name || (!a.alternateName.empty() && a.alternateName == name))
      return toWide(folder) + wide[i].name + end;
  }
  return {};
}

std::string PathLayer::MapWidePathToAnsi(std::wstring_view path, bool temporary) {
  std::lock_guard lock(mutex_);
  std::string result = mapLocked(path, temporary);
  return result == "\\" ? WideToOem(path) : result;
}

std::string PathLayer::mapLocked(std::wstring_view path, bool temporary) {
  const std::string bytes = WideToOem(path);
  if (beforeXp()) return bytes;
  if (!hasLostCharacter(bytes) && !temporary) return bytes;

  // The added backslash makes the prefix tests below compare whole folder names: a mapped "c:\ab"
  // must not catch "c:\abc\x".
  const std::string lowered = lower(addBackslash(bytes));
  for (std::size_t i = 0; i + 2 < mappings_.size(); i += 3) {
    if (startsWith(lowered, mappings_[i] + "\\")) return bytes;  // already on a substitute drive
  }
  for (std::size_t i = 0; i + 2 < mappings_.size(); i += 3) {
    std::string folder = addBackslash(mappings_[i + 1]);
    // With "z:" mapped to "c:\d?ta", the path "C:\d?ta\Sub\a.txt" becomes "z:\Sub\a.txt"; the tail
    // comes from `bytes` and so keeps its case. For "C:\d?ta" itself, `folder` has 8 characters
    // and `bytes` only 7. The minimum then yields an empty tail, where substr(8) would throw.
    if (startsWith(lowered, folder))
      return mappings_[i] + "\\" + bytes.substr(std::min(folder.size(), bytes.size()));
  }
  if (directlyBelowDriveRoot(bytes)) return bytes;
  for (std::size_t i = 0; i + 2 < mappings_.size(); i += 3) {
    if (equalsNoCase(bytes, mappings_[i + 1])) return mappings_[i] + "\\";
  }

  // Critical-error boxes of empty removable drives do not exist here, so
  // probing the letters needs no error mode around it.
  for (char letter = 'z'; letter >= 'a'; --letter) {
    const std::string drive = std::string(1, letter) + ":";
    // A letter whose root answers as a folder is taken. Going down from z leaves the low letters,
    // where real drives usually are, for last.
    if (LongDirectoryExists(drive + "\\")) continue;
    // The drive needs an existing folder to lead to, so it is made first. That it was there
    // already is the usual case and no failure.
    std::uint32_t made = calls_.createDirectoryW(path);
    constexpr std::uint32_t kAlreadyExists = 183;
    if ((made != 0 && made != kAlreadyExists) || calls_.defineDosDeviceW(drive, path) != 0)
      return bytes;  // no other letter is tried
    // The three lines must be added together, as every loop here steps by three. The folder is
    // stored in lower case because startsWith compares exactly against lowered text.
    mappings_.push_back(drive);
    mappings_.push_back(lower(bytes));
    mappings_.push_back(std::string(temporary ? kTemporaryMappingMarker : kLastingMappingMarker));
    return drive + "\\";
  }
  // Every letter is in use: the caller gets the plain 8-bit form, with any "?" it holds.
  return bytes;
}

std::string PathLayer::SafeAnsiPath(std::string_view path, bool temporary) {
  if (beforeXp() || directlyBelowDriveRoot(path)) return std::string(path);
  {
    // The lock ends with this block, because MapWidePathToAnsi below takes it again and one thread
    // cannot lock a std::mutex twice.
    std::lock_guard lock(mutex_);
    const std::string lowered = lower(addBackslash(path));
    for (std::size_t i = 0; i + 2 < mappings_.size(); i += 3) {
      if (startsWith(lowered, mappings_[i] + "\\")) return std::string(path);
    }
  }
  std::wstring wide = AnsiPathToWide(path);
  // When the listings give no match, the system's long-name call is the second try. If that fails
  // too, the path goes back unchanged.
  if (wide.empty()) wide = GetLongPathWide(path, false);
  return wide.empty() ? std::string(path) : MapWidePathToAnsi(wide, temporary);
}

void PathLayer::RemovePathMappings(bool all) {
  std::lock_guard lock(mutex_);
  // Going backwards keeps the triples still to be visited in place when one is erased. With three
  // mappings i is 2, 1, 0; testing before the decrement keeps the unsigned index from wrapping.
  for (std::size_t i = mappings_.size() / 3; i-- > 0;) {
    const std::size_t at = i * 3;
    if (!all && mappings_[at + 2] != kTemporaryMappingMarker) continue;
    calls_.removeDosDevice(mappings_[at]);
    mappings_.erase(mappings_.begin() + static_cast<std::ptrdiff_t>(at),
                    mappings_.begin() + static_cast<std::ptrdiff_t>(at + 3));
  }
}

// The copy is made under the lock, so later mappings do not change the caller's list.
std::vector<std::string> PathLayer::pathMappings() const {
  std::lock_guard lock(mutex_);
  return mappings_;
}

std::string PathLayer::GetTempPathSafe() {
  std::string path = addBackslash(calls_.tempPathA());
  if (!hasLostCharacter(path)) return path;
  // The wide call is asked afresh because the lost characters cannot be recovered from the 8-bit
  // text. A short form that fits the code page then passes through MapWidePathToAnsi without using
  // up a drive letter.
  std::wstring shortForm = calls_.shortPathNameW(calls_.tempPathW());
  return addBackslash(MapWidePathToAnsi(shortForm, false));
}

std::uint32_t PathLayer::GetModuleFileNameSafe(char* buffer, std::uint32_t size) {
  std::string name = calls_.moduleFileNameA();
  if (facts_.platformNt && hasLostCharacter(name)) {
    std::wstring shortForm = calls_.shortPathNameW(calls_.moduleFileNameW());
    // Only the folder goes through SafeAnsiPath and the name is appended after it, so a new
    // substitute drive stands for the program's folder and not for the file.
    name = addBackslash(SafeAnsiPath(WideToOem(wideFolderPart(shortForm)), false)) +
           WideToOem(wideNamePart(shortForm));
  }
  // The extra byte is for the NUL. "C:\a.exe" with a size of 5 leaves "C:\a" in the buffer and
  // returns the error code; with a size of 0 the buffer is not touched.
  if (name.size() + 1 > size) {
    if (size > 0) {
      std::memcpy(buffer, name.data(), size - 1);
      buffer[size - 1] = '\0';
    }
    return ERROR_INSUFFICIENT_BUFFER;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return static_cast<std::uint32_t>(name.size());
}

std::string PathLayer::ParamStrNT(int index) {
  if (index != 0) return calls_.commandLineArgument(index);
  char buffer[kModuleNameBuffer];
  // The result can be ignored because the buffer is terminated either way; a name over 260 bytes
  // comes back cut.
  GetModuleFileNameSafe(buffer, sizeof buffer);
  return buffer;
}

std::string PathLayer::ParamStrSafe(int index) {
  return facts_.platformNt ? ParamStrNT(index) : calls_.commandLineArgument(index);
}

std::optional<std::string> PathLayer::GetShellFolderPath(int csidl) {
  auto answer = calls_.shellFolderA(csidl);
  if (!answer) return std::nullopt;  // no shfolder.dll or no 8-bit entry
  // S_FALSE is the shell's code for a folder that does not exist, so it does not count as success
  // here, while the wide call below lets it through. With other codes the path must still pass the
  // tests that follow, and an empty one fails LongDirectoryExists.
  bool succeeded = answer->result != S_FALSE && answer->result != E_INVALIDARG;
  if (succeeded && !hasLostCharacter(answer->path) && LongDirectoryExists(answer->path))
    return answer->path;
  auto wide = calls_.shellFolderW(csidl);
  if (!wide || wide->result == E_FAIL || wide->result == E_INVALIDARG) return std::nullopt;
  std::wstring shortForm = calls_.shortPathNameW(wide->path);
  if (shortForm.empty()) return std::nullopt;
  return MapWidePathToAnsi(shortForm, false);
}

std::optional<std::string> PathLayer::GetPathFromIDListSafe(const ItemIdList& list) {
  auto path = calls_.pathFromIdListA(list);
  // Off the NT platform the 8-bit answer is final, even when it is nothing.
  if (!facts_.platformNt) return path;
  if (path && !hasLostCharacter(*path) && LongDirectoryExists(*path)) return path;
  auto wide = calls_.pathFromIdListW(list);
  if (!wide) return std::nullopt;
  std::wstring shortForm = calls_.shortPathNameW(*wide);
  // Without a short form there is no usable path to give (the wide call
  // succeeded, but "\" would be no answer).
  if (shortForm.empty()) return std::nullopt;
  return addBackslash(SafeAnsiPath(WideToOem(wideFolderPart(shortForm)), false)) +
         WideToOem(wideNamePart(shortForm));
}

std::vector<std::string> PathLayer::FindFilesWide(std::string_view maskPath, bool recursive) {
  const std::wstring folder = toWide(addBackslash(folderPart(maskPath)));
  const std::wstring mask = toWide(namePart(maskPath));
  std::vector<std::string> found;
  if (recursive) {
    // Subfolders are listed with "*.*" and not with the mask, as "*.txt" would hide a folder named
    // "sub".
    for (const WideFound& f : calls_.findFilesW(folder + L"*.*")) {
      // Entering "." would walk the same folder without end, and ".." would leave the tree.
      if (!isPlainFolder(f) || f.name == L"." || f.name == L"..") continue;
      auto inner = FindFilesWide(WideToOem(folder + f.name + L"\\" + mask), true);
      found.insert(found.end(), inner.begin(), inner.end());
    }
  }
  for (const WideFound& f : calls_.findFilesW(folder + mask)) {
    if (f.attributes & platform::winpath::FILE_ATTRIBUTE_DIRECTORY) continue;
    // The short call returns a full path, of which only the name is kept; the folder is mapped
    // separately.
    std::string shortName = namePart(WideToOem(calls_.shortPathNameW(folder + f.name)));
    // The first hit may define a drive for the folder and later hits find it in the list. The
    // folder ends in a backslash, mapped or not, so the name can follow directly.
    found.push_back(MapWidePathToAnsi(folder, false) + shortName);
  }
  return found;
}

}  // namespace setup
