// The Game Explorer install library that setup carries as its resource
// "GAMEUX", writes out as "gameux.dll" and loads by its full path. Its two
// entries keep the games registered with Game Explorer on this machine in the
// stand-in store "<machine root>/gameexplorer/games.txt", one line per game
// definition: the definition's path, the game's install folder and the
// install scope, separated by tabs (texts in the system code page, as
// passed, with "%", tab, line feed and carriage return written "%25",
// "%09", "%0A" and "%0D", so that no text breaks the line or its fields).
// The machine root is named by the programs' own rule
// (platform/machine/machine_root_rule.h); without one every call fails.
// Results are HRESULTs: S_OK, E_INVALIDARG for an empty path or a scope
// other than 2 (current user) or 3 (all users), E_FAIL when the store cannot
// be written, and, for a removal, HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when
// the game is not registered.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine/machine_root_rule.h"

namespace {

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kInvalidArgument = static_cast<std::int32_t>(0x80070057u);
constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t kNotFound = static_cast<std::int32_t>(0x80070490u);

/// The store's file; empty without a machine root.
std::filesystem::path storePath() {
  std::string root = platform::machine::machineRootOfEnvironment().root;
  if (root.empty()) return {};
  return std::filesystem::path(root) / "gameexplorer" / "games.txt";
}

/// A text as a field of the store: the characters that would end the
/// field or the line, and the escape itself, written as "%" and two hex
/// digits.
std::string storeField(const char* text) {
  std::string out;
  for (const char* c = text ? text : ""; *c; ++c) {
    switch (*c) {
      case '%':
        out += "%25";
        break;
      case '\t':
        out += "%09";
        break;
      case '\n':
        out += "%0A";
        break;
      case '\r':
        out += "%0D";
        break;
      default:
        out += *c;
    }
  }
  return out;
}

bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

/// The store's lines other than the one of `definition` (as a store field);
/// whether it had one.
bool linesWithout(const std::string& definition, std::vector<std::string>& kept) {
  std::ifstream in(storePath(), std::ios::binary);
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    if (sameText(line.substr(0, line.find('\t')), definition))
      found = true;
    else if (!line.empty())
      kept.push_back(line);
  }
  return found;
}

std::int32_t writeLines(const std::vector<std::string>& lines) {
  std::error_code ec;
  std::filesystem::path path = storePath();
  if (path.empty()) return kFail;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::path next = path;
  next += ".new";
  {
    std::ofstream out(next, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    if (!out) return kFail;
  }
  std::filesystem::rename(next, path, ec);
  return ec ? kFail : kOk;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t GameExplorerInstallA(
    const char* definition, const char* installFolder, std::uint32_t scope) {
  if (!definition || !*definition || (scope != 2 && scope != 3)) return kInvalidArgument;
  std::vector<std::string> lines;
  const std::string field = storeField(definition);
  linesWithout(field, lines);
  lines.push_back(field + '\t' + storeField(installFolder) + '\t' + std::to_string(scope));
  return writeLines(lines);
}

extern "C" __attribute__((visibility("default"))) std::int32_t GameExplorerUninstallA(
    const char* definition) {
  if (!definition || !*definition) return kInvalidArgument;
  std::vector<std::string> lines;
  if (!linesWithout(storeField(definition), lines)) return kNotFound;
  return writeLines(lines);
}
