#include "setup/kivlib/entry_paths.h"

#include <vector>

namespace kiv {
namespace {

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

bool hasDriveLetter(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  char c = name[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/// The components of a name, "" and "." dropped.
std::vector<std::string_view> components(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !isSeparator(name[i])) continue;
    std::string_view part = name.substr(start, i - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = i + 1;
  }
  return parts;
}

}  // namespace

/// A path that names its own start: absolute ("/x", "\x"), or with a drive
/// letter in any of its components ("C:x", "./C:x": Windows would take the
/// drive wherever it stands once "." is dropped).
bool isRooted(std::string_view name) {
  if (!name.empty() && isSeparator(name[0])) return true;
  for (std::string_view part : components(name)) {
    if (hasDriveLetter(part)) return true;
  }
  return false;
}

std::optional<std::string> entryPathBelowDestination(std::string_view name, bool keepFolders) {
  if (isRooted(name)) return std::nullopt;
  std::vector<std::string_view> parts = components(name);
  for (std::string_view part : parts) {
    if (part == "..") return std::nullopt;
  }
  if (parts.empty()) return std::string();
  if (!keepFolders) return std::string(parts.back());
  std::string path;
  for (std::string_view part : parts) {
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

bool linkTargetStaysInside(std::string_view linkPath, std::string_view target) {
  if (target.empty() || isRooted(target)) return false;
  // The link's own folder is where the target is resolved from.
  auto depth = static_cast<long>(components(linkPath).size()) - 1;
  if (depth < 0) return false;
  for (std::string_view part : components(target)) {
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

}  // namespace kiv
