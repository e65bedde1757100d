/*
 * Finds the fixed file version in a PE image by following its headers to the resource tree and on
 * to the version block. BoundedImage stands between the parser and a ByteSource and checks each
 * range before reading it, so the steps below can index the returned bytes directly. Steps hand on
 * std::nullopt when something is absent or malformed, and the reader then returns what it has
 * established so far. Addresses come in two kinds: offsets from the resource tree's base, and
 * RVAs, which placeOf turns into file positions.
 */
#include "setup/system/pe_version.h"

#include <optional>
#include <vector>

#include "platform/winpath/file_system.h"

namespace setup {
namespace {

constexpr std::uint32_t kPeOffsetField = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kResourceDirectorySize = 16;
constexpr std::size_t kResourceEntrySize = 8;
constexpr std::size_t kResourceDataEntrySize = 16;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kVsVersionInfo = 1;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BDu;
constexpr std::size_t kFixedInfoSize = 52;
// wLength, wValueLength, wType, then the key L"VS_VERSION_INFO" with its NUL,
// then padding to a 32-bit boundary.
constexpr std::size_t kVersionKeyAt = 6;
constexpr std::u16string_view kVersionKey = u"VS_VERSION_INFO";
// The header's 6 bytes and the key's 16 two-byte units, NUL included, end at 38; the next multiple
// of 4 is 40.
constexpr std::size_t kFixedInfoAt = 40;

// Reads a little-endian number from its highest byte down: bytes 0B 02 with width 2 give 0x020B.
// The cast keeps bytes above 0x7F from being sign-extended. There is no bounds check, so the
// caller must hold at + width bytes, with width at most 4.
std::uint32_t peValue(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

struct PeSection {
  std::uint32_t virtualAddress;
  std::uint32_t virtualSize;
  std::uint32_t rawSize;
  std::uint32_t rawOffset;
};

/// Reads the image through its bounds: every read is checked first.
class BoundedImage {
 public:
  explicit BoundedImage(ByteSource& source) : source_(source), size_(source.size()) {}

  /// `count` bytes at `offset`, or nothing when they do not all lie inside
  /// [0, limit) (limit: the file's size unless a smaller one is given).
  std::optional<std::string> bytes(std::uint64_t offset, std::size_t count,
                                   std::uint64_t limit = UINT64_MAX) {
    if (!fits(offset, count, limit)) return std::nullopt;
    std::string data = source_.read(offset, count);
    // A source may return less than its size promised, for example when a file shrinks, and
    // callers index up to count.
    if (data.size() != count) return std::nullopt;
    return data;
  }
  /// Whether `count` bytes at `offset` lie inside [0, limit) and the file.
  bool fits(std::uint64_t offset, std::uint64_t count, std::uint64_t limit = UINT64_MAX) const {
    limit = std::min(limit, size_);
    // Comparing with what remains avoids offset + count, which could wrap. With limit 100 and
    // offset 90, a count of 20 fails because 10 bytes are left. The first test must come first, or
    // the subtraction would wrap.
    return offset <= limit && count <= limit - offset;
  }

 private:
  ByteSource& source_;
  std::uint64_t size_;
};

/// The headers that lead to the resources: the resource directory's RVA and
/// the section table.
struct PeHeaders {
  std::uint32_t resourceRva = 0;
  std::uint32_t resourceSize = 0;
  std::vector<PeSection> sections;
};

// Walks the DOS header, the COFF header, the optional header and the section table in turn, each
// located by the one before. An image whose resource directory is absent or has address 0 gives
// nothing, just like a malformed one.
std::optional<PeHeaders> readHeaders(BoundedImage& image) {
  auto dos = image.bytes(0, kPeOffsetField + 4);
  if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z') return std::nullopt;
  // Held in 64 bits so that adding header sizes to a large 32-bit offset cannot wrap.
  std::uint64_t pe = peValue(*dos, kPeOffsetField, 4);
  auto coff = image.bytes(pe, 4 + kCoffHeaderSize);
  if (!coff || coff->compare(0, 4, std::string_view("PE\0\0", 4)) != 0) return std::nullopt;
  std::uint32_t sectionCount = peValue(*coff, 4 + 2, 2);
  std::uint32_t optionalSize = peValue(*coff, 4 + 16, 2);
  std::uint64_t optionalAt = pe + 4 + kCoffHeaderSize;
  auto optional = image.bytes(optionalAt, optionalSize);
  if (!optional || optionalSize < 2) return std::nullopt;
  std::uint32_t magic = peValue(*optional, 0, 2);
  // PE32+ has wider fields before the directory count, which moves it from 92 to 108. Zero marks
  // an unknown format.
  std::size_t countAt = magic == kMagicPe32 ? 92 : magic == kMagicPe32Plus ? 108 : 0;
  if (countAt == 0 || optionalSize < countAt + 4) return std::nullopt;
  std::uint32_t directoryCount = peValue(*optional, countAt, 4);
  // For PE32 this is 92 + 4 + 2 * 8 = 112, and for PE32+ 128.
  std::size_t resourceAt = countAt + 4 + kResourceDirectoryIndex * 8;
  // Both the declared count and the header's real size must cover the entry, since either can be
  // too small on its own.
  if (directoryCount <= kResourceDirectoryIndex || optionalSize < resourceAt + 8)
    return std::nullopt;
  PeHeaders headers;
  headers.resourceRva = peValue(*optional, resourceAt, 4);
  headers.resourceSize = peValue(*optional, resourceAt + 4, 4);
  if (headers.resourceRva == 0) return std::nullopt;
  auto table = image.bytes(optionalAt + optionalSize, sectionCount * kSectionHeaderSize);
  if (!table) return std::nullopt;
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    std::size_t at = i * kSectionHeaderSize;
    // The header stores the virtual size before the address, the reverse of PeSection's order,
    // hence offset 12 before 8.
    headers.sections.push_back({peValue(*table, at + 12, 4), peValue(*table, at + 8, 4),
                                peValue(*table, at + 16, 4), peValue(*table, at + 20, 4)});
  }
  return headers;
}

/// Where an RVA lies in the file, with the end of its section's raw data.
struct FilePlace {
  std::uint64_t offset;
  std::uint64_t end;
};

// Uses the first section that covers the address. With a section at RVA 0x1000 and raw data at
// 0x400, RVA 0x1060 lies at 0x460 in the file.
std::optional<FilePlace> placeOf(const PeHeaders& headers, std::uint32_t rva) {
  for (const PeSection& s : headers.sections) {
    // Either size can be the larger one: raw data is padded to the file alignment, and a virtual
    // size can reach past the raw data.
    std::uint64_t extent = std::max(s.virtualSize, s.rawSize);
    if (rva < s.virtualAddress || rva - s.virtualAddress >= extent) continue;
    std::uint64_t into = rva - s.virtualAddress;
    if (into >= s.rawSize) return std::nullopt;  // not backed by the file
    // The sums are made in 64 bits, as two 32-bit fields could wrap. The end later serves as the
    // read limit.
    return FilePlace{s.rawOffset + into, std::uint64_t(s.rawOffset) + s.rawSize};
  }
  return std::nullopt;
}

/// The OffsetToData of the entry of a resource directory (at `at` from the
/// tree's base) whose id is `id`, or of its first entry when `id` is
/// nothing. Named entries (listed first) never match an id.
std::optional<std::uint32_t> entryOf(BoundedImage& image, const FilePlace& tree, std::uint32_t at,
                                     std::optional<std::uint32_t> id) {
  auto directory = image.bytes(tree.offset + at, kResourceDirectorySize, tree.end);
  if (!directory) return std::nullopt;
  std::uint32_t named = peValue(*directory, 12, 2);
  std::uint32_t ids = peValue(*directory, 14, 2);
  std::uint64_t first = tree.offset + at + kResourceDirectorySize;
  // The counts come from the image, but the loop ends at the first entry that does not fit, so
  // inflated counts cannot drive it past the section.
  for (std::uint32_t i = 0; i < named + ids; ++i) {
    auto entry = image.bytes(first + i * kResourceEntrySize, kResourceEntrySize, tree.end);
    if (!entry) return std::nullopt;
    std::uint32_t name = peValue(*entry, 0, 4);
    if (!id || (i >= named && !(name & kSubdirectoryBit) && name == *id))
      return peValue(*entry, 4, 4);
  }
  return std::nullopt;
}

/// The subdirectory an entry points to (offset from the tree's base).
std::optional<std::uint32_t> subdirectory(std::optional<std::uint32_t> entry) {
  // Accepts an empty entry so that lookups can be chained without a test between them.
  if (!entry || !(*entry & kSubdirectoryBit)) return std::nullopt;
  return *entry & ~kSubdirectoryBit;
}

// Only views the bytes, which must outlive it. substr throws when the offset is past the end, so
// the range has to be checked by the caller, as BoundedImage does.
class ImageInMemory : public ByteSource {
 public:
  explicit ImageInMemory(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::string read(std::uint64_t offset, std::size_t count) override {
    return std::string(bytes_.substr(offset, count));
  }

 private:
  std::string_view bytes_;
};

// Borrows the open file and notes its size once. Seeking before each read makes every read
// independent of the file's current position.
class ImageInFile : public ByteSource {
 public:
  explicit ImageInFile(platform::winpath::OpenFile& file) : file_(file), size_(file.size()) {}
  std::uint64_t size() const override { return size_; }
  std::string read(std::uint64_t offset, std::size_t count) override {
    file_.seek(offset);
    return file_.read(count);
  }

 private:
  platform::winpath::OpenFile& file_;
  std::uint64_t size_;
};

}  // namespace

PeFileVersion readPeFileVersion(ByteSource& source) {
  PeFileVersion version;
  BoundedImage image(source);
  std::optional<PeHeaders> headers = readHeaders(image);
  if (!headers) return version;
  std::optional<FilePlace> tree = placeOf(*headers, headers->resourceRva);
  if (!tree) return version;
  // The tree is followed through exactly three levels (type, name, language), so entries that
  // point back to an earlier directory cannot cause an endless loop.
  auto names = subdirectory(entryOf(image, *tree, 0, kRtVersion));
  auto languages = names ? subdirectory(entryOf(image, *tree, *names, kVsVersionInfo)) : names;
  auto leaf = languages ? entryOf(image, *tree, *languages, std::nullopt) : languages;
  // A set high bit here would mean a further directory instead of a data entry.
  if (!leaf || (*leaf & kSubdirectoryBit)) return version;
  auto dataEntry = image.bytes(tree->offset + *leaf, kResourceDataEntrySize, tree->end);
  if (!dataEntry) return version;
  std::uint32_t blockSize = peValue(*dataEntry, 4, 4);
  // The data entry holds an RVA, unlike the tree's own offsets, so it needs its own lookup and may
  // lie in another section.
  std::optional<FilePlace> block = placeOf(*headers, peValue(*dataEntry, 0, 4));
  if (!block || blockSize == 0) return version;
  // The block must lie whole inside its section and the file.
  if (!image.fits(block->offset, blockSize, block->end)) return version;
  // Set before the block's content is examined: from here on a damaged block still counts as a
  // version resource, just without fixed info.
  version.hasVersionResource = true;

  std::size_t headerSize = kVersionKeyAt + 2 * (kVersionKey.size() + 1);
  auto head = image.bytes(block->offset, std::min<std::size_t>(blockSize, kFixedInfoAt));
  // A block must hold at least the 38 bytes up to the key's end, so that the loop below stays
  // inside head.
  if (!head || head->size() < headerSize) return version;
  for (std::size_t i = 0; i < kVersionKey.size(); ++i) {
    if (peValue(*head, kVersionKeyAt + 2 * i, 2) != kVersionKey[i]) return version;
  }
  std::uint32_t valueLength = peValue(*head, 2, 2);
  // The smaller of the block's own length and the data entry's size counts. At least 40 + 52 = 92
  // bytes are needed for the fixed part.
  std::uint32_t declared = std::min<std::uint32_t>(peValue(*head, 0, 2), blockSize);
  if (valueLength < kFixedInfoSize || declared < kFixedInfoAt + kFixedInfoSize) return version;
  auto fixed = image.bytes(block->offset + kFixedInfoAt, kFixedInfoSize, block->end);
  if (!fixed || peValue(*fixed, 0, 4) != kFixedInfoSignature) return version;
  version.hasFixedInfo = true;
  // The signature and the structure's version fill the first 8 bytes; the two halves of the file
  // version follow.
  version.fileVersionMs = peValue(*fixed, 8, 4);
  version.fileVersionLs = peValue(*fixed, 12, 4);
  return version;
}

PeFileVersion readPeFileVersion(std::string_view image) {
  ImageInMemory source(image);
  return readPeFileVersion(source);
}

FileVersionNumbers GetFileVersionNumbers(platform::winpath::FileSystem& files,
                                         std::string_view path) {
  FileVersionNumbers numbers;
  PeFileVersion version;
  // Opening, seeking and reading can all raise FileError. The numbers are filled in after the
  // block, so a failure halfway returns all zeros and not a partial version.
  try {
    if (!files.isFile(path)) return numbers;
    std::unique_ptr<platform::winpath::OpenFile> file =
        files.openFile(path, platform::winpath::OpenMode::Read);
    ImageInFile source(*file);
    version = readPeFileVersion(source);
  } catch (const platform::winpath::FileError&) {
    return numbers;
  }
  // Follows the resource, not the fixed part, so found can be true while the numbers are all 0.
  numbers.found = version.hasVersionResource;
  numbers.high = version.fileVersionMs;
  numbers.low = version.fileVersionLs;
  // The upper 16 bits are the first number of each pair: 0x0002000A gives major 2 and minor 10.
  numbers.major = static_cast<std::uint16_t>(version.fileVersionMs >> 16);
  numbers.minor = static_cast<std::uint16_t>(version.fileVersionMs & 0xFFFF);
  numbers.release = static_cast<std::uint16_t>(version.fileVersionLs >> 16);
  numbers.build = static_cast<std::uint16_t>(version.fileVersionLs & 0xFFFF);
  return numbers;
}

}  // namespace setup
