#include "setup/kivlib/test_archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace kiv::testing {
namespace {

struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

void check(archive* a, int r, const std::string& what) {
  if (r < ARCHIVE_WARN) throw std::runtime_error(what + ": " + archive_error_string(a));
}

// ---- A 7z file by hand ----

/// A 7z NUMBER: one byte below 0x80 (all this file needs).
void putNumber(std::string& out, unsigned value) {
  if (value >= 0x80) throw std::logic_error("7z number too large for this writer");
  out += static_cast<char>(value);
}

void putLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

/// A 7z NUMBER of any size: 0xFF and the eight bytes of the value.
void putNumber64(std::string& out, std::uint64_t value) {
  out += '\xFF';
  putLittleEndian(out, value, 8);
}

std::uint32_t crcOf(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

}  // namespace

namespace {
void writeArchiveOf(const std::string& path, const std::vector<ArchiveItem>& items,
                    const std::string& options, bool zip, const std::string& passphrase);
}  // namespace

void write7z(const std::string& path, const std::vector<ArchiveItem>& items,
             const std::string& options) {
  writeArchiveOf(path, items, options, false, {});
}

void writeEncryptedZip(const std::string& path, const std::vector<ArchiveItem>& items,
                       const std::string& password) {
  writeArchiveOf(path, items, "zip:encryption=aes256", true, password);
}

namespace {
void writeArchiveOf(const std::string& path, const std::vector<ArchiveItem>& items,
                    const std::string& options, bool zip, const std::string& passphrase) {
  // The writer converts the UTF-8 names to 7z's UTF-16 through the locale.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  locale_t previous = uselocale(utf8);
  struct Restore {
    locale_t utf8, previous;
    ~Restore() {
      uselocale(previous);
      freelocale(utf8);
    }
  } restore{utf8, previous};
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
  archive* a = writer.get();
  if (zip)
    check(a, archive_write_set_format_zip(a), "zip format");
  else
    check(a, archive_write_set_format_7zip(a), "7z format");
  if (!passphrase.empty())
    check(a, archive_write_set_passphrase(a, passphrase.c_str()), "passphrase");
  if (!options.empty()) check(a, archive_write_set_options(a, options.c_str()), "options");
  check(a, archive_write_open_filename(a, path.c_str()), path);
  for (const ArchiveItem& item : items) {
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry* e = entry.get();
    archive_entry_set_pathname_utf8(e, item.name.c_str());
    archive_entry_set_mtime(e, item.mtime, 0);
    switch (item.kind) {
      case ArchiveItem::Kind::File:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(item.content.size()));
        break;
      case ArchiveItem::Kind::Folder:
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_perm(e, 0755);
        break;
      case ArchiveItem::Kind::Link:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_perm(e, 0777);
        archive_entry_set_symlink_utf8(e, item.content.c_str());
        break;
    }
    check(a, archive_write_header(a, e), item.name);
    if (item.kind == ArchiveItem::Kind::File && !item.content.empty()) {
      la_ssize_t written = archive_write_data(a, item.content.data(), item.content.size());
      check(a, written < 0 ? static_cast<int>(written) : ARCHIVE_OK, item.name);
    }
  }
  check(a, archive_write_close(a), path);
}
}  // namespace

void writeEncrypted7z(const std::string& path) {
  const std::string packed(16, '\x5A');  // one AES block; never decoded
  // The header: one packed stream, one folder of one AES coder, one file.
  std::string header;
  header += '\x01';      // Header
  header += '\x04';      // MainStreamsInfo
  header += '\x06';      // PackInfo
  putNumber(header, 0);  // pack position
  putNumber(header, 1);  // pack streams
  header += '\x09';      // Size
  putNumber(header, static_cast<unsigned>(packed.size()));
  header += '\x00';                              // End
  header += '\x07';                              // UnPackInfo
  header += '\x0B';                              // Folder
  putNumber(header, 1);                          // folders
  header += '\x00';                              // not external
  putNumber(header, 1);                          // coders
  header += '\x24';                              // 4-byte codec id, with properties
  header += std::string("\x06\xF1\x07\x01", 4);  // AES-256 + SHA-256
  putNumber(header, 2);                          // property size
  header += std::string("\x00\x00", 2);          // no salt, no IV
  header += '\x0C';                              // CodersUnPackSize
  putNumber(header, 11);
  header += '\x00';  // End
  header += '\x08';  // SubStreamsInfo: one stream in the folder
  header += '\x00';  // End
  header += '\x00';  // End of MainStreamsInfo
  header += '\x05';  // FilesInfo
  putNumber(header, 1);
  header += '\x11';  // Name
  const std::u16string name = u"secret.txt";
  putNumber(header, static_cast<unsigned>(1 + (name.size() + 1) * 2));
  header += '\x00';  // not external
  for (char16_t c : name) putLittleEndian(header, c, 2);
  putLittleEndian(header, 0, 2);
  header += '\x00';  // End of FilesInfo
  header += '\x00';  // End of Header

  std::string start;
  putLittleEndian(start, packed.size(), 8);  // next header offset
  putLittleEndian(start, header.size(), 8);  // next header size
  putLittleEndian(start, crcOf(header), 4);
  std::string file("7z\xBC\xAF\x27\x1C\x00\x04", 8);
  putLittleEndian(file, crcOf(start), 4);
  file += start + packed + header;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << file;
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

/// A 7z file of `packed` bytes and its `header`.
void write7zBytes(const std::string& path, const std::string& packed, const std::string& header) {
  std::string start;
  putLittleEndian(start, packed.size(), 8);  // next header offset
  putLittleEndian(start, header.size(), 8);  // next header size
  putLittleEndian(start, crcOf(header), 4);
  std::string file("7z\xBC\xAF\x27\x1C\x00\x04", 8);
  putLittleEndian(file, crcOf(start), 4);
  file += start + packed + header;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << file;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void writeHuge7z(const std::string& path, std::uint64_t declaredSize) {
  const std::string packed(16, 'h');
  std::string header;
  header += '\x01';      // Header
  header += '\x04';      // MainStreamsInfo
  header += '\x06';      // PackInfo
  putNumber(header, 0);  // pack position
  putNumber(header, 1);  // pack streams
  header += '\x09';      // Size
  putNumber(header, static_cast<unsigned>(packed.size()));
  header += '\x00';      // End
  header += '\x07';      // UnPackInfo
  header += '\x0B';      // Folder
  putNumber(header, 1);  // folders
  header += '\x00';      // not external
  putNumber(header, 1);  // coders
  header += '\x01';      // 1-byte codec id, no properties
  header += '\x00';      // Copy
  header += '\x0C';      // CodersUnPackSize
  putNumber64(header, declaredSize);
  header += '\x00';  // End
  header += '\x08';  // SubStreamsInfo: one stream in the folder
  header += '\x00';  // End
  header += '\x00';  // End of MainStreamsInfo
  header += '\x05';  // FilesInfo
  putNumber(header, 1);
  header += '\x11';  // Name
  const std::u16string name = u"huge.bin";
  putNumber(header, static_cast<unsigned>(1 + (name.size() + 1) * 2));
  header += '\x00';  // not external
  for (char16_t c : name) putLittleEndian(header, c, 2);
  putLittleEndian(header, 0, 2);
  header += '\x00';  // End of FilesInfo
  header += '\x00';  // End of Header
  write7zBytes(path, packed, header);
}

std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kiv::testing
