/*
 * Keeps an assembly cache as plain folders, one per assembly, with a text file that lists who
 * still needs it. Installing copies the file in and then merges the caller's reference into that
 * list; uninstalling takes a reference out and deletes the folder once the list is empty. No list
 * is kept in memory: each call reads it from disk again, so several stores over the same folder
 * see each other's finished changes. File errors are caught around the reads, writes and copies
 * and turned into result codes or an empty list.
 */
#include "setup/engines/stores/assembly_cache_store.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "platform/winpath/win_path.h"

namespace setup {

namespace {

std::string cachedAssemblyBaseName(std::string_view name) {
  // "Name, Version=1.0.0.0, Culture=neutral" names the assembly "Name".
  std::string_view base = name.substr(0, name.find(','));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return std::string(base);
}

constexpr std::string_view kAssemblyReferencesFile = "references";

// Identity is scheme plus identifier, ignoring case. The data field is left out, so installing
// again with other data adds no second entry.
bool sameAssemblyReference(const AssemblyInstallReference& a, const AssemblyInstallReference& b) {
  return platform::text::equalsNoCase(a.identifier, b.identifier) &&
         platform::text::equalsNoCase(a.scheme, b.scheme);
}

}  // namespace

AssemblyCacheStore::AssemblyCacheStore(platform::winpath::FileSystem& files,
                                       std::string cacheFolder)
    : files_(files), cacheFolder_(std::move(cacheFolder)) {}

std::string AssemblyCacheStore::assemblyFolder(std::string_view name) const {
  return platform::winpath::addBackslash(cacheFolder_) + cachedAssemblyBaseName(name);
}

// Parses the reference list. A file that is absent or cannot be read gives an empty list, which
// callers treat as an assembly nobody holds.
std::vector<AssemblyInstallReference> AssemblyCacheStore::readReferences(
    const std::string& folder) {
  std::vector<AssemblyInstallReference> references;
  std::optional<std::string> text;
  try {
    text = files_.readFile(folder + "\\" + std::string(kAssemblyReferencesFile));
  } catch (const std::exception&) {
    return references;
  }
  if (!text) return references;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    // A last line without a line break is still parsed: end is npos, the line takes the whole
    // rest, and the loop then stops.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    std::size_t tab1 = line.find('\t');
    // For "S\tID\tD" the tabs are at 1 and 4, so the identifier is the 2 characters from position
    // 2. If the first tab is absent, npos is carried over and the line is skipped. Everything
    // after the second tab is data, further tabs included.
    std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    references.push_back({std::string(line.substr(0, tab1)),
                          std::string(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                          std::string(line.substr(tab2 + 1))});
  }
  return references;
}

bool AssemblyCacheStore::writeReferences(const std::string& folder,
                                         const std::vector<AssemblyInstallReference>& references) {
  std::string text;
  for (const AssemblyInstallReference& r : references)
    text += r.scheme + "\t" + r.identifier + "\t" + r.data + "\r\n";
  try {
    files_.writeFile(folder + "\\" + std::string(kAssemblyReferencesFile), text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void AssemblyCacheStore::removeAssembly(const std::string& folder) {
  try {
    for (const platform::winpath::FindEntry& entry : files_.findFiles(folder + "\\*")) {
      // These two entries stand for the folder itself and its parent, not for files to delete.
      if (entry.name == "." || entry.name == "..") continue;
      files_.deleteFile(folder + "\\" + entry.name);
    }
    files_.removeFolder(folder);
  } catch (const std::exception&) {
    // What cannot go stays; the cache is still consistent without its references.
  }
}

std::int32_t AssemblyCacheStore::InstallAssembly(std::uint32_t flags, std::string_view manifestPath,
                                                 const AssemblyInstallReference* reference) {
  if (manifestPath.empty()) return kAssemblyInvalidArgument;
  // A tab or line break in the identifier would split its line in the references file and make it
  // unreadable on the next call.
  if (reference != nullptr && (reference->identifier.empty() ||
                               reference->identifier.find_first_of("\t\r\n") != std::string::npos))
    return kAssemblyInvalidArgument;
  if (!files_.isFile(manifestPath)) return kAssemblyFileNotFound;
  std::string fileName = platform::winpath::fileNameOf(manifestPath);
  // "C:\app\Foo.dll" goes to the folder "Foo" in the cache and keeps its file name there.
  std::string folder = assemblyFolder(platform::winpath::stemOf(fileName));
  try {
    files_.createFolders(folder);
    std::string target = folder + "\\" + fileName;
    if (flags == kAssemblyForceRefresh || !files_.exists(target))
      files_.copyFile(manifestPath, target, false);
  } catch (const std::exception&) {
    return kAssemblyWriteFailed;
  }
  std::vector<AssemblyInstallReference> references = readReferences(folder);
  // Starting as true for a null reference does double duty: nothing is added, and the short
  // circuit in the loop never dereferences the null pointer.
  bool known = reference == nullptr;
  for (const AssemblyInstallReference& r : references)
    known = known || sameAssemblyReference(r, *reference);
  if (!known) references.push_back(*reference);
  // The list is written even when nothing was added, so a first install without a reference leaves
  // an empty references file.
  return writeReferences(folder, references) ? kAssemblyOk : kAssemblyWriteFailed;
}

std::int32_t AssemblyCacheStore::UninstallAssembly(std::uint32_t, std::string_view name,
                                                   const AssemblyInstallReference* reference,
                                                   std::uint32_t* disposition) {
  std::uint32_t unused = 0;
  // Callers may pass null; pointing at a local lets the code below store the disposition without
  // further checks.
  if (disposition == nullptr) disposition = &unused;
  // An empty name would resolve to the cache folder itself, and the removal below would then work
  // on the root of the cache.
  if (cachedAssemblyBaseName(name).empty()) return kAssemblyInvalidArgument;
  std::string folder = assemblyFolder(name);
  if (!files_.isDirectory(folder)) {
    *disposition = kAssemblyAlreadyUninstalled;
    return kAssemblyFalse;
  }
  std::vector<AssemblyInstallReference> references = readReferences(folder);
  if (reference != nullptr) {
    auto it = std::find_if(references.begin(), references.end(),
                           [&](const auto& r) { return sameAssemblyReference(r, *reference); });
    if (it == references.end()) {
      *disposition = kAssemblyReferenceNotFound;
      return kAssemblyFalse;
    }
    references.erase(it);
  }
  // With references A and B, removing A rewrites the list with B and answers kAssemblyFalse with
  // disposition 5. Removing B then leaves the list empty, so the folder goes and the disposition
  // is 1.
  if (!references.empty()) {
    // Another reference still holds the assembly.
    if (reference != nullptr && !writeReferences(folder, references)) return kAssemblyWriteFailed;
    *disposition = kAssemblyHasInstallReferences;
    return kAssemblyFalse;
  }
  removeAssembly(folder);
  *disposition = kAssemblyUninstalled;
  return kAssemblyOk;
}

bool AssemblyCacheStore::holds(std::string_view name) {
  return files_.isDirectory(assemblyFolder(name));
}

std::vector<std::string> AssemblyCacheStore::referenceIdentifiers(std::string_view name) {
  std::vector<std::string> out;
  for (const AssemblyInstallReference& r : readReferences(assemblyFolder(name)))
    out.push_back(r.identifier);
  return out;
}

}  // namespace setup
