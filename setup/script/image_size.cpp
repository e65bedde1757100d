/*
 * Finds where a PE or ELF image ends by walking its headers. stubSize picks the walker from the
 * magic bytes, and the walker reads multi-byte fields through FieldReader, which handles bounds
 * and byte order. The walkers are templates over a byte source with size() and at(), so the same
 * code serves a view in memory and an open file. A table must fit in the file before a walker
 * loops over it, while the data ranges its entries name may end beyond the file.
 */
#include "setup/script/image_size.h"

#include <algorithm>
#include <limits>
#include <map>

namespace setup {

namespace {

[[noreturn]] void fail(const std::string& why) {
  throw ImageSizeError(why);
}

/// A whole file held in memory.
class MemoryBytes {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const { return bytes_.size(); }
  /// REQUIRES: offset < size().
  unsigned char at(std::uint64_t offset) const {
    return static_cast<unsigned char>(bytes_[static_cast<std::size_t>(offset)]);
  }

 private:
  std::string_view bytes_;
};

/// An open file, read in blocks as its bytes are asked for: the headers of
/// an image are a few of them.
class FileBytes {
 public:
  explicit FileBytes(const FileReader& file) : file_(file) {}
  std::uint64_t size() const { return file_.size(); }
  /// REQUIRES: offset < size().
  unsigned char at(std::uint64_t offset) const {
    // Offset 5000 falls in block 1 at position 904. A block is read on first use and kept, so
    // nearby fields need no further read.
    const std::uint64_t block = offset / kBlock;
    auto read = blocks_.find(block);
    if (read == blocks_.end())
      read = blocks_.emplace(block, file_.read(block * kBlock, kBlock)).first;
    const std::uint64_t within = offset % kBlock;
    // The offset was checked against size(), but the block holds only what read returned, so the
    // position is tested again before indexing.
    if (within >= read->second.size()) fail("the file was cut shorter while it was read");
    return static_cast<unsigned char>(read->second[static_cast<std::size_t>(within)]);
  }

 private:
  static constexpr std::uint64_t kBlock = 4096;
  const FileReader& file_;
  mutable std::map<std::uint64_t, std::string> blocks_;
};

/// Little- or big-endian reads of fixed-size fields, bounds-checked.
template <class Bytes>
class FieldReader {
 public:
  FieldReader(const Bytes& bytes, bool bigEndian, const char* what)
      : bytes_(bytes), bigEndian_(bigEndian), what_(what) {}

  std::uint64_t read(std::uint64_t offset, unsigned width) const {
    // Testing the offset first keeps the subtraction from wrapping, and comparing the remainder
    // avoids a sum that could overflow. This also meets the precondition of at().
    if (offset > bytes_.size() || bytes_.size() - offset < width) {
      fail(std::string(what_) + ": header at offset " + std::to_string(offset) +
           " lies outside the file");
    }
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      // Bytes 01 02 read as 0x0102 big-endian (first byte shifted by 8) and as 0x0201
      // little-endian.
      unsigned shift = bigEndian_ ? 8 * (width - 1 - i) : 8 * i;
      value |= std::uint64_t(bytes_.at(offset + i)) << shift;
    }
    return value;
  }
  std::uint64_t u16(std::uint64_t offset) const { return read(offset, 2); }
  std::uint64_t u32(std::uint64_t offset) const { return read(offset, 4); }
  std::uint64_t u64(std::uint64_t offset) const { return read(offset, 8); }

 private:
  const Bytes& bytes_;
  bool bigEndian_;
  const char* what_;
};

std::uint64_t checkedEnd(std::uint64_t offset, std::uint64_t size, const char* what) {
  // Compares size with the room left above offset, because the sum itself would already have
  // wrapped.
  if (size > std::numeric_limits<std::uint64_t>::max() - offset) {
    fail(std::string(what) + ": offset and size overflow");
  }
  return offset + size;
}

/// A table of `count` entries of `entrySize` bytes at `offset` must lie in the file.
template <class Bytes>
std::uint64_t tableEnd(const Bytes& file, std::uint64_t offset, std::uint64_t count,
                       std::uint64_t entrySize, const char* what) {
  // Dividing detects the overflow without multiplying; the test for a zero count keeps the
  // division defined.
  if (count != 0 && entrySize > std::numeric_limits<std::uint64_t>::max() / count) {
    fail(std::string(what) + ": table size overflows");
  }
  std::uint64_t end = checkedEnd(offset, count * entrySize, what);
  // An empty table occupies no bytes, so its offset is returned without a bounds check.
  if (count != 0 && end > file.size()) fail(std::string(what) + " lies outside the file");
  return end;
}

template <class Bytes>
std::uint64_t peEnd(const Bytes& file) {
  FieldReader le(file, false, "PE image");
  std::uint64_t pe = le.u32(0x3C);
  // The constant is 'P' (0x50), 'E' (0x45) and two zero bytes read as a little-endian number.
  if (le.u32(pe) != 0x00004550)
    fail("PE image: no \"PE\" signature at offset " + std::to_string(pe));
  std::uint64_t sections = le.u16(pe + 6);
  std::uint64_t optionalHeaderSize = le.u16(pe + 20);
  // 4 bytes of signature and the 20-byte file header precede the optional header.
  std::uint64_t table = pe + 24 + optionalHeaderSize;
  constexpr std::uint64_t sectionHeaderSize = 40;
  // Once the table is known to fit, the field reads in the loop stay inside the file. The returned
  // end is dropped because the table does not count towards the image end.
  tableEnd(file, table, sections, sectionHeaderSize, "PE section table");
  std::uint64_t end = 0;
  for (std::uint64_t i = 0; i < sections; ++i) {
    std::uint64_t header = table + i * sectionHeaderSize;
    std::uint64_t rawSize = le.u32(header + 16);
    std::uint64_t rawOffset = le.u32(header + 20);
    // Both values come from 32-bit fields, so the 64-bit sum cannot wrap. Offset 0x600 with size
    // 0x1000 gives 0x1600.
    end = std::max(end, rawOffset + rawSize);
  }
  return end;
}

template <class Bytes>
std::uint64_t elfEnd(const Bytes& file) {
  // The class and byte order are fetched with at() directly, without FieldReader's bounds check,
  // so the length must be established here.
  if (file.size() < 16) fail("ELF image: file shorter than its identification");
  const unsigned char elfClass = file.at(4);
  const unsigned char byteOrder = file.at(5);
  if (elfClass != 1 && elfClass != 2) fail("ELF image: unknown class " + std::to_string(elfClass));
  if (byteOrder != 1 && byteOrder != 2) {
    fail("ELF image: unknown byte order " + std::to_string(byteOrder));
  }
  const bool is64 = elfClass == 2;
  FieldReader r(file, byteOrder == 2, "ELF image");

  // Header fields and table-entry fields by class.
  const std::uint64_t phoff = is64 ? r.u64(32) : r.u32(28);
  const std::uint64_t shoff = is64 ? r.u64(40) : r.u32(32);
  const std::uint64_t base = is64 ? 52 : 40;  // e_ehsize and the fields after it
  const std::uint64_t ehsize = r.u16(base);
  const std::uint64_t phentsize = r.u16(base + 2);
  std::uint64_t phnum = r.u16(base + 4);
  const std::uint64_t shentsize = r.u16(base + 6);
  std::uint64_t shnum = r.u16(base + 8);
  // Larger entries are accepted, since the loops step by the declared size; smaller ones would let
  // field reads run past their entry.
  const std::uint64_t minPhent = is64 ? 56 : 32;
  const std::uint64_t minShent = is64 ? 64 : 40;

  auto sectionField = [&](std::uint64_t index, unsigned offset32, unsigned offset64) {
    std::uint64_t at = shoff + index * shentsize;
    return is64 ? r.u64(at + offset64) : r.u32(at + offset32);
  };
  // Extended numbering: counts too large for the header live in section 0.
  constexpr std::uint64_t phnumExtended = 0xFFFF;
  // This must precede the table checks, which need the real counts. Without a section table there
  // is no section 0 to consult, and the header's counts stand.
  if (shoff != 0 && (shnum == 0 || phnum == phnumExtended)) {
    if (shentsize < minShent) fail("ELF image: section header entries too small");
    if (shnum == 0) shnum = sectionField(0, 20, 32);                      // sh_size
    if (phnum == phnumExtended) phnum = r.u32(shoff + (is64 ? 44 : 28));  // sh_info
  }
  if (phnum != 0 && phentsize < minPhent) fail("ELF image: program header entries too small");
  if (shnum != 0 && shentsize < minShent) fail("ELF image: section header entries too small");

  // A declared header size below the format's own size is raised to it.
  std::uint64_t end = std::max<std::uint64_t>(ehsize, is64 ? 64 : 52);
  end = std::max(end, tableEnd(file, phoff, phnum, phentsize, "ELF program-header table"));
  end = std::max(end, tableEnd(file, shoff, shnum, shentsize, "ELF section-header table"));

  for (std::uint64_t i = 0; i < phnum; ++i) {
    std::uint64_t at = phoff + i * phentsize;
    std::uint64_t offset = is64 ? r.u64(at + 8) : r.u32(at + 4);
    std::uint64_t fileSize = is64 ? r.u64(at + 32) : r.u32(at + 16);
    if (fileSize != 0) end = std::max(end, checkedEnd(offset, fileSize, "ELF segment"));
  }
  constexpr std::uint64_t sectionTypeNull = 0;
  constexpr std::uint64_t sectionTypeNoBits = 8;  // .bss and the like: no file data
  for (std::uint64_t i = 0; i < shnum; ++i) {
    std::uint64_t type = r.u32(shoff + i * shentsize + 4);
    // Skipping null sections also matters for extended numbering: section 0 may hold the section
    // count in its size field, which is not a length of data.
    if (type == sectionTypeNull || type == sectionTypeNoBits) continue;
    std::uint64_t offset = sectionField(i, 16, 24);
    std::uint64_t size = sectionField(i, 20, 32);
    if (size != 0) end = std::max(end, checkedEnd(offset, size, "ELF section"));
  }
  return end;
}

template <class Bytes>
std::uint64_t stubSize(const Bytes& file) {
  auto starts = [&file](std::string_view magic) {
    if (file.size() < magic.size()) return false;
    for (std::size_t i = 0; i < magic.size(); ++i)
      if (file.at(i) != static_cast<unsigned char>(magic[i])) return false;
    return true;
  };
  if (starts("MZ")) return peEnd(file);
  if (starts("\x7f"
             "ELF"))
    return elfEnd(file);
  fail("not a program image: neither a PE nor an ELF file");
}

}  // namespace

std::uint64_t peImageEnd(std::string_view file) {
  return peEnd(MemoryBytes(file));
}

std::uint64_t elfImageEnd(std::string_view file) {
  return elfEnd(MemoryBytes(file));
}

std::uint64_t GetStubSize(std::string_view file) {
  return stubSize(MemoryBytes(file));
}

std::uint64_t GetStubSize(const FileReader& file) {
  return stubSize(FileBytes(file));
}

}  // namespace setup
