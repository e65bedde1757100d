/*
 * Checks the computed image end against small PE and ELF files built byte by byte. makePe and
 * makeElf lay out the headers through put, and the tests pass the result to GetStubSize, in many
 * cases also through a temporary file so that the block-wise reader is exercised. Refusal cases
 * mostly start from a well-formed image and spoil one field, so that a single check is responsible
 * for the exception.
 */
#include "setup/script/image_size.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace setup {
namespace {

/// The image end of `bytes` read from a file, as a program file is read.
std::uint64_t stubSizeOfFile(const std::string& bytes) {
  // A writable array is needed because mkstemp replaces the X characters in place; the guard below
  // then unlinks the name it produced.
  char path[] = "/tmp/image_size_test_XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) throw std::runtime_error("no temporary file");
  // The outcome is only stored here, so that the descriptor is closed and the guard is in place
  // before a short write throws.
  bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  struct Removed {
    const char* path;
    ~Removed() { ::unlink(path); }
  } removed{path};
  if (!written) throw std::runtime_error("temporary file not written");
  // The temporary FileReader is destroyed at the end of this expression, before the guard unlinks
  // the file. The guard also runs when GetStubSize throws.
  return GetStubSize(FileReader(path));
}

// Writes the low `width` bytes of a value, first growing the buffer with zeros if needed. For 0x80
// with width 4 the bytes are 80 00 00 00, or 00 00 00 80 when `big` is set.
void put(std::string& b, std::size_t at, std::uint64_t value, unsigned width, bool big = false) {
  if (b.size() < at + width) b.resize(at + width, '\0');
  for (unsigned i = 0; i < width; ++i) {
    unsigned shift = big ? 8 * (width - 1 - i) : 8 * i;
    b[at + i] = static_cast<char>((value >> shift) & 0xFF);
  }
}

// The offset comes first here, but in a section header the size (at 16) precedes the offset (at
// 20).
struct Section {
  std::uint32_t rawOffset, rawSize;
};

// A PE file: DOS header, "PE\0\0" at 0x80, the file header, an optional
// header of `optionalSize` bytes and the section table; sized `fileSize`.
std::string makePe(std::uint16_t optionalSize, const std::vector<Section>& sections,
                   std::size_t fileSize = 0x2000) {
  std::string b(fileSize, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  const std::size_t pe = 0x80;
  put(b, 0x3C, pe, 4);
  // The explicit length keeps the two zero bytes, which would otherwise end the literal early.
  b.replace(pe, 4, std::string("PE\0\0", 4));
  put(b, pe + 6, sections.size(), 2);
  put(b, pe + 20, optionalSize, 2);
  // With 224 bytes the table starts at 0x178, which is pe + 248; with 240 bytes it starts at
  // 0x188.
  std::size_t table = pe + 24 + optionalSize;
  // A PE32+ optional header starts with 0x20B; fill its tail with values that
  // would look like large sections if the table were taken at pe + 248.
  put(b, pe + 24, optionalSize == 240 ? 0x20B : 0x10B, 2);
  // The last write reaches two bytes into the first section's name, a field the size rule does not
  // read.
  for (std::size_t at = pe + 24 + 2; at < table; at += 4) put(b, at, 0x7FFF0000, 4);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    put(b, table + i * 40 + 16, sections[i].rawSize, 4);
    put(b, table + i * 40 + 20, sections[i].rawOffset, 4);
  }
  return b;
}

TEST(PeImageSize, LargestSectionEndForPe32AndPe32Plus) {
  // The ends are 0x600, 0x1600, 0 and 0x1600, so the largest is neither a sum of all sizes nor
  // simply the first entry's end.
  const std::vector<Section> sections = {{0x400, 0x200}, {0x600, 0x1000}, {0, 0}, {0x1600, 0}};
  for (std::uint16_t optionalSize : {224, 240}) {
    SCOPED_TRACE(optionalSize);
    EXPECT_EQ(0x1600u, GetStubSize(makePe(optionalSize, sections)));
    EXPECT_EQ(0x1600u, stubSizeOfFile(makePe(optionalSize, sections)));
  }
  EXPECT_EQ(0u, GetStubSize(makePe(224, {})));
}

TEST(PeImageSize, BadImagesAreRefused) {
  std::string noSignature = makePe(224, {{0x400, 0x200}});
  noSignature[0x80] = 'X';
  std::string tableOutside = makePe(224, {{0x400, 0x200}});
  put(tableOutside, 0x80 + 6, 0xFFFF, 2);  // 65535 sections in a small file
  std::string headerOutside = makePe(224, {});
  put(headerOutside, 0x3C, 0xFFFFFFF0u, 4);
  // "MZ" alone passes the magic test and fails on reading offset 0x3C; the script line and the
  // empty string match no magic.
  for (const std::string& bad : {noSignature, tableOutside, headerOutside, std::string("MZ"),
                                 std::string("#!/bin/sh\n"), std::string()}) {
    EXPECT_THROW(GetStubSize(bad), ImageSizeError);
  }
}

// A small ELF file laid out by hand: header, program headers at 0x40,
// segments and sections at given places, section table at `shoff`.
struct ElfPiece {
  std::uint64_t offset, size;
  std::uint32_t type;  // section type (segments: PT_LOAD = 1)
};

std::string makeElf(bool is64, bool big, const std::vector<ElfPiece>& segments,
                    const std::vector<ElfPiece>& sections, std::uint64_t shoff,
                    std::size_t fileSize) {
  std::string b(fileSize, '\0');
  b.replace(0, 4,
            "\x7f"
            "ELF");
  b[4] = is64 ? 2 : 1;
  b[5] = big ? 2 : 1;
  b[6] = 1;
  // Directly after the 64-byte header; the 52-byte header of a 32-bit file leaves a gap of 12
  // bytes.
  const std::uint64_t phoff = 0x40;
  const unsigned phent = is64 ? 56 : 32, shent = is64 ? 64 : 40, word = is64 ? 8 : 4;
  put(b, is64 ? 32 : 28, phoff, word, big);
  put(b, is64 ? 40 : 32, shoff, word, big);
  const std::size_t base = is64 ? 52 : 40;
  put(b, base, is64 ? 64 : 52, 2, big);
  put(b, base + 2, phent, 2, big);
  put(b, base + 4, segments.size(), 2, big);
  put(b, base + 6, shent, 2, big);
  put(b, base + 8, sections.size(), 2, big);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::size_t at = phoff + i * phent;
    put(b, at, segments[i].type, 4, big);
    put(b, at + (is64 ? 8 : 4), segments[i].offset, word, big);
    put(b, at + (is64 ? 32 : 16), segments[i].size, word, big);
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    std::size_t at = shoff + i * shent;
    put(b, at + 4, sections[i].type, 4, big);
    put(b, at + (is64 ? 24 : 16), sections[i].offset, word, big);
    put(b, at + (is64 ? 32 : 20), sections[i].size, word, big);
  }
  return b;
}

TEST(ElfImageSize, FurthestPartOfTheImage) {
  constexpr std::uint32_t kProgbits = 1, kNobits = 8, kNull = 0;
  struct Case {
    const char* name;
    std::vector<ElfPiece> segments, sections;
    std::uint64_t shoff;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"section table last",
       {{0, 0x300, 1}},
       {{0, 0, kNull}, {0x200, 0x100, kProgbits}},
       0x400,
       0},  // expected filled below: shoff + 2 entries
      {"segment data last", {{0, 0x900, 1}}, {{0, 0, kNull}}, 0x400, 0x900},
      {"section data last",
       {{0, 0x300, 1}},
       {{0, 0, kNull}, {0x800, 0x180, kProgbits}},
       0x400,
       0x980},
      {"bss has no file data",
       {{0, 0x300, 1}},
       {{0, 0, kNull}, {0x300, 0x100000, kNobits}},
       0x400,
       0},
  };
  for (bool is64 : {false, true}) {
    for (bool big : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (is64 ? " 64" : " 32") + (big ? " BE" : " LE"));
        // Two sections at 0x400 end at 0x480 for 64 bit and 0x450 for 32 bit. An expected value of
        // 0 in the table stands for this end.
        std::uint64_t tableEnd = c.shoff + c.sections.size() * (is64 ? 64 : 40);
        std::uint64_t expected = c.expected ? c.expected : tableEnd;
        std::string elf = makeElf(is64, big, c.segments, c.sections, c.shoff, 0x1000);
        // Cuts the file exactly at the image end, so the appended text below starts there and must
        // not change the answer.
        elf.resize(std::max<std::uint64_t>(expected, tableEnd));
        EXPECT_EQ(expected, GetStubSize(elf));
        EXPECT_EQ(expected, GetStubSize(elf + "appended payload"));
        EXPECT_EQ(expected, stubSizeOfFile(elf + "appended payload"));
      }
    }
  }
}

TEST(ElfImageSize, ExtendedSectionCountLivesInSectionZero) {
  constexpr std::uint32_t kProgbits = 1;
  // Section 0 carries the count 3 as its size. If the header's zero were taken literally, the last
  // section would be missed and the result would be 0x400 instead of 0xA20.
  std::vector<ElfPiece> sections = {{0, 3, 0}, {0x200, 0x10, kProgbits}, {0xA00, 0x20, kProgbits}};
  std::string elf = makeElf(true, false, {}, sections, 0x400, 0xA20);
  put(elf, 60, 0, 2);  // e_shnum = 0: the count is section 0's sh_size
  EXPECT_EQ(0xA20u, GetStubSize(elf));
}

TEST(ElfImageSize, BadImagesAreRefused) {
  std::string good = makeElf(true, false, {{0, 0x100, 1}}, {{0, 0, 0}}, 0x200, 0x240);
  std::string badClass = good;
  badClass[4] = 3;
  std::string tableOutside = good;
  put(tableOutside, 40, 0x10000, 8);  // e_shoff past the end
  std::string tinyEntries = good;
  put(tinyEntries, 54, 8, 2);  // e_phentsize too small
  // The segment's offset lies 4 below the 64-bit maximum, so adding 0x100 would wrap to a small,
  // plausible end.
  std::string overflow = makeElf(true, false, {{~0ull - 4, 0x100, 1}}, {}, 0, 0x100);
  // Twenty bytes pass the identification check but end before the program-header offset at 32; the
  // bare magic fails the identification check itself.
  for (const std::string& bad : {badClass, tableOutside, tinyEntries, overflow, good.substr(0, 20),
                                 std::string("\x7f"
                                             "ELF")}) {
    EXPECT_THROW(GetStubSize(bad), ImageSizeError);
    EXPECT_THROW(stubSizeOfFile(bad), ImageSizeError);
  }
}

}  // namespace
}  // namespace setup
