/*
 * Records the state of files and registry keys before a run writes them, so that the run can be
 * undone. The keep calls must come before the matching write; each adds one entry to `kept_`,
 * holding either the old content or the list of levels that did not exist yet. Afterwards either
 * putBack walks the entries backwards and restores them, or discard deletes the copies. Both empty
 * the list, so whichever is called second finds nothing to do.
 */
#include "setup/statements/kept_registration.h"

#include <algorithm>

#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "setup/system/registry_helpers.h"

namespace setup {
namespace {

constexpr std::string_view kKeptSuffix = ".kept";

/// The text before the last backslash ("" without one).
std::string parentOfKept(std::string_view path) {
  // "C:\Tags\app.tag" gives "C:\Tags", then "C:", then "". The climbing loops below rely on
  // reaching "" to end.
  std::size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

bool folderEmptyKept(platform::winpath::FileSystem& files, const std::string& folder) {
  // A listing may contain the entries "." and "..", so they do not count as content.
  for (const platform::winpath::FindEntry& entry : files.findFiles(folder + "\\*"))
    if (entry.name != "." && entry.name != "..") return false;
  return true;
}

}  // namespace

void KeptRegistration::keepFile(const std::string& path) {
  // A second keep would record what the run itself wrote, so the first entry wins. Paths are
  // compared without case.
  for (const Kept& kept : kept_)
    if (!kept.isKey && platform::text::equalsNoCase(kept.path, path)) return;
  Kept kept;
  kept.path = path;
  if (files_.isFile(path)) {
    kept.copy = path + std::string(kKeptSuffix);
    // A copy that throws leaves before the push_back, so no entry exists for a file that was not
    // kept.
    files_.copyFile(path, kept.copy, false);
  } else {
    // With only C:\Tags there, C:\Tags\new\deep\app.tag records C:\Tags\new\deep, then
    // C:\Tags\new. The climb ends at the first folder that exists or at the drive.
    for (std::string level = parentOfKept(path);
         !level.empty() && level.back() != ':' && !files_.isDirectory(level);
         level = parentOfKept(level))
      kept.madeLevels.push_back(level);
  }
  kept_.push_back(std::move(kept));
}

void KeptRegistration::keepKey(platform::registry::HKEY root, const std::string& key) {
  for (const Kept& kept : kept_)
    if (kept.isKey && kept.root == root && platform::text::equalsNoCase(kept.path, key)) return;
  Kept kept;
  kept.isKey = true;
  kept.root = root;
  kept.path = key;
  if (registry_.RegKeyExists(root, key)) {
    // Engaged even for a key without values: putBackKey takes an empty optional to mean that the
    // key did not exist.
    kept.values.emplace();
    RegRead<std::vector<std::string>> names = registry_.RegNameList(root, key, false);
    for (const std::string& name : names.value) {
      RegRead<platform::registry::DWORD> type = registry_.RegGetValueType(root, key, name);
      if (!type) continue;
      RegRead<std::string> data = registry_.RegGetValue(root, key, name, type.value);
      if (data) kept.values->push_back({name, type.value, data.value});
    }
  } else {
    // Unlike the folder levels of a file, this list starts with the key itself, so putBackKey
    // removes key and parents in one loop.
    for (std::string level = key; !level.empty() && !registry_.RegKeyExists(root, level);
         level = parentOfKept(level))
      kept.madeLevels.push_back(level);
  }
  kept_.push_back(std::move(kept));
}

void KeptRegistration::putBack() noexcept {
  // Newest first, because a file kept later may lie in a folder made for an earlier one. It has to
  // go before that folder can be found empty.
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    // The try is inside the loop, so one entry that fails does not stop the older ones from being
    // restored.
    try {
      if (it->isKey)
        putBackKey(*it);
      else
        putBackFile(*it);
    } catch (const std::exception&) {
      // What cannot be put back stays as the run left it.
    }
  }
  kept_.clear();
}

void KeptRegistration::putBackFile(const Kept& kept) {
  if (!kept.copy.empty()) {
    files_.replaceFile(kept.copy, kept.path);
    return;
  }
  if (files_.isFile(kept.path)) files_.deleteFile(kept.path);
  for (const std::string& level : kept.madeLevels) {
    // A folder that still holds something also keeps its parents from being empty, so the climb
    // ends here.
    if (!files_.isDirectory(level) || !folderEmptyKept(files_, level)) break;
    files_.removeFolder(level);
  }
}

void KeptRegistration::putBackKey(const Kept& kept) {
  const platform::registry::HKEY root = kept.root;
  if (kept.values) {
    // First the values that the run added go, then the kept ones are compared and rewritten where
    // they differ.
    RegRead<std::vector<std::string>> names = registry_.RegNameList(root, kept.path, false);
    for (const std::string& name : names.value) {
      bool was = std::any_of(kept.values->begin(), kept.values->end(), [&](const Value& value) {
        return platform::text::equalsNoCase(value.name, name);
      });
      if (!was) registry_.RegRemoveValue(root, kept.path, name);
    }
    for (const Value& value : *kept.values) {
      RegRead<platform::registry::DWORD> type =
          registry_.RegGetValueType(root, kept.path, value.name);
      RegRead<std::string> data;
      if (type) data = registry_.RegGetValue(root, kept.path, value.name, type.value);
      // A value is written again when it is gone, or when its type or data changed; an untouched
      // one is not written.
      if (!type || type.value != value.type || !data || data.value != value.data)
        registry_.RegPutValue(root, kept.path, value.name, value.data, value.type);
    }
    return;
  }
  // The key and the levels above it that the run made: the key goes with
  // its values, a level above only once it holds nothing.
  for (const std::string& level : kept.madeLevels) {
    // A level that is already gone does not end the loop, since the levels above it may still be
    // there.
    if (!registry_.RegKeyExists(root, level)) continue;
    RegRead<std::vector<std::string>> keys = registry_.RegNameList(root, level, true);
    RegRead<std::vector<std::string>> values = registry_.RegNameList(root, level, false);
    if (!keys || !keys.value.empty()) break;
    if (level != kept.path && (!values || !values.value.empty())) break;
    if (!registry_.RegRemoveKey(root, level)) break;
  }
}

void KeptRegistration::discard() noexcept {
  for (const Kept& kept : kept_) {
    // Entries for keys, and for files that did not exist, have no copy to delete.
    if (kept.copy.empty()) continue;
    try {
      if (files_.isFile(kept.copy)) files_.deleteFile(kept.copy);
    } catch (const std::exception&) {
      // A copy left behind goes with the cache folder.
    }
  }
  kept_.clear();
}

}  // namespace setup
