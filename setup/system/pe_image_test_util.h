#pragma once
// Test helper: small PE images written byte by byte, with or without a
// version resource, for a 32-bit (i386, PE32) or 64-bit (x64, PE32+)
// machine. The layout is the usual one: DOS header, PE headers, one section
// ".rsrc" holding the resource tree (type 16, name 1, language 0x0409) and
// the version block.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace setup::testing {

struct PeImageFields {
  bool is64 = false;
  /// The fixed file version (major, minor, release, build); none: the
  /// image has no version resource at all.
  std::optional<std::array<std::uint16_t, 4>> version;
  /// The version block is there but holds no fixed part.
  bool withoutFixedInfo = false;
};

inline void putLe(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
  if (bytes.size() < at + static_cast<std::size_t>(width)) bytes.resize(at + width, '\0');
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

/// The whole image.
inline std::string makePeImage(const PeImageFields& fields) {
  constexpr std::size_t kPe = 0x40;
  constexpr std::uint32_t kRawAt = 0x400;
  constexpr std::uint32_t kRva = 0x1000;
  const std::size_t optionalSize = fields.is64 ? 240 : 224;
  std::string image(kRawAt, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  putLe(image, 0x3C, kPe, 4);
  image.replace(kPe, 4, std::string("PE\0\0", 4));
  std::size_t coff = kPe + 4;
  putLe(image, coff, fields.is64 ? 0x8664 : 0x014C, 2);
  putLe(image, coff + 2, 1, 2);  // one section
  putLe(image, coff + 16, optionalSize, 2);
  std::size_t optional = coff + 20;
  putLe(image, optional, fields.is64 ? 0x20B : 0x10B, 2);
  std::size_t directories = optional + (fields.is64 ? 112 : 96);
  putLe(image, directories - 4, 16, 4);  // NumberOfRvaAndSizes

  // The section's content: the resource tree, then the version block.
  std::string rsrc;
  auto directory = [&](std::size_t at, std::uint32_t id, std::uint32_t target) {
    putLe(rsrc, at + 14, 1, 2);  // one id entry
    putLe(rsrc, at + 16, id, 4);
    putLe(rsrc, at + 20, target, 4);
  };
  if (fields.version) {
    directory(0, 16, 0x80000000u | 24);
    directory(24, 1, 0x80000000u | 48);
    directory(48, 0x0409, 72);
    const std::uint32_t blockAt = 96;
    std::string block;
    std::u16string key = u"VS_VERSION_INFO";
    for (std::size_t i = 0; i < key.size(); ++i) putLe(block, 6 + 2 * i, key[i], 2);
    putLe(block, 6 + 2 * key.size(), 0, 2);
    block.resize(40, '\0');
    if (!fields.withoutFixedInfo) {
      const auto& v = *fields.version;
      putLe(block, 40, 0xFEEF04BDu, 4);
      putLe(block, 44, 0x00010000u, 4);
      putLe(block, 48, std::uint32_t(v[0]) << 16 | v[1], 4);
      putLe(block, 52, std::uint32_t(v[2]) << 16 | v[3], 4);
      putLe(block, 56, std::uint32_t(v[0]) << 16 | v[1], 4);  // product version
      putLe(block, 60, std::uint32_t(v[2]) << 16 | v[3], 4);
      block.resize(92, '\0');
      putLe(block, 2, 52, 2);  // wValueLength
    }
    putLe(block, 0, block.size(), 2);    // wLength
    putLe(rsrc, 72, kRva + blockAt, 4);  // the data entry: RVA, size
    putLe(rsrc, 76, block.size(), 4);
    rsrc.resize(blockAt, '\0');
    rsrc += block;
  } else {
    directory(0, 3, 0x80000000u | 24);  // an icon directory only
    directory(24, 1, 0x80000000u | 48);
    directory(48, 0x0409, 72);
    putLe(rsrc, 72, kRva + 88, 4);
    putLe(rsrc, 76, 4, 4);
    rsrc.resize(92, '\0');
  }
  rsrc.resize((rsrc.size() + 0x1FF) & ~std::size_t(0x1FF), '\0');

  putLe(image, directories + 2 * 8, kRva, 4);  // the resource directory
  putLe(image, directories + 2 * 8 + 4, rsrc.size(), 4);
  std::size_t section = optional + optionalSize;
  image.replace(section, 5, ".rsrc");
  putLe(image, section + 8, rsrc.size(), 4);   // VirtualSize
  putLe(image, section + 12, kRva, 4);         // VirtualAddress
  putLe(image, section + 16, rsrc.size(), 4);  // SizeOfRawData
  putLe(image, section + 20, kRawAt, 4);       // PointerToRawData
  image.resize(kRawAt, '\0');
  return image + rsrc;
}

}  // namespace setup::testing
