/*
 * Records the state of a machine root and lists what differs between two such records. The tree
 * walk stores each entry's kind, permission bits and content or link target by relative path,
 * while the registry database is left out of it and stored as lines of text instead. The
 * comparison walks both file lists side by side, then matches the registry lines regardless of
 * their order. A folder or file that cannot be read throws, so that a gap is not taken for a
 * change. Times and owners are not recorded.
 */
#include "tests/setup_machine_snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/registry/registry.h"
#include "platform/registry/sqlite_registry_store.h"

namespace machine_snapshot {
namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

// The registry file and what SQLite keeps beside it while it is open: the
// registry is compared through its dump, never as database pages.
bool isRegistryFileName(const std::string& relative) {
  // The path is relative to the root, so only names directly in the root match; "sub/registry.db"
  // is compared like other files. The empty suffix stands for the database itself.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    if (relative == std::string("registry.db") + suffix) return true;
  return false;
}

std::string readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Without this an unreadable file would look like an empty one.
  if (!in) throw std::runtime_error("machine snapshot: cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TreeEntry snapshotEntryOf(const fs::path& path) {
  struct stat st {};
  // lstat looks at a link itself, so a link with a missing target is recorded too, and one that
  // leads out of the root is not followed.
  if (::lstat(path.c_str(), &st) != 0)
    throw std::runtime_error("machine snapshot: cannot look at " + path.string());
  TreeEntry entry;
  // Keeps the permission, setuid, setgid and sticky bits; the file type is dropped here because
  // kind holds it.
  entry.mode = st.st_mode & 07777;
  if (S_ISDIR(st.st_mode)) {
    entry.kind = 'd';
  } else if (S_ISREG(st.st_mode)) {
    entry.kind = 'f';
    entry.bytes = readWholeFile(path);
  } else if (S_ISLNK(st.st_mode)) {
    entry.kind = 'l';
    entry.bytes = fs::read_symlink(path).string();
  } else {
    // Pipes, sockets and devices are not opened, since reading a pipe could block.
    entry.kind = '?';
  }
  return entry;
}

std::string hexBytes(const std::string& bytes) {
  // The bytes 01 ff become "hex:01,ff", and no bytes give "hex:".
  std::string text = "hex:";
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
    if (i) text += ',';
    text += digits;
  }
  return text;
}

std::string quotedBytes(const std::string& bytes) {
  // Escaping keeps a value on one line of plain ASCII whatever it holds: a"b followed by a newline
  // becomes "a\"b\x0a", and the zero bytes in a string show as \x00.
  std::string text = "\"";
  char escape[5];
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      text += '\\';
      text += c;
    } else if (u < 0x20 || u >= 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", u);
      text += escape;
    } else {
      text += c;
    }
  }
  return text + "\"";
}

std::string typeName(reg::DWORD type) {
  switch (type) {
    case reg::REG_NONE:
      return "REG_NONE";
    case reg::REG_SZ:
      return "REG_SZ";
    case reg::REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case reg::REG_BINARY:
      return "REG_BINARY";
    case reg::REG_DWORD:
      return "REG_DWORD";
    case reg::REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case reg::REG_QWORD:
      return "REG_QWORD";
    default:
      // An unlisted type keeps its number, so a change between two such types still shows.
      return "type" + std::to_string(type);
  }
}

std::string valueLine(const std::string& keyPath, const reg::StoredValue& value) {
  bool text = value.type == reg::REG_SZ || value.type == reg::REG_EXPAND_SZ ||
              value.type == reg::REG_MULTI_SZ;
  return keyPath + " " + quotedBytes(value.name) + " " + typeName(value.type) + " " +
         (text ? quotedBytes(value.data) : hexBytes(value.data));
}

void dumpKey(reg::RegistryStore& store, reg::KeyId key, const std::string& path,
             std::vector<std::string>& lines) {
  // The key gets a line of its own, so adding or removing an empty key is seen as well.
  lines.push_back("[" + path + "]");
  std::string security = store.security(key);
  if (!security.empty()) lines.push_back("[" + path + "] security " + hexBytes(security));
  std::vector<reg::StoredValue> values;
  for (std::uint32_t i = 0;; ++i) {
    std::optional<reg::StoredValue> value = store.valueAt(key, i);
    if (!value) break;
    values.push_back(std::move(*value));
  }
  // Creation order is not compared: a value set again after its removal
  // is the same registry.
  std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) {
    // Names that differ only in case compare equal when folded; the exact spelling then settles
    // the order.
    std::string fa = reg::foldName(a.name), fb = reg::foldName(b.name);
    return fa != fb ? fa < fb : a.name < b.name;
  });
  for (const reg::StoredValue& value : values) lines.push_back(valueLine(path, value));
  // Subkeys stay in the store's order, which does not disturb snapshotChanges because it matches
  // lines wherever they stand.
  for (std::uint32_t i = 0;; ++i) {
    std::optional<std::string> name = store.childAt(key, i);
    if (!name) break;
    std::optional<reg::KeyId> child = store.findChild(key, *name);
    if (!child) continue;
    dumpKey(store, *child, key == reg::kTopLevel ? *name : path + "\\" + *name, lines);
  }
}

std::vector<std::string> dumpRegistry(const fs::path& root) {
  std::string file = reg::registryFilePath(root.string());
  std::vector<std::string> lines;
  // A root without a registry file gives no lines and compares equal to one whose registry has no
  // keys.
  if (!fs::exists(file)) return lines;
  reg::SqliteRegistryStore store(file);
  // The whole walk runs within one read, as the loops by index rely on no key or value coming or
  // going between two steps.
  store.read([&] {
    for (std::uint32_t i = 0;; ++i) {
      std::optional<std::string> name = store.childAt(reg::kTopLevel, i);
      if (!name) break;
      std::optional<reg::KeyId> top = store.findChild(reg::kTopLevel, *name);
      if (top) dumpKey(store, *top, *name, lines);
    }
  });
  return lines;
}

std::string kindName(char kind) {
  switch (kind) {
    case 'd':
      return "folder";
    case 'f':
      return "file";
    case 'l':
      return "link";
    default:
      return "other";
  }
}

std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

std::string contentChange(const std::string& path, const TreeEntry& a, const TreeEntry& b) {
  // Counts from 0. If one content is the beginning of the other, this is the shorter length: "abc"
  // against "abcd" gives 3.
  std::size_t first = 0;
  while (first < a.bytes.size() && first < b.bytes.size() && a.bytes[first] == b.bytes[first])
    ++first;
  std::ostringstream line;
  line << "~ " << kindName(b.kind) << " " << path << ": " << a.bytes.size() << " -> "
       << b.bytes.size() << " bytes, first difference at byte " << first;
  return line.str();
}

}  // namespace

std::string MachineSnapshot::registryText() const {
  std::string text;
  for (const std::string& line : registry) text += line + "\n";
  return text;
}

MachineSnapshot takeMachineSnapshot(const fs::path& root) {
  MachineSnapshot snapshot;
  std::error_code error;
  // With no options set, links to folders are not entered and a folder without read permission is
  // an error instead of being skipped.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
  if (error) throw std::runtime_error("machine snapshot: cannot list " + root.string());
  for (; it != end; it.increment(error)) {
    if (error) throw std::runtime_error("machine snapshot: cannot list below " + root.string());
    std::string relative = it->path().lexically_relative(root).generic_string();
    if (isRegistryFileName(relative)) continue;
    snapshot.files.emplace(relative, snapshotEntryOf(it->path()));
  }
  // A failed increment turns the iterator into the end, so the loop stops without reaching its own
  // check; without this one, a half-listed tree would pass as complete.
  if (error) throw std::runtime_error("machine snapshot: cannot list below " + root.string());
  snapshot.registry = dumpRegistry(root);
  return snapshot;
}

std::vector<std::string> snapshotChanges(const MachineSnapshot& before,
                                         const MachineSnapshot& after) {
  std::vector<std::string> changes;
  // Stepping through both lists at once needs them sorted by path. With a and b before and b and c
  // after, a is reported as removed, b is compared and c is reported as added.
  auto a = before.files.begin(), b = after.files.begin();
  while (a != before.files.end() || b != after.files.end()) {
    if (b == after.files.end() || (a != before.files.end() && a->first < b->first)) {
      changes.push_back("- " + kindName(a->second.kind) + " " + a->first);
      ++a;
    } else if (a == before.files.end() || b->first < a->first) {
      changes.push_back("+ " + kindName(b->second.kind) + " " + b->first);
      ++b;
    } else {
      const TreeEntry& x = a->second;
      const TreeEntry& y = b->second;
      // When the kind changed, content and mode are not compared; otherwise one path can give both
      // a content line and a mode line.
      if (x.kind != y.kind) {
        changes.push_back("~ " + a->first + ": " + kindName(x.kind) + " -> " + kindName(y.kind));
      } else {
        if (x.bytes != y.bytes) changes.push_back(contentChange(a->first, x, y));
        if (x.mode != y.mode)
          changes.push_back("~ mode " + a->first + ": " + octal(x.mode) + " -> " + octal(y.mode));
      }
      ++a;
      ++b;
    }
  }
  // The dumps are compared as sets of lines, sorted so that a changed value
  // shows its old line and its new one side by side.
  std::vector<std::pair<std::string, char>> lines;
  // Each match uses up one copy, so a line found twice before and once after is reported once as
  // removed.
  std::multiset<std::string> was(before.registry.begin(), before.registry.end());
  std::multiset<std::string> is(after.registry.begin(), after.registry.end());
  for (const std::string& line : before.registry) {
    auto found = is.find(line);
    if (found == is.end())
      lines.emplace_back(line, '-');
    else
      is.erase(found);
  }
  for (const std::string& line : after.registry) {
    auto found = was.find(line);
    if (found == was.end())
      lines.emplace_back(line, '+');
    else
      was.erase(found);
  }
  // The order goes by the line's text, not its sign: a number going from 7 to 8 shows the old line
  // first, one going from 8 to 7 the new line first.
  std::stable_sort(lines.begin(), lines.end());
  for (const auto& [line, sign] : lines)
    changes.push_back(std::string(1, sign) + " registry " + line);
  return changes;
}

std::string snapshotDiff(const MachineSnapshot& before, const MachineSnapshot& after,
                         std::size_t maxLines) {
  std::vector<std::string> changes = snapshotChanges(before, after);
  std::string text;
  for (std::size_t i = 0; i < changes.size() && i < maxLines; ++i) text += changes[i] + "\n";
  // With 12 changes and a limit of 10, ten lines are followed by "... and 2 more". Equal snapshots
  // give an empty text.
  if (changes.size() > maxLines)
    text += "... and " + std::to_string(changes.size() - maxLines) + " more\n";
  return text;
}

}  // namespace machine_snapshot
