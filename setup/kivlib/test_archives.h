#pragma once
// 7z archives for tests, written with libarchive: ordinary ones, hostile
// ones (names that climb out, absolute names, links out) and, made by hand,
// one whose entry is encrypted (libarchive writes no encrypted 7z).

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::testing {

struct ArchiveItem {
  enum class Kind { File, Folder, Link };
  std::string name;     // stored as given
  std::string content;  // a file's bytes, or a link's target
  Kind kind = Kind::File;
  std::int64_t mtime = 1700000000;  // seconds since 1970, UTC
};

inline ArchiveItem file(std::string name, std::string content) {
  return {std::move(name), std::move(content), ArchiveItem::Kind::File};
}
inline ArchiveItem folder(std::string name) {
  return {std::move(name), "", ArchiveItem::Kind::Folder};
}
inline ArchiveItem link(std::string name, std::string target) {
  return {std::move(name), std::move(target), ArchiveItem::Kind::Link};
}

/// Writes a 7z archive of the items in order. `options` are libarchive's
/// writer options ("7zip:compression=store"). Throws std::runtime_error.
void write7z(const std::string& path, const std::vector<ArchiveItem>& items,
             const std::string& options = {});

/// A zip archive of the items whose entries are AES-256 encrypted with
/// `password`.
void writeEncryptedZip(const std::string& path, const std::vector<ArchiveItem>& items,
                       const std::string& password);

/// A 7z archive of one file "secret.txt" whose data is AES-encrypted.
void writeEncrypted7z(const std::string& path);

/// A 7z archive of a few bytes whose one file "huge.bin" declares
/// `declaredSize` bytes (stored, its data cut short after 16 bytes): what an
/// archive that would fill the disk looks like before it is read.
void writeHuge7z(const std::string& path, std::uint64_t declaredSize);

/// A host file's bytes ("" when it cannot be read).
std::string readHostFile(const std::string& path);

}  // namespace kiv::testing
